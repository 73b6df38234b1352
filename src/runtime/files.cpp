/*
 * Reads and writes whole files and turns JSON values into text. write_all writes through stdio and
 * throws filesystem_error with the first errno met; write_file_atomic writes a temporary file with
 * it and renames that over the target, removing the temporary file on any failure before
 * rethrowing.
 */
#include "runtime/files.hpp"

#include "platform/files.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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

void write_all(const fs::path& path, std::string_view content, bool sync) {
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
    // An empty content skips fwrite and counts as fully written, since 0 equals its size.
    int err = written == content.size() ? 0 : errno;
    if (std::fflush(f) != 0 && !err)
        err = errno;
#ifndef _WIN32
    // Only without an earlier error, and only off Windows, where the sync flag is ignored.
    if (sync && !err)
        ::fsync(fileno(f));
#else
    (void)sync;
#endif
    if (std::fclose(f) != 0 && !err)
        err = errno;
    if (err)
        fail("cannot write file", path, err ? err : EIO);
}
} // namespace

void write_file(const fs::path& path, std::string_view content) {
    write_all(path, content, false);
}

void write_file_atomic(
    const fs::path& target, std::string_view content, const std::optional<fs::path>& temporary) {
    // The default name extends the whole native name: state.json becomes state.json.tmp in the
    // same folder, so the rename stays on one file system.
    fs::path tmp = temporary ? *temporary : fs::path(target.native() + fs::path(".tmp").native());
    try {
        write_all(tmp, content, false);
        fs::rename(tmp, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

std::string dump_state(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string dump_compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tarnwell::runtime
