// "sample": writes the sample Codex folder (generated data, marked as a sample) beside the summary
// cache and prints its path, so that `tarnwell-cli scan --codex-root "$(tarnwell-cli sample)"`
// shows what the program does without Codex data.

#include "cli/registry.hpp"
#include "localization/catalogue.hpp"
#include "runtime/text.hpp"
#include "sample/sample_folder.hpp"
#include "scanner/scanner.hpp"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

int run_sample(const std::string& cache_option) {
    using namespace tarnwell;
    // The same cache file as the other commands; the sample lies beside it, as the usage cache.
    const std::filesystem::path cache_file = cache_option.empty()
        ? scanner::default_cache_path()
        : std::filesystem::absolute(runtime::path_from_utf8(cache_option));
    sample::SampleSettings settings;
    settings.language = localization::detect_system_language();
    settings.codex_root = scanner::default_codex_root();
    const auto codex_root = sample::write_sample_folder(cache_file.parent_path(), settings);
    // Exactly the path, for a shell's command substitution.
    std::cout << runtime::path_to_utf8(codex_root) << "\n";
    return 0;
}

const tarnwell::cli::CommandRegistration registration(85, [](CLI::App& app, int& exit_code) {
    auto cache = std::make_shared<std::string>();
    auto* sub = app.add_subcommand("sample",
        "Write a small generated Codex folder (sample data) beside the summary cache, replacing "
        "an earlier one, and print its path for --codex-root");
    sub->add_option("--cache", *cache,
        "Summary cache file; the sample folder lies beside it (default: TARNWELL_CACHE or the "
        "program's cache folder)");
    sub->callback([cache, &exit_code] {
        using namespace tarnwell;
        try {
            exit_code = run_sample(*cache);
        } catch (const std::exception& e) {
            const std::string language = localization::detect_system_language();
            std::cerr << "tarnwell-cli sample: "
                      << localization::tr(language, "sample_failed",
                             { { "reason", runtime::terminal_text(e.what()) } })
                      << "\n";
            exit_code = 1;
        }
    });
});

} // namespace
