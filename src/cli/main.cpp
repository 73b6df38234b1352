// tarnwell-cli: the scanner, exports and Codex operations without the window.

#include "cli/registry.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace tarnwell::cli {

std::vector<RegisteredCommand>& registered_commands() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
    registered_commands().push_back(RegisteredCommand { order, std::move(setup) });
}

// Results that never reached their reader (a full disk, a closed pipe) fail the command, whatever
// it returned; checked here once so that every command gets it.
int check_standard_output(int exit_code) {
    // std::cout writes through to stdout's buffer, so flushing that first keeps errno for the
    // message; flushing std::cout first would flush stdout and lose it.
    errno = 0;
    const bool unflushed = std::fflush(stdout) != 0;
    const int error = unflushed ? errno : 0;
    std::cout.flush();
    if (!unflushed && !std::ferror(stdout) && std::cout.good())
        return exit_code;
    // A write that failed earlier leaves nothing to flush, and no reason to name.
    std::cerr << "tarnwell-cli: the output could not be written to standard output";
    if (error != 0)
        std::cerr << ": " << runtime::terminal_text(std::generic_category().message(error));
    std::cerr << "\n";
    std::cerr.flush();
    return exit_code != 0 ? exit_code : 1;
}

} // namespace tarnwell::cli

int main(int argc, char** argv) {
    using namespace tarnwell;
    platform::prepare_heap();
    // A reader that went away makes writes fail with EPIPE, which check_standard_output reports,
    // instead of ending the program without a word.
    platform::ignore_sigpipe();
    const auto arguments = platform::console_arguments(argc, argv);
    CLI::App app {
        "Tarnwell companion: scans Codex tasks, exports them and runs Codex operations."
    };
    app.set_version_flag("--version", std::string(runtime::PROGRAM_VERSION));
    app.require_subcommand(1);
    int exit_code = 0;
    auto& commands = cli::registered_commands();
    std::stable_sort(commands.begin(), commands.end(),
        [](const auto& a, const auto& b) { return a.order < b.order; });
    for (auto& command : commands)
        command.setup(app, exit_code);
    try {
        // CLI11 takes the arguments in reverse order, the program name left out.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        if (!reversed.empty()) {
            app.name(reversed.back());
            reversed.pop_back();
        }
        app.parse(std::move(reversed));
    } catch (const CLI::ParseError& e) {
        return cli::check_standard_output(app.exit(e));
    } catch (const std::exception& e) {
        std::cerr << "tarnwell-cli: " << tarnwell::runtime::terminal_text(e.what()) << "\n";
        return cli::check_standard_output(1);
    }
    return cli::check_standard_output(exit_code);
}
