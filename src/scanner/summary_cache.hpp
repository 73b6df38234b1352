#pragma once
// The session summary cache: file summaries by path and working-folder measurements by key.

#include "runtime/json_text.hpp"
#include "scanner/ordered_map.hpp"
#include "scanner/session_summary.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwell::scanner {

inline constexpr int CACHE_VERSION = 5;

// Temporary files of the cache's own naming left this long ago by a killed save are removed by
// the next save; a save that is alive renames its file within seconds.
inline constexpr std::chrono::seconds STALE_TEMPORARY_AGE { 3600 };

struct CachedFile {
    FileSummary summary;
    // size and mtime_ns were whole numbers in the file; only then can the entry match a file.
    bool matchable = false;
    // False for a value that is no object: it counts as absent and is not written back.
    bool is_object = true;
};

struct CachedWorkspace {
    // An object whose measured_at is a number and whose bytes and files are whole numbers or null.
    bool well_formed = false;
    double measured_at = 0.0;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> files;
    // The entry as it is written to the file (compact JSON).
    std::string json;
};

CachedWorkspace make_cached_workspace(
    std::optional<std::int64_t> bytes, std::optional<std::int64_t> files, double measured_at);

struct SummaryCache {
    int version = CACHE_VERSION;
    // Entries that are objects; others count as absent and are not kept.
    OrderedMap<CachedFile> files;
    OrderedMap<CachedWorkspace> workspaces;
};

// Missing, unreadable, malformed or of another version: an empty cache. A workspaces section that
// is no object becomes empty; the file entries stay.
SummaryCache load_cache(const std::filesystem::path& path);
// The same from the bytes of a cache file.
SummaryCache parse_cache(std::string_view bytes);

// Creates the folder and replaces the file whole with the compact JSON (runtime::write_file_atomic:
// a uniquely named temporary file beside it, so two scans at once never share one). Throws
// std::filesystem::filesystem_error on failure, also when the path is no regular file.
void save_cache(const std::filesystem::path& path, const SummaryCache& cache);
// The same with the text of cache_json.
void save_cache_text(const std::filesystem::path& path, std::string_view text);

// The compact JSON of the cache and of one file summary, keys in their fixed order.
std::string cache_json(const SummaryCache& cache);
// cache_json in two steps, the file entries (the bulk) first, so that a scan can write them while
// it measures the working folders: the text up to the end of "files", then the rest appended.
std::string cache_json_files_part(const SummaryCache& cache);
void append_cache_json_workspaces_part(std::string& out, const SummaryCache& cache);
void append_summary_json(std::string& out, const FileSummary& summary);
using runtime::append_json_string;

} // namespace tarnwell::scanner
