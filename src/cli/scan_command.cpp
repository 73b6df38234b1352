// "scan": runs the scanner on the Codex folder with a live progress line and prints a summary or,
// with --json, every record.

#include "cli/scan_command.hpp"

#include "cli/progress_line.hpp"
#include "cli/registry.hpp"
#include "cli/update_deadline.hpp"
#include "localization/catalogue.hpp"
#include "model/task_record.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "scanner/scanner.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace tarnwell::cli {

std::string terminal_path(const std::filesystem::path& path) {
    return runtime::terminal_text(runtime::path_to_utf8(path));
}

void note_missing_codex_folder(const std::filesystem::path& root) {
    std::error_code ec;
    const auto status = std::filesystem::status(root, ec);
    if (std::filesystem::is_directory(status))
        return;
    // A missing folder is no error (there are simply no tasks), but it is worth a word.
    if (std::filesystem::exists(status))
        std::cerr << "tarnwell-cli: the Codex folder " << terminal_path(root)
                  << " is not a folder; no tasks were read\n";
    else
        std::cerr << "tarnwell-cli: the Codex folder " << terminal_path(root)
                  << " does not exist; no tasks were read\n";
}

std::vector<ScanExtension>& scan_extensions() {
    static std::vector<ScanExtension> extensions;
    return extensions;
}

ScanExtensionRegistration::ScanExtensionRegistration(ScanExtension extension) {
    scan_extensions().push_back(std::move(extension));
}

namespace {

struct ScanOptions {
    std::string codex_root;
    std::string cache;
    bool refresh = false;
    bool json = false;
};

// One line of at most `width` code points, cleaned for the terminal; a cut is marked with "…".
std::string fit(const std::string& text, std::size_t width) {
    return runtime::cut_to_width(runtime::terminal_text(text), width);
}

std::string pad_left(const std::string& text, std::size_t width) {
    return runtime::pad_to_width(text, width, runtime::Align::right);
}

std::string pad_right(const std::string& text, std::size_t width) {
    return runtime::pad_to_width(text, width, runtime::Align::left);
}

void print_summary(const scanner::ScanResult& result, const std::filesystem::path& root,
    const std::filesystem::path& cache, double elapsed, const std::string& language) {
    using model::human_bytes;
    using model::human_number;
    const model::TableSummary totals = model::summarize_tasks(result.tasks);
    std::cout << "Codex folder:       " << terminal_path(root) << "\n"
              << "Summary cache:      " << terminal_path(cache) << "\n"
              << "Indexed tasks:      " << result.indexed_tasks << "\n"
              << "Tasks with files:   " << result.matched_tasks << " (" << totals.active_count
              << " live, " << totals.archived_count << " archived)\n"
              << "Session files:      " << result.session_files_seen << " seen, "
              << result.scanned_files << " read, " << result.cached_files << " from the cache\n"
              << "Session storage:    " << human_bytes(totals.storage_bytes) << "\n"
              << "Tokens:             " << human_number(totals.total_tokens) << "\n"
              << "Working folders:    " << totals.workspace_count << " ("
              << human_bytes(totals.workspace_bytes) << ", " << human_number(totals.workspace_files)
              << " files)\n"
              << "Errors:             " << result.errors.size() << "\n"
              << "Elapsed:            " << runtime::format_fixed(elapsed, 3) << " s\n";
    if (!result.tasks.empty()) {
        const std::size_t shown = std::min<std::size_t>(20, result.tasks.size());
        std::cout << "\nLargest tasks (" << shown << " of " << result.tasks.size() << "):\n";
        std::cout << pad_left("Size", 11) << "  " << pad_left("Tokens", 13) << "  "
                  << pad_left("Context", 7) << "  " << pad_right("Last activity", 19) << "  "
                  << pad_left("Files", 5) << "  " << pad_left("Folder size", 11) << "  "
                  << "Title\n";
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& t = result.tasks[i];
            std::string context = runtime::format_fixed(t.context_percent, 1) + " %";
            std::replace(
                context.begin(), context.end(), '.', ','); // decimal comma as in the window
            const std::string folder_size
                = t.workspace_bytes ? human_bytes(*t.workspace_bytes) : "-";
            std::cout << pad_left(human_bytes(t.storage_bytes), 11) << "  "
                      << pad_left(human_number(t.total_tokens), 13) << "  " << pad_left(context, 7)
                      << "  " << pad_right(runtime::display_datetime(t.activity_at, language), 19)
                      << "  " << pad_left(std::to_string(t.session_files), 5) << "  "
                      << pad_left(folder_size, 11) << "  " << fit(t.title, 60)
                      << (t.archived ? " [archived]" : "") << "\n";
        }
    }
    if (!result.errors.empty()) {
        std::cout << "\nErrors:\n";
        for (const auto& line : result.errors)
            std::cout << "  " << runtime::terminal_text(line) << "\n";
    }
}

int run_scan(const ScanOptions& options) {
    using namespace std::chrono;
    if (refused_by_update_deadline("scan"))
        return UPDATE_REQUIRED_EXIT_CODE;
    const std::string language = localization::detect_system_language();
    const auto root = options.codex_root.empty() ? scanner::default_codex_root()
                                                 : runtime::path_from_utf8(options.codex_root);
    const auto cache = options.cache.empty() ? scanner::default_cache_path()
                                             : runtime::path_from_utf8(options.cache);
    note_missing_codex_folder(root);
    const auto started = steady_clock::now();
    scanner::ScanResult result;
    {
        ProgressLine progress(language);
        result = scanner::scan_tasks(root, cache, options.refresh,
            [&](const scanner::ScanProgress& p) { progress.update(p.percent, p.message); });
        progress.finish();
    }
    const double elapsed = duration<double>(steady_clock::now() - started).count();
    if (options.json) {
        nlohmann::ordered_json out = result.metadata();
        out["elapsed_seconds"] = elapsed;
        out["codex_root"] = runtime::path_to_utf8(root);
        out["cache_path"] = runtime::path_to_utf8(cache);
        nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
        for (const auto& t : result.tasks)
            tasks.push_back(t.to_dict());
        out["tasks"] = std::move(tasks);
        std::cout << runtime::dump_state(out);
    } else {
        print_summary(result, root, cache, elapsed, language);
    }
    std::cout.flush();
    auto extensions = scan_extensions();
    std::stable_sort(extensions.begin(), extensions.end(),
        [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& extension : extensions)
        if (extension.after_scan)
            extension.after_scan(result);
    return 0;
}

const CommandRegistration registration(10, [](CLI::App& app, int& exit_code) {
    auto options = std::make_shared<ScanOptions>();
    auto* sub = app.add_subcommand("scan", "Scan the Codex folder and summarise its tasks");
    sub->add_option("--codex-root", options->codex_root,
        "Codex data folder (default: TARNWELL_CODEX_ROOT, CODEX_HOME or ~/.codex)");
    sub->add_option("--cache", options->cache,
        "Summary cache file (default: TARNWELL_CACHE or the program's cache folder)");
    sub->add_flag("--refresh", options->refresh, "Ignore the cache: read every file again");
    sub->add_flag(
        "--json", options->json, "Print counters, elapsed seconds and every task as JSON");
    auto extensions = scan_extensions();
    std::stable_sort(extensions.begin(), extensions.end(),
        [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& extension : extensions)
        if (extension.add_options)
            extension.add_options(*sub);
    sub->callback([options, &exit_code] {
        try {
            exit_code = run_scan(*options);
        } catch (const std::exception& e) {
            std::cerr << "tarnwell-cli scan: " << runtime::terminal_text(e.what()) << "\n";
            exit_code = 1;
        }
    });
});

} // namespace

} // namespace tarnwell::cli
