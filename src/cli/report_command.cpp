// "report": scans the Codex folder and writes the daily report, as the window's Tagesbericht
// button does, so it can run from a scheduler.

#include "cli/progress_line.hpp"
#include "cli/registry.hpp"
#include "cli/scan_command.hpp"
#include "cli/update_deadline.hpp"
#include "localization/catalogue.hpp"
#include "presentation/export_commands.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "scanner/scanner.hpp"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

struct ReportOptions {
    std::string codex_root;
    std::string cache;
};

int run_report(const ReportOptions& options) {
    using namespace tarnwell;
    if (cli::refused_by_update_deadline("report"))
        return cli::UPDATE_REQUIRED_EXIT_CODE;
    const std::string language = localization::detect_system_language();
    std::optional<std::filesystem::path> root, cache;
    if (!options.codex_root.empty())
        root = runtime::path_from_utf8(options.codex_root);
    if (!options.cache.empty())
        cache = runtime::path_from_utf8(options.cache);
    cli::note_missing_codex_folder(root ? *root : scanner::default_codex_root());
    scanner::ScanResult result;
    {
        cli::ProgressLine progress(language);
        result = scanner::scan_tasks(root, cache, false,
            [&](const scanner::ScanProgress& p) { progress.update(p.percent, p.message); });
        progress.finish();
    }
    const auto report = presentation::create_daily_report(result, runtime::now_utc());
    for (const auto& path : report.outcome.written)
        std::cout << runtime::path_to_utf8(path) << "\n";
    if (!report.outcome.ok()) {
        std::cerr << presentation::daily_failed_text(report.outcome, report.folder, language) << "\n";
        return 1;
    }
    std::cerr << presentation::daily_status_text(
        report.outcome.written.size(), report.folder, language)
              << "\n";
    return 0;
}

const tarnwell::cli::CommandRegistration registration(20, [](CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ReportOptions>();
    auto* sub = app.add_subcommand("report",
        "Scan the Codex folder and write the daily report (all six formats) into "
        "reports/YYYY/MM below the program folder");
    sub->add_option("--codex-root", options->codex_root,
        "Codex data folder (default: TARNWELL_CODEX_ROOT, CODEX_HOME or ~/.codex)");
    sub->add_option("--cache", options->cache,
        "Summary cache file (default: TARNWELL_CACHE or the program's cache folder)");
    sub->callback([options, &exit_code] {
        try {
            exit_code = run_report(*options);
        } catch (const std::exception& e) {
            std::cerr << "tarnwell-cli report: " << tarnwell::runtime::terminal_text(e.what())
                      << "\n";
            exit_code = 1;
        }
    });
});

} // namespace
