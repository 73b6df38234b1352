// The usage line reader on any bytes as a session file, read whole and then again in two parts
// cut anywhere: no crash, counters never below zero, buckets sorted, and reading on from the
// first part's offset gives the same usage as reading the whole at once.

#include "fuzz_support.hpp"
#include "usage/usage_file.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tarnwell;
namespace fs = std::filesystem;

namespace {

fs::path scratch() {
    static const fs::path file = fs::temp_directory_path() / ("fuzz-usage-" + std::to_string(::getpid()) + ".jsonl");
    return file;
}

void write(const std::string_view bytes) {
    std::ofstream(scratch(), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void read_on(usage::UsageReader& reader, usage::FileUsage& u) {
    platform::InputFile in;
    std::error_code ec;
    if (!in.open(scratch(), ec))
        fuzz::fail("the scratch file does not open", ec.message());
    reader.read_on(in, u, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    usage::UsageReader reader;
    usage::FileUsage whole;
    write(bytes);
    read_on(reader, whole);
    for (const auto& d : whole.days) {
        const auto& t = d.tokens;
        fuzz::check(t.input_tokens >= 0 && t.cached_input_tokens >= 0 && t.output_tokens >= 0
                && t.reasoning_output_tokens >= 0 && t.total_tokens >= 0,
            "no negative usage", d.date);
    }
    fuzz::check(std::is_sorted(whole.days.begin(), whole.days.end(),
                    [](const auto& a, const auto& b) { return std::tie(a.date, a.model) < std::tie(b.date, b.model); }),
        "buckets sorted");
    fuzz::check(whole.offset <= static_cast<std::int64_t>(size), "offset within the file");

    // The same bytes arriving in two parts, cut at a line end as Codex appends.
    const std::size_t cut = size ? data[0] * size / 256 : 0;
    const std::size_t line_end = bytes.substr(0, cut).rfind('\n');
    if (line_end == std::string_view::npos)
        return 0;
    usage::FileUsage parts;
    write(bytes.substr(0, line_end + 1));
    read_on(reader, parts);
    write(bytes);
    read_on(reader, parts);
    fuzz::check(parts.days == whole.days, "reading on gives what reading whole gives");
    return 0;
}
