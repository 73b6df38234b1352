// "limits": how much of each rate-limit window is used, when it resets, which one blocks, the
// pace towards 100 % and what each task, project or day consumed, read from the same incremental
// pass over the session files as the usage (see docs/limits.md).

#include "cli/progress_line.hpp"
#include "cli/registry.hpp"
#include "cli/scan_command.hpp"
#include "localization/catalogue.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "scanner/scanner.hpp"
#include "usage/limits_report.hpp"
#include "usage/usage_cache.hpp"
#include "usage/usage_update.hpp"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

struct LimitsOptions {
    std::string codex_root;
    std::string cache;
    std::string by = "task";
    bool json = false;
    bool history = false;
};

int run_limits(const LimitsOptions& options) {
    using namespace tarnwell;
    const std::string language = localization::detect_system_language();
    const usage::LimitsGrouping grouping = options.by == "project" ? usage::LimitsGrouping::project
        : options.by == "day"                                     ? usage::LimitsGrouping::day
                                                                  : usage::LimitsGrouping::task;
    std::optional<std::filesystem::path> root, cache;
    if (!options.codex_root.empty())
        root = std::filesystem::absolute(runtime::path_from_utf8(options.codex_root));
    if (!options.cache.empty())
        cache = std::filesystem::absolute(runtime::path_from_utf8(options.cache));
    const std::filesystem::path codex_root = root ? *root : scanner::default_codex_root();
    cli::note_missing_codex_folder(codex_root);

    scanner::ScanResult result;
    usage::UsageData data;
    {
        cli::ProgressLine progress(language);
        result = scanner::scan_tasks(root, cache, false,
            [&](const scanner::ScanProgress& p) { progress.update(p.percent * 0.3, p.message); });
        data = usage::update_usage(codex_root,
            usage::usage_cache_path(cache ? *cache : scanner::default_cache_path()), {},
            [&](const scanner::ScanProgress& p) {
                progress.update(30 + p.percent * 0.7, p.message);
            });
        progress.finish();
    }
    for (const auto& error : data.errors)
        std::cerr << "tarnwell-cli limits: " << runtime::terminal_text(error) << "\n";
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        runtime::now_utc().utc.time_since_epoch())
                                 .count();
    const usage::LimitsReport report = usage::build_limits(data.files, result.tasks, now, grouping);
    if (options.json) {
        auto doc = usage::limits_json(report, grouping, options.history);
        doc["errors"] = data.errors;
        std::cout << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    } else {
        std::cout << usage::limits_text(report, grouping, now, language);
    }
    return 0;
}

const tarnwell::cli::CommandRegistration registration(26, [](CLI::App& app, int& exit_code) {
    auto options = std::make_shared<LimitsOptions>();
    auto* sub = app.add_subcommand("limits",
        "Rate limits of the ChatGPT plan: use of the 5-hour and weekly windows, reset times, "
        "pace and what each task consumed, read from the Codex session files");
    sub->add_option("--codex-root", options->codex_root,
        "Codex data folder (default: TARNWELL_CODEX_ROOT, CODEX_HOME or ~/.codex)");
    sub->add_option("--cache", options->cache,
        "Summary cache file; the usage cache usage_cache.json lies beside it");
    sub->add_option("--by", options->by, "Consumption by task, project or day (default: task)")
        ->check(CLI::IsMember({ "task", "project", "day" }));
    sub->add_flag("--json", options->json, "One JSON object instead of the text");
    sub->add_flag("--history", options->history, "With --json: every distinct snapshot in time order");
    sub->callback([options, &exit_code] {
        try {
            exit_code = run_limits(*options);
        } catch (const std::exception& e) {
            std::cerr << "tarnwell-cli limits: " << tarnwell::runtime::terminal_text(e.what()) << "\n";
            exit_code = 1;
        }
    });
});

} // namespace
