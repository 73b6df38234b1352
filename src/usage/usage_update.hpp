#pragma once
// Bringing the usage of every session file up to date: files unchanged since the cache was
// written are not opened, grown files are read from where the last reading stopped, and only
// files that shrank or changed before that point are read again whole.

#include "scanner/scan_result.hpp"
#include "usage/usage_cache.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::usage {

struct UsageData {
    std::vector<FileUsage> files; // the session files of the tasks asked for, in listing order
    std::vector<std::string> errors; // "path: reason" for each file that could not be read
    std::int64_t files_unchanged = 0; // taken from the cache without opening them
    std::int64_t files_continued = 0; // read on from the cached offset
    std::int64_t files_read_whole = 0; // new, shrunk or replaced files
    std::int64_t files_moved = 0; // found under another folder and not read again
    std::int64_t bytes_read = 0;
    bool cache_rejected = false; // the stored cache was unusable and was built anew
};

// What a long-running process keeps between readings: the cache as it last saved it, so the next
// reading does not parse it from the file again.
struct UsageMemory {
    UsageCache cache;
    bool valid = false;
    // With save_later a reading leaves the file to save_usage_memory, so a caller can show what it
    // read first; unsaved tells that the memory holds more than the file.
    bool save_later = false;
    bool unsaved = false;
};

// Writes what the memory holds when it is newer than the file.
void save_usage_memory(const std::filesystem::path& cache_file, UsageMemory& memory);

// Whether the files of a task (its lower-case id) are wanted.
using TaskFilter = std::function<bool(std::string_view task_id)>;

// Brings the usage cache at cache_file up to date with the session files below codex_root
// (sessions, then archived_sessions) whose name carries a task id that `wanted` accepts, saves it
// and returns the usage. With `rebuild` the stored cache is ignored. Progress runs from 0 to 100
// by bytes to read. Files are read on up to `threads` threads (0: as many as the processor has,
// at most 4). With `memory` the cache is taken from there when it holds one (another process may
// have saved the file since: either describes the files truly) and left there for the next call.
UsageData update_usage(const std::filesystem::path& codex_root,
    const std::filesystem::path& cache_file, const TaskFilter& wanted,
    const scanner::ProgressCallback& progress = {}, bool rebuild = false, unsigned threads = 0,
    UsageMemory* memory = nullptr);

} // namespace tarnwell::usage
