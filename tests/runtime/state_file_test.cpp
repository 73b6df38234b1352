// Replacing our own state files: never through what is planted beside them, never over what is
// not a regular file, and safe with several writers at once.

#include "platform/file_io.hpp"
#include "runtime/file_contents.hpp"
#include "support/test_support.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell::runtime {
namespace {

using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

// Names in a folder other than the given ones: what a write left behind.
std::set<std::string> leftovers(const fs::path& folder, const std::set<std::string>& expected) {
    // Leftovers are reported by file name, so a temporary file a write failed to remove shows up
    // here.
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!expected.count(entry.path().filename().string()))
            out.insert(entry.path().filename().string());
    return out;
}

// FIFOs, device nodes and POSIX access rights: what only POSIX systems have.
#ifndef _WIN32
// Runs the write on a thread; a write stuck on a FIFO is freed by opening its other end.
void write_with_watchdog(const fs::path& target, const std::string& content, const fs::path& fifo,
    bool& threw) {
    // The lambda captures by reference; that holds because this function does not return before
    // the write is done, and the future from std::async waits in its destructor as well.
    auto done = std::async(std::launch::async, [&] {
        try {
            write_file_atomic(target, content);
        } catch (const fs::filesystem_error&) {
            threw = true;
        }
    });
    // Five seconds is the bound after which the write counts as blocked.
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return;
    ADD_FAILURE() << "the write blocked on " << fifo;
    // Opening the FIFO's read end without blocking releases a writer stuck opening it; this is
    // repeated until the write ends, so the test reports the failure instead of hanging.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
}

// For each kind of target the write must throw, symlink_status, which does not follow links, must
// still show the old kind, and no temporary file may be left.
TEST(StateFile, TargetThatIsNoRegularFileIsRefusedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        fs::file_type kept; // what the path must still be, links not followed
    };
    const Case cases[] = {
        { "FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            fs::file_type::fifo },
        { "link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
            fs::file_type::symlink },
        { "folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory },
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path target = dir / "state.json";
        c.make(target);
        bool threw = false;
        // The FIFO to unblock is the target itself, since a write that opened the target would
        // wait on it.
        write_with_watchdog(target, "{}", target, threw);
        EXPECT_TRUE(threw) << c.name;
        EXPECT_EQ(fs::symlink_status(target).type(), c.kept) << c.name;
        EXPECT_EQ(leftovers(dir.path(), { "state.json" }), std::set<std::string> {}) << c.name;
    }
}

// A link or a FIFO planted at the temporary name must neither receive the data nor stall the
// write; the write still succeeds, the victim keeps its content, and only the planted entry may
// remain.
TEST(StateFile, WhatIsPlantedAtTheOldTemporaryNameIsNeitherFollowedNorWaitedFor) {
    struct Case {
        const char* name;
        bool fifo;
    };
    for (const Case c : { Case { "link to another file", false }, Case { "FIFO", true } }) {
        TempDir dir;
        const fs::path target = dir / "state.json";
        const fs::path planted = dir / "state.json.tmp";
        const fs::path victim = dir / "victim.txt";
        write_bytes(victim, "not ours");
        if (c.fifo)
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        else
            fs::create_symlink(victim, planted);
        bool threw = false;
        write_with_watchdog(target, "{\"new\":1}", planted, threw);
        EXPECT_FALSE(threw) << c.name;
        EXPECT_EQ(read_bytes(target), "{\"new\":1}") << c.name;
        EXPECT_EQ(read_bytes(victim), "not ours") << c.name;
        EXPECT_EQ(leftovers(dir.path(), { "state.json", "state.json.tmp", "victim.txt" }),
            std::set<std::string> {})
            << c.name;
    }
}

#endif

TEST(StateFile, WritersAtOnceNeverFailAndLeaveOneWholeVersion) {
    TempDir dir;
    const fs::path target = dir / "session_summaries.json";
    // Six writers of 40 rounds each replace one file at the same moments, so they also compete for
    // temporary names.
    constexpr int writers = 6, rounds = 40;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            // Each writer's content is long enough that a mix of two would show.
            const std::string content(100000 + w, static_cast<char>('a' + w));
            for (int r = 0; r < rounds; ++r) {
                try {
                    write_file_atomic(target, content);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string final = read_bytes(target);
    ASSERT_GE(final.size(), 100000u);
    // The whole file must consist of one letter, and its length must belong to that writer: 'c' is
    // writer 2, so 100002 bytes.
    EXPECT_EQ(final, std::string(final.size(), final[0]));
    EXPECT_EQ(final.size(), 100000u + static_cast<std::size_t>(final[0] - 'a'));
    // No temporary file of any writer may remain after all threads have joined.
    EXPECT_EQ(leftovers(dir.path(), { "session_summaries.json" }), std::set<std::string> {});
}

#ifndef _WIN32
// The replaced file keeps the 0600 rights of the old one instead of getting default rights.
TEST(StateFile, ReplacedFileKeepsItsAccessRights) {
    TempDir dir;
    const fs::path target = dir / "state.json";
    write_bytes(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    write_file_atomic(target, "new");
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}
#endif

} // namespace
} // namespace tarnwell::runtime
