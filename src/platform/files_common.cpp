#include "platform/files.hpp"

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

} // namespace tarnwell::platform
