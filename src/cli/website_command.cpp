// "website": scans (with the caches), mirrors the snapshot into the website's data folder and
// serves the local website in the foreground until Ctrl+C or SIGTERM. For a user without the
// window, or on a machine without a display.

#include "cli/progress_line.hpp"
#include "cli/registry.hpp"
#include "cli/scan_command.hpp"
#include "cli/update_deadline.hpp"
#include "exporters/snapshot.hpp"
#include "localization/catalogue.hpp"
#include "runtime/text.hpp"
#include "scanner/scanner.hpp"
#include "usage/usage_cache.hpp"
#include "website/data_mirror.hpp"
#include "website/usage_data.hpp"
#include "website/website_server.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace tarnwell::cli {

namespace {

struct WebsiteOptions {
    std::string codex_root;
    std::string cache;
    int port = website::DEFAULT_PORT;
    bool no_browser = false;
    bool no_scan = false;
};

std::filesystem::path from_working_folder(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

int run_website(const WebsiteOptions& options) {
    // Serving the data mirrored last needs no scan, so --no-scan still works after the deadline.
    if (!options.no_scan && refused_by_update_deadline("website"))
        return UPDATE_REQUIRED_EXIT_CODE;
    if (!options.no_scan) {
        const std::string language = localization::detect_system_language();
        // Given paths are taken from the working folder here: the usage worker needs the cache's
        // folder, and a bare name has none.
        const auto root = options.codex_root.empty()
            ? scanner::default_codex_root()
            : from_working_folder(runtime::path_from_utf8(options.codex_root));
        const auto cache = options.cache.empty()
            ? scanner::default_cache_path()
            : from_working_folder(runtime::path_from_utf8(options.cache));
        note_missing_codex_folder(root);
        scanner::ScanResult result;
        {
            ProgressLine progress(language);
            result = scanner::scan_tasks(root, cache, false,
                [&](const scanner::ScanProgress& p) { progress.update(p.percent, p.message); });
            progress.finish();
        }
        website::sync_snapshot(exporters::snapshot(result));
        std::cout << result.tasks.size() << " tasks mirrored to "
                  << runtime::path_to_utf8(website::website_data_root()) << "\n";
        // The usage view's data is read while the server already answers.
        website::refresh_usage_data(result.tasks, root, usage::usage_cache_path(cache));
    }
    const std::string url = website::start_local_server(options.port, !options.no_browser);
    website::wait_for_stop_signal([&] {
        std::cout << "Local website: " << url << "\n"
                  << "Press Ctrl+C to stop.\n";
        std::cout.flush();
    });
    website::stop_local_server();
    std::cout << "Local website stopped.\n";
    return 0;
}

const CommandRegistration registration(50, [](CLI::App& app, int& exit_code) {
    auto options = std::make_shared<WebsiteOptions>();
    auto* sub = app.add_subcommand(
        "website", "Scan, mirror the tasks and serve the local website until Ctrl+C");
    sub->add_option("--codex-root", options->codex_root,
        "Codex data folder (default: TARNWELL_CODEX_ROOT, CODEX_HOME or ~/.codex)");
    sub->add_option("--cache", options->cache,
        "Summary cache file (default: TARNWELL_CACHE or the program's cache folder)");
    sub->add_option("--port", options->port,
           "Preferred port; the next free one of 20 is taken (default 8765)")
        ->check(CLI::Range(1, 65535));
    sub->add_flag("--no-browser", options->no_browser, "Do not open the browser");
    sub->add_flag("--no-scan", options->no_scan, "Serve the data mirrored last, without a scan");
    sub->callback([options, &exit_code] {
        try {
            exit_code = run_website(*options);
        } catch (const std::exception& e) {
            std::cerr << "tarnwell-cli website: " << runtime::terminal_text(e.what()) << "\n";
            exit_code = 1;
        }
    });
});

} // namespace

} // namespace tarnwell::cli
