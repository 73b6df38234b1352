#pragma once
// The scan pipeline: from the Codex data folder to one task record per indexed task.

#include "model/task_record.hpp"
#include "scanner/file_system.hpp"
#include "scanner/ordered_map.hpp"
#include "scanner/scan_result.hpp"
#include "scanner/session_summary.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::scanner {

struct TitleEntry {
    std::string title;
    std::optional<runtime::DateTime> updated_at;
};

// Task id -> title entry, ids in the order of their first line. A missing file gives an empty map;
// a file that exists but cannot be read throws std::filesystem::filesystem_error.
OrderedMap<TitleEntry> read_title_index(const std::filesystem::path& path);
// The same from the bytes of an index file.
OrderedMap<TitleEntry> parse_title_index(std::string_view bytes);

struct SessionFile {
    std::filesystem::path path;
    bool archived = false; // found below archived_sessions
};

// The session files below root/sessions, then root/archived_sessions: each folder's files before
// its subfolders, entries in listing order, links to folders not entered.
std::vector<SessionFile> session_files(
    const std::filesystem::path& root, const FileSystem& fs = real_file_system());
// The same folder by folder, and every folder that exists but cannot be read.
void visit_session_files(const std::filesystem::path& root, const FileSystem& fs,
    const std::function<void(std::vector<SessionFile>&)>& folder_listed,
    const std::function<void(const std::filesystem::path&, bool archived, const std::error_code&)>&
        folder_unreadable);

// One record from a task's file summaries (nothing without summaries). Workspace measurements
// stay empty.
std::optional<model::TaskRecord> task_from_entries(
    const std::string& task_id, const TitleEntry& title, const std::vector<FileSummary>& summaries);

// The Codex folder and the summary cache file read when none is named: the ones set by
// use_folders, else TARNWELL_CODEX_ROOT, CODEX_HOME or ~/.codex, and TARNWELL_CACHE or the cache
// folder's session_summaries.json.
std::filesystem::path default_codex_root();
std::filesystem::path default_cache_path();
// Makes the process read these instead of the defaults for the rest of its run (the window's
// sample folder, with a cache of its own so the real data's cache stays as it is).
void use_folders(const std::filesystem::path& codex_root, const std::filesystem::path& cache_file);

// Calls the callback, when there is one, with the percent clamped to 0..100.
void report_progress(
    const ProgressCallback& callback, double percent, localization::Message message);

// Session files that must be read are summarised on a few worker threads; fs is used from them
// at the same time.
ScanResult scan_tasks(const std::optional<std::filesystem::path>& codex_root = std::nullopt,
    const std::optional<std::filesystem::path>& cache_path = std::nullopt, bool refresh = false,
    const ProgressCallback& progress_callback = {}, const FileSystem& fs = real_file_system());

// Rereads one task after an operation changed it; nothing for a malformed or unknown id or a task
// without readable session files.
std::optional<model::TaskRecord> scan_task(std::string_view task_id,
    const std::optional<std::filesystem::path>& codex_root = std::nullopt,
    const std::optional<std::filesystem::path>& cache_path = std::nullopt,
    const FileSystem& fs = real_file_system());

} // namespace tarnwell::scanner
