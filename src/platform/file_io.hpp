#pragma once
// Opening files that others own without being held up by them, and replacing files that we own
// without clobbering what is not ours. Sources: file_io_common.cpp, and file_io_*.cpp and
// state_file_*.cpp in posix/ or windows/.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwell::platform {

// Errors of our own where the system has no fitting code.
enum class file_errc { not_regular_file = 1 };
const std::error_category& file_category();
std::error_code make_error_code(file_errc e);

// A file opened for reading. Opening never blocks (a FIFO without a writer would hold a plain
// open for good) and anything but a regular file is refused through the open handle, so a
// device such as /dev/zero, a FIFO or a folder swapped in after a status query is never read.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False with ec set when the path cannot be opened or names no regular file.
    bool open(const std::filesystem::path& path, std::error_code& ec);
    bool is_open() const { return handle_ != invalid_handle; }
    void close();

    // Size and modification time through the open handle, read when it was opened.
    std::int64_t size() const { return size_; }
    std::int64_t mtime_ns() const { return mtime_ns_; }

    // Reads up to n bytes at the current position; fewer at the end of the file, 0 with ec set
    // on an error.
    std::size_t read(char* into, std::size_t n, std::error_code& ec);
    bool seek(std::int64_t offset, std::error_code& ec);

private:
    static constexpr std::intptr_t invalid_handle = -1;
    std::intptr_t handle_ = invalid_handle; // a descriptor on POSIX, a HANDLE on Windows
    std::int64_t size_ = 0;
    std::int64_t mtime_ns_ = 0;
};

// The content of a regular file, read no further than the size it had when it was opened (a
// file that grows while it is read gives that much, one that shrinks gives less). Nothing with
// ec set when it cannot be opened or read, or is no regular file. Windows opens with delete
// sharing, so a reader never holds up a writer that renames a new version over the file.
std::optional<std::string> read_regular_file(
    const std::filesystem::path& path, std::error_code& ec);

} // namespace tarnwell::platform

template <> struct std::is_error_code_enum<tarnwell::platform::file_errc> : std::true_type { };

namespace tarnwell::platform {

// Replaces a file that the program owns (cache, preferences, history, update state, website data)
// with new content so that no reader or power loss ever sees half of it, and nothing that is not
// ours is overwritten:
// - the content goes to a temporary file with a name of its own beside the target
//   (TARGET.<random>.tmp), created exclusively and never through a link, so two writers at once
//   and a link planted beside the target cannot meet;
// - the data is flushed to the disk before the temporary file is renamed over the target, and on
//   POSIX the folder is flushed after the rename;
// - a target that exists and is no regular file (a device, FIFO, folder, or a link to one) is
//   refused with file_errc::not_regular_file.
// Throws std::filesystem::filesystem_error; the temporary file is removed on failure. The
// target's folder must exist.
void write_state_file(const std::filesystem::path& target, std::string_view content);

// The same for files written into folders the user chose or can share (exports, reports): a link
// at the target's name is refused as well, whatever it points to (or nothing), so a planted link
// never sends the content elsewhere. The refusal names the target and what stands there. Failures
// while writing name the target; a previous file at the name is then left as it was.
void replace_regular_file(const std::filesystem::path& target, std::string_view content);

// The temporary name write_state_file uses for a target: unique within the process and, by a
// random part, between processes.
std::filesystem::path unique_temporary_beside(const std::filesystem::path& target);

// Whether a file name is one that unique_temporary_beside gives for a target of this name
// (NAME.<digits>-<digits>-<digits>.tmp), or the single NAME.tmp of earlier versions.
bool is_temporary_name_for(
    const std::filesystem::path& name, const std::filesystem::path& target_name);

// Removes the temporary files of a writer that was killed before its rename: regular files
// beside the target whose names are its temporary names and that were last written more than
// `older_than` ago (a live writer renames its file within seconds). Links and anything else are
// left alone; failures are ignored. Returns how many were removed.
std::size_t remove_stale_temporaries(
    const std::filesystem::path& target, std::chrono::seconds older_than);

} // namespace tarnwell::platform
