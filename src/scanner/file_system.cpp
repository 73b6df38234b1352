#include "scanner/file_system.hpp"

#include "platform/platform.hpp"
#include "runtime/text.hpp"

#include <chrono>

namespace fs = std::filesystem;

namespace tarnwell::scanner {

std::filesystem::path path_of_text(const std::string& text) {
    return runtime::path_from_utf8(text);
}

std::string text_of_path(const std::filesystem::path& path) {
    return runtime::path_to_utf8(path);
}

bool has_nul(const std::filesystem::path& path) {
    return path.native().find(std::filesystem::path::value_type {})
        != std::filesystem::path::string_type::npos;
}

namespace {

FileKind kind_of(fs::file_type type) {
    switch (type) {
    case fs::file_type::not_found:
    case fs::file_type::none:
        return FileKind::not_found;
    case fs::file_type::regular:
        return FileKind::regular;
    case fs::file_type::directory:
        return FileKind::directory;
    case fs::file_type::symlink:
        return FileKind::symlink;
    default:
        return FileKind::other;
    }
}

std::int64_t nanoseconds_of(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
}

class PortableFileSystem final : public FileSystem {
public:
    model::PathStyle style() const override { return model::native_path_style(); }
    std::string home_folder() const override { return text_of_path(platform::home_folder()); }
    bool status_of_opened_files() const override { return true; }
    std::size_t max_path_bytes() const override {
        // Windows: 32767 UTF-16 units, each at most three UTF-8 bytes; elsewhere PATH_MAX.
        return model::native_path_style() == model::PathStyle::windows ? 32767 * 3 : 4095;
    }
    std::size_t max_name_bytes() const override {
        // Windows: 255 UTF-16 units; elsewhere NAME_MAX bytes.
        return model::native_path_style() == model::PathStyle::windows ? 255 * 3 : 255;
    }

    FileStatus status(const fs::path& path, bool follow_links, std::error_code& ec) const override {
        FileStatus out;
        if (has_nul(path)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return out;
        }
        const fs::file_status st
            = follow_links ? fs::status(path, ec) : fs::symlink_status(path, ec);
        if (ec) {
            out.kind = FileKind::not_found;
            return out;
        }
        out.kind = kind_of(st.type());
        if (out.kind == FileKind::not_found) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return out;
        }
        if (out.kind == FileKind::regular) {
            const auto size = fs::file_size(path, ec);
            if (ec)
                return out;
            out.size = static_cast<std::int64_t>(size);
        }
        if (out.kind == FileKind::regular || out.kind == FileKind::directory) {
            const auto time = fs::last_write_time(path, ec);
            if (ec)
                return out;
            out.mtime_ns = nanoseconds_of(time);
        }
        if (!follow_links)
            out.reparse_point = platform::is_reparse_point(path);
        return out;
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
    std::vector<FolderEntry> list(
        const fs::path& folder, bool with_status, std::error_code& ec) const {
        std::vector<FolderEntry> out;
        if (has_nul(folder)) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return out;
        }
        fs::directory_iterator it(folder, ec);
        if (ec)
            return out;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec)
                return out;
            FolderEntry entry;
            entry.path = it->path();
            std::error_code type_ec;
            // These use the type the listing already gave where it gave one.
            if (it->is_symlink(type_ec))
                entry.kind = FileKind::symlink;
            else if (!type_ec && it->is_directory(type_ec))
                entry.kind = FileKind::directory;
            else if (!type_ec && it->is_regular_file(type_ec))
                entry.kind = FileKind::regular;
            else
                entry.kind = type_ec ? FileKind::unknown : FileKind::other;
            // A junction lists as a folder; like a link it is not to be entered.
            if (entry.kind == FileKind::directory && platform::is_reparse_point(entry.path))
                entry.kind = FileKind::symlink;
            if (with_status) {
                std::error_code status_ec;
                entry.status = status(entry.path, false, status_ec);
                entry.status_ok = !status_ec;
            }
            out.push_back(std::move(entry));
        }
        return out;
    }
};

} // namespace

const FileSystem& portable_file_system() {
    static const PortableFileSystem instance;
    return instance;
}

} // namespace tarnwell::scanner
