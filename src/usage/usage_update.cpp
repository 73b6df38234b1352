#include "usage/usage_update.hpp"

#include "platform/file_io.hpp"
#include "scanner/file_system.hpp"
#include "scanner/patterns.hpp"
#include "scanner/scanner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tarnwell::usage {

namespace {

enum class Outcome { unchanged, continued, read_whole, moved, failed };

struct Job {
    fs::path path;
    FileUsage usage;
    bool from_cache = false;
    const FileUsage* moved_from = nullptr; // a cached file of the same name that is gone
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    bool status_known = false;
    Outcome outcome = Outcome::unchanged;
    std::string error;
};

std::string file_name_of(std::string_view path_text) {
    const auto slash = path_text.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path_text : path_text.substr(slash + 1));
}

void run_job(Job& job, UsageReader& reader, std::atomic<std::int64_t>& bytes) {
    if (job.from_cache && job.status_known && job.size == job.usage.size
        && job.mtime_ns == job.usage.mtime_ns) {
        job.outcome = Outcome::unchanged;
        return;
    }
    platform::InputFile in;
    std::error_code ec;
    if (!in.open(job.path, ec)) {
        job.outcome = Outcome::failed;
        job.error = ec.message();
        return;
    }
    if (job.from_cache) {
        if (reader.still_matches(in, job.usage)) {
            job.outcome = Outcome::continued;
        } else {
            UsageReader::reset(job.usage);
            job.outcome = Outcome::read_whole;
        }
    } else {
        job.outcome = Outcome::read_whole;
        if (job.moved_from && reader.still_matches(in, *job.moved_from)) {
            FileUsage moved = *job.moved_from;
            moved.path = std::move(job.usage.path);
            moved.archived = job.usage.archived;
            job.usage = std::move(moved);
            job.outcome = Outcome::moved;
        }
    }
    const std::int64_t n = reader.read_on(in, job.usage, ec);
    bytes += n;
    if (ec) {
        job.outcome = Outcome::failed;
        job.error = ec.message();
    }
}

} // namespace

UsageData update_usage(const fs::path& codex_root, const fs::path& cache_file,
    const TaskFilter& wanted, const scanner::ProgressCallback& progress, bool rebuild,
    unsigned threads, UsageMemory* memory) {
    scanner::report_progress(progress, 0, { "progress_usage_searching" });
    UsageData data;
    UsageCache cache;
    if (memory && memory->valid && !rebuild)
        cache = std::move(memory->cache);
    else if (!rebuild)
        cache = load_usage_cache(cache_file, &data.cache_rejected);
    // Until this call ends well, the memory holds nothing to trust.
    if (memory)
        memory->valid = false;
    std::unordered_map<std::string, std::size_t> by_path;
    by_path.reserve(cache.files.size());
    for (std::size_t i = 0; i < cache.files.size(); ++i)
        by_path.emplace(cache.files[i].path, i);
    std::vector<bool> used(cache.files.size(), false);

    const scanner::FileSystem& files = scanner::real_file_system();
    std::vector<scanner::SessionFile> listed;
    scanner::visit_session_files(
        codex_root, files,
        [&](std::vector<scanner::SessionFile>& found) {
            std::move(found.begin(), found.end(), std::back_inserter(listed));
        },
        [&](const fs::path& folder, bool, const std::error_code& ec) {
            // Its files are missing from the totals, which must say so.
            data.errors.push_back(scanner::text_of_path(folder) + ": " + ec.message());
        });
    std::vector<Job> jobs;
    // An archive interrupted between copy and delete leaves the same file in both folders: it is
    // one file of usage, the one under sessions (listed first).
    std::unordered_set<std::string> names;
    for (auto& file : listed) {
        const std::string text = scanner::text_of_path(file.path);
        const std::string name = file_name_of(text);
        const auto id = scanner::first_uuid(name);
        if (!id || (wanted && !wanted(*id)) || !names.insert(name).second)
            continue;
        Job job;
        if (const auto it = by_path.find(text); it != by_path.end() && !used[it->second]) {
            used[it->second] = true;
            job.usage = cache.files[it->second];
            job.from_cache = true;
        } else {
            job.usage.path = text;
            job.usage.task_id = *id;
        }
        job.usage.archived = file.archived;
        job.path = std::move(file.path);
        jobs.push_back(std::move(job));
    }
    // A file of the same name that is no longer where it was is the same file moved between
    // sessions and archived_sessions, when its checked bytes agree.
    std::unordered_map<std::string, std::size_t> gone;
    for (std::size_t i = 0; i < cache.files.size(); ++i)
        if (!used[i])
            gone.emplace(file_name_of(cache.files[i].path), i);
    std::int64_t to_read = 0;
    for (auto& job : jobs) {
        if (!job.from_cache)
            if (const auto it = gone.find(file_name_of(job.usage.path)); it != gone.end())
                job.moved_from = &cache.files[it->second];
        std::error_code ec;
        const auto status = files.status(job.path, true, ec);
        if (!ec && status.kind == scanner::FileKind::regular) {
            job.status_known = true;
            job.size = status.size;
            job.mtime_ns = status.mtime_ns;
            to_read += std::max<std::int64_t>(0,
                job.size - (job.from_cache && job.size >= job.usage.offset ? job.usage.offset : 0));
        }
    }

    const std::size_t workers = std::clamp<std::size_t>(
        threads ? threads : std::min(4u, std::max(1u, std::thread::hardware_concurrency())), 1,
        std::max<std::size_t>(1, jobs.size()));
    std::atomic<std::size_t> next { 0 };
    std::atomic<std::size_t> done { 0 };
    std::atomic<std::int64_t> bytes { 0 };
    {
        std::vector<std::jthread> pool;
        for (std::size_t w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                UsageReader reader;
                for (std::size_t i; (i = next++) < jobs.size();) {
                    // Nothing may end a worker: a file that fails in any way is named and skipped.
                    try {
                        run_job(jobs[i], reader, bytes);
                    } catch (const std::exception& e) {
                        jobs[i].outcome = Outcome::failed;
                        jobs[i].error = e.what();
                    } catch (...) {
                        jobs[i].outcome = Outcome::failed;
                        jobs[i].error = "unexpected failure";
                    }
                    ++done;
                }
            });
        const auto total = static_cast<std::int64_t>(jobs.size());
        while (progress && done < jobs.size()) {
            if (progress) {
                const double part = to_read > 0
                    ? static_cast<double>(bytes.load()) / static_cast<double>(to_read)
                    : static_cast<double>(done.load())
                        / static_cast<double>(std::max<std::int64_t>(1, total));
                scanner::report_progress(progress, 2 + 95 * std::min(1.0, part),
                    { "progress_usage_reading",
                        { { "done", std::to_string(done.load()) },
                            { "total", std::to_string(total) } } });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    UsageCache next_cache;
    bool changed = data.cache_rejected || rebuild;
    for (auto& job : jobs) {
        switch (job.outcome) {
        case Outcome::unchanged:
            ++data.files_unchanged;
            break;
        case Outcome::continued:
            ++data.files_continued;
            changed = true;
            break;
        case Outcome::read_whole:
            ++data.files_read_whole;
            changed = true;
            break;
        case Outcome::moved:
            ++data.files_moved;
            changed = true;
            break;
        case Outcome::failed:
            data.errors.push_back(job.usage.path + ": " + job.error);
            // What was known of it stays for the next run; nothing of it counts now.
            if (job.from_cache)
                next_cache.files.push_back(cache.files[by_path[job.usage.path]]);
            continue;
        }
        next_cache.files.push_back(job.usage);
        data.files.push_back(std::move(job.usage));
    }
    data.bytes_read = bytes.load();
    if (next_cache.files.size() != cache.files.size())
        changed = true;
    if (changed) {
        scanner::report_progress(progress, 98, { "progress_writing_cache" });
        if (memory && memory->save_later)
            memory->unsaved = true;
        else
            save_usage_cache(cache_file, next_cache);
    }
    if (memory) {
        memory->cache = std::move(next_cache);
        memory->valid = true;
    }
    scanner::report_progress(progress, 100, { "progress_usage_read" });
    return data;
}

void save_usage_memory(const fs::path& cache_file, UsageMemory& memory) {
    if (!memory.valid || !memory.unsaved)
        return;
    save_usage_cache(cache_file, memory.cache);
    memory.unsaved = false;
}

} // namespace tarnwell::usage
