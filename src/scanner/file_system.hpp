#pragma once
// The file-system queries of the scanner behind one small interface: status, folder listing with
// entry status, the user's home folder and the path rules in force. The real one is the default;
// tests supply their own to play Windows (drive letters, junctions) or failures that cannot be
// provoked with permissions.

#include "model/task_record.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tarnwell::scanner {

enum class FileKind { not_found, regular, directory, symlink, other, unknown };

struct FileStatus {
    FileKind kind = FileKind::not_found;
    std::int64_t size = 0; // bytes, regular files only
    std::int64_t mtime_ns = 0; // nanoseconds since 1970-01-01 UTC
    bool reparse_point = false; // Windows: FILE_ATTRIBUTE_REPARSE_POINT
};

struct FolderEntry {
    std::filesystem::path path; // folder joined with the entry's name
    // The entry's own kind, links not followed; unknown when the listing does not tell.
    FileKind kind = FileKind::unknown;
    // Filled by list_folder_with_status: the entry's status without following links.
    FileStatus status;
    bool status_ok = false;
};

// Implementations must allow calls from several threads at once.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Path rules of the paths this file system holds (workspace keys, drive roots, separators).
    virtual model::PathStyle style() const = 0;
    virtual std::string home_folder() const = 0;
    // Longest path text, in UTF-8 bytes, that can name an existing entry.
    virtual std::size_t max_path_bytes() const = 0;
    // Longest name of one entry, in UTF-8 bytes.
    virtual std::size_t max_name_bytes() const = 0;

    // Status of an entry; a missing entry is an error (kind not_found and ec set).
    virtual FileStatus status(
        const std::filesystem::path& path, bool follow_links, std::error_code& ec) const = 0;

    // Whether status() answers from the files that are opened for reading (platform::InputFile),
    // so that a scan may take the size and time of a file it has opened from the open file.
    // False for file systems that only play one.
    virtual bool status_of_opened_files() const { return false; }

    // The entries of a folder in the order the system lists them ("." and ".." left out).
    virtual std::vector<FolderEntry> list_folder(
        const std::filesystem::path& folder, std::error_code& ec) const = 0;
    // The same with every entry's status read without following links; an entry whose status
    // cannot be read has status_ok false.
    virtual std::vector<FolderEntry> list_folder_with_status(
        const std::filesystem::path& folder, std::error_code& ec) const = 0;
};

// The computer's own file system.
const FileSystem& real_file_system();

// The real file system through std::filesystem alone (the implementation used on Windows; built
// everywhere so that it is tested everywhere).
const FileSystem& portable_file_system();

// True when the path holds a NUL character: the system would see only the part before it, so such
// a path names no entry.
bool has_nul(const std::filesystem::path& path);

// The path of a UTF-8 text in the file system's rules, and the text of a path.
std::filesystem::path path_of_text(const std::string& text);
std::string text_of_path(const std::filesystem::path& path);

} // namespace tarnwell::scanner
