#pragma once
// The result of a scan and its progress reports.

#include "localization/message.hpp"
#include "model/task_record.hpp"
#include "runtime/time.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwell::scanner {

struct ScanProgress {
    double percent = 0.0; // 0 to 100
    localization::Message message; // rendered by whoever shows it, in its language
};

using ProgressCallback = std::function<void(const ScanProgress&)>;

struct ScanResult {
    std::vector<model::TaskRecord> tasks;
    std::int64_t indexed_tasks = 0;
    std::int64_t matched_tasks = 0;
    std::int64_t session_files_seen = 0;
    std::int64_t scanned_files = 0;
    std::int64_t cached_files = 0;
    std::vector<std::string> errors;
    runtime::DateTime generated_at;

    // generated_at (local ISO time, whole seconds), the five counts and errors, in that order.
    nlohmann::ordered_json metadata() const;
};

} // namespace tarnwell::scanner
