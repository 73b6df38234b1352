// The real file system on Windows, on the Win32 calls themselves: a folder listing
// (FindFirstFileExW) already carries every entry's attributes, size, write time and reparse tag,
// so a measurement needs no look-up per entry, and an entry that the listing gave is never lost
// to a failing second look-up (a name with a trailing dot or blank, for one, cannot be looked up
// by path at all).

#include "scanner/file_system.hpp"

#include "platform/platform.hpp"

#include <windows.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

// FILETIME counts 100 ns since 1601-01-01.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

std::int64_t nanoseconds_of(const FILETIME& time) {
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (ticks - FILETIME_UNIX_EPOCH) * 100;
}

std::int64_t size_of(DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

bool is_link_tag(DWORD tag) {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The status that attributes, size, time and reparse tag give, links not followed.
FileStatus status_of(DWORD attributes, std::int64_t size, const FILETIME& written, DWORD tag) {
    FileStatus out;
    out.reparse_point = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (out.reparse_point && is_link_tag(tag))
        out.kind = FileKind::symlink;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        out.kind = FileKind::directory;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
        out.kind = FileKind::other;
    else
        out.kind = FileKind::regular;
    if (out.kind == FileKind::regular)
        out.size = size;
    if (out.kind == FileKind::regular || out.kind == FileKind::directory)
        out.mtime_ns = nanoseconds_of(written);
    return out;
}

std::error_code last_error() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

bool is_missing(const std::error_code& ec) {
    return ec.value() == ERROR_FILE_NOT_FOUND || ec.value() == ERROR_PATH_NOT_FOUND
        || ec.value() == ERROR_INVALID_NAME || ec.value() == ERROR_BAD_NETPATH;
}

// Long absolute paths take the \\?\ form, which lifts the 260-character limit.
std::wstring system_form(const fs::path& path) {
    const std::wstring& text = path.native();
    if (text.size() < 248 || !path.is_absolute() || text.rfind(L"\\\\?\\", 0) == 0)
        return text;
    std::wstring normal = path.lexically_normal().make_preferred().native();
    if (normal.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + normal.substr(2);
    return L"\\\\?\\" + normal;
}

class WindowsFileSystem final : public FileSystem {
public:
    model::PathStyle style() const override { return model::PathStyle::windows; }
    std::string home_folder() const override { return text_of_path(platform::home_folder()); }
    bool status_of_opened_files() const override { return true; }
    // 32767 UTF-16 units, each at most three UTF-8 bytes; a name has at most 255 units.
    std::size_t max_path_bytes() const override { return 32767 * 3; }
    std::size_t max_name_bytes() const override { return 255 * 3; }

    FileStatus status(const fs::path& path, bool follow_links, std::error_code& ec) const override {
        ec.clear();
        if (has_nul(path)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return {};
        }
        const std::wstring name = system_form(path);
        if (follow_links) {
            HANDLE h = CreateFileW(name.c_str(), 0,
                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                return failed(ec);
            BY_HANDLE_FILE_INFORMATION info {};
            const BOOL ok = GetFileInformationByHandle(h, &info);
            CloseHandle(h);
            if (!ok)
                return failed(ec);
            // The target itself: a reparse point that is left is one the system did not follow.
            return status_of(info.dwFileAttributes, size_of(info.nFileSizeHigh, info.nFileSizeLow),
                info.ftLastWriteTime, 0);
        }
        WIN32_FILE_ATTRIBUTE_DATA data {};
        if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data))
            return failed(ec);
        DWORD tag = 0;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            WIN32_FIND_DATAW found {};
            HANDLE h = FindFirstFileExW(
                name.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
            if (h != INVALID_HANDLE_VALUE) {
                tag = found.dwReserved0;
                FindClose(h);
            }
        }
        return status_of(data.dwFileAttributes, size_of(data.nFileSizeHigh, data.nFileSizeLow),
            data.ftLastWriteTime, tag);
    }

    std::vector<FolderEntry> list_folder(
        const fs::path& folder, std::error_code& ec) const override {
        return list(folder, ec);
    }

    std::vector<FolderEntry> list_folder_with_status(
        const fs::path& folder, std::error_code& ec) const override {
        return list(folder, ec);
    }

private:
    static FileStatus failed(std::error_code& ec) {
        ec = last_error();
        FileStatus out;
        out.kind = is_missing(ec) ? FileKind::not_found : FileKind::unknown;
        return out;
    }

    // Every entry with its status from the listing itself.
    static std::vector<FolderEntry> list(const fs::path& folder, std::error_code& ec) {
        ec.clear();
        std::vector<FolderEntry> out;
        if (has_nul(folder)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return out;
        }
        const std::wstring pattern = system_form(folder / L"*");
        WIN32_FIND_DATAW data {};
        HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
            FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) // a drive root may have no entry at all
                ec = last_error();
            return out;
        }
        do {
            const std::wstring_view name(data.cFileName);
            if (name == L"." || name == L"..")
                continue;
            FolderEntry entry;
            entry.path = folder / name;
            entry.status = status_of(data.dwFileAttributes,
                size_of(data.nFileSizeHigh, data.nFileSizeLow), data.ftLastWriteTime,
                data.dwReserved0);
            entry.status_ok = true;
            // A junction or other reparse folder is not to be entered, like a link.
            entry.kind = entry.status.kind == FileKind::directory && entry.status.reparse_point
                ? FileKind::symlink
                : entry.status.kind;
            out.push_back(std::move(entry));
        } while (FindNextFileW(h, &data));
        const DWORD end = GetLastError();
        FindClose(h);
        if (end != ERROR_NO_MORE_FILES) {
            ec = std::error_code(static_cast<int>(end), std::system_category());
            out.clear();
        }
        return out;
    }
};

} // namespace

const FileSystem& real_file_system() {
    static const WindowsFileSystem instance;
    return instance;
}

} // namespace tarnwell::scanner
