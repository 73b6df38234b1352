#pragma once
// Size and file count of the tasks' working folders: each distinct tree walked once, links and
// junctions never followed, recent measurements reused from the cache.

#include "model/task_record.hpp"
#include "scanner/file_system.hpp"
#include "scanner/ordered_map.hpp"
#include "scanner/summary_cache.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwell::scanner {

inline constexpr double WORKSPACE_CACHE_SECONDS = 900.0;

// Whether a cached measurement is recent enough at `now` (seconds since 1970) to be reused
// instead of measuring the folder again.
bool measurement_reusable(const CachedWorkspace& entry, double now);

struct Measurement {
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> files;
    bool operator==(const Measurement&) const = default;
};

// Called with a folder's key when its measurement is final.
using MeasureProgress = std::function<void(const std::string& key)>;
// Called with finished count, total and the folder's text once per distinct folder.
using WorkspaceProgress
    = std::function<void(std::int64_t done, std::int64_t total, const std::string& folder)>;

// Workspace key -> measurement for every non-empty requested path (empty measurements for paths
// that are no existing folder).
OrderedMap<Measurement> measure_workspaces(const std::vector<std::string>& path_texts,
    const MeasureProgress& progress = {}, const FileSystem& fs = real_file_system());

// Fills workspace_bytes and workspace_files of every record and returns the new cache section.
// now: seconds since 1970 (default: the current time).
OrderedMap<CachedWorkspace> add_workspace_measurements(std::span<model::TaskRecord> records,
    const OrderedMap<CachedWorkspace>& cached, bool refresh, const WorkspaceProgress& progress = {},
    const FileSystem& fs = real_file_system(), std::optional<double> now = std::nullopt);
// The same with the workspace key of every record given (workspace_key with the current folder;
// empty for a record without a folder), as a scan takes them while files are still being read.
OrderedMap<CachedWorkspace> add_workspace_measurements(std::span<model::TaskRecord> records,
    const std::vector<std::string>& record_keys, const OrderedMap<CachedWorkspace>& cached,
    bool refresh, const WorkspaceProgress& progress, const FileSystem& fs,
    std::optional<double> now = std::nullopt);

} // namespace tarnwell::scanner
