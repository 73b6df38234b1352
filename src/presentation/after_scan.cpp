#include "presentation/after_scan.hpp"

#include "exporters/exports.hpp"
#include "exporters/snapshot.hpp"
#include "runtime/app_paths.hpp"
#include "website/data_mirror.hpp"

namespace tarnwell::presentation {

std::filesystem::path current_exports_folder() {
    return runtime::data_folder();
}

void publish_result(const scanner::ScanResult& result, const scanner::ProgressCallback& progress,
    const std::filesystem::path& exports_folder) {
    auto report = [&progress](double percent, const char* message) {
        if (progress)
            progress({ percent, message });
    };
    report(98.0, "Webdaten werden vorbereitet");
    const auto data = exporters::snapshot(result);
    report(98.5, "Lokale Produktwebseite erhält den neuen Datenstand");
    website::sync_snapshot(data);
    report(99.0, "Aktuelle Exportdateien werden geschrieben");
    exporters::write_exports(result, exports_folder, { "json", "csv" }, CURRENT_EXPORT_BASENAME);
}

} // namespace tarnwell::presentation
