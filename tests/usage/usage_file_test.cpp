// What a session file's lines give: steps of the cumulative counters by local day and model.

#include "scanner/session_summary.hpp"
#include "support/test_support.hpp"
#include "usage/usage_file.hpp"
#include "usage_lines.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace fs = std::filesystem;

namespace tarnwell::usage {
namespace {

using namespace test;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

FileUsage read_whole(const fs::path& file) {
    UsageReader reader;
    FileUsage usage;
    platform::InputFile in;
    std::error_code ec;
    EXPECT_TRUE(in.open(file, ec)) << ec.message();
    reader.read_on(in, usage, ec);
    EXPECT_FALSE(ec) << ec.message();
    return usage;
}

Counters tokens(
    std::int64_t input, std::int64_t cached, std::int64_t output, std::int64_t reasoning) {
    return { input, cached, output, reasoning, input + output };
}

// A count whose input and total counters are the given number text; output 10, the rest 0.
std::string huge(const std::string& timestamp, const std::string& number) {
    return "{\"timestamp\":\"" + timestamp
        + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{"
          "\"total_token_usage\":{\"input_tokens\":"
        + number + ",\"cached_input_tokens\":0,\"output_tokens\":10,"
        + "\"reasoning_output_tokens\":0,\"total_tokens\":" + number + "}}}}\n";
}

// Input and total at the largest value.
Counters saturated(std::int64_t output) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    return { max, 0, output, 0, max };
}

struct LinesCase {
    const char* name;
    std::string lines;
    std::vector<DayUsage> days;
    std::int64_t restarts = 0;
};

TEST(UsageLines, StepsOfTheCountersByLocalDayAndModel) {
    const std::string first = "2025-03-01T10:00:00.000Z";
    const std::string second = "2025-03-01T12:00:00.000Z";
    // 23:30 UTC is half past midnight of the next day in Berlin, where the tests run.
    const std::string late = "2025-03-01T23:30:00.000Z";
    // Keys in another order than Codex writes them: the line is still read.
    const std::string reordered
        = "{\"payload\":{\"info\":{\"total_token_usage\":{\"input_tokens\":700,"
          "\"cached_input_tokens\":200,\"output_tokens\":70,\"reasoning_output_tokens\":20,"
          "\"total_tokens\":770}},\"type\":\"token_count\"},\"type\":\"event_msg\","
          "\"timestamp\":\"2025-03-01T12:00:00Z\"}\n";
    const std::vector<LinesCase> cases {
        { "two models over two days",
            meta("a", "/p") + turn(first, "gpt-5") + count(first, 100, 40, 10, 5)
                + message(second, "token_count is named here, not counted")
                + count(second, 300, 100, 30, 10) + turn(late, "gpt-5-mini")
                + count(late, 400, 150, 50, 12),
            { { "2025-03-01", "gpt-5", tokens(300, 100, 30, 10) },
                { "2025-03-02", "gpt-5-mini", tokens(100, 50, 20, 2) } } },
        { "the model of a usage record", record(first, "o3") + count(first, 10, 0, 1, 0),
            { { "2025-03-01", "o3", tokens(10, 0, 1, 0) } } },
        { "counts without figures and repeated counts add nothing",
            empty_count(first) + count(first, 10, 0, 1, 0) + empty_count(second)
                + count(second, 10, 0, 1, 0) + count(second, 15, 0, 2, 0),
            { { "2025-03-01", "", tokens(15, 0, 2, 0) } } },
        { "a count that falls begins anew",
            count(first, 500, 100, 50, 10) + count(second, 200, 0, 20, 0),
            { { "2025-03-01", "", tokens(700, 100, 70, 10) } }, 1 },
        { "a line of another shape", count(first, 100, 0, 10, 0) + reordered,
            { { "2025-03-01", "", tokens(700, 200, 70, 20) } } },
        // A "type" inside a value before the line's own is not the line's type.
        { "a nested value before the type",
            "{\"timestamp\":\"" + first
                + "\",\"meta\":{\"type\":\"x\"},\"type\":\"turn_context\","
                  "\"payload\":{\"model\":\"o3\"}}\n"
                + count(first, 10, 0, 1, 0),
            { { "2025-03-01", "o3", tokens(10, 0, 1, 0) } } },
        // The scanner's reading rule: numbers beyond the range saturate, the event still counts.
        { "a counter of 2^64 saturates",
            count(first, 100, 0, 10, 0) + huge(second, "18446744073709551616"),
            { { "2025-03-01", "", saturated(10) } } },
        { "a counter of 1e400 saturates", count(first, 100, 0, 10, 0) + huge(second, "1e400"),
            { { "2025-03-01", "", saturated(10) } } },
        // Counters below zero are no usage: they count as 0 and never give negative steps.
        { "negative counters are clamped",
            count(first, -50, -1, -5, -1) + count(second, 100, 0, 10, 0),
            { { "2025-03-01", "", tokens(100, 0, 10, 0) } } },
        { "days out of time order",
            count("2025-03-03T10:00:00Z", 10, 0, 1, 0) + count("2025-03-01T10:00:00Z", 30, 0, 2, 0)
                + count("2025-03-02T10:00:00Z", 60, 0, 3, 0)
                + count("2025-03-01T11:00:00Z", 100, 0, 4, 0),
            { { "2025-03-01", "", tokens(60, 0, 2, 0) }, { "2025-03-02", "", tokens(30, 0, 1, 0) },
                { "2025-03-03", "", tokens(10, 0, 1, 0) } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "f.jsonl", c.lines);
        const FileUsage usage = read_whole(dir / "f.jsonl");
        EXPECT_EQ(usage.days, c.days);
        EXPECT_EQ(usage.restarts, c.restarts);
        EXPECT_EQ(usage.offset, static_cast<std::int64_t>(c.lines.size()));
    }
}

TEST(UsageLines, TheScannerReadsTheSameCountersFromTheSameLines) {
    // Both read a count through one reader of the line format: the scanner's counters of a
    // file's latest count are the usage reader's last cumulative counters, whatever the shape.
    const std::string at = "2025-03-01T10:00:00.000Z";
    const std::pair<const char*, std::string> cases[] = {
        { "as Codex writes it", count(at, 700, 200, 70, 20) },
        { "keys in another order",
            "{\"payload\":{\"info\":{\"total_token_usage\":{\"input_tokens\":700,"
            "\"cached_input_tokens\":200,\"output_tokens\":70,\"reasoning_output_tokens\":20,"
            "\"total_tokens\":770}},\"type\":\"token_count\"},\"type\":\"event_msg\","
            "\"timestamp\":\"2025-03-01T10:00:00Z\"}\n" },
        { "a payload without its type first",
            "{\"timestamp\":\"" + at
                + "\",\"type\":\"event_msg\",\"payload\":{\"info\":{\"total_token_usage\":"
                  "{\"input_tokens\":\"12\",\"output_tokens\":3.7,\"total_tokens\":15}},"
                  "\"type\":\"token_count\"}}\n" },
        { "a counter beyond 64 bits", huge(at, "18446744073709551616") },
    };
    for (const auto& [name, line] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string content = meta("a", "/p") + line;
        write_bytes(dir / "f.jsonl", content);
        const FileUsage usage = read_whole(dir / "f.jsonl");
        ASSERT_TRUE(usage.counted);
        const scanner::TailSummary s = scanner::read_tail_summary(
            dir / "f.jsonl", static_cast<std::int64_t>(content.size()));
        EXPECT_EQ((Counters { s.input_tokens, s.cached_input_tokens, s.output_tokens,
                      s.reasoning_tokens, s.total_tokens }),
            usage.last);
    }
}

TEST(UsageLines, AHalfWrittenLineWaitsForItsLineFeed) {
    TempDir dir;
    const std::string whole = count("2025-03-01T10:00:00Z", 100, 0, 10, 0);
    const std::string next = count("2025-03-01T11:00:00Z", 250, 0, 20, 0);
    const std::string half = next.substr(0, next.size() / 2);
    write_bytes(dir / "f.jsonl", whole + half);
    UsageReader reader;
    FileUsage usage;
    std::error_code ec;
    {
        platform::InputFile in;
        ASSERT_TRUE(in.open(dir / "f.jsonl", ec));
        reader.read_on(in, usage, ec);
    }
    EXPECT_EQ(usage.offset, static_cast<std::int64_t>(whole.size()));
    ASSERT_EQ(usage.days.size(), 1u);
    EXPECT_EQ(usage.days[0].tokens, tokens(100, 0, 10, 0));

    // Even a half line without a line feed that parses is left: Codex may still be writing it.
    write_bytes(dir / "f.jsonl", whole + next.substr(0, next.size() - 1));
    {
        platform::InputFile in;
        ASSERT_TRUE(in.open(dir / "f.jsonl", ec));
        ASSERT_TRUE(reader.still_matches(in, usage));
        reader.read_on(in, usage, ec);
    }
    EXPECT_EQ(usage.days[0].tokens, tokens(100, 0, 10, 0));

    write_bytes(dir / "f.jsonl", whole + next);
    {
        platform::InputFile in;
        ASSERT_TRUE(in.open(dir / "f.jsonl", ec));
        ASSERT_TRUE(reader.still_matches(in, usage));
        reader.read_on(in, usage, ec);
    }
    EXPECT_EQ(usage.offset, static_cast<std::int64_t>((whole + next).size()));
    EXPECT_EQ(usage.days[0].tokens, tokens(250, 0, 20, 0));
}

TEST(UsageLines, LongLinesAcrossReadingChunks) {
    // Lines longer than one reading step, and a count right after them, are read whole.
    TempDir dir;
    std::string lines = count("2025-03-01T10:00:00Z", 10, 0, 1, 0);
    for (int i = 0; i < 3; ++i)
        lines += message("2025-03-01T10:00:01Z", std::string(3 * 1024 * 1024 + i, 'x'))
            + count("2025-03-01T10:00:02Z", 20 + 10 * i, 0, 2 + i, 0);
    write_bytes(dir / "f.jsonl", lines);
    const FileUsage usage = read_whole(dir / "f.jsonl");
    ASSERT_EQ(usage.days.size(), 1u);
    EXPECT_EQ(usage.days[0].tokens, tokens(40, 0, 4, 0));
}

TEST(UsageLines, ALineTooLongToHoldIsPassedOverInBoundedMemory) {
    TempDir dir;
    const std::string before = count("2025-03-01T10:00:00Z", 10, 0, 1, 0);
    const std::string after = count("2025-03-01T11:00:00Z", 30, 0, 3, 0);
    const std::string long_line
        = message("2025-03-01T10:30:00Z", std::string(MAX_LINE_BYTES + 5 * 1024 * 1024, 'x'));
    {
        SCOPED_TRACE("ended by its line feed");
        write_bytes(dir / "f.jsonl", before + long_line + after);
        const FileUsage usage = read_whole(dir / "f.jsonl");
        EXPECT_EQ(usage.skipped_lines, 1);
        ASSERT_EQ(usage.days.size(), 1u);
        EXPECT_EQ(usage.days[0].tokens, tokens(30, 0, 3, 0));
        EXPECT_EQ(usage.offset, static_cast<std::int64_t>((before + long_line + after).size()));
    }
    {
        // No line feed yet: the reading waits at the line's start, as for any unfinished line.
        SCOPED_TRACE("without its line feed");
        write_bytes(dir / "f.jsonl", before + long_line.substr(0, long_line.size() - 1));
        const FileUsage usage = read_whole(dir / "f.jsonl");
        EXPECT_EQ(usage.offset, static_cast<std::int64_t>(before.size()));
        EXPECT_EQ(usage.skipped_lines, 0);
        ASSERT_EQ(usage.days.size(), 1u);
        EXPECT_EQ(usage.days[0].tokens, tokens(10, 0, 1, 0));
    }
}

TEST(UsageLines, TheFirstCountAndTheWorkingFolderAreKept) {
    TempDir dir;
    write_bytes(dir / "f.jsonl",
        meta("a", "/home/u/projekt") + turn("2025-03-01T10:00:00Z", "gpt-5")
            + empty_count("2025-03-01T10:00:00Z") + count("2025-03-01T10:05:00Z", 500, 100, 50, 5)
            + count("2025-03-02T10:05:00Z", 900, 100, 90, 5));
    const FileUsage usage = read_whole(dir / "f.jsonl");
    EXPECT_EQ(usage.cwd, "/home/u/projekt");
    EXPECT_EQ(usage.first, tokens(500, 100, 50, 5));
    EXPECT_EQ(usage.first_date, "2025-03-01");
    EXPECT_EQ(usage.first_model, "gpt-5");
    EXPECT_EQ(usage.last, tokens(900, 100, 90, 5));
    EXPECT_LT(usage.first_at_us, usage.last_at_us);
}

} // namespace
} // namespace tarnwell::usage
