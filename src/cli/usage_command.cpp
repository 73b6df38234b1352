// "usage": the tokens and the estimated cost by day, week, month, project, model or task, read
// from the session files incrementally (see docs/usage.md).

#include "cli/progress_line.hpp"
#include "cli/registry.hpp"
#include "cli/scan_command.hpp"
#include "localization/catalogue.hpp"
#include "runtime/text.hpp"
#include "scanner/scanner.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

struct UsageOptions {
    std::string codex_root;
    std::string cache;
    std::string by = "day";
    std::string since;
    std::string until;
    std::string project;
    bool json = false;
    bool csv = false;
    bool rebuild = false;
};

int run_usage(const UsageOptions& options) {
    using namespace tarnwell;
    const std::string language = localization::detect_system_language();
    const auto grouping = usage::grouping_from_name(options.by);
    if (!grouping)
        throw std::runtime_error("--by: " + options.by);
    std::optional<std::filesystem::path> root, cache;
    if (!options.codex_root.empty())
        root = runtime::path_from_utf8(options.codex_root);
    // Relative names are the working folder's, as for every other path option.
    if (!options.cache.empty())
        cache = std::filesystem::absolute(runtime::path_from_utf8(options.cache));
    const std::filesystem::path codex_root = root ? *root : scanner::default_codex_root();
    cli::note_missing_codex_folder(codex_root);
    // The prices first: a broken user table should stop the command before the long reading.
    const usage::PriceTable prices = usage::load_price_table();

    scanner::ScanResult result;
    usage::UsageData data;
    {
        cli::ProgressLine progress(language);
        result = scanner::scan_tasks(root, cache, options.rebuild,
            [&](const scanner::ScanProgress& p) { progress.update(p.percent * 0.3, p.message); });
        // Every session file counts, listed in the title index or not: all of it is real use.
        data = usage::update_usage(
            codex_root, usage::usage_cache_path(cache ? *cache : scanner::default_cache_path()),
            {},
            [&](const scanner::ScanProgress& p) {
                progress.update(30 + p.percent * 0.7, p.message);
            },
            options.rebuild);
        progress.finish();
    }
    for (const auto& error : data.errors)
        std::cerr << "tarnwell-cli usage: " << runtime::terminal_text(error) << "\n";

    usage::UsageReport report = usage::build_report(data.files, result.tasks, prices, *grouping,
        usage::UsageFilter { options.since, options.until, options.project });
    report.errors = data.errors;
    if (options.json)
        std::cout << usage::report_json(report, prices)
                         .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
    else if (options.csv)
        std::cout << usage::report_csv(report);
    else
        std::cout << usage::report_text(report, prices, language); // cells cleaned one by one
    return 0;
}

std::string check_date(const std::string& text) {
    const bool ok = text.size() == 10 && text[4] == '-' && text[7] == '-'
        && std::all_of(text.begin(), text.end(),
            [](char c) { return c == '-' || std::isdigit(static_cast<unsigned char>(c)); })
        && !tarnwell::usage::iso_week(text).empty();
    return ok ? std::string() : "expected a date YYYY-MM-DD, got " + text;
}

const tarnwell::cli::CommandRegistration registration(25, [](CLI::App& app, int& exit_code) {
    auto options = std::make_shared<UsageOptions>();
    auto* sub = app.add_subcommand("usage",
        "Tokens and estimated cost by day, week, month, project, model or task, read "
        "incrementally from the Codex session files");
    sub->add_option("--codex-root", options->codex_root,
        "Codex data folder (default: TARNWELL_CODEX_ROOT, CODEX_HOME or ~/.codex)");
    sub->add_option("--cache", options->cache,
        "Summary cache file; the usage cache usage_cache.json lies beside it (default: "
        "TARNWELL_CACHE or the program's .cache folder)");
    sub->add_option("--by", options->by, "Grouping (default: day)")
        ->check(CLI::IsMember({ "day", "week", "month", "project", "model", "task" }));
    sub->add_option("--since", options->since, "First local day, YYYY-MM-DD")->check(check_date);
    sub->add_option("--until", options->until, "Last local day, YYYY-MM-DD")->check(check_date);
    sub->add_option("--project", options->project,
        "Only projects whose working folder contains this text (letter case ignored)");
    auto* json = sub->add_flag("--json", options->json, "One JSON object instead of the table");
    sub->add_flag("--csv", options->csv, "CSV rows instead of the table")->excludes(json);
    sub->add_flag(
        "--rebuild", options->rebuild, "Ignore the caches and read every session file whole");
    sub->callback([options, &exit_code] {
        try {
            exit_code = run_usage(*options);
        } catch (const std::exception& e) {
            std::cerr << "tarnwell-cli usage: " << tarnwell::runtime::terminal_text(e.what())
                      << "\n";
            exit_code = 1;
        }
    });
});

} // namespace
