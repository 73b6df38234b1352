#pragma once
// The usage of each task over all its session files. The files of one task are one count: a later
// file whose first counters are at or above the earlier file's last continues that count, so only
// the difference is new; a lower one began anew.

#include "usage/usage_file.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::usage {

struct TaskUsage {
    std::string task_id;
    std::string cwd; // the working folder of its earliest file's session_meta
    std::vector<DayUsage> days; // sorted by date, then model; every step counted once
    bool counted = false; // whether any file carried counters
    Counters last; // the latest counters in time order: the task's current count
    std::int64_t restarts = 0; // counts that began anew, within a file or from one file to the next
    std::int64_t files = 0;
    std::int64_t skipped_lines = 0;
};

// One entry per task id, in the order the ids first appear in `files`. A task's files are taken
// in the time order of their first counts (files without counters, then the path, break ties);
// a file whose first count has no readable time takes the time its name gives.
std::vector<TaskUsage> task_usage(const std::vector<FileUsage>& files);

// The local time in a session file's name (rollout-YYYY-MM-DDThh-mm-ss-…) as UTC microseconds;
// 0 when the name has none.
std::int64_t _time_of_file_name(std::string_view path);

} // namespace tarnwell::usage
