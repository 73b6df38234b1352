// "paths": where the program reads and writes, for support and scripts.

#include "cli/registry.hpp"
#include "localization/catalogue.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"

#include <iostream>

namespace {
const tarnwell::cli::CommandRegistration registration(90, [](CLI::App& app, int&) {
    auto* sub
        = app.add_subcommand("paths", "Print the program folder, resource folder and language");
    sub->callback([] {
        using namespace tarnwell;
        std::cout << "program folder:  " << runtime::path_to_utf8(runtime::app_root()) << "\n"
                  << "resource folder: " << runtime::path_to_utf8(runtime::resource_root()) << "\n"
                  << "language:        " << localization::detect_system_language() << "\n"
                  << "version:         " << runtime::PROGRAM_VERSION << "\n";
    });
});
} // namespace
