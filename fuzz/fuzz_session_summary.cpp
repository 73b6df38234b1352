// The session file summary on any file content: the backward tail reader and the plain
// line-by-line reader give the same summary, and neither crashes. Layout of an input:
//   byte 0: bit 0 the in-memory Windows file system instead of the real one, bits 1 and 5 both
//           set a file of more than 4 MiB (slow, so a quarter of the inputs), bit 2 the file lies
//           below archived_sessions, bits 3-4 the size that the file status claims (the real one,
//           fewer bytes, more bytes);
//   bytes 1-2: where the content is split (large files: the first part starts the file, the rest
//           ends it, zeros lie between);
//   byte 3: for large files, how far past 4 MiB the file ends (where the tail is cut);
//   the rest: the content.
// The two readers differ by design on a line that repeats its top-level "timestamp", "type" or
// "payload" key or its payload's "type" (the fast reader reads a line's kind from its start);
// such inputs are only run, not compared.

#include "fuzz_support.hpp"
#include "scanner/session_summary.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <simdjson.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tarnwell;

namespace {

const fs::path& work_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "tarnwell-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        fs::create_directories(fs::path(pattern) / "sessions");
        fs::create_directories(fs::path(pattern) / "archived_sessions");
        std::atexit([] { std::error_code ec; fs::remove_all(work_folder(), ec); });
        return fs::path(pattern);
    }();
    return folder;
}

bool write_at(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return true;
}

// Whether a line repeats one of the keys that the fast reader reads from a line's start.
bool repeats_leading_keys(simdjson::dom::parser& parser, std::string_view line) {
    simdjson::dom::element doc;
    if (parser.parse(line.data(), line.size(), true).get(doc) != simdjson::SUCCESS)
        return false;
    simdjson::dom::object object;
    if (doc.get_object().get(object) != simdjson::SUCCESS)
        return false;
    int timestamps = 0, types = 0, payloads = 0;
    for (const auto member : object) {
        timestamps += member.key == "timestamp";
        types += member.key == "type";
        if (member.key == "payload") {
            ++payloads;
            simdjson::dom::object payload;
            if (member.value.get_object().get(payload) == simdjson::SUCCESS) {
                int payload_types = 0;
                for (const auto inner : payload)
                    payload_types += inner.key == "type";
                if (payload_types > 1)
                    return true;
            }
        }
    }
    return timestamps > 1 || types > 1 || payloads > 1;
}

// The lines that the tail rules read from `content` for a claimed size.
bool any_read_line_repeats_keys(std::string_view content, std::int64_t claimed) {
    if (claimed <= 0)
        return false;
    const auto end = static_cast<std::size_t>(std::min<std::int64_t>(
        claimed, static_cast<std::int64_t>(content.size())));
    std::size_t pos = static_cast<std::size_t>(std::max<std::int64_t>(0, claimed - scanner::TAIL_BYTES));
    if (pos > 0) {
        const std::size_t lf = content.find('\n', pos);
        if (lf == std::string_view::npos || lf >= end)
            return false;
        pos = lf + 1;
    }
    simdjson::dom::parser parser;
    while (pos < end) {
        std::size_t lf = content.find('\n', pos);
        const std::size_t line_end = lf == std::string_view::npos || lf >= end ? end : lf + 1;
        const std::string_view line = content.substr(pos, line_end - pos);
        if (line.find("\"timestamp\"") != std::string_view::npos
            && repeats_leading_keys(parser, line))
            return true;
        pos = line_end;
    }
    return false;
}

std::string describe(const scanner::FileSummary& s) {
    std::string out = "latest_event=" + s.latest_event.value_or("null");
    out += " total=" + std::to_string(s.total_tokens) + " input=" + std::to_string(s.input_tokens)
        + " cached=" + std::to_string(s.cached_input_tokens)
        + " output=" + std::to_string(s.output_tokens)
        + " reasoning=" + std::to_string(s.reasoning_tokens)
        + " context=" + std::to_string(s.context_tokens)
        + " window=" + std::to_string(s.context_window) + " workspace=" + s.workspace
        + " task_id=" + s.task_id;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const std::uint8_t flags = data[0];
    const bool windows = flags & 1;
    const bool large = (flags & 2) && (flags & 32);
    const bool archived = flags & 4;
    const int claim = (flags >> 3) & 3;
    const std::size_t split_at = data[1] | (std::size_t { data[2] } << 8);
    const std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t head = std::min(split_at, body.size());

    const fs::path path = work_folder() / (archived ? "archived_sessions" : "sessions")
        / "rollout-2025-01-01T00-00-00-0199a5b1-0000-7000-8000-00000000abcd.jsonl";
    // The whole file as the readers see it, kept to find the lines they read.
    std::string content;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (large) {
        const std::int64_t file_size = scanner::TAIL_BYTES + 1 + data[3] % (head + 2);
        const std::string_view rest = body.substr(head);
        if (::ftruncate(fd, file_size) != 0 || !write_at(fd, body.substr(0, head), 0)
            || !write_at(fd, rest, static_cast<off_t>(file_size - rest.size())))
            std::abort();
        content.assign(static_cast<std::size_t>(file_size), '\0');
        content.replace(0, head, body.substr(0, head));
        content.replace(static_cast<std::size_t>(file_size) - rest.size(), rest.size(), rest);
    } else {
        if (!write_at(fd, body, 0))
            std::abort();
        content.assign(body);
    }
    ::close(fd);

    const auto actual = static_cast<std::int64_t>(content.size());
    scanner::FileStatus status;
    status.kind = scanner::FileKind::regular;
    status.mtime_ns = 1735689600123456789;
    status.size = claim == 1 ? actual / 2 : claim == 2 ? actual + 1 + data[3] : actual;

    // Readers are kept between inputs, as a scan keeps them between files.
    static scanner::SessionReader fast_windows(fuzz::windows_folders());
    static scanner::SessionReader fast_real(scanner::real_file_system());
    static scanner::SessionReader plain_windows(fuzz::windows_folders());
    static scanner::SessionReader plain_real(scanner::real_file_system());
    scanner::SessionReader& fast = windows ? fast_windows : fast_real;
    scanner::SessionReader& plain = windows ? plain_windows : plain_real;
    plain.set_parse_every_line(true);
    const fs::path archive = work_folder() / "archived_sessions";
    const scanner::FileSummary a = fast.file_summary(path, status, archive);
    const scanner::FileSummary b = plain.file_summary(path, status, archive);
    // A scan passes the task id of the file name; only the id may differ then.
    scanner::FileSummary c
        = fast.file_summary(path, status, archive, "0197ffff-0000-7000-8000-000000000001");
    fuzz::check(c.task_id == "0197ffff-0000-7000-8000-000000000001", "a known task id is kept");
    c.task_id = a.task_id;
    fuzz::check(c == a, "a known task id changes nothing else",
        "without id: " + describe(a) + "\nwith id:    " + describe(c));
    fuzz::check(a.archived == archived, "the archive flag follows the folder");
    fuzz::check(a.size == status.size && a.mtime_ns == status.mtime_ns,
        "size and time come from the status");
    if (!any_read_line_repeats_keys(content, status.size))
        fuzz::check(a == b, "backward and line-by-line reading agree",
            "backward:     " + describe(a) + "\nline by line: " + describe(b));
    return 0;
}
