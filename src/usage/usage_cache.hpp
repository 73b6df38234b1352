#pragma once
// The usage cache: per session file what has been read of it (see usage_file.hpp), kept beside
// the summary cache in a file of its own.

#include "usage/usage_file.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell::usage {

inline constexpr int USAGE_CACHE_VERSION = 4;

struct UsageCache {
    std::vector<FileUsage> files;
};

// usage_cache.json beside the summary cache file.
std::filesystem::path usage_cache_path(const std::filesystem::path& summary_cache_file);

// The cache as stored. A missing file gives an empty cache; a file that cannot be read, is no
// JSON of this form or of another version, or holds a value that no session file could give
// (a check longer than its bytes, an offset past the size, a count below zero) gives an empty
// cache and sets `rejected`, so the usage is built again from the files.
UsageCache load_usage_cache(const std::filesystem::path& file, bool* rejected = nullptr);
UsageCache parse_usage_cache(std::string_view text); // throws std::runtime_error when malformed

std::string usage_cache_text(const UsageCache& cache);
// Replaces the file whole (runtime::write_file_atomic), creating its folder.
void save_usage_cache(const std::filesystem::path& file, const UsageCache& cache);

} // namespace tarnwell::usage
