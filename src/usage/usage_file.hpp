#pragma once
// The token usage of one session file, read from its token_count events and continued from the
// byte where the previous reading stopped.

#include "platform/file_io.hpp"
#include "scanner/session_line.hpp"
#include "usage/rate_limits.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarnwell::usage {

// Codex's five counters, as the session lines state them.
using Counters = scanner::TokenTotals;

// The usage of one file on one local calendar day with one model ("" when none was named yet).
struct DayUsage {
    std::string date; // YYYY-MM-DD, local time
    std::string model;
    Counters tokens;

    bool operator==(const DayUsage&) const = default;
};

// A check of some bytes of a file: how many, from where, and their hash.
struct ByteCheck {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::uint64_t hash = 0;

    bool operator==(const ByteCheck&) const = default;
};

// What is known of one session file after reading it up to `offset`, and what is needed to go on.
struct FileUsage {
    std::string path; // UTF-8
    std::string task_id;
    bool archived = false;
    std::int64_t size = 0; // as last seen
    std::int64_t mtime_ns = 0;
    std::int64_t offset = 0; // bytes read: always the end of a whole line
    ByteCheck head; // the first bytes, up to 4 KiB
    ByteCheck edge; // the bytes just before offset, up to 4 KiB
    std::string cwd; // the working folder of the session's first session_meta line
    bool counted = false; // whether `first` and `last` hold counters read from the file
    Counters first; // the first cumulative counters: where the file's count begins
    std::int64_t first_at_us = 0; // the time of that count (UTC microseconds; 0: unreadable)
    std::string first_date; // the bucket its step went to
    std::string first_model;
    Counters last; // the latest cumulative counters
    std::int64_t last_at_us = 0;
    std::string model; // the model in force at offset
    std::string last_date; // the day of the latest event with a readable time
    std::int64_t restarts = 0; // times the counters fell and began anew
    std::int64_t skipped_lines = 0; // lines too long to be held, passed over
    std::vector<DayUsage> days; // sorted by date, then model
    FileLimits limits; // the rate-limit snapshots of its token counts

    bool operator==(const FileUsage&) const = default;
};

inline constexpr std::int64_t CHECK_BYTES = 4096;
// Longer lines are passed over in bounded memory: the lines that carry usage are a few KiB.
inline constexpr std::int64_t MAX_LINE_BYTES = 4 * 1024 * 1024;

std::uint64_t hash_bytes(const char* data, std::size_t size, std::uint64_t seed = 0);

// Reads session files. Keeps its buffer between files; one thread at a time.
class UsageReader {
public:
    UsageReader();
    ~UsageReader();
    UsageReader(const UsageReader&) = delete;
    UsageReader& operator=(const UsageReader&) = delete;

    // Whether the bytes that `usage` checks are still as they were in the open file. False when
    // the file is shorter than the offset read or a check differs.
    bool still_matches(platform::InputFile& in, const FileUsage& usage);

    // Reads the open file from usage.offset to its size as opened, adding the usage of every whole
    // line to `usage`; a last line without its line feed is left for the next reading. Returns the
    // number of bytes read; a read error is passed on in ec (the usage then holds what was read
    // before).
    std::int64_t read_on(platform::InputFile& in, FileUsage& usage, std::error_code& ec);

    // The usage of a file read from its start.
    static void reset(FileUsage& usage);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarnwell::usage
