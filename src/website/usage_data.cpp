#include "website/usage_data.hpp"

#include "exporters/snapshot.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/time.hpp"
#include "scanner/scanner.hpp"
#include "usage/limits_report.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"
#include "website/data_mirror.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tarnwell::website {

namespace {

struct Request {
    std::vector<model::TaskRecord> tasks;
    fs::path codex_root;
    fs::path cache_file;
};

std::mutex& worker_mutex() {
    static std::mutex m;
    return m;
}
bool worker_running = false;
std::optional<Request> waiting;

nlohmann::ordered_json status_document(std::string_view status) {
    nlohmann::ordered_json doc;
    doc["status"] = status;
    return doc;
}

void run_requests(Request request) {
    platform::set_current_thread_name(USAGE_THREAD_NAME);
    for (;;) {
        try {
            auto last = std::chrono::steady_clock::now() - std::chrono::seconds(10);
            auto [usage_doc, limits_doc] = build_usage_and_limits_data(
                request.tasks, request.codex_root, request.cache_file, [&](double percent) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now - last < std::chrono::milliseconds(500))
                        return;
                    last = now;
                    auto doc = status_document("building");
                    doc["percent"] = std::floor(percent);
                    write_usage_data(doc);
                    write_data_file("limits.json", doc);
                });
            write_usage_data(usage_doc);
            write_data_file("limits.json", limits_doc);
        } catch (const std::exception& e) {
            auto doc = status_document("failed");
            doc["message"] = e.what();
            try {
                write_usage_data(doc);
                write_data_file("limits.json", doc);
            } catch (...) {
                // Nowhere left to tell it; the view keeps waiting for data.
            }
        }
        std::lock_guard lock(worker_mutex());
        if (!waiting) {
            worker_running = false;
            return;
        }
        request = std::move(*waiting);
        waiting.reset();
    }
}

} // namespace

nlohmann::ordered_json build_usage_data(const std::vector<model::TaskRecord>& tasks,
    const fs::path& codex_root, const fs::path& cache_file,
    const std::function<void(double)>& progress) {
    return build_usage_and_limits_data(tasks, codex_root, cache_file, progress).first;
}

std::pair<nlohmann::ordered_json, nlohmann::ordered_json> build_usage_and_limits_data(
    const std::vector<model::TaskRecord>& tasks, const fs::path& codex_root,
    const fs::path& cache_file, const std::function<void(double)>& progress) {
    const usage::PriceTable prices = usage::load_price_table();
    // Every session file counts, listed in the title index or not.
    const usage::UsageData data = usage::update_usage(
        codex_root, cache_file, {},
        [&](const scanner::ScanProgress& p) {
            if (progress)
                progress(p.percent);
        });
    auto doc = usage::usage_document(data.files, tasks, prices);
    const auto generated_at = runtime::iso_local_seconds(runtime::now_utc());
    doc["generated_at"] = generated_at;
    doc["errors"] = data.errors;
    doc["complete"] = data.errors.empty();
    // The rate limits come from the same reading: no second pass over the files.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        runtime::now_utc().utc.time_since_epoch())
                                 .count();
    nlohmann::ordered_json limits;
    limits["status"] = "ready";
    limits["generated_at"] = generated_at;
    for (const auto grouping : { usage::LimitsGrouping::task, usage::LimitsGrouping::project,
             usage::LimitsGrouping::day }) {
        auto part = usage::limits_json(usage::build_limits(data.files, tasks, now, grouping),
            grouping, grouping == usage::LimitsGrouping::task);
        for (auto& [key, value] : part.items())
            if (!limits.contains(key))
                limits[key] = std::move(value);
    }
    limits["errors"] = data.errors;
    return { std::move(doc), std::move(limits) };
}

void write_data_file(const std::string& name, const nlohmann::ordered_json& data) {
    const std::string text = runtime::dump_compact(data) + "\n";
    for (const auto& folder : mirror_targets(runtime::running_from_source_tree())) {
        fs::create_directories(folder);
        runtime::write_file_atomic(folder / name, text);
    }
}

void write_usage_data(const nlohmann::ordered_json& data, const std::vector<fs::path>& targets) {
    const std::string text = runtime::dump_compact(data) + "\n";
    for (const auto& folder : targets) {
        fs::create_directories(folder);
        runtime::write_file_atomic(folder / "usage.json", text);
    }
}

void write_usage_data(const nlohmann::ordered_json& data) {
    write_usage_data(data, mirror_targets(runtime::running_from_source_tree()));
}

void refresh_usage_data(
    std::vector<model::TaskRecord> tasks, fs::path codex_root, fs::path cache_file) {
    Request request { std::move(tasks), std::move(codex_root), std::move(cache_file) };
    std::lock_guard lock(worker_mutex());
    if (worker_running) {
        waiting = std::move(request);
        return;
    }
    // The views show that the usage is being read until the worker's first figures.
    write_usage_data(status_document("building"));
    write_data_file("limits.json", status_document("building"));
    worker_running = true;
    std::thread(run_requests, std::move(request)).detach();
}

std::string open_usage_view(const scanner::ScanResult* result, const BrowserOpener& opener) {
    return open_data_view(result, "#usage", opener);
}

std::string open_limits_view(const scanner::ScanResult* result, const BrowserOpener& opener) {
    return open_data_view(result, "#limits", opener);
}

std::string open_data_view(
    const scanner::ScanResult* result, const std::string& fragment, const BrowserOpener& opener) {
    if (result) {
        sync_snapshot(exporters::snapshot(*result));
        refresh_usage_data(result->tasks, scanner::default_codex_root(),
            usage::usage_cache_path(scanner::default_cache_path()));
    }
    const std::string url = start_local_server(DEFAULT_PORT, false) + fragment;
    if (opener)
        opener(url);
    else
        platform::open_in_default_browser(url);
    return url;
}

} // namespace tarnwell::website
