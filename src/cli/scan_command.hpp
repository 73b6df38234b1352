#pragma once
// "tarnwell-cli scan" and the hook through which other command files extend it: a registered
// extension adds options to the scan subcommand and runs after every successful scan, for example
// to write exports from the result.

#include "scanner/scan_result.hpp"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <vector>

namespace tarnwell::cli {

struct ScanExtension {
    // Extensions run in ascending order.
    int order = 0;
    // Adds options to the scan subcommand; called once while the command line is built.
    std::function<void(CLI::App& scan_command)> add_options;
    // Runs after a successful scan. Standard output carries the summary or the JSON, so messages
    // go to standard error. Throwing fails the command (message on stderr, exit code 1).
    std::function<void(const scanner::ScanResult& result)> after_scan;
};

// Defined as a static object in an extension's own source file, like CommandRegistration.
struct ScanExtensionRegistration {
    explicit ScanExtensionRegistration(ScanExtension extension);
};

std::vector<ScanExtension>& scan_extensions();

// A path as it may be written to a terminal (runtime::terminal_text).
std::string terminal_path(const std::filesystem::path& path);

// Says on standard error when the Codex folder to scan does not exist or is no folder.
void note_missing_codex_folder(const std::filesystem::path& root);

} // namespace tarnwell::cli
