// Incremental reading on a real Codex folder: appended, half-written, shrunk, replaced and moved
// files, and a cache that cannot be trusted. Every result is compared with reading all anew.

#include "support/test_support.hpp"
#include "usage/task_usage.hpp"
#include "usage/usage_update.hpp"
#include "usage_lines.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace fs = std::filesystem;

namespace tarnwell::usage {
namespace {

using namespace test;
using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

const std::string id_a = "0197a1b2-0000-7000-8000-00000000000a";
const std::string id_b = "0197a1b2-0000-7000-8000-00000000000b";

std::string count_at(int step) {
    // One step a minute from 10:00 UTC; counters that grow with every step.
    char time[32];
    std::snprintf(time, sizeof time, "2025-03-01T%02d:%02d:00.000Z", 10 + step / 60, step % 60);
    return count(time, 1000 * (step + 1), 400 * step, 50 * (step + 1), 10 * step);
}

// A count whose input and total lie beyond 64 bits.
std::string huge_count(const std::string& timestamp) {
    return "{\"timestamp\":\"" + timestamp
        + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{"
          "\"total_token_usage\":{\"input_tokens\":99999999999999999999999,"
          "\"cached_input_tokens\":0,\"output_tokens\":1,\"reasoning_output_tokens\":0,"
          "\"total_tokens\":99999999999999999999999}}}}\n";
}

std::string steps(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i)
        out += message("2025-03-01T10:00:00Z", std::string(300, 'm')) + count_at(i);
    return out;
}

const FileUsage& file_of(const UsageData& data, const std::string& id) {
    for (const auto& f : data.files)
        if (f.task_id == id)
            return f;
    throw std::runtime_error("no file of " + id);
}

class UsageUpdate : public ::testing::Test {
protected:
    fs::path live(const std::string& id) const {
        return dir / "codex" / "sessions" / "2025" / "03" / "01"
            / ("rollout-2025-03-01T10-00-00-" + id + ".jsonl");
    }
    fs::path archived(const std::string& id) const {
        return dir / "codex" / "archived_sessions"
            / ("rollout-2025-03-01T10-00-00-" + id + ".jsonl");
    }
    fs::path cache() const { return dir / "cache" / "usage_cache.json"; }

    UsageData update(bool rebuild = false) {
        return update_usage(dir / "codex", cache(), {}, {}, rebuild, 2);
    }
    // The same folder read with no cache at all, into a cache file of its own.
    UsageData fresh() {
        return update_usage(dir / "codex", dir / "other" / "usage_cache.json", {}, {}, true, 1);
    }
    static void expect_same_usage(const UsageData& a, const UsageData& b) {
        ASSERT_EQ(a.files.size(), b.files.size());
        for (std::size_t i = 0; i < a.files.size(); ++i) {
            EXPECT_EQ(a.files[i].path, b.files[i].path);
            EXPECT_EQ(a.files[i].days, b.files[i].days) << a.files[i].path;
            EXPECT_EQ(a.files[i].offset, b.files[i].offset);
            EXPECT_EQ(a.files[i].archived, b.files[i].archived);
        }
    }
    static void append(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
    }
    // A later modification time, as a writer gives it, even within the clock's resolution.
    // Each call a later whole second: the standard library sets file times on Windows to the
    // second only, and two changes must never share one.
    static void touch_later(const fs::path& file) {
        static int calls = 0;
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2 * ++calls));
    }

    void SetUp() override {
        write_bytes(
            live(id_a), meta(id_a, "/p/a") + turn("2025-03-01T10:00:00Z", "gpt-5") + steps(0, 20));
        write_bytes(live(id_b), meta(id_b, "/p/b") + steps(0, 5));
        const UsageData first = update();
        ASSERT_EQ(first.files_read_whole, 2);
        ASSERT_TRUE(first.errors.empty());
    }

    TempDir dir;
};

TEST_F(UsageUpdate, UnchangedFilesAreNotOpenedAgain) {
    const UsageData again = update();
    EXPECT_EQ(again.files_unchanged, 2);
    EXPECT_EQ(again.bytes_read, 0);
    expect_same_usage(again, fresh());
}

TEST_F(UsageUpdate, AppendedBytesAreReadFromTheOffset) {
    const std::string more = steps(20, 30);
    append(live(id_a), more);
    touch_later(live(id_a));
    const UsageData after = update();
    EXPECT_EQ(after.files_continued, 1);
    EXPECT_EQ(after.files_unchanged, 1);
    EXPECT_EQ(after.bytes_read, static_cast<std::int64_t>(more.size()));
    expect_same_usage(after, fresh());
    EXPECT_EQ(file_of(after, id_a).days.back().tokens.input_tokens, 30000);
}

TEST_F(UsageUpdate, AMemoryKeptBetweenReadingsGivesWhatTheFileWouldAndSavesWhenAsked) {
    UsageMemory memory;
    memory.save_later = true;
    const std::string saved = read_bytes(cache());
    update_usage(dir / "codex", cache(), {}, {}, false, 2, &memory);
    ASSERT_TRUE(memory.valid);
    const std::string more = steps(20, 30);
    append(live(id_a), more);
    touch_later(live(id_a));
    // Read on from memory: only the appended bytes, the file not yet written.
    const UsageData after = update_usage(dir / "codex", cache(), {}, {}, false, 2, &memory);
    EXPECT_EQ(after.bytes_read, static_cast<std::int64_t>(more.size()));
    expect_same_usage(after, fresh());
    EXPECT_TRUE(memory.unsaved);
    EXPECT_EQ(read_bytes(cache()), saved);
    save_usage_memory(cache(), memory);
    EXPECT_FALSE(memory.unsaved);
    // The file now holds what the memory held: a reading from it reads nothing again.
    const UsageData from_file = update();
    EXPECT_EQ(from_file.bytes_read, 0);
    expect_same_usage(from_file, fresh());
}

TEST_F(UsageUpdate, AHalfWrittenLineIsCountedOnceWhenComplete) {
    const std::string next = count_at(20);
    append(live(id_a), next.substr(0, 40));
    touch_later(live(id_a));
    const UsageData half = update();
    EXPECT_EQ(file_of(half, id_a).days.back().tokens.input_tokens, 20000);
    append(live(id_a), next.substr(40));
    touch_later(live(id_a));
    const UsageData whole = update();
    EXPECT_EQ(whole.files_continued, 1);
    EXPECT_EQ(file_of(whole, id_a).days.back().tokens.input_tokens, 21000);
    expect_same_usage(whole, fresh());
}

TEST_F(UsageUpdate, ShrunkReplacedAndRewrittenFilesAreReadWhole) {
    struct Change {
        const char* name;
        std::string content; // the new content of file a
    };
    const std::string head = meta(id_a, "/p/a") + turn("2025-03-01T10:00:00Z", "gpt-5");
    const std::string old_content = read_bytes(live(id_a));
    std::string same_size = old_content;
    same_size[same_size.find("gpt-5")] = 'G'; // another model, same length
    std::string edited_and_grown = old_content + steps(20, 22);
    edited_and_grown.replace(edited_and_grown.find("/p/a"), 4, "/p/x");
    const std::vector<Change> changes {
        { "shrunk", head + steps(0, 3) },
        { "replaced by a file of the same size", same_size },
        { "changed before the offset and grown", edited_and_grown },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        write_bytes(live(id_a), old_content);
        touch_later(live(id_a));
        update();
        write_bytes(live(id_a), change.content);
        touch_later(live(id_a));
        const UsageData after = update();
        EXPECT_EQ(after.files_read_whole, 1);
        EXPECT_EQ(after.bytes_read, static_cast<std::int64_t>(change.content.size()));
        expect_same_usage(after, fresh());
    }
}

TEST_F(UsageUpdate, AFileMovedToTheArchiveIsNotReadAgain) {
    fs::create_directories(archived(id_a).parent_path());
    fs::rename(live(id_a), archived(id_a));
    const UsageData moved = update();
    EXPECT_EQ(moved.files_moved, 1);
    EXPECT_EQ(moved.bytes_read, 0);
    expect_same_usage(moved, fresh());
    ASSERT_EQ(moved.files.size(), 2u);
    EXPECT_TRUE(file_of(moved, id_a).archived);
    EXPECT_FALSE(file_of(moved, id_b).archived);

    // Back again, grown on the way: only the new bytes are read.
    const std::string more = steps(20, 21);
    fs::rename(archived(id_a), live(id_a));
    append(live(id_a), more);
    const UsageData back = update();
    EXPECT_EQ(back.files_moved, 1);
    EXPECT_EQ(back.bytes_read, static_cast<std::int64_t>(more.size()));
    expect_same_usage(back, fresh());
}

TEST_F(UsageUpdate, AnUntrustworthyCacheIsBuiltAnew) {
    const std::string good = read_bytes(cache());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string out = good;
        const auto at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? out : out.replace(at, from.size(), to);
    };
    struct Damage {
        const char* name;
        std::string text;
    };
    const std::vector<Damage> damages {
        { "broken JSON", "{\"version\":2,\"files\":[{]}" },
        { "no object", "[]" },
        { "another version", "{\"version\":99,\"files\":[]}" },
        { "cut in half", good.substr(0, good.size() / 2) },
        // Read on from there, the file would count for less.
        { "an offset beyond the size", replaced("\"offset\":", "\"offset\":9") },
        { "a negative count", replaced("\"restarts\":0", "\"restarts\":-1") },
        // The reader would allocate what a check claims: 10^15 bytes ended every run.
        { "a check of 10^15 bytes",
            replaced("\"head\":[0,4096,", "\"head\":[0,1000000000000000,") },
        { "more restarts than bytes", replaced("\"restarts\":0", "\"restarts\":99999999") },
        { "a date of another form",
            replaced("\"last_date\":\"2025-03-01\"", "\"last_date\":\"x\"") },
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        write_bytes(cache(), damage.text);
        const UsageData rebuilt = update();
        EXPECT_TRUE(rebuilt.cache_rejected);
        EXPECT_EQ(rebuilt.files_read_whole, 2);
        expect_same_usage(rebuilt, fresh());
        EXPECT_FALSE(update().cache_rejected);
    }
}

TEST_F(UsageUpdate, ASecondFileOfATaskContinuesOrBeginsAnewByHandCount) {
    // Task a's first file ends at input 20,000 / output 1,000 (steps 0..19 of count_at).
    const fs::path second = live(id_a).parent_path()
        / ("rollout-2025-03-02T10-00-00-" + id_a + "_0197a1b2-0000-7000-8000-0000000000ff.jsonl");
    struct Case {
        const char* name;
        std::string lines;
        Counters expected; // the task's usage over all days
        std::int64_t restarts;
    };
    const std::vector<Case> cases {
        // Resumed: the counters go on from 20,000 / 1,000; only 5,000 / 250 are new.
        { "continues",
            meta(id_a, "/p/a") + count("2025-03-02T10:00:00Z", 20000, 7600, 1000, 190)
                + count("2025-03-02T11:00:00Z", 25000, 9000, 1250, 200),
            { 25000, 9000, 1250, 200, 26250 }, 0 },
        // An older Codex began anew: all of the second count is new.
        { "begins anew",
            meta(id_a, "/p/a") + count("2025-03-02T10:00:00Z", 300, 100, 30, 3)
                + count("2025-03-02T11:00:00Z", 700, 200, 70, 7),
            { 20700, 7800, 1070, 197, 21770 }, 1 },
        // Its first count lies above the first file's last: new is what lies above 20,000 /
        // 1,000, not above the second file's own first count.
        { "continues from above the earlier last",
            meta(id_a, "/p/a") + count("2025-03-02T10:00:00Z", 21000, 8000, 1100, 195)
                + count("2025-03-02T11:00:00Z", 25000, 9000, 1250, 200),
            { 25000, 9000, 1250, 200, 26250 }, 0 },
        // Every counter above the earlier last but the cached input: the count began anew.
        { "one counter below the earlier last",
            meta(id_a, "/p/a") + count("2025-03-02T10:00:00Z", 21000, 7500, 1100, 195)
                + count("2025-03-02T11:00:00Z", 25000, 9000, 1250, 200),
            { 45000, 16600, 2250, 390, 47250 }, 1 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        write_bytes(second, k.lines);
        touch_later(second);
        const UsageData data = update();
        const auto tasks = task_usage(data.files);
        const auto task = std::find_if(
            tasks.begin(), tasks.end(), [](const TaskUsage& t) { return t.task_id == id_a; });
        ASSERT_NE(task, tasks.end());
        EXPECT_EQ(task->files, 2);
        Counters sum;
        for (const auto& day : task->days)
            sum += day.tokens;
        EXPECT_EQ(sum, k.expected);
        EXPECT_EQ(task->restarts, k.restarts);
    }
}

TEST_F(UsageUpdate, AnEarlierFileThatArrivesLateIsPutInTimeOrder) {
    // The task's later file is read and cached first; its earlier file turns up afterwards.
    const std::string b_later = meta(id_b, "/p/b") + count("2025-03-05T10:00:00Z", 9000, 0, 900, 0);
    const fs::path later = live(id_b).parent_path()
        / ("rollout-2025-03-05T10-00-00-" + id_b + "_0197a1b2-0000-7000-8000-0000000000fe.jsonl");
    write_bytes(later, b_later);
    fs::remove(live(id_b));
    update();
    write_bytes(live(id_b), meta(id_b, "/p/b") + count("2025-03-01T10:00:00Z", 4000, 0, 400, 0));
    const UsageData data = update();
    const auto tasks = task_usage(data.files);
    const auto t = std::find_if(
        tasks.begin(), tasks.end(), [](const TaskUsage& u) { return u.task_id == id_b; });
    ASSERT_NE(t, tasks.end());
    EXPECT_EQ(t->files, 2);
    ASSERT_EQ(t->days.size(), 2u);
    EXPECT_EQ(t->days[0].tokens.input_tokens, 4000);
    EXPECT_EQ(t->days[1].tokens.input_tokens, 5000);
    EXPECT_EQ(t->restarts, 0);
}

TEST_F(UsageUpdate, AFileInBothFoldersCountsOnce) {
    // An archive interrupted between copy and delete leaves the same file in both folders.
    fs::create_directories(archived(id_a).parent_path());
    fs::copy_file(live(id_a), archived(id_a));
    const UsageData both = update();
    EXPECT_EQ(both.files.size(), 2u);
    expect_same_usage(both, fresh());
    EXPECT_FALSE(file_of(both, id_a).archived);
}

TEST_F(UsageUpdate, CountersThatWereClampedDoNotRejectTheCache) {
    write_bytes(live(id_b),
        meta(id_b, "/p/b") + count("2025-03-01T10:00:00Z", -5, -1, -2, -3)
            + huge_count("2025-03-01T11:00:00Z"));
    touch_later(live(id_b));
    const UsageData first = update();
    EXPECT_FALSE(first.cache_rejected);
    const UsageData again = update();
    EXPECT_FALSE(again.cache_rejected);
    EXPECT_EQ(again.files_unchanged, 2);
    EXPECT_EQ(file_of(again, id_b).days.front().tokens.total_tokens,
        std::numeric_limits<std::int64_t>::max());
}

TEST_F(UsageUpdate, OnlyTheFilesOfWantedTasksAreRead) {
    const UsageData only_b = update_usage(
        dir / "codex", cache(), [](std::string_view id) { return id == id_b; }, {}, false, 1);
    ASSERT_EQ(only_b.files.size(), 1u);
    EXPECT_EQ(only_b.files[0].task_id, id_b);
}

} // namespace
} // namespace tarnwell::usage
