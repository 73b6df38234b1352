#include "scanner/scan_steps.hpp"

#include "scanner/patterns.hpp"
#include "scanner/workspace_measurement.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

// ------------------------------------------------------------------ listing

TaskListing::TaskListing(std::function<OrderedMap<TitleEntry>()> read_titles)
    : reading_(std::async(std::launch::async, std::move(read_titles))) { }

TaskListing::~TaskListing() {
    if (reading_.valid())
        reading_.wait();
}

void TaskListing::take_titles(const ListingSink& sink) {
    titles_ = reading_.get();
    titles_read_ = true;
    task_index_.reserve(titles_.size());
    std::size_t place = 0;
    for (const auto& [id, title] : titles_)
        task_index_.emplace(id, place++);
    if (sink.titles_read)
        sink.titles_read(titles_);
}

void TaskListing::run(const fs::path& root, const FileSystem& fs, const ListingSink& sink) {
    std::vector<SessionFile> waiting; // listed before the index was read
    // Files below folders that could not be listed, as the cache knows them.
    std::unordered_map<std::string, const CachedFile*> unlisted;
    std::vector<ListedFile> batch;
    const auto hand_out = [&](std::vector<SessionFile>& files) {
        batch.clear();
        for (auto& file : files) {
            const auto id = first_uuid(text_of_path(file.path.filename()));
            if (!id)
                continue;
            const auto it = task_index_.find(*id);
            if (it == task_index_.end())
                continue;
            const CachedFile* known = nullptr;
            if (!unlisted.empty())
                if (const auto u = unlisted.find(text_of_path(file.path)); u != unlisted.end())
                    known = u->second;
            batch.push_back(ListedFile { std::move(file), it->second, known });
        }
        files_assigned_ += static_cast<std::int64_t>(batch.size());
        if (!batch.empty() && sink.files)
            sink.files(batch);
    };
    const auto take_files = [&](std::vector<SessionFile>& files) {
        if (!titles_read_) {
            if (reading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                std::move(files.begin(), files.end(), std::back_inserter(waiting));
                return;
            }
            take_titles(sink);
            hand_out(waiting);
        }
        hand_out(files);
    };
    const auto folder_unreadable
        = [&](const fs::path& folder, bool archived, const std::error_code& ec) {
              if (sink.error)
                  sink.error(text_of_path(folder) + ": " + ec.message());
              if (!sink.known_files)
                  return;
              // The tasks of its files stay as the last scan that could read them saw them.
              std::string prefix = text_of_path(folder);
              prefix += static_cast<char>(fs::path::preferred_separator);
              std::vector<SessionFile> known;
              for (const auto& [key, entry] : sink.known_files()) {
                  if (!key.starts_with(prefix) || !entry.is_object || unlisted.count(key))
                      continue;
                  unlisted.emplace(key, &entry);
                  known.push_back(SessionFile { path_of_text(key), archived });
              }
              if (!known.empty())
                  take_files(known);
          };
    visit_session_files(
        root, fs,
        [&](std::vector<SessionFile>& files) {
            files_seen_ += static_cast<std::int64_t>(files.size());
            take_files(files);
        },
        folder_unreadable);
    if (!titles_read_) {
        take_titles(sink);
        hand_out(waiting);
    }
}

// ------------------------------------------------------------------ per-task assembly

TaskAssembly::TaskAssembly(KnownFiles known, OrderedMap<CachedFile>& cache_files, ErrorLine error)
    : known_(std::move(known))
    , cache_files_(cache_files)
    , error_(std::move(error)) { }

std::optional<model::TaskRecord> TaskAssembly::assemble(const std::string& task_id,
    const TitleEntry& title, std::span<TaskFile* const> files,
    std::vector<FileSummary>& summaries) {
    for (TaskFile* taken : files) {
        TaskFile& file = *taken;
        if (file.error) {
            if (error_)
                error_(file.key + ": " + file.error.message());
            continue;
        }
        if (!file.readable) {
            // Said, and not shown as zeros as if read: the cached values stand in, and stay in
            // the cache for the next scan to compare with.
            if (error_)
                error_(file.key + ": " + file.read_error.message());
            const CachedFile* known = known_ ? known_().find(file.key) : nullptr;
            if (known && known->is_object) {
                FileSummary stand_in = known->summary;
                stand_in.size = file.summary.size;
                stand_in.mtime_ns = file.summary.mtime_ns;
                stand_in.mtime = file.summary.mtime;
                stand_in.archived = file.summary.archived;
                // Copied before the map changes: it may be the map that `known` points into.
                cache_files_.assign(file.key, CachedFile(*known));
                file.summary = std::move(stand_in);
                file.from_cache = true;
            }
        }
        if (file.from_cache)
            ++files_from_cache_;
        else
            ++files_read_;
        file.summary.task_id = task_id;
        // Not kept when the file could not be read: the next scan tries again.
        if (file.readable)
            cache_files_.assign(file.key, CachedFile { file.summary, true, true });
        summaries.push_back(std::move(file.summary));
    }
    return task_from_entries(task_id, title, summaries);
}

// ------------------------------------------------------------------ cache writing

SummaryCacheWriter::SummaryCacheWriter(
    OrderedMap<CachedFile> files, std::shared_ptr<void> leftovers)
    : leftovers_(std::move(leftovers)) {
    cache_.files = std::move(files);
    // Started last, when everything it uses is in place.
    thread_ = std::thread([this] { run(); });
}

SummaryCacheWriter::~SummaryCacheWriter() {
    release();
    if (thread_.joinable())
        thread_.join();
}

void SummaryCacheWriter::run() {
    std::string text;
    std::exception_ptr failure;
    try {
        text = cache_json_files_part(cache_);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::unique_lock lock(mutex_);
        files_text_ = std::move(text);
        failure_ = failure;
        text_ready_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    // Tens of thousands of small blocks: freed here while the scan thread waits for the disk, not
    // earlier, when both threads would queue for the allocator.
    leftovers_.reset();
}

void SummaryCacheWriter::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void SummaryCacheWriter::save(const fs::path& path, OrderedMap<CachedWorkspace> workspaces) {
    std::string text;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return text_ready_; });
        if (failure_) {
            lock.unlock();
            release();
            std::rethrow_exception(failure_);
        }
        text = std::move(files_text_);
    }
    // The thread is done with the cache once its text is ready.
    cache_.workspaces = std::move(workspaces);
    append_cache_json_workspaces_part(text, cache_);
    release();
    save_cache_text(path, text);
}

} // namespace tarnwell::scanner
