#pragma once
// The snapshot of a scan: schema tag, scan metadata with totals, and every task in full. It is
// the JSON export and what the local website serves.

#include "scanner/scan_result.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace tarnwell::exporters {

inline constexpr std::string_view SNAPSHOT_SCHEMA = "brenholt.tarnwell.v2";

// schema, meta (the scan metadata, then task_count, storage_bytes, total_tokens) and tasks (the
// records' dictionary form, in the result's order).
nlohmann::ordered_json snapshot(const scanner::ScanResult& result);

// The meta object alone.
nlohmann::ordered_json snapshot_meta(const scanner::ScanResult& result);

} // namespace tarnwell::exporters
