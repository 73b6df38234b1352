#include "presentation/after_scan.hpp"

#include "exporters/exports.hpp"
#include "exporters/snapshot.hpp"
#include "runtime/app_paths.hpp"
#include "website/data_mirror.hpp"

#include <mutex>

namespace tarnwell::presentation {

namespace {

std::mutex chosen_mutex;
std::filesystem::path chosen_folder;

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
    report(98.5, "progress_website_update");
    website::sync_snapshot(data);
    report(99.0, "progress_current_exports");
    exporters::write_exports(result, exports_folder, { "json", "csv" }, CURRENT_EXPORT_BASENAME);
}

} // namespace tarnwell::presentation
