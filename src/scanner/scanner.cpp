#include "scanner/scanner.hpp"

#include "platform/file_io.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "scanner/datetime.hpp"
#include "scanner/json_util.hpp"
#include "scanner/patterns.hpp"
#include "scanner/scan_steps.hpp"
#include "scanner/summary_cache.hpp"
#include "scanner/workspace_attribution.hpp"
#include "scanner/workspace_measurement.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

constexpr std::size_t max_error_lines = 100;

std::string read_index_bytes(const fs::path& path, bool& missing) {
    missing = false;
    std::error_code ec;
    // The open itself tells a missing file; a FIFO, device or folder is refused without blocking.
    auto data = platform::read_regular_file(path, ec);
    if (!data) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            missing = true;
            return {};
        }
        throw fs::filesystem_error("cannot read the title index", path, ec);
    }
    return std::move(*data);
}

// Whether the name ends in ".jsonl" (any letter case with Windows rules). Read from the path's
// own text: a listed entry never ends in a separator, so its last six characters are its name's.
bool is_session_file_name(const fs::path& path, model::PathStyle style) {
    const auto& text = path.native();
    constexpr std::string_view suffix = ".jsonl";
    if (text.size() < suffix.size())
        return false;
    for (std::size_t k = 0; k < suffix.size(); ++k) {
        auto c = text[text.size() - suffix.size() + k];
        if (style == model::PathStyle::windows && c >= 'A' && c <= 'Z')
            c = static_cast<decltype(c)>(c - 'A' + 'a');
        if (c != static_cast<decltype(c)>(suffix[k]))
            return false;
    }
    return true;
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec)
        absolute = p;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

std::optional<fs::path> path_from_environment(const char* name) {
    const auto value = platform::environment_variable(name);
    if (!value || value->empty())
        return std::nullopt;
    std::string text = *value;
    if (text == "~" || text.starts_with("~/") || text.starts_with("~\\"))
        text = text_of_path(platform::home_folder()) + text.substr(1);
    return resolved(path_of_text(text));
}

// The values of a "{done} of {total}" progress message.
std::map<std::string, std::string> count_args(std::int64_t done, std::int64_t total) {
    return { { "done", std::to_string(done) }, { "total", std::to_string(total) } };
}

// The reader tells only that a file could not be read; opening it again tells why.
std::error_code why_unreadable(const fs::path& path) {
    platform::InputFile in;
    std::error_code ec;
    if (in.open(path, ec))
        return std::make_error_code(std::errc::io_error); // opened, but a read failed
    return ec ? ec : std::make_error_code(std::errc::io_error);
}

struct FileJob;

struct TaskFiles {
    std::string id;
    const TitleEntry* title;
    std::vector<FileJob*> jobs;
    std::vector<FileSummary> summaries;
};

struct FileJob {
    SessionFile file;
    TaskFiles* task = nullptr;
    // The cached summary of a file in a folder that could not be listed: taken as it is.
    const CachedFile* unlisted = nullptr;
    TaskFile out;
    std::atomic<bool> done { false };
    std::exception_ptr failure;
};

// Worker threads that take every file's status, reuse its cached summary when size and
// modification time still match, and summarise the others, each with its own reader. Files are
// added while the folders are still being listed, so reading starts with the first folder; the
// scan thread then takes the results in its own order.
class SummaryWorkers {
public:
    SummaryWorkers(const SummaryCache& cache, fs::path archive_folder, const FileSystem& fs)
        : cache_(cache)
        , fs_(fs)
        , archive_folder_(std::move(archive_folder)) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t count = std::min<std::size_t>(cores, 4);
        for (std::size_t i = 0; i < count; ++i)
            readers_.push_back(std::make_unique<SessionReader>(fs));
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this, i] { run(*readers_[i]); });
    }
    ~SummaryWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        more_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

    // Adds the listed files of one folder to their tasks; the jobs stay where they are until the
    // end.
    void add(std::vector<ListedFile>& files, std::vector<TaskFiles>& tasks) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& listed : files) {
                FileJob& job = jobs_.emplace_back();
                job.file = std::move(listed.file);
                job.task = &tasks[listed.task];
                job.unlisted = listed.unlisted;
                job.task->jobs.push_back(&job);
            }
            wake = idle_ > 0;
        }
        if (wake)
            more_.notify_all();
    }

    // No more files come: workers without work end.
    void listing_done() {
        {
            std::lock_guard lock(mutex_);
            listing_done_ = true;
        }
        more_.notify_all();
    }

    // Waits until `job` is summarised; rethrows a failure of its worker. Waking this thread costs
    // a system call and a switch on the worker's core, so it waits for `ahead`, a job a few
    // places later, first: the files before it are then mostly done too.
    void wait_for(FileJob& job, FileJob& ahead) {
        if (!job.done.load()) {
            std::unique_lock lock(mutex_);
            awaited_ = &ahead;
            finished_.wait(lock, [&] { return ahead.done.load(); });
            awaited_ = &job;
            finished_.wait(lock, [&] { return job.done.load(); });
            awaited_ = nullptr;
        }
        if (job.failure)
            std::rethrow_exception(job.failure);
    }

private:
    void run(SessionReader& reader) {
        platform::set_current_thread_name("TarnwellScanIO");
        for (;;) {
            FileJob* claimed = nullptr;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                more_.wait(lock, [&] { return stop_ || listing_done_ || next_ < jobs_.size(); });
                --idle_;
                if (stop_ || next_ == jobs_.size())
                    return;
                claimed = &jobs_[next_++];
            }
            FileJob& job = *claimed;
            TaskFile& out = job.out;
            try {
                out.key = text_of_path(job.file.path);
                if (job.unlisted) {
                    out.summary = job.unlisted->summary;
                    out.from_cache = true;
                    finish(job);
                    continue;
                }
                const CachedFile* cached = cache_.files.find(out.key);
                // Without a cached summary to compare, the file is opened first and its status
                // taken from it; a file that cannot be opened is asked about as before.
                std::optional<FileSummary> opened;
                if (!cached && fs_.status_of_opened_files())
                    opened = reader.file_summary_from_handle(
                        job.file.path, archive_folder_, job.task->id);
                if (opened) {
                    out.summary = std::move(*opened);
                    out.readable = reader.last_file_readable();
                } else if (const FileStatus status = fs_.status(job.file.path, true, out.error);
                           !out.error) {
                    if (cached && cached->is_object && cached->matchable
                        && cached->summary.size == status.size
                        && cached->summary.mtime_ns == status.mtime_ns) {
                        out.summary = cached->summary;
                        out.from_cache = true;
                    } else {
                        out.summary = reader.file_summary(
                            job.file.path, status, archive_folder_, job.task->id);
                        out.readable = reader.last_file_readable();
                    }
                }
                if (!out.readable)
                    out.read_error = why_unreadable(job.file.path);
            } catch (...) {
                job.failure = std::current_exception();
            }
            finish(job);
        }
    }

    void finish(FileJob& job) {
        bool awaited = false;
        {
            std::lock_guard lock(mutex_);
            job.done = true;
            awaited = awaited_ == &job;
        }
        if (awaited)
            finished_.notify_all();
    }

    const SummaryCache& cache_;
    const FileSystem& fs_;
    fs::path archive_folder_;
    std::vector<std::unique_ptr<SessionReader>> readers_;
    std::vector<std::thread> threads_;
    // Guarded by mutex_; a deque keeps its elements in place as it grows.
    std::deque<FileJob> jobs_;
    std::size_t next_ = 0;
    std::size_t idle_ = 0;
    bool listing_done_ = false;
    bool stop_ = false;
    FileJob* awaited_ = nullptr;
    std::mutex mutex_;
    std::condition_variable more_;
    std::condition_variable finished_;
};

// What a scan holds while its files are read: the listing with the index, the cache as found,
// the tasks and the workers that read into them. The workers are stopped first, whatever the
// order below, so nothing they use goes before them; at the end of a scan all of it goes to the
// cache writer, which frees it on its own thread.
struct ScanFiles {
    explicit ScanFiles(const fs::path& root)
        : listing([root] { return read_title_index(root / "session_index.jsonl"); }) { }
    ~ScanFiles() { workers.reset(); }
    ScanFiles(const ScanFiles&) = delete;
    ScanFiles& operator=(const ScanFiles&) = delete;

    TaskListing listing;
    SummaryCache cache;
    // What the cache knows, loaded by a refresh only when a file or folder cannot be read.
    std::optional<SummaryCache> known_for_refresh;
    // Jobs point into it: it must not grow once files are handed out.
    std::vector<TaskFiles> tasks;
    std::unique_ptr<SummaryWorkers> workers;
};

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Measures the records' working folders (their keys taken as the records came in), reporting
// each; gives the cache's section of them.
OrderedMap<CachedWorkspace> measure_folders(std::vector<model::TaskRecord>& records,
    const std::vector<std::string>& record_keys, std::size_t distinct,
    const OrderedMap<CachedWorkspace>& cached, bool refresh, double now,
    const ProgressCallback& progress, const FileSystem& fs) {
    const auto w = static_cast<std::int64_t>(distinct);
    auto section = add_workspace_measurements(
        records, record_keys, cached, refresh,
        [&](std::int64_t done, std::int64_t total, const std::string& folder) {
            const std::int64_t shown_total = total != 0 ? total : w;
            const double fraction = shown_total == 0
                ? 1.0
                : static_cast<double>(done) / static_cast<double>(shown_total);
            auto args = count_args(done, shown_total);
            args["folder"] = folder;
            report_progress(progress, 68 + 25.0 * fraction, { "progress_workspaces", args });
        },
        fs, now);
    if (w == 0)
        report_progress(progress, 93, { "progress_no_workspaces" });
    return section;
}

// Sorted by index, then moved once each: a record is large, and a merge sort moves every one of
// them about a dozen times.
void sort_records(std::vector<model::TaskRecord>& records) {
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const auto& a = records[i];
        const auto& b = records[j];
        if (a.storage_bytes != b.storage_bytes)
            return a.storage_bytes > b.storage_bytes;
        return a.activity_at > b.activity_at;
    });
    std::vector<model::TaskRecord> sorted;
    sorted.reserve(records.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(records[i]));
    records = std::move(sorted);
}

} // namespace

OrderedMap<TitleEntry> read_title_index(const fs::path& path) {
    bool missing = false;
    const std::string data = read_index_bytes(path, missing);
    if (missing)
        return {};
    return parse_title_index(data);
}

OrderedMap<TitleEntry> parse_title_index(std::string_view bytes) {
    OrderedMap<TitleEntry> entries;
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const std::string clean
        = runtime::is_valid_utf8(text) ? std::string(text) : runtime::utf8_sanitize(text);
    const simdjson::padded_string padded(clean);
    simdjson::dom::parser parser;
    const runtime::DateTime earliest = runtime::min_datetime();
    std::size_t pos = 0;
    while (pos < clean.size()) {
        std::size_t end = clean.find('\n', pos);
        if (end == std::string::npos)
            end = clean.size();
        const char* start = padded.data() + pos;
        const std::size_t length = end - pos;
        pos = end + 1;
        simdjson::dom::element line;
        if (json::parse_line(parser, start, length, line) != simdjson::SUCCESS
            || !json::is_object(line))
            continue;
        const auto id_value = json::field(line, "id");
        const std::string id
            = runtime::unicode_lower(id_value ? json::to_text(*id_value) : std::string("None"));
        if (!is_uuid(id))
            continue;
        std::optional<runtime::DateTime> updated;
        if (const auto t = json::text_field(line, "updated_at"))
            updated = parse_datetime(*t);
        const TitleEntry* existing = entries.find(id);
        if (existing && updated.value_or(earliest) < existing->updated_at.value_or(earliest))
            continue;
        TitleEntry entry;
        const auto name = json::field(line, "thread_name");
        entry.title = name && json::truthy(*name) ? json::to_text(*name) : id;
        entry.updated_at = updated;
        entries.assign(id, std::move(entry));
    }
    return entries;
}

namespace {
bool is_missing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}
} // namespace

void visit_session_files(const fs::path& root, const FileSystem& fs,
    const std::function<void(std::vector<SessionFile>&)>& folder_listed,
    const std::function<void(const fs::path&, bool archived, const std::error_code&)>&
        folder_unreadable) {
    std::vector<SessionFile> out;
    const model::PathStyle style = fs.style();
    for (const char* name : { "sessions", "archived_sessions" }) {
        const fs::path top = root / name;
        const bool archived = std::string_view(name) == "archived_sessions";
        std::error_code ec;
        const FileKind top_kind = fs.status(top, true, ec).kind;
        if (ec && !is_missing(ec) && folder_unreadable)
            folder_unreadable(top, archived, ec);
        if (top_kind != FileKind::directory || ec)
            continue;
        std::vector<fs::path> stack { top };
        while (!stack.empty()) {
            const fs::path folder = std::move(stack.back());
            stack.pop_back();
            auto entries = fs.list_folder(folder, ec);
            if (ec) {
                // A folder that vanished since it was listed is no error; one that cannot be
                // read hides its files, which the scan must say.
                if (!is_missing(ec) && folder_unreadable)
                    folder_unreadable(folder, archived, ec);
                continue;
            }
            std::vector<fs::path> subfolders;
            for (auto& entry : entries) {
                FileKind kind = entry.kind;
                if (kind == FileKind::unknown) {
                    std::error_code kind_ec;
                    kind = fs.status(entry.path, false, kind_ec).kind;
                }
                if (kind == FileKind::directory) {
                    subfolders.push_back(entry.path);
                    continue;
                }
                if (!is_session_file_name(entry.path, style))
                    continue;
                if (kind == FileKind::symlink) {
                    std::error_code link_ec;
                    kind = fs.status(entry.path, true, link_ec).kind;
                    if (link_ec)
                        continue;
                }
                if (kind == FileKind::regular)
                    out.push_back(SessionFile { std::move(entry.path), archived });
            }
            if (!out.empty()) {
                folder_listed(out);
                out.clear();
            }
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
                stack.push_back(std::move(*it));
        }
    }
}

std::vector<SessionFile> session_files(const fs::path& root, const FileSystem& fs) {
    std::vector<SessionFile> all;
    visit_session_files(root, fs,
        [&](std::vector<SessionFile>& files) {
            std::move(files.begin(), files.end(), std::back_inserter(all));
        },
        {});
    return all;
}

std::optional<model::TaskRecord> task_from_entries(const std::string& task_id,
    const TitleEntry& title, const std::vector<FileSummary>& summaries) {
    if (summaries.empty())
        return std::nullopt;
    const runtime::DateTime earliest = runtime::min_datetime();
    const auto time_of = [&](const FileSummary& s) {
        if (s.latest_event)
            if (const auto t = parse_datetime(*s.latest_event))
                return *t;
        if (const auto t = parse_datetime(s.mtime))
            return *t;
        return earliest;
    };
    std::size_t latest = 0;
    runtime::DateTime latest_time = time_of(summaries[0]);
    model::TaskRecord r;
    r.storage_bytes = summaries[0].size;
    bool all_archived = summaries[0].archived;
    for (std::size_t i = 1; i < summaries.size(); ++i) {
        const runtime::DateTime t = time_of(summaries[i]);
        if (t > latest_time) {
            latest_time = t;
            latest = i;
        }
        r.storage_bytes = runtime::saturating_add(r.storage_bytes, summaries[i].size);
        all_archived = all_archived && summaries[i].archived;
    }
    const FileSummary& s = summaries[latest];
    r.task_id = task_id;
    r.title = title.title;
    r.title_updated_at = title.updated_at;
    r.activity_at = latest_time;
    r.total_tokens = s.total_tokens;
    r.input_tokens = s.input_tokens;
    r.cached_input_tokens = s.cached_input_tokens;
    r.output_tokens = s.output_tokens;
    r.reasoning_tokens = s.reasoning_tokens;
    r.context_tokens = s.context_tokens;
    r.context_window = s.context_window;
    r.context_percent = s.context_window != 0
        ? static_cast<double>(s.context_tokens) / static_cast<double>(s.context_window) * 100.0
        : 0.0;
    r.workspace = s.workspace;
    r.session_files = static_cast<std::int64_t>(summaries.size());
    r.archived = all_archived;
    return r;
}

namespace {

std::mutex chosen_mutex;
std::optional<std::pair<fs::path, fs::path>> chosen_folders;

std::optional<std::pair<fs::path, fs::path>> chosen() {
    std::lock_guard lock(chosen_mutex);
    return chosen_folders;
}

} // namespace

void use_folders(const fs::path& codex_root, const fs::path& cache_file) {
    std::lock_guard lock(chosen_mutex);
    chosen_folders = std::make_pair(codex_root, cache_file);
}

fs::path default_codex_root() {
    if (const auto folders = chosen())
        return folders->first;
    if (auto p = path_from_environment("TARNWELL_CODEX_ROOT"))
        return *p;
    if (auto p = path_from_environment("CODEX_HOME"))
        return *p;
    return platform::home_folder() / ".codex";
}

fs::path default_cache_path() {
    if (const auto folders = chosen())
        return folders->second;
    if (auto p = path_from_environment("TARNWELL_CACHE"))
        return *p;
    return runtime::cache_folder() / "tarnwell" / "session_summaries.json";
}

void report_progress(
    const ProgressCallback& callback, double percent, localization::Message message) {
    if (!callback)
        return;
    callback(ScanProgress { std::clamp(percent, 0.0, 100.0), std::move(message) });
}

ScanResult scan_tasks(const std::optional<fs::path>& codex_root,
    const std::optional<fs::path>& cache_path, bool refresh, const ProgressCallback& progress,
    const FileSystem& fs) {
    const fs::path root = resolved(codex_root ? *codex_root : default_codex_root());
    const fs::path cache_file = resolved(cache_path ? *cache_path : default_cache_path());
    report_progress(progress, 0, { "progress_preparing" });

    // The title index is read on a helper thread while this thread loads the cache and lists the
    // first folders; their files wait until the index tells which tasks they belong to.
    auto files = std::make_unique<ScanFiles>(root);
    ScanFiles& state = *files;
    ScanResult result;
    // Unchanged files are taken from the cache; a refresh reads none.
    if (!refresh)
        state.cache = load_cache(cache_file);
    // What the cache knows stands in for files that cannot be read; a refresh loads it only then.
    const KnownFiles known_files
        = [&state, &cache_file, refresh]() -> const OrderedMap<CachedFile>& {
        if (!refresh)
            return state.cache.files;
        if (!state.known_for_refresh)
            state.known_for_refresh = load_cache(cache_file);
        return state.known_for_refresh->files;
    };
    const ErrorLine add_error = [&result](std::string line) {
        if (result.errors.size() < max_error_lines)
            result.errors.push_back(std::move(line));
    };

    // Status, cache decision and reading happen on worker threads, which start on the files of
    // the first folder listed; this thread then takes the results in task order, reporting each.
    state.workers = std::make_unique<SummaryWorkers>(state.cache, root / "archived_sessions", fs);
    ListingSink sink;
    sink.titles_read = [&](const OrderedMap<TitleEntry>& titles) {
        report_progress(
            progress, 3, { "progress_titles", { { "count", std::to_string(titles.size()) } } });
        result.indexed_tasks = static_cast<std::int64_t>(titles.size());
        state.tasks.reserve(titles.size());
        for (const auto& [id, title] : titles)
            state.tasks.push_back(TaskFiles { id, &title, {}, {} });
    };
    sink.files = [&](std::vector<ListedFile>& listed) { state.workers->add(listed, state.tasks); };
    sink.error = add_error;
    sink.known_files = known_files;
    state.listing.run(root, fs, sink);
    state.workers->listing_done();
    result.session_files_seen = state.listing.files_seen();
    const std::int64_t assigned = state.listing.files_assigned();
    report_progress(
        progress, 8, { "progress_assigned", { { "count", std::to_string(assigned) } } });

    OrderedMap<CachedFile> next_files;
    next_files.reserve(static_cast<std::size_t>(assigned));
    TaskAssembly assembly(known_files, next_files, add_error);
    std::vector<model::TaskRecord> records;
    std::vector<std::string> record_keys; // workspace key of each record, empty without a folder
    std::unordered_set<std::string> distinct;
    std::error_code cwd_error;
    const std::string cwd = text_of_path(fs::current_path(cwd_error));
    std::vector<FileJob*> order;
    order.reserve(static_cast<std::size_t>(assigned));
    for (const auto& task : state.tasks)
        order.insert(order.end(), task.jobs.begin(), task.jobs.end());
    std::vector<TaskFile*> task_files;
    constexpr std::size_t wake_every = 8;
    for (std::size_t i = 0; i < order.size(); ++i) {
        FileJob& job = *order[i];
        state.workers->wait_for(job, *order[std::min(i + wake_every, order.size() - 1)]);
        const auto count = static_cast<std::int64_t>(i + 1);
        report_progress(progress,
            8 + 52.0 * static_cast<double>(count) / static_cast<double>(assigned),
            { "progress_session_files", count_args(count, assigned) });
        // A task's values and its folder's key are taken once its last file is in, while the
        // workers read on.
        if (i + 1 < order.size() && order[i + 1]->task == job.task)
            continue;
        TaskFiles& task = *job.task;
        task_files.clear();
        for (FileJob* file : task.jobs)
            task_files.push_back(&file->out);
        if (auto record = assembly.assemble(task.id, *task.title, task_files, task.summaries)) {
            record_keys.push_back(record->workspace.empty()
                    ? std::string()
                    : workspace_key(record->workspace, fs.style(), cwd));
            if (!record_keys.back().empty())
                distinct.insert(record_keys.back());
            records.push_back(std::move(*record));
        }
    }
    result.scanned_files = assembly.files_read();
    result.cached_files = assembly.files_from_cache();

    // The workers have ended with the last file. The writer turns the file entries into text
    // while the folders are measured, and frees what the files were read into (the scan's
    // state) while the cache goes to the disk.
    const auto n = static_cast<std::int64_t>(state.tasks.size());
    const OrderedMap<CachedWorkspace> found_workspaces = std::move(state.cache.workspaces);
    SummaryCacheWriter writer(std::move(next_files), std::shared_ptr<ScanFiles>(std::move(files)));

    for (std::int64_t i = 1; i <= n; ++i)
        report_progress(progress, 60 + 8.0 * static_cast<double>(i) / static_cast<double>(n),
            { "progress_task_values", count_args(i, n) });

    const double now = seconds_now();
    auto workspaces = measure_folders(
        records, record_keys, distinct.size(), found_workspaces, refresh, now, progress, fs);

    report_progress(progress, 96, { "progress_writing_cache" });
    writer.save(cache_file, std::move(workspaces));

    sort_records(records);
    result.matched_tasks = static_cast<std::int64_t>(records.size());
    result.tasks = std::move(records);
    report_progress(progress, 97, { "progress_tasks_read" });
    result.generated_at = runtime::now_local();
    return result;
}

std::optional<model::TaskRecord> scan_task(std::string_view task_id,
    const std::optional<fs::path>& codex_root, const std::optional<fs::path>& cache_path,
    const FileSystem& fs) {
    const std::string id = runtime::unicode_lower(runtime::trim_unicode(task_id));
    if (!is_uuid(id))
        return std::nullopt;
    const fs::path root = resolved(codex_root ? *codex_root : default_codex_root());
    const fs::path cache_file = resolved(cache_path ? *cache_path : default_cache_path());
    const auto titles = read_title_index(root / "session_index.jsonl");
    const TitleEntry* title = titles.find(id);
    if (!title)
        return std::nullopt;

    // Every file of the task is read afresh, never taken from the cache.
    SummaryCache cache = load_cache(cache_file);
    SessionReader reader(fs);
    const fs::path archive_folder = root / "archived_sessions";
    std::vector<TaskFile> files;
    for (const auto& file : session_files(root, fs)) {
        if (runtime::unicode_lower(text_of_path(file.path.filename())).find(id)
            == std::string::npos)
            continue;
        TaskFile& read = files.emplace_back();
        read.key = text_of_path(file.path);
        const FileStatus st = fs.status(file.path, true, read.error);
        if (read.error)
            continue;
        read.summary = reader.file_summary(file.path, st, archive_folder, id);
        // No error lines here, so the reason is not asked for.
        read.readable = reader.last_file_readable();
    }
    std::vector<TaskFile*> task_files;
    for (auto& file : files)
        task_files.push_back(&file);
    std::vector<FileSummary> summaries;
    TaskAssembly assembly(
        [&cache]() -> const OrderedMap<CachedFile>& { return cache.files; }, cache.files);
    auto record = assembly.assemble(id, *title, task_files, summaries);
    if (!record)
        return std::nullopt;
    const auto section = add_workspace_measurements(
        std::span<model::TaskRecord>(&*record, 1), cache.workspaces, false, {}, fs);
    for (const auto& [key, entry] : section)
        cache.workspaces.assign(key, entry);
    save_cache(cache_file, cache);
    return record;
}

} // namespace tarnwell::scanner
