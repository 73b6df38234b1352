// tarnwell-cli: the scanner, exports and Codex operations without the window.

#include "cli/registry.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace tarnwell::cli {

std::vector<RegisteredCommand>& registered_commands() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
    registered_commands().push_back(RegisteredCommand { order, std::move(setup) });
}

} // namespace tarnwell::cli

int main(int argc, char** argv) {
    using namespace tarnwell;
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
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "tarnwell-cli: " << tarnwell::runtime::terminal_text(e.what()) << "\n";
        return 1;
    }
    return exit_code;
}
