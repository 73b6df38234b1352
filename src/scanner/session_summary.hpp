#pragma once
// What the scanner keeps of one Codex session file: read from its first line and its last 4 MiB.

#include "scanner/file_system.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarnwell::scanner {

inline constexpr std::int64_t TAIL_BYTES = 4194304;

// The values read from the tail of a session file (the first nine fields of a file summary).
struct TailSummary {
    std::optional<std::string> latest_event; // ISO text with the line's own offset
    std::int64_t total_tokens = 0;
    std::int64_t input_tokens = 0;
    std::int64_t cached_input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::int64_t reasoning_tokens = 0;
    std::int64_t context_tokens = 0;
    std::int64_t context_window = 0;
    std::string workspace;

    bool operator==(const TailSummary&) const = default;
};

struct FileSummary : TailSummary {
    std::string task_id;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string mtime;
    bool archived = false;

    bool operator==(const FileSummary&) const = default;
};

struct SessionMeta {
    std::string task_id; // lower-cased
    std::string cwd;
};

// Reads session files with buffers and JSON parsers kept between files, so a scan allocates them
// once. Not for use from two threads at once.
class SessionReader {
public:
    explicit SessionReader(const FileSystem& fs = real_file_system());
    ~SessionReader();
    SessionReader(const SessionReader&) = delete;
    SessionReader& operator=(const SessionReader&) = delete;

    // Reads every line that contains "timestamp" in file order, as the rules are written, instead
    // of the fast backward reading that parses only lines that can still change the result.
    // Both give the same summary; tests compare them.
    void set_parse_every_line(bool on);

    SessionMeta read_session_meta(const std::filesystem::path& path);
    TailSummary read_tail_summary(const std::filesystem::path& path, std::int64_t size);
    // The file's first line and tail with one open; status gives size and modification time.
    // With `known_task_id` (the caller's id of the task) that id is the summary's, and the first
    // line is read only when the tail names no folder.
    FileSummary file_summary(const std::filesystem::path& path, const FileStatus& status,
        const std::filesystem::path& archive_folder, std::string_view known_task_id = {});
    // The same, opening the file first and taking its size and modification time from the open
    // file: one path lookup and status query less than asking the file system first. Nothing when
    // the file cannot be opened as a regular file; the caller then asks the file system why.
    std::optional<FileSummary> file_summary_from_handle(const std::filesystem::path& path,
        const std::filesystem::path& archive_folder, std::string_view known_task_id = {});
    // Whether the last file_summary could open the file and read it to the end of what it wanted;
    // the summary of a file that could not be read must not be kept for the next scan.
    bool last_file_readable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

SessionMeta read_session_meta(const std::filesystem::path& path);
TailSummary read_tail_summary(const std::filesystem::path& path, std::int64_t size,
    const FileSystem& fs = real_file_system());
FileSummary file_summary(const std::filesystem::path& path, const FileStatus& status,
    const std::filesystem::path& archive_folder, const FileSystem& fs = real_file_system());

} // namespace tarnwell::scanner
