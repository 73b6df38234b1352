#include "platform/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwell::platform {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code ec) {
    throw fs::filesystem_error(what, path, ec);
}

std::error_code last_error() {
    return { errno, std::generic_category() };
}

void write_all(int fd, std::string_view content, const fs::path& path) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write file", path, last_error());
        }
        done += static_cast<std::size_t>(n);
    }
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder we cannot open for flushing still holds the renamed file
    ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

// `links_refused`: the target's own name is looked at (a link there is refused); otherwise what a
// link names is judged, and the rename replaces the link itself. `name_target`: failures name the
// target rather than the temporary file.
void replace_file(
    const fs::path& target, std::string_view content, bool links_refused, bool name_target) {
    struct stat existing;
    const bool exists
        = (links_refused ? ::lstat(target.c_str(), &existing) : ::stat(target.c_str(), &existing))
        == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        const std::string what = links_refused
            ? std::string("refusing to write over what is not a regular file (")
                + kind_of(existing.st_mode) + ")"
            : std::string("refusing to replace what is not a regular file");
        fail(what.c_str(), target, make_error_code(file_errc::not_regular_file));
    }

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = unique_temporary_beside(target);
        // O_EXCL with O_CREAT never follows a link at the last component; O_NOFOLLOW says so twice.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 16))
            fail("cannot create temporary file", name_target ? target : temporary, last_error());
    }
    const fs::path& named = name_target ? target : temporary;
    try {
        // A state file keeps the access rights it had (the new one would get the default ones).
        if (exists)
            ::fchmod(fd, existing.st_mode & 07777);
        write_all(fd, content, named);
        if (::fsync(fd) != 0)
            fail("cannot flush file", named, last_error());
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            fail("cannot write file", named, last_error());
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            fail("cannot rename", named, last_error());
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    sync_folder(target.parent_path());
}

} // namespace

void write_state_file(const fs::path& target, std::string_view content) {
    replace_file(target, content, false, false);
}

void replace_regular_file(const fs::path& target, std::string_view content) {
    replace_file(target, content, true, true);
}

} // namespace tarnwell::platform
