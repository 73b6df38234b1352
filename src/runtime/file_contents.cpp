/*
 * Reads and writes whole files and turns JSON values into text. Reads and the two replacing writes
 * go to the platform layer; write_file opens the target itself and overwrites it in place, so a
 * failure midway can leave it partly written.
 */
#include "runtime/file_contents.hpp"

#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>


namespace fs = std::filesystem;

namespace tarnwell::runtime {

std::optional<std::string> read_file(const fs::path& path) {
    std::error_code ec;
    return platform::read_regular_file(path, ec);
}

namespace {
[[noreturn]] void fail(const char* what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

void write_all(const fs::path& path, std::string_view content) {
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(path.c_str(), L"wb");
#else
    f = std::fopen(path.c_str(), "wb");
#endif
    if (!f)
        fail("cannot open file for writing", path, errno);
    const std::size_t written
        = content.empty() ? 0 : std::fwrite(content.data(), 1, content.size(), f);
    // The first failing step's errno is the one reported; flushing before closing lets a buffered
    // write error surface.
    int err = written == content.size() ? 0 : errno;
    if (std::fflush(f) != 0 && !err)
        err = errno;
    if (std::fclose(f) != 0 && !err)
        err = errno;
    if (err)
        fail("cannot write file", path, err ? err : EIO);
}
} // namespace

void write_file(const fs::path& path, std::string_view content) {
    write_all(path, content);
}

void write_file_atomic(const fs::path& target, std::string_view content) {
    platform::write_state_file(target, content);
}

void write_file_replacing(const fs::path& target, std::string_view content) {
    platform::replace_regular_file(target, content);
}

std::string dump_state(const nlohmann::ordered_json& value) {
    // Indent 2, non-ASCII kept as UTF-8 rather than escaped, and invalid UTF-8 replaced by U+FFFD
    // instead of throwing.
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string dump_compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tarnwell::runtime
