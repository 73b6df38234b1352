#include "platform/file_io.hpp"

#include <atomic>
#include <limits>
#include <random>

namespace tarnwell::platform {

namespace {
class FileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tarnwell.file"; }
    std::string message(int value) const override {
        switch (static_cast<file_errc>(value)) {
        case file_errc::not_regular_file:
            return "not a regular file";
        }
        return "unknown file error";
    }
};
} // namespace

const std::error_category& file_category() {
    static const FileCategory category;
    return category;
}

std::error_code make_error_code(file_errc e) {
    return { static_cast<int>(e), file_category() };
}

// Closing is the system's own; ownership moves the same way on every system.
InputFile::~InputFile() {
    close();
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(other.handle_)
    , size_(other.size_)
    , mtime_ns_(other.mtime_ns_) {
    other.handle_ = invalid_handle;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        size_ = other.size_;
        mtime_ns_ = other.mtime_ns_;
        other.handle_ = invalid_handle;
    }
    return *this;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::error_code& ec) {
    InputFile file;
    if (!file.open(path, ec))
        return std::nullopt;
    const std::int64_t size = file.size();
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::size_t>::max() / 2) {
        ec = std::make_error_code(std::errc::file_too_large);
        return std::nullopt;
    }
    std::string data(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const std::size_t n = file.read(data.data() + got, data.size() - got, ec);
        if (ec)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    data.resize(got);
    ec.clear();
    return data;
}

std::filesystem::path unique_temporary_beside(const std::filesystem::path& target) {
    static const std::uint64_t process_tag = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter { 0 };
    // A fresh random part per name as well, so a name left by a crashed writer of another run is
    // not met again in a loop.
    thread_local std::mt19937_64 random { process_tag ^ std::random_device {}() };
    const std::string suffix = "." + std::to_string(process_tag % 1000000007) + "-"
        + std::to_string(++counter) + "-" + std::to_string(random() % 1000000007) + ".tmp";
    return std::filesystem::path(target.native() + std::filesystem::path(suffix).native());
}

bool is_temporary_name_for(
    const std::filesystem::path& name_path, const std::filesystem::path& target_path) {
    using string = std::filesystem::path::string_type;
    using unit = string::value_type;
    const string& name = name_path.native();
    const string& target = target_path.native();
    const string tmp = std::filesystem::path(".tmp").native();
    if (target.empty() || name.size() < target.size() + tmp.size()
        || name.compare(0, target.size(), target) != 0 || name[target.size()] != unit('.')
        || name.compare(name.size() - tmp.size(), tmp.size(), tmp) != 0)
        return false;
    if (name.size() == target.size() + tmp.size())
        return true; // NAME.tmp
    // NAME.digits-digits-digits.tmp
    int groups = 0;
    std::size_t run = 0;
    for (std::size_t i = target.size() + 1; i < name.size() - tmp.size(); ++i) {
        const unit c = name[i];
        if (c >= unit('0') && c <= unit('9')) {
            ++run;
        } else if (c == unit('-') && run > 0 && groups < 2) {
            ++groups;
            run = 0;
        } else {
            return false;
        }
    }
    return groups == 2 && run > 0;
}

std::size_t remove_stale_temporaries(
    const std::filesystem::path& target, std::chrono::seconds older_than) {
    namespace fs = std::filesystem;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path target_name = target.filename();
    const auto limit = fs::file_time_type::clock::now() - older_than;
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!is_temporary_name_for(it->path().filename(), target_name))
            continue;
        if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec) || entry_ec)
            continue;
        const auto written = fs::last_write_time(it->path(), entry_ec);
        if (entry_ec || written > limit)
            continue;
        if (fs::remove(it->path(), entry_ec) && !entry_ec)
            ++removed;
    }
    return removed;
}

} // namespace tarnwell::platform
