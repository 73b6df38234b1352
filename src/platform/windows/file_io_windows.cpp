#include "platform/file_io.hpp"

#include <algorithm>
#include <windows.h>

namespace tarnwell::platform {

namespace {
std::error_code last_error() {
    const DWORD error = GetLastError();
    // Callers tell a missing file from an unreadable one by the portable code.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    return { static_cast<int>(error), std::system_category() };
}

HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// FILETIME counts 100 ns steps since 1601-01-01.
std::int64_t nanoseconds_since_1970(const FILETIME& t) {
    const std::int64_t ticks
        = static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - 116444736000000000LL) * 100;
}
} // namespace

void InputFile::close() {
    if (handle_ != invalid_handle)
        CloseHandle(as_handle(handle_));
    handle_ = invalid_handle;
}

bool InputFile::open(const std::filesystem::path& path, std::error_code& ec) {
    close();
    // Delete sharing lets Codex or a writer of ours rename a new version over the file while we
    // read the old one.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ec = last_error();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(h, &info)) {
        ec = last_error();
        CloseHandle(h);
        return false;
    }
    // Pipes, consoles and devices are no disk files; a folder is a disk file with that attribute.
    if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ec = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ? std::make_error_code(std::errc::is_a_directory)
            : make_error_code(file_errc::not_regular_file);
        CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    size_ = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    mtime_ns_ = nanoseconds_since_1970(info.ftLastWriteTime);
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
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(as_handle(handle_), into + got, want, &read, nullptr)) {
            ec = last_error();
            return got;
        }
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

bool InputFile::seek(std::int64_t offset, std::error_code& ec) {
    if (handle_ == invalid_handle) {
        ec = std::make_error_code(std::errc::bad_file_descriptor);
        return false;
    }
    LARGE_INTEGER to {};
    to.QuadPart = offset;
    if (!SetFilePointerEx(as_handle(handle_), to, nullptr, FILE_BEGIN)) {
        ec = last_error();
        return false;
    }
    ec.clear();
    return true;
}

} // namespace tarnwell::platform
