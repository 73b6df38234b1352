#include "platform/files.hpp"

#include <limits>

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

} // namespace tarnwell::platform
