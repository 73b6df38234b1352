#pragma once
// The steps after a scan or after one task was replaced: the snapshot, the website's data and
// the current exports. One function, so the scan worker and the reread after an operation
// publish a result the same way.

#include "scanner/scan_result.hpp"

#include <filesystem>
#include <string_view>

namespace tarnwell::presentation {

inline constexpr std::string_view CURRENT_EXPORT_BASENAME = "codex-aufgaben-aktuell";

// data below the program folder, or the folder that use_exports_folder set.
std::filesystem::path current_exports_folder();
// Makes current_exports_folder() answer `folder` (empty: data below the program folder again) for
// every later publishing of this process, so that while the window reads a sample its tasks never
// replace the user's own current exports. Safe from any thread.
void use_exports_folder(const std::filesystem::path& folder);

// 98 % snapshot, 98.5 % website data, 99 % current json and csv exports. Errors pass on.
void publish_result(const scanner::ScanResult& result,
    const scanner::ProgressCallback& progress = {},
    const std::filesystem::path& exports_folder = current_exports_folder());

// Only the website's data, as publish_result writes it (Live's rescans between exports).
void publish_website_data(const scanner::ScanResult& result);

// Only the current json and csv exports, as publish_result writes them (Live's deferred write).
void write_current_exports(const scanner::ScanResult& result,
    const std::filesystem::path& exports_folder = current_exports_folder());

} // namespace tarnwell::presentation
