// The watch of the Codex folder on the real file system: what counts as a change, folders made
// after the start, moves into the archive, and what stop promises. The same class watches on
// Windows, so these run there too.

#include "platform/folder_watch.hpp"
#include "support/test_support.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a change to arrive on a busy machine.
constexpr auto ARRIVES = 5s;
// How long a change that does not count is given to show up anyway.
constexpr auto QUIET = 500ms;

void append(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

bool within(std::chrono::milliseconds time, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A Codex folder with one session file and its watch, started by start().
struct WatchedFolder {
    explicit WatchedFolder(bool with_archive = true) {
        write_bytes(root() / "session_index.jsonl", "{}\n");
        write_bytes(day() / "rollout-a.jsonl", "{}\n");
        if (with_archive)
            fs::create_directories(root() / "archived_sessions");
    }

    fs::path root() const { return temp.path() / "codex"; }
    fs::path day() const { return root() / "sessions" / "2025" / "03" / "01"; }

    void start() {
        std::error_code ec;
        ASSERT_TRUE(watch.start(
            root(), [this] { ++calls; }, ec))
            << ec.message();
        ASSERT_TRUE(watch.running());
    }
    bool changed() {
        return within(std::chrono::duration_cast<std::chrono::milliseconds>(ARRIVES),
            [this] { return calls > 0; });
    }
    bool stays_quiet() {
        std::this_thread::sleep_for(QUIET);
        return calls == 0;
    }
    // Waits until the calls stop, then counts from zero: a folder made a moment ago may still be
    // reporting its own creation.
    void settle() {
        int seen = -1;
        while (calls != seen) {
            seen = calls;
            std::this_thread::sleep_for(QUIET);
        }
        calls = 0;
    }

    TempDir temp;
    std::atomic<int> calls { 0 };
    // Last: it stops before the folder and the counter it calls go away.
    platform::FolderWatch watch;
};

TEST(FolderWatch, ReportsWhatTheProgramReadsAndNothingElse) {
    struct Case {
        const char* what;
        std::function<void(const WatchedFolder&)> act;
        bool counts;
    } cases[] = {
        { "a line appended to a session file",
            [](const WatchedFolder& f) { append(f.day() / "rollout-a.jsonl", "{\"a\":1}\n"); },
            true },
        { "a new session file",
            [](const WatchedFolder& f) { write_bytes(f.day() / "rollout-b.jsonl", "{}\n"); },
            true },
        { "the title index rewritten",
            [](const WatchedFolder& f) {
                write_bytes(f.root() / "session_index.jsonl", "{}\n{}\n");
            },
            true },
        { "a session file moved into the archive",
            [](const WatchedFolder& f) {
                fs::rename(f.day() / "rollout-a.jsonl",
                    f.root() / "archived_sessions" / "rollout-a.jsonl");
            },
            true },
        // Codex rewrites its databases all the time, also while no task runs.
        { "the databases beside the sessions",
            [](const WatchedFolder& f) {
                write_bytes(f.root() / "state_5.sqlite", "x");
                append(f.root() / "state_5.sqlite-wal", "x");
                append(f.root() / "logs_1.sqlite", "x");
            },
            false },
        { "the prompt history",
            [](const WatchedFolder& f) { append(f.root() / "history.jsonl", "{}\n"); }, false },
        { "a log in a folder of its own",
            [](const WatchedFolder& f) { append(f.root() / "log" / "codex-tui.log", "line\n"); },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedFolder f;
        f.start();
        c.act(f);
        if (c.counts)
            EXPECT_TRUE(f.changed());
        else
            EXPECT_TRUE(f.stays_quiet()) << f.calls.load() << " calls";
    }
}

TEST(FolderWatch, FollowsSessionFoldersMadeAfterTheStart) {
    struct Case {
        const char* what;
        fs::path folder; // below the Codex folder
    } cases[] = {
        { "a new day", fs::path("sessions") / "2025" / "03" / "02" },
        { "a new year, three levels at once", fs::path("sessions") / "2026" / "01" / "01" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WatchedFolder f;
        f.start();
        fs::create_directories(f.root() / c.folder);
        EXPECT_TRUE(f.changed()) << "a new folder may already hold files";
        f.settle();
        // Codex's first line of the day: only seen when the new folder is watched too.
        append(f.root() / c.folder / "rollout-c.jsonl", "{}\n");
        EXPECT_TRUE(f.changed());
    }
}

TEST(FolderWatch, FollowsAnArchiveFolderMadeAfterTheStart) {
    WatchedFolder f(false);
    f.start();
    fs::create_directories(f.root() / "archived_sessions");
    f.settle();
    fs::rename(f.day() / "rollout-a.jsonl", f.root() / "archived_sessions" / "rollout-a.jsonl");
    EXPECT_TRUE(f.changed()) << "the move into the archive";
    f.settle();
    // Unarchived tasks go on in the archive's file until Codex moves it back.
    append(f.root() / "archived_sessions" / "rollout-a.jsonl", "{}\n");
    EXPECT_TRUE(f.changed()) << "a line in the archive";
}

TEST(FolderWatch, AfterStopNothingIsReportedAndItCanStartAgain) {
    WatchedFolder f;
    f.watch.stop(); // before any start: nothing to end
    EXPECT_FALSE(f.watch.running());
    f.start();
    f.watch.stop();
    EXPECT_FALSE(f.watch.running());
    append(f.day() / "rollout-a.jsonl", "{}\n");
    EXPECT_TRUE(f.stays_quiet());
    f.watch.stop();

    f.start();
    append(f.day() / "rollout-a.jsonl", "{}\n");
    EXPECT_TRUE(f.changed()) << "started again";

    // Started on another folder, it leaves the first one.
    f.settle();
    WatchedFolder other;
    std::error_code ec;
    ASSERT_TRUE(f.watch.start(
        other.root(), [&f] { ++f.calls; }, ec))
        << ec.message();
    append(f.day() / "rollout-a.jsonl", "{}\n");
    EXPECT_TRUE(f.stays_quiet()) << "the first folder";
    append(other.day() / "rollout-a.jsonl", "{}\n");
    EXPECT_TRUE(f.changed()) << "the second folder";
    f.watch.stop(); // before the second folder goes
}

TEST(FolderWatch, NoCallStartsOnceStopHasReturnedWhileChangesPourIn) {
    WatchedFolder f;
    std::atomic<bool> stopped { false }, late { false };
    std::error_code ec;
    ASSERT_TRUE(f.watch.start(
        f.root(),
        [&] {
            if (stopped)
                late = true;
            // A slow receiver: stop comes while a call runs.
            std::this_thread::sleep_for(5ms);
            ++f.calls;
        },
        ec));
    std::atomic<bool> writing { true };
    std::thread writer([&] {
        while (writing) {
            append(f.day() / "rollout-a.jsonl", "{}\n");
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(f.changed());
    f.watch.stop();
    stopped = true;
    std::this_thread::sleep_for(QUIET);
    writing = false;
    writer.join();
    EXPECT_FALSE(late);
}

TEST(FolderWatch, EndsWithItsOwner) {
    WatchedFolder f;
    std::atomic<int> calls { 0 };
    {
        platform::FolderWatch watch;
        std::error_code ec;
        ASSERT_TRUE(watch.start(
            f.root(), [&calls] { ++calls; }, ec));
    }
    append(f.day() / "rollout-a.jsonl", "{}\n");
    std::this_thread::sleep_for(QUIET);
    EXPECT_EQ(calls.load(), 0);
}

TEST(FolderWatch, RefusesARootThatIsNoFolder) {
    TempDir temp;
    write_bytes(temp / "file", "x");
    for (const fs::path& root : { temp / "missing", temp / "file" }) {
        SCOPED_TRACE(root.filename().string());
        platform::FolderWatch watch;
        std::error_code ec;
        EXPECT_FALSE(watch.start(
            root, [] {}, ec));
        EXPECT_TRUE(ec);
        EXPECT_FALSE(watch.running());
    }
}

TEST(FolderWatch, KnowsWhichPathsTheProgramReads) {
    struct Case {
        const char* relative;
        bool watched;
    } cases[] = {
        { "session_index.jsonl", true },
        { "sessions/2025/03/01/rollout-a.jsonl", true },
        { "sessions\\2025\\03\\01\\rollout-a.jsonl", true },
        { "archived_sessions/rollout-a.jsonl", true },
        // A folder made below them may already hold session files.
        { "sessions/2025", true },
        { "sessions\\2025\\03", true },
        // The folders themselves say nothing.
        { "sessions", false },
        { "archived_sessions", false },
        { "sessions_old/rollout-a.jsonl", false },
        { "sessions/2025/03/01/rollout-a.jsonl.tmp", false },
        { "sessions/2025/03/01/notes.txt", false },
        { "history.jsonl", false },
        { "state_5.sqlite", false },
        { "state_5.sqlite-wal", false },
        { "log/codex-tui.log", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::is_watched_codex_path(c.relative), c.watched) << c.relative;
}

} // namespace
} // namespace tarnwell::testing
