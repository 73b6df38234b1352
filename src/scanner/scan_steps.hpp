#pragma once
// The steps of a scan, each usable and testable on its own: listing the session files of the
// indexed tasks, assembling a task's record from what its files gave, and writing the summary
// cache. scan_tasks runs them with the reading workers between them; scan_task, which reads one
// task's files afresh, uses the same assembly.

#include "model/task_record.hpp"
#include "scanner/file_system.hpp"
#include "scanner/ordered_map.hpp"
#include "scanner/scanner.hpp"
#include "scanner/session_summary.hpp"
#include "scanner/summary_cache.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarnwell::scanner {

// What the cache knows of session files by path (asked only when needed: a refresh loads it
// only then).
using KnownFiles = std::function<const OrderedMap<CachedFile>&()>;
// Takes one error line ("path: reason").
using ErrorLine = std::function<void(std::string)>;

// ------------------------------------------------------------------ listing

// A session file of an indexed task.
struct ListedFile {
    SessionFile file;
    std::size_t task = 0; // the task's place in the title index
    // For a file below a folder that could not be listed: its cache entry, taken as it is.
    const CachedFile* unlisted = nullptr;
};

struct ListingSink {
    // Once, when the index has been read, before any file is handed out.
    std::function<void(const OrderedMap<TitleEntry>&)> titles_read;
    // The files of indexed tasks from one folder; the files listed while the index was still
    // being read come in one call of their own.
    std::function<void(std::vector<ListedFile>&)> files;
    // A folder that cannot be listed.
    ErrorLine error;
    // The files the cache knows, for those below a folder that cannot be listed.
    KnownFiles known_files;
};

// Lists the session files below a Codex folder (session_files' order) and gives each to its
// indexed task by the id in its name; files of tasks the index does not name are left out. The
// index is read on a thread of its own from construction on, so that listing begins at once;
// files listed before it is in wait for it.
class TaskListing {
public:
    explicit TaskListing(std::function<OrderedMap<TitleEntry>()> read_titles);
    // Waits for the index reading when run never took it.
    ~TaskListing();
    TaskListing(const TaskListing&) = delete;
    TaskListing& operator=(const TaskListing&) = delete;

    // Lists the folders; an error of the index reading is thrown from here.
    void run(const std::filesystem::path& root, const FileSystem& fs, const ListingSink& sink);

    // The index, once run has taken it.
    const OrderedMap<TitleEntry>& titles() const { return titles_; }
    // Files found in the folders that could be listed, and files handed out.
    std::int64_t files_seen() const { return files_seen_; }
    std::int64_t files_assigned() const { return files_assigned_; }

private:
    void take_titles(const ListingSink& sink);

    std::future<OrderedMap<TitleEntry>> reading_;
    OrderedMap<TitleEntry> titles_;
    std::unordered_map<std::string, std::size_t> task_index_;
    bool titles_read_ = false;
    std::int64_t files_seen_ = 0;
    std::int64_t files_assigned_ = 0;
};

// ------------------------------------------------------------------ per-task assembly

// What reading one session file of a task gave.
struct TaskFile {
    std::string key; // the path's text: the cache key and the start of its error line
    std::error_code error; // its status could not be taken: it is left out
    bool readable = true; // false when it could not be opened or read as far as wanted
    std::error_code read_error; // why, when not readable
    bool from_cache = false; // the summary is the cache's, the file was not read
    FileSummary summary;
};

// Takes the files of a task into its record. A file without status gives its error line and is
// left out; one that could not be read gives its error line and is not shown as zeros: its cache
// entry stands in (with the file's present size, time and archive flag) and is kept for the next
// scan to try again. Every readable file's summary becomes its cache entry.
class TaskAssembly {
public:
    // `cache_files` receives the entries to keep; it may be the map `known` gives.
    TaskAssembly(KnownFiles known, OrderedMap<CachedFile>& cache_files, ErrorLine error = {});

    // The record of one task from its files in file order (nothing when none is left); their
    // summaries are appended to `summaries`, which the caller keeps.
    std::optional<model::TaskRecord> assemble(const std::string& task_id, const TitleEntry& title,
        std::span<TaskFile* const> files, std::vector<FileSummary>& summaries);

    // Files taken so far that were read, and that came from the cache (stand-ins included).
    std::int64_t files_read() const { return files_read_; }
    std::int64_t files_from_cache() const { return files_from_cache_; }

private:
    KnownFiles known_;
    OrderedMap<CachedFile>& cache_files_;
    ErrorLine error_;
    std::int64_t files_read_ = 0;
    std::int64_t files_from_cache_ = 0;
};

// ------------------------------------------------------------------ cache writing

// Writes the summary cache at the end of a scan. From construction on, a thread of its own turns
// the file entries (the bulk) into text while the scan measures the working folders; once save
// has that text, the thread frees what the scan left to it (`leftovers`) while the cache goes to
// the disk. The writer owns all the thread uses, and its destructor lets the thread end and joins
// it before any of that is freed.
class SummaryCacheWriter {
public:
    explicit SummaryCacheWriter(
        OrderedMap<CachedFile> files, std::shared_ptr<void> leftovers = nullptr);
    ~SummaryCacheWriter();
    SummaryCacheWriter(const SummaryCacheWriter&) = delete;
    SummaryCacheWriter& operator=(const SummaryCacheWriter&) = delete;

    // Adds the working folders and replaces the file (save_cache_text). Call once.
    void save(const std::filesystem::path& path, OrderedMap<CachedWorkspace> workspaces);

private:
    void run();
    void release();

    SummaryCache cache_;
    std::shared_ptr<void> leftovers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool text_ready_ = false;
    bool released_ = false;
    std::string files_text_;
    std::exception_ptr failure_;
    std::thread thread_; // started in the constructor's body, joined in the destructor's
};

} // namespace tarnwell::scanner
