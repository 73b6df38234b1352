#include "fixtures.hpp"
#include "scanner/session_summary.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

const std::string id = "0197a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

FileStatus status_of(const fs::path& path) {
    std::error_code ec;
    const FileStatus st = real_file_system().status(path, true, ec);
    EXPECT_FALSE(ec) << path;
    return st;
}

FileSummary summarize(const fs::path& path, const fs::path& archive = {}) {
    return file_summary(path, status_of(path), archive);
}

TEST(SessionSummary, SmallFileIsReadWholeWithItsFirstLine) {
    TempDir dir;
    const fs::path file = dir / "rollout-2025-01-01T10-00-00-abc.jsonl";
    write_bytes(file, meta_line(id, "/home/user/proj", "2025-03-01T12:00:00Z"));
    const FileSummary s = summarize(file);
    // The first line is the only line with a time.
    EXPECT_EQ(s.latest_event, "2025-03-01T12:00:00+00:00");
    EXPECT_EQ(s.task_id, id);
    EXPECT_EQ(s.workspace, "/home/user/proj"); // start folder when nothing else names one
    EXPECT_EQ(s.size, static_cast<std::int64_t>(fs::file_size(file)));
    EXPECT_FALSE(s.archived);
    EXPECT_EQ(s.total_tokens, 0);
}

TEST(SessionSummary, TokenCountersFollowTheLatestTokenEvent) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::int64_t total;
        std::optional<std::string> latest;
    };
    const Case cases[] = {
        { "later time wins over file order",
            { token_line("2025-01-01T10:00:05Z", 500), token_line("2025-01-01T10:00:01Z", 100) },
            500, "2025-01-01T10:00:05+00:00" },
        { "equal times: the later line wins",
            { token_line("2025-01-01T10:00:05Z", 500),
                token_line("2025-01-01T11:00:05+01:00", 700) },
            700, "2025-01-01T10:00:05+00:00" },
        { "null info after counters gives zeros",
            { token_line("2025-01-01T10:00:01Z", 900),
                token_line_full("2025-01-01T10:00:02Z", nullptr) },
            0, "2025-01-01T10:00:02+00:00" },
        { "event without readable time is ignored",
            { token_line("2025-01-01T10:00:01Z", 300), token_line("not a time", 999) }, 300,
            "2025-01-01T10:00:01+00:00" },
        { "time without offset is UTC", { token_line("2025-01-01T10:00:01", 42) }, 42,
            "2025-01-01T10:00:01+00:00" },
        { "nanosecond fractions are cut", { token_line("2025-01-01T10:00:01.123456789Z", 43) }, 43,
            "2025-01-01T10:00:01.123456+00:00" },
        { "an earlier line's later token time counts after the folders are settled",
            { token_line("2025-01-01T10:00:05Z", 500),
                function_call_line(
                    "2025-01-01T10:00:00Z", json({ { "workdir", "E:\\codex\\p" } }).dump()),
                token_line("2025-01-01T10:00:01Z", 100),
                line_of({ { "timestamp", "2025-01-01T10:00:10Z" }, { "type", "event_msg" },
                    { "payload", { { "type", "agent_message" } } } }) },
            500, "2025-01-01T10:00:10+00:00" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string content = meta_line(id, "/p", "2020-01-01T00:00:00Z");
        for (const auto& l : c.lines)
            content += l;
        write_bytes(dir / "s.jsonl", content);
        const FileSummary s = summarize(dir / "s.jsonl");
        EXPECT_EQ(s.total_tokens, c.total) << c.name;
        EXPECT_EQ(s.latest_event, c.latest) << c.name;
    }
}

TEST(SessionSummary, ReadsEveryCounterAndTheContext) {
    TempDir dir;
    write_bytes(dir / "s.jsonl",
        meta_line(id, "/p")
            + token_line_full("2025-01-01T10:00:00Z",
                { { "total_token_usage",
                      { { "input_tokens", 1234 }, { "cached_input_tokens", 500 },
                          { "output_tokens", 41 }, { "reasoning_output_tokens", 7 },
                          { "total_tokens", 1275 } } },
                    { "last_token_usage", { { "total_tokens", 900 } } },
                    { "model_context_window", 190000 } }));
    const FileSummary s = summarize(dir / "s.jsonl");
    EXPECT_EQ(s.total_tokens, 1275);
    EXPECT_EQ(s.input_tokens, 1234);
    EXPECT_EQ(s.cached_input_tokens, 500);
    EXPECT_EQ(s.output_tokens, 41);
    EXPECT_EQ(s.reasoning_tokens, 7);
    EXPECT_EQ(s.context_tokens, 900);
    EXPECT_EQ(s.context_window, 190000);
}

TEST(SessionSummary, CounterValuesOfOddTypes) {
    TempDir dir;
    write_bytes(dir / "s.jsonl",
        meta_line(id, "/p")
            + token_line_full("2025-01-01T10:00:00Z",
                { { "total_token_usage",
                      { { "input_tokens", "12" }, { "cached_input_tokens", 7.9 },
                          { "output_tokens", "many" }, { "reasoning_output_tokens", nullptr },
                          { "total_tokens", json::array({ 1 }) } } },
                    { "last_token_usage", "none" },
                    { "model_context_window", 18446744073709551615ULL } }));
    const FileSummary s = summarize(dir / "s.jsonl");
    EXPECT_EQ(s.input_tokens, 12);
    EXPECT_EQ(s.cached_input_tokens, 7);
    EXPECT_EQ(s.output_tokens, 0);
    EXPECT_EQ(s.reasoning_tokens, 0);
    EXPECT_EQ(s.total_tokens, 0);
    EXPECT_EQ(s.context_tokens, 0);
    // Beyond the signed range: the largest value, like a sum that overflows.
    EXPECT_EQ(s.context_window, INT64_MAX);
}

TEST(SessionSummary, NumbersBeyondSixtyFourBitsSaturateAndDoNotHideTheEvent) {
    // An older event with ordinary counters, then the newer one of each case, written by hand:
    // such numbers have no C++ literal.
    const std::string older = token_line("2025-01-01T10:00:00Z", 100, 50, 1000);
    const auto newer = [](const std::string& usage, const std::string& extra) {
        return "{\"timestamp\":\"2025-01-01T10:00:05Z\",\"type\":\"event_msg\",\"payload\":"
               "{\"type\":\"token_count\""
            + extra + ",\"info\":{\"total_token_usage\":{" + usage
            + "},\"last_token_usage\":{\"total_tokens\":70},\"model_context_window\":2000}}}\n";
    };
    struct Case {
        const char* name;
        std::string line;
        std::int64_t total;
        std::int64_t input;
    };
    const Case cases[] = {
        { "2^64 in total_tokens",
            newer("\"total_tokens\":18446744073709551616,\"input_tokens\":7", ""), INT64_MAX, 7 },
        { "1e23 in total_tokens", newer("\"total_tokens\":1e23,\"input_tokens\":7", ""), INT64_MAX,
            7 },
        { "a hundred digits",
            newer("\"total_tokens\":" + std::string(100, '9') + ",\"input_tokens\":7", ""),
            INT64_MAX, 7 },
        { "beyond the double range", newer("\"total_tokens\":1e400,\"input_tokens\":7", ""),
            INT64_MAX, 7 },
        { "far below zero",
            newer("\"total_tokens\":-" + std::string(30, '9') + ",\"input_tokens\":7", ""),
            INT64_MIN, 7 },
        { "digits in a text",
            newer("\"total_tokens\":\"" + std::string(30, '9') + "\",\"input_tokens\":7", ""),
            INT64_MAX, 7 },
        { "a big integer in an unrelated key",
            newer("\"total_tokens\":300,\"input_tokens\":7",
                ",\"sequence\":123456789012345678901234567890"),
            300, 7 },
        { "a huge float in an unrelated key",
            newer(
                "\"total_tokens\":300,\"input_tokens\":7", ",\"weight\":[1e999,-1e999,\"1e999\"]"),
            300, 7 },
        { "such digits inside a text stay as they are",
            newer("\"total_tokens\":300,\"input_tokens\":7",
                ",\"note\":\"18446744073709551616 \\\" 1e400\",\"n\":18446744073709551616"),
            300, 7 },
    };
    for (const bool every_line : { false, true }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (every_line ? ", every line" : ", fast reading"));
            TempDir dir;
            write_bytes(
                dir / "s.jsonl", meta_line(id, "/p", "2020-01-01T00:00:00Z") + older + c.line);
            SessionReader reader;
            reader.set_parse_every_line(every_line);
            const FileSummary s
                = reader.file_summary(dir / "s.jsonl", status_of(dir / "s.jsonl"), {});
            EXPECT_EQ(s.total_tokens, c.total);
            EXPECT_EQ(s.input_tokens, c.input);
            EXPECT_EQ(s.context_tokens, 70);
            EXPECT_EQ(s.context_window, 2000);
            EXPECT_EQ(s.latest_event, "2025-01-01T10:00:05+00:00");
        }
    }
}

TEST(SessionSummary, BadLinesAreSkipped) {
    TempDir dir;
    std::string content = meta_line(id, "/p", "2020-01-01T00:00:00Z");
    content += token_line("2025-01-01T10:00:00Z", 100);
    // Invalid UTF-8 inside an otherwise valid and later line.
    content
        += "{\"timestamp\":\"2025-06-01T00:00:00Z\",\"type\":\"event_msg\",\"payload\":{\"type\":"
           "\"token_count\",\"note\":\"\xff\xfe\",\"info\":null}}\n";
    content += "{\"timestamp\":\"2025-06-02T00:00:00Z\", broken\n"; // syntax error
    content += "[\"timestamp\", \"2025-06-03T00:00:00Z\"]\n"; // no object
    content += "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\"},\"time\":\"2025-07-"
               "01\"}\n";
    content += "\n\n";
    content
        += "{\"timestamp\":\"2025-06-04T00:00:00Z\",\"type\":\"event_msg\",\"payload\":{\"type\":"
           "\"token_count\",\"info\":{\"total_token_usage\":{\"total_tokens\":5}}}"; // cut, no LF
    write_bytes(dir / "s.jsonl", content);
    const FileSummary s = summarize(dir / "s.jsonl");
    EXPECT_EQ(s.total_tokens, 100);
    EXPECT_EQ(s.latest_event, "2025-01-01T10:00:00+00:00");
}

TEST(SessionSummary, CutAtTheTailStartDropsTheLineItFallsInto) {
    // File of TAIL_BYTES + 10 bytes: reading starts at byte 10. The bytes from there up to the next
    // line feed are thrown away, even when byte 10 begins a whole line; the line after is kept.
    for (const bool cut_on_line_start : { false, true }) {
        TempDir dir;
        const std::string first = cut_on_line_start ? "123456789\n" : "12345\n";
        const std::string victim = token_line("2025-09-09T00:00:00Z", 999);
        const std::string kept = token_line("2025-01-01T00:00:00Z", 5);
        std::string content = first + victim + kept;
        // A last line that is no event fills the file up to its size.
        const std::size_t size = static_cast<std::size_t>(TAIL_BYTES) + 10;
        content += std::string(size - content.size() - 1, 'x') + "\n";
        ASSERT_EQ(content.size(), size);
        write_bytes(dir / "s.jsonl", content);
        const TailSummary t = read_tail_summary(dir / "s.jsonl", static_cast<std::int64_t>(size));
        EXPECT_EQ(t.total_tokens, 5) << cut_on_line_start;
        EXPECT_EQ(t.latest_event, "2025-01-01T00:00:00+00:00") << cut_on_line_start;
    }
    // Without any line feed after the cut there is no line at all, even when the tail begins
    // exactly at a whole event (the rest of a line that began before the tail).
    TempDir dir;
    std::string event = token_line("2025-09-09T00:00:00Z", 999);
    event.pop_back(); // no line feed
    const std::size_t size = static_cast<std::size_t>(TAIL_BYTES) + 10;
    // The tail alone is blanks and the event, valid JSON; the whole line is not.
    const std::string file
        = std::string(10, 'x') + std::string(size - 10 - event.size(), ' ') + event;
    ASSERT_EQ(file.size(), size);
    write_bytes(dir / "s.jsonl", file);
    const TailSummary t = read_tail_summary(dir / "s.jsonl", static_cast<std::int64_t>(size));
    EXPECT_EQ(t.total_tokens, 0);
    EXPECT_FALSE(t.latest_event);
}

TEST(SessionSummary, LargeFilesAreReadInTheirFirstLineAndLastFourMegabytes) {
    TempDir dir;
    std::string content = meta_line(id, "/start", "2030-01-01T00:00:00Z");
    // An event early in the file, beyond the tail: not read.
    content += token_line("2029-01-01T00:00:00Z", 777);
    const std::string big_message
        = user_message_line("2024-01-01T00:00:00Z", std::string(3 << 20, 'm'));
    for (int i = 0; i < 3; ++i)
        content += big_message;
    content += token_line("2025-01-01T00:00:00Z", 11);
    write_bytes(dir / "s.jsonl", content);
    const FileSummary s = summarize(dir / "s.jsonl");
    EXPECT_EQ(s.total_tokens, 11);
    // The first line counts for the id and start folder but, outside the tail, not for the time.
    EXPECT_EQ(s.latest_event, "2025-01-01T00:00:00+00:00");
    EXPECT_EQ(s.task_id, id);
    EXPECT_EQ(s.workspace, "/start");
}

TEST(SessionSummary, FiftyMegabyteSingleLine) {
    TempDir dir;
    // One line of 50 MiB without a line feed: the first line is the whole file, the tail holds
    // no complete line.
    std::string huge
        = "{\"timestamp\":\"2025-01-01T00:00:00Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\""
        + id + "\",\"cwd\":\"/huge\",\"text\":\"";
    huge += std::string((50 << 20) - huge.size() - 3, 'h');
    huge += "\"}}";
    write_bytes(dir / "s.jsonl", huge);
    const FileSummary s = summarize(dir / "s.jsonl");
    EXPECT_EQ(s.task_id, id);
    EXPECT_EQ(s.workspace, "/huge");
    EXPECT_FALSE(s.latest_event);
    EXPECT_EQ(s.size, 50 << 20);
}

TEST(SessionSummary, FirstLineThatIsNoJsonFallsBackToTheFileName) {
    TempDir dir;
    const fs::path file = dir
        / ("rollout-2025-01-01T10-00-00-" + std::string("0197A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B")
            + ".jsonl");
    write_bytes(file, "not json\n" + token_line("2025-01-01T00:00:00Z", 3));
    const FileSummary s = summarize(file);
    EXPECT_EQ(s.task_id, id);
    EXPECT_EQ(s.workspace, "");
    EXPECT_EQ(s.total_tokens, 3);

    const SessionMeta meta = read_session_meta(file);
    EXPECT_EQ(meta.task_id, "");
    EXPECT_EQ(meta.cwd, "");
}

TEST(SessionSummary, KnownTaskIdReadsTheFirstLineOnlyForTheStartFolder) {
    // A scan knows the task id from the file name: the summary is the same apart from the id, and
    // the start folder still comes from the first line when no line of the tail names one.
    const std::string known = "0197ffff-0000-7000-8000-000000000001";
    const std::string tool_call
        = function_call_line("2025-01-01T10:00:00Z", json({ { "workdir", "E:\\tool" } }).dump());
    const std::string filler = user_message_line("2024-01-01T00:00:00Z", std::string(3 << 20, 'm'));
    struct Case {
        const char* name;
        std::string content;
        const char* workspace;
    };
    const Case cases[] = {
        { "small file, folder in the tail", meta_line(id, "/start") + tool_call, "E:\\tool" },
        { "small file, only the start folder",
            meta_line(id, "/start") + token_line("2025-01-01T00:00:00Z", 3), "/start" },
        { "small file, first line is no JSON", "not json\n" + tool_call, "E:\\tool" },
        { "large file, folder in the tail", meta_line(id, "/start") + filler + filler + tool_call,
            "E:\\tool" },
        { "large file, only the start folder",
            meta_line(id, "/start") + filler + filler + token_line("2025-01-01T00:00:00Z", 3),
            "/start" },
        { "large file, first line is no JSON", "not json\n" + filler + filler, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "s.jsonl";
        write_bytes(file, c.content);
        SessionReader reader;
        const FileSummary plain = reader.file_summary(file, status_of(file), {});
        FileSummary with_id = reader.file_summary(file, status_of(file), {}, known);
        EXPECT_EQ(with_id.workspace, c.workspace);
        EXPECT_EQ(with_id.task_id, known);
        with_id.task_id = plain.task_id;
        EXPECT_EQ(with_id, plain);
    }
}

TEST(SessionSummary, SessionMetaTakesIdThenSessionIdLowerCased) {
    TempDir dir;
    const std::string upper = "0197A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
    write_bytes(dir / "a.jsonl",
        line_of({ { "payload", { { "id", "" }, { "session_id", upper }, { "cwd", "/w" } } } }));
    write_bytes(dir / "b.jsonl", line_of({ { "payload", "not an object" } }));
    write_bytes(dir / "c.jsonl", line_of({ { "payload", { { "id", 12 }, { "cwd", 5 } } } }));
    EXPECT_EQ(read_session_meta(dir / "a.jsonl").task_id, id);
    EXPECT_EQ(read_session_meta(dir / "a.jsonl").cwd, "/w");
    EXPECT_EQ(read_session_meta(dir / "b.jsonl").task_id, "");
    EXPECT_EQ(read_session_meta(dir / "c.jsonl").task_id, "12");
    EXPECT_EQ(read_session_meta(dir / "c.jsonl").cwd, "5");
    EXPECT_EQ(read_session_meta(dir / "missing.jsonl").task_id, "");
}

TEST(SessionSummary, ArchiveFlagForFilesAtAnyDepthBelowTheArchiveFolder) {
    struct Case {
        const char* path;
        const char* archive;
        bool archived;
    };
    const Case cases[] = {
        { "/c/archived_sessions/x.jsonl", "/c/archived_sessions", true },
        { "/c/archived_sessions/2025/01/02/x.jsonl", "/c/archived_sessions", true },
        { "archived_sessions/x.jsonl", "archived_sessions", true },
        { "/x.jsonl", "/", true },
        { "/c/archived_sessions_old/x.jsonl", "/c/archived_sessions", false },
        { "/c/sessions/archived_sessions.jsonl", "/c/sessions/archived", false },
        { "/c/sessions/x.jsonl", "/c/archived_sessions", false },
        { "/c/archived_sessions", "/c/archived_sessions", false },
        { "/c/archived_sessions/x.jsonl", "", false },
    };
    FileStatus st;
    st.kind = FileKind::regular;
    for (const auto& c : cases)
        EXPECT_EQ(file_summary(c.path, st, c.archive).archived, c.archived)
            << c.path << " in " << c.archive;
}

TEST(SessionSummary, UnreadableFileKeepsItsSizeTimeAndArchiveFlag) {
    TempDir dir;
    // A folder cannot be read as a file: the summary comes from the status alone.
    const fs::path archive = dir / "archived_sessions";
    const fs::path folder = archive / "2025" / "x.jsonl";
    fs::create_directories(folder);
    FileStatus st;
    st.kind = FileKind::regular;
    st.size = 1234;
    st.mtime_ns = 1700000000123456789LL;
    const FileSummary s = file_summary(folder, st, archive);
    EXPECT_FALSE(s.latest_event);
    EXPECT_EQ(s.size, 1234);
    EXPECT_EQ(s.mtime_ns, 1700000000123456789LL);
    EXPECT_EQ(s.mtime, "2023-11-14T22:13:20.123456+00:00");
    EXPECT_TRUE(s.archived);
    EXPECT_EQ(s.workspace, "");
    // A file that has vanished reads the same way.
    const FileSummary gone = file_summary(dir / "gone.jsonl", st, archive);
    EXPECT_FALSE(gone.archived);
    EXPECT_EQ(gone.size, 1234);
}

TEST(SessionSummary, WorkingFolderOfTheLastToolCallWinsWhateverItsTime) {
    TempDir dir;
    const std::string first = dir.path().string() + "/first";
    const std::string second = dir.path().string() + "/second";
    std::string content = meta_line(id, "/start");
    // Later in the file but earlier in time: still the later folder.
    content
        += function_call_line("2025-01-01T10:00:00Z", json({ { "workdir", "E:\\one" } }).dump());
    content
        += function_call_line("2025-01-01T09:00:00Z", json({ { "workdir", "E:\\two" } }).dump());
    write_bytes(dir / "s.jsonl", content);
    EXPECT_EQ(summarize(dir / "s.jsonl").workspace, "E:\\two");
}

TEST(SessionSummary, SettingNameMatchedByCaseFoldingIsFoundByTheFastReading) {
    // Matched without regard to case, "workdir" also matches with the Kelvin sign (U+212A) for
    // its k; an earlier line spelling it so must not be passed over by the backward reading.
    TempDir dir;
    std::string content = meta_line(id, "/start");
    // Written as Codex writes it: the payload's type first.
    content += "{\"timestamp\":\"2025-01-01T10:00:00Z\",\"type\":\"response_item\",\"payload\":{"
               "\"type\":\"custom_tool_call\",\"input\":\"wor\u212Adir: 'E:\\\\kelvin'\"}}\n";
    content += token_line("2025-01-01T11:00:00Z", 5);
    write_bytes(dir / "s.jsonl", content);
    SessionReader fast;
    SessionReader every;
    every.set_parse_every_line(true);
    const auto size = static_cast<std::int64_t>(content.size());
    EXPECT_EQ(every.read_tail_summary(dir / "s.jsonl", size).workspace, "E:\\kelvin");
    EXPECT_EQ(fast.read_tail_summary(dir / "s.jsonl", size).workspace, "E:\\kelvin");
}

TEST(SessionSummary, DrivePathsWrittenWithEscapesAreFoundByTheFastReading) {
    // The fast reading looks for a tool-call folder only in lines holding a colon followed by a
    // backslash, or an escape: a colon or a backslash written as an escape must still count.
    const std::string inputs[] = { "workdir: 'E\\u003a\\\\esc'", "workdir: 'E:\\u005cesc'" };
    for (const auto& input : inputs) {
        TempDir dir;
        std::string content = meta_line(id, "/start");
        content += "{\"timestamp\":\"2025-01-01T10:00:00Z\",\"type\":\"response_item\",\"payload\":{"
                   "\"type\":\"custom_tool_call\",\"input\":\""
            + input + "\"}}\n";
        content += function_call_line("2025-01-01T09:00:00Z", json({ { "workdir", "/home/x" } }).dump());
        content += token_line("2025-01-01T11:00:00Z", 5);
        write_bytes(dir / "s.jsonl", content);
        SessionReader fast;
        const auto size = static_cast<std::int64_t>(content.size());
        EXPECT_EQ(fast.read_tail_summary(dir / "s.jsonl", size).workspace, "E:\\esc") << input;
    }
}

TEST(SessionSummary, FastReadingFindsTheSettingAtEveryPlaceInTheLine) {
    // The line is searched 16 or 32 bytes at a time: the drive, the setting's name and its
    // spellings must be found wherever they fall, across those steps and at the very end.
    const std::string spellings[] = { "workdir", "WorkDir", "wor\u212Adir" };
    for (const auto& name : spellings) {
        for (std::size_t pad = 0; pad < 40; ++pad) {
            TempDir dir;
            std::string content = meta_line(id, "/start");
            content += "{\"timestamp\":\"2025-01-01T10:00:00Z\",\"type\":\"response_item\","
                       "\"payload\":{\"type\":\"custom_tool_call\",\"input\":\""
                + std::string(pad, 'w') + name + ": 'E:\\\\p" + std::to_string(pad) + "'\"}}\n";
            content += token_line("2025-01-01T11:00:00Z", 5);
            write_bytes(dir / "s.jsonl", content);
            SessionReader fast;
            const auto size = static_cast<std::int64_t>(content.size());
            EXPECT_EQ(fast.read_tail_summary(dir / "s.jsonl", size).workspace,
                "E:\\p" + std::to_string(pad))
                << name << " after " << pad;
        }
    }
}

} // namespace
} // namespace tarnwell::scanner

namespace tarnwell::scanner {
namespace {

// Random tails of every line kind, with ties, offsets, broken lines and other key orders: the fast
// backward reading must give what reading every line in order gives.
TEST(SessionSummary, FastReadingAgreesWithReadingEveryLine) {
    FakeFileSystem fs;
    fs.add_folder("E:\\codex\\a");
    fs.add_folder("E:\\codex\\b");
    fs.add_folder("D:\\work");
    fs.add_folder("C:\\Users\\user\\Documents\\Codex\\tmp");
    std::uint64_t state = 7;
    const auto next = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    const char* times[] = { "2025-01-01T10:00:00Z", "2025-01-01T11:00:00+01:00",
        "2025-01-01T10:00:01Z", "2025-01-01T09:59:59.5Z", "2025-01-02T00:00:00", "garbage",
        "2025-01-01T10:00:00.000001Z",
        // Written like the others but no real time: later as texts, never as times.
        "2025-13-01T10:00:00Z", "2025-02-30T10:00:00Z", "2025-01-01T24:00:00Z",
        "2024-12-31T23:59:59Z" };
    constexpr std::uint64_t time_count = std::size(times);
    const char* folders[] = { "E:\\codex\\a", "E:\\codex\\b", "D:\\work", "D:\\missing",
        "C:\\Users\\user\\Documents\\Codex\\tmp", "C:\\" };
    TempDir dir;
    int rounds_with_folder = 0;
    for (int round = 0; round < 300; ++round) {
        std::string content;
        const int lines = 1 + static_cast<int>(next(30));
        for (int i = 0; i < lines; ++i) {
            const std::string t = times[next(time_count)];
            const std::string f = folders[next(6)];
            switch (next(14)) {
            case 0:
            case 1:
                content += token_line(t, static_cast<std::int64_t>(next(1000)));
                break;
            case 2:
                content += token_line_full(t, nullptr);
                break;
            case 3:
                content += function_call_line(t, json({ { "workdir", f } }).dump());
                break;
            case 4:
                content += custom_tool_line(t, "WorkDir: '" + f + "'");
                break;
            case 5:
                content += user_message_line(t, "bitte in " + f + " weiter");
                break;
            case 6:
                content += compacted_line(
                    t, { "zuerst " + f, "dann " + std::string(folders[next(6)]) });
                break;
            case 7: // another key order and a time that is no text
                content += line_of({ { "type", "event_msg" }, { "timestamp", t },
                    { "payload",
                        { { "type", "token_count" },
                            { "info", { { "model_context_window", 5 } } } } } });
                content += line_of({ { "timestamp", 5 }, { "type", "response_item" },
                    { "payload",
                        { { "type", "function_call" },
                            { "arguments", json({ { "workdir", f } }).dump() } } } });
                break;
            case 8: // broken and invalid lines that look like Codex lines
                content += token_line(t, 999999).substr(0, 40) + "\n";
                content += "{\"timestamp\":\"" + t
                    + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"x\":"
                      "\"\xff\"}}\n";
                break;
            case 9:
                content += line_of({ { "timestamp", t }, { "type", "event_msg" },
                    { "payload", { { "type", "agent_message" } } } });
                break;
            case 10: // an escaped letter in the key
                content += "{\"timestamp\":\"" + t
                    + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call\","
                      "\"arguments\":\"{\\\"work\\\\u0064ir\\\":\\\"E:\\\\\\\\codex\\\\\\\\b\\\"}"
                      "\"}}\n";
                break;
            case 11: // a user message naming no folder
                content += user_message_line(t, "bitte weiter");
                break;
            case 12: // a user message naming a folder with an escaped colon
                content += "{\"timestamp\":\"" + t
                    + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
                      "\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":"
                      "\"in E\\u003a\\\\codex\\\\b\"}]}}\n";
                break;
            default:
                content += "no timestamp here\n";
            }
        }
        write_bytes(dir / "s.jsonl", content);
        SessionReader fast(fs);
        SessionReader every(fs);
        every.set_parse_every_line(true);
        const auto size = static_cast<std::int64_t>(content.size());
        const TailSummary a = fast.read_tail_summary(dir / "s.jsonl", size);
        const TailSummary b = every.read_tail_summary(dir / "s.jsonl", size);
        EXPECT_EQ(a, b) << "round " << round << "\n" << content;
        rounds_with_folder += a.workspace.empty() ? 0 : 1;
    }
    EXPECT_GT(rounds_with_folder, 100); // the rounds do exercise the folder choice
}

} // namespace
} // namespace tarnwell::scanner
