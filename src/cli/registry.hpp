#pragma once
// Subcommands of tarnwell-cli register themselves: each command file defines one static
// CommandRegistration, so adding a command touches no other file.

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell::cli {

// Adds a subcommand to app; its callback stores the process exit code in exit_code.
using CommandSetup = std::function<void(CLI::App& app, int& exit_code)>;

struct CommandRegistration {
    CommandRegistration(int order, CommandSetup setup);
};

struct RegisteredCommand {
    int order;
    CommandSetup setup;
};
std::vector<RegisteredCommand>& registered_commands();

} // namespace tarnwell::cli
