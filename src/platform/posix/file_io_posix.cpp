#include "platform/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell::platform {

namespace {
std::error_code last_error() {
    return { errno, std::generic_category() };
}
} // namespace

void InputFile::close() {
    if (handle_ != invalid_handle)
        ::close(static_cast<int>(handle_));
    handle_ = invalid_handle;
}

bool InputFile::open(const std::filesystem::path& path, std::error_code& ec) {
    close();
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = last_error();
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ec = last_error();
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                 : make_error_code(file_errc::not_regular_file);
        ::close(fd);
        return false;
    }
    // Regular files ignore the flag, but reads should block as usual on every system. Of the
    // flags F_SETFL can change only O_NONBLOCK was set, so clearing them all takes one call.
    ::fcntl(fd, F_SETFL, 0);
    handle_ = fd;
    size_ = static_cast<std::int64_t>(st.st_size);
    mtime_ns_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL
        + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    ec.clear();
    return true;
}

std::size_t InputFile::read(char* into, std::size_t n, std::error_code& ec) {
    ec.clear();
    if (handle_ == invalid_handle) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(static_cast<int>(handle_), into + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ec = last_error();
            return got;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

bool InputFile::seek(std::int64_t offset, std::error_code& ec) {
    if (handle_ == invalid_handle) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
        ec = last_error();
        return false;
    }
    ec.clear();
    return true;
}

} // namespace tarnwell::platform
