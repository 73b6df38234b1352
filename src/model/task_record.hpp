#pragma once
// One Codex task with its figures, the totals over a set of tasks and the number formatters.

#include "runtime/time.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::model {

using runtime::DateTime;

struct TaskRecord {
    std::string task_id;
    std::string title;
    DateTime activity_at;
    std::optional<DateTime> title_updated_at;
    std::int64_t storage_bytes = 0;
    std::int64_t total_tokens = 0;
    std::int64_t input_tokens = 0;
    std::int64_t cached_input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::int64_t reasoning_tokens = 0;
    std::int64_t context_tokens = 0;
    std::int64_t context_window = 0;
    double context_percent = 0.0;
    std::string workspace;
    std::optional<std::int64_t> workspace_bytes;
    std::optional<std::int64_t> workspace_files;
    std::int64_t session_files = 0;
    bool archived = false;

    // The 18 fields in order, then storage_human, workspace_size_human, total_tokens_human,
    // context_tokens_human. Times in local time with whole seconds and offset.
    nlohmann::ordered_json to_dict() const;

    bool operator==(const TaskRecord&) const = default;
};

struct TableSummary {
    std::int64_t task_count = 0;
    std::int64_t storage_bytes = 0;
    std::int64_t total_tokens = 0;
    std::int64_t input_tokens = 0;
    std::int64_t cached_input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::int64_t reasoning_tokens = 0;
    std::int64_t context_tokens = 0;
    double average_context_percent = 0.0;
    std::int64_t workspace_count = 0;
    std::int64_t workspace_duplicate_count = 0;
    std::int64_t workspace_subfolder_count = 0;
    std::int64_t workspace_bytes = 0;
    std::int64_t workspace_files = 0;
    std::int64_t active_count = 0;
    std::int64_t archived_count = 0;

    bool operator==(const TableSummary&) const = default;
};

// Path rules of Windows (drive letters, UNC shares, "\" separators, case-insensitive) or of POSIX.
enum class PathStyle { windows, posix };
PathStyle native_path_style();

// The workspace key: absolute (against cwd, default the process's current folder), ".", ".." and
// repeated separators resolved textually; on Windows "/" becomes "\" and letters lower case.
std::string normalize_workspace(const std::string& path, PathStyle style = native_path_style(),
    const std::optional<std::string>& cwd = std::nullopt);

// Both arguments are workspace keys. True when possible_parent is a leading run of whole
// components of path (same drive or share); false when equal or not comparable.
bool is_workspace_subfolder(const std::string& path, const std::string& possible_parent,
    PathStyle style = native_path_style());

TableSummary summarize_tasks(const std::vector<TaskRecord>& tasks,
    PathStyle style = native_path_style(), const std::optional<std::string>& cwd = std::nullopt);
TableSummary summarize_tasks(const std::vector<const TaskRecord*>& tasks,
    PathStyle style = native_path_style(), const std::optional<std::string>& cwd = std::nullopt);
// The same with the workspace keys (normalize_workspace of each task's working folder) computed
// beforehand, aligned with tasks: the window sums the visible tasks on every keystroke.
TableSummary summarize_tasks(const std::vector<const TaskRecord*>& tasks,
    const std::vector<const std::string*>& workspace_keys, PathStyle style = native_path_style());

// "niedrig", "erhöht", "hoch" or "sehr hoch".
std::string context_level(double percent);
// The English name of a German level name ("low", "elevated", "high", "very high").
std::string context_level_english(const std::string& german_level);

// "1023 B", "1,0 KB", "117,7 MB", "5120,0 TB".
std::string human_bytes(double value);
inline std::string human_bytes(std::int64_t value) {
    return human_bytes(static_cast<double>(value));
}
// "0", "999", "1.000", "1.234.567".
std::string human_number(double value);
std::string human_number(std::int64_t value);

} // namespace tarnwell::model
