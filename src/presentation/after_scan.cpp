#include "presentation/after_scan.hpp"

#include "exporters/exports.hpp"
#include "exporters/snapshot.hpp"
#include "runtime/app_paths.hpp"
#include "website/data_mirror.hpp"

#include <map>
#include <mutex>

namespace tarnwell::presentation {

namespace {

std::mutex chosen_mutex;
std::filesystem::path chosen_folder;

// The scan, Live and the rereads after an operation publish from threads of their own: one at a
// time, and an older result never over a newer one (per exports folder, by its scan time).
std::mutex publish_mutex;
std::map<std::filesystem::path, runtime::DateTime> published;
// The same for the website's data, by its folder.
std::map<std::filesystem::path, runtime::DateTime> website_published;

bool older_than_website(const scanner::ScanResult& result) {
    const auto known = website_published.find(website::website_data_root());
    return known != website_published.end() && result.generated_at < known->second;
}

bool older_than_published(
    const scanner::ScanResult& result, const std::filesystem::path& exports_folder) {
    const auto known = published.find(exports_folder);
    return known != published.end() && result.generated_at < known->second;
}

} // namespace

std::filesystem::path current_exports_folder() {
    {
        std::lock_guard lock(chosen_mutex);
        if (!chosen_folder.empty())
            return chosen_folder;
    }
    return runtime::data_folder();
}

void use_exports_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(chosen_mutex);
    chosen_folder = folder;
}

void publish_result(const scanner::ScanResult& result, const scanner::ProgressCallback& progress,
    const std::filesystem::path& exports_folder) {
    auto report = [&progress](double percent, const char* key) {
        if (progress)
            progress({ percent, { key } });
    };
    report(98.0, "progress_website_data");
    const auto data = exporters::snapshot(result);
    std::lock_guard lock(publish_mutex);
    if (older_than_published(result, exports_folder))
        return;
    report(98.5, "progress_website_update");
    if (!older_than_website(result)) {
        website::sync_snapshot(data);
        website_published[website::website_data_root()] = result.generated_at;
    }
    report(99.0, "progress_current_exports");
    exporters::write_exports(result, exports_folder, { "json", "csv" }, CURRENT_EXPORT_BASENAME);
    published[exports_folder] = result.generated_at;
}

void write_current_exports(
    const scanner::ScanResult& result, const std::filesystem::path& exports_folder) {
    std::lock_guard lock(publish_mutex);
    if (older_than_published(result, exports_folder))
        return;
    exporters::write_exports(result, exports_folder, { "json", "csv" }, CURRENT_EXPORT_BASENAME);
    published[exports_folder] = result.generated_at;
}

void publish_website_data(const scanner::ScanResult& result) {
    const auto data = exporters::snapshot(result);
    std::lock_guard lock(publish_mutex);
    if (older_than_website(result))
        return;
    website::sync_snapshot(data);
    website_published[website::website_data_root()] = result.generated_at;
}

} // namespace tarnwell::presentation
