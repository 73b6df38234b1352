#include "exporters/snapshot.hpp"

#include "runtime/numbers.hpp"

namespace tarnwell::exporters {

nlohmann::ordered_json snapshot_meta(const scanner::ScanResult& result) {
    nlohmann::ordered_json meta = result.metadata();
    std::int64_t storage_bytes = 0;
    std::int64_t total_tokens = 0;
    for (const auto& task : result.tasks) {
        storage_bytes = runtime::saturating_add(storage_bytes, task.storage_bytes);
        total_tokens = runtime::saturating_add(total_tokens, task.total_tokens);
    }
    meta["task_count"] = static_cast<std::int64_t>(result.tasks.size());
    meta["storage_bytes"] = storage_bytes;
    meta["total_tokens"] = total_tokens;
    return meta;
}

nlohmann::ordered_json snapshot(const scanner::ScanResult& result) {
    nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
    for (const auto& task : result.tasks)
        tasks.push_back(task.to_dict());

    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["schema"] = std::string(SNAPSHOT_SCHEMA);
    data["meta"] = snapshot_meta(result);
    data["tasks"] = std::move(tasks);
    return data;
}

} // namespace tarnwell::exporters
