// "paths": where the program reads and writes, for support and scripts.

#include "cli/registry.hpp"
#include "installation/installation.hpp"
#include "localization/catalogue.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "scanner/scanner.hpp"

#include <iostream>

namespace {
const tarnwell::cli::CommandRegistration registration(90, [](CLI::App& app, int&) {
    auto* sub = app.add_subcommand(
        "paths", "Print the program, resource and writable folders and the language");
    sub->callback([] {
        using namespace tarnwell;
        const auto folders = runtime::writable_folders();
        const auto line = [](std::string_view label, const std::filesystem::path& path) {
            std::cout << label << runtime::path_to_utf8(path) << "\n";
        };
        line("program folder:  ", runtime::app_root());
        line("resource folder: ", runtime::resource_root());
        line("config folder:   ", installation::config_dir());
        line("cache folder:    ", folders.cache);
        line("summary cache:   ", scanner::default_cache_path());
        line("data folder:     ", folders.data);
        line("reports folder:  ", folders.reports);
        line("logs folder:     ", folders.logs);
        std::cout << "language:        " << localization::detect_system_language() << "\n"
                  << "version:         " << runtime::PROGRAM_VERSION << "\n";
    });
});
} // namespace
