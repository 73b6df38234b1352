#include "platform/file_io.hpp"

#include <windows.h>

namespace fs = std::filesystem;

namespace tarnwell::platform {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code ec) {
    throw fs::filesystem_error(what, path, ec);
}

std::error_code last_error() {
    return { static_cast<int>(GetLastError()), std::system_category() };
}

// True when the path names nothing or a plain disk file (links followed, as the rename would
// replace the link itself but the check is about what the user pointed us at).
bool missing_or_regular(const fs::path& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)
        && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    return regular;
}

// True when the name itself is a symbolic link or junction (a dangling one included). Other
// reparse points, such as the placeholders of files kept in the cloud, are files as usual.
bool is_link_at(const fs::path& path) {
    WIN32_FIND_DATAW data {};
    HANDLE h = FindFirstFileW(path.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    constexpr DWORD wsl_symlink = 0xA000001D; // IO_REPARSE_TAG_LX_SYMLINK
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK
            || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT || data.dwReserved0 == wsl_symlink);
}

// `links_refused`: a link or other reparse point at the target's own name is refused; otherwise
// what a link names is judged. `name_target`: failures name the target, not the temporary file.
void replace_file(
    const fs::path& target, std::string_view content, bool links_refused, bool name_target) {
    if (links_refused && is_link_at(target))
        fail("refusing to write over what is not a regular file (a link)", target,
            make_error_code(file_errc::not_regular_file));
    if (!missing_or_regular(target))
        fail(links_refused ? "refusing to write over what is not a regular file"
                           : "refusing to replace what is not a regular file",
            target, make_error_code(file_errc::not_regular_file));

    fs::path temporary;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = unique_temporary_beside(target);
        // CREATE_NEW fails on any existing name, a link included; the reparse flag keeps a link
        // from being followed all the same.
        h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt >= 16))
            fail("cannot create temporary file", name_target ? target : temporary, last_error());
    }
    const fs::path& named = name_target ? target : temporary;
    try {
        std::size_t done = 0;
        while (done < content.size()) {
            const DWORD want = static_cast<DWORD>(
                content.size() - done < (1u << 30) ? content.size() - done : (1u << 30));
            DWORD written = 0;
            if (!WriteFile(h, content.data() + done, want, &written, nullptr))
                fail("cannot write file", named, last_error());
            done += written;
        }
        if (!FlushFileBuffers(h))
            fail("cannot flush file", named, last_error());
        const BOOL closed = CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        if (!closed)
            fail("cannot write file", named, last_error());
        // Another writer replacing or reading the same file at this moment makes Windows refuse
        // the replacement for a while; it is tried again for up to two seconds.
        for (int attempt = 0;; ++attempt) {
            if (MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                break;
            const DWORD error = GetLastError();
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt >= 200)
                fail("cannot rename", named, last_error());
            Sleep(10);
        }
    } catch (...) {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        DeleteFileW(temporary.c_str());
        throw;
    }
}

} // namespace

void write_state_file(const fs::path& target, std::string_view content) {
    replace_file(target, content, false, false);
}

void replace_regular_file(const fs::path& target, std::string_view content) {
    replace_file(target, content, true, true);
}

} // namespace tarnwell::platform
