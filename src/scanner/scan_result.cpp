#include "scanner/scan_result.hpp"

namespace tarnwell::scanner {

nlohmann::ordered_json ScanResult::metadata() const {
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    m["generated_at"] = runtime::iso_local_seconds(generated_at);
    m["indexed_tasks"] = indexed_tasks;
    m["matched_tasks"] = matched_tasks;
    m["session_files_seen"] = session_files_seen;
    m["scanned_files"] = scanned_files;
    m["cached_files"] = cached_files;
    m["errors"] = errors;
    return m;
}

} // namespace tarnwell::scanner
