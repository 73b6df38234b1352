// The real file system on POSIX: one fstatat per listed entry, relative to the open folder.

#include "platform/platform.hpp"
#include "scanner/file_system.hpp"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

namespace {

FileKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::regular;
    if (S_ISDIR(mode))
        return FileKind::directory;
    if (S_ISLNK(mode))
        return FileKind::symlink;
    return FileKind::other;
}

FileKind kind_of_dtype(unsigned char type) {
    switch (type) {
    case DT_REG:
        return FileKind::regular;
    case DT_DIR:
        return FileKind::directory;
    case DT_LNK:
        return FileKind::symlink;
    case DT_UNKNOWN:
        return FileKind::unknown;
    default:
        return FileKind::other;
    }
}

FileStatus status_of(const struct stat& st) {
    FileStatus out;
    out.kind = kind_of_mode(st.st_mode);
    out.size = out.kind == FileKind::regular ? static_cast<std::int64_t>(st.st_size) : 0;
    out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL
        + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return out;
}

class PosixFileSystem final : public FileSystem {
public:
    model::PathStyle style() const override { return model::PathStyle::posix; }
    std::string home_folder() const override { return text_of_path(platform::home_folder()); }
    bool status_of_opened_files() const override { return true; }
    std::size_t max_path_bytes() const override { return PATH_MAX - 1; }
    std::size_t max_name_bytes() const override { return NAME_MAX; }

    FileStatus status(const fs::path& path, bool follow_links, std::error_code& ec) const override {
        if (has_nul(path)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return FileStatus {};
        }
        struct stat st;
        const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) {
            ec.assign(errno, std::generic_category());
            return FileStatus {};
        }
        ec.clear();
        return status_of(st);
    }

    std::vector<FolderEntry> list_folder(
        const fs::path& folder, std::error_code& ec) const override {
        return list(folder, false, ec);
    }

    std::vector<FolderEntry> list_folder_with_status(
        const fs::path& folder, std::error_code& ec) const override {
        return list(folder, true, ec);
    }

private:
    static std::vector<FolderEntry> list(
        const fs::path& folder, bool with_status, std::error_code& ec) {
        std::vector<FolderEntry> out;
        if (has_nul(folder)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return out;
        }
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            ec.assign(errno, std::generic_category());
            return out;
        }
        ec.clear();
        const int fd = ::dirfd(dir);
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (!e) {
                if (errno != 0)
                    ec.assign(errno, std::generic_category());
                break;
            }
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            FolderEntry entry;
            entry.path = folder / name;
            entry.kind = kind_of_dtype(e->d_type);
            if (with_status) {
                struct stat st;
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    entry.status = status_of(st);
                    entry.status_ok = true;
                    entry.kind = entry.status.kind;
                }
            }
            out.push_back(std::move(entry));
        }
        ::closedir(dir);
        return out;
    }
};

} // namespace

const FileSystem& real_file_system() {
    static const PosixFileSystem instance;
    return instance;
}

} // namespace tarnwell::scanner
