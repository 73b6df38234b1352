// Files of the wrong kind where the scanner expects a regular file: FIFOs must not hold the scan,
// endless devices must not be read, and either counts as an unreadable file.

#include "fixtures.hpp"
#include "scanner/scanner.hpp"
#include "scanner/session_summary.hpp"
#include "scanner/summary_cache.hpp"
#include "support/test_support.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

// FIFOs and other special files: POSIX only.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

const std::string id = "0197a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

enum class Odd { fifo, endless_device };

const char* name_of(Odd odd) {
    return odd == Odd::fifo ? "FIFO" : "link to /dev/zero";
}

void make_odd(const fs::path& path, Odd odd) {
    fs::create_directories(path.parent_path());
    if (odd == Odd::fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    else
        fs::create_symlink("/dev/zero", path);
}

// Runs work on a thread and fails when it has not returned within seconds. A reader stuck on a
// FIFO is then freed by opening and closing the FIFO's writing end, so the test run goes on.
void expect_returns(const std::function<void()>& work, const fs::path& fifo, const char* what) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return;
    }
    ADD_FAILURE() << what << ": still blocked after 5 s";
    for (int i = 0; i < 50 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    done.wait();
}

const Odd odd_kinds[] = { Odd::fifo, Odd::endless_device };

TEST(OddFiles, TitleIndexThatIsNoRegularFileFailsTheScanWithoutBlocking) {
    for (const Odd odd : odd_kinds) {
        TempDir dir;
        const fs::path root = dir / "codex";
        make_odd(root / "session_index.jsonl", odd);
        write_bytes(root / "sessions" / ("rollout-" + id + ".jsonl"), meta_line(id, "/w"));
        bool threw = false;
        expect_returns(
            [&] {
                try {
                    scan_tasks(root, dir / "cache.json", false, {});
                } catch (const fs::filesystem_error&) {
                    threw = true;
                }
            },
            root / "session_index.jsonl", name_of(odd));
        EXPECT_TRUE(threw) << name_of(odd);
    }
}

TEST(OddFiles, CacheThatIsNoRegularFileLoadsAsEmpty) {
    for (const Odd odd : odd_kinds) {
        TempDir dir;
        const fs::path cache = dir / "session_summaries.json";
        make_odd(cache, odd);
        SummaryCache loaded;
        loaded.files.assign("x", CachedFile {});
        expect_returns([&] { loaded = load_cache(cache); }, cache, name_of(odd));
        EXPECT_TRUE(loaded.files.empty()) << name_of(odd);
        EXPECT_EQ(loaded.version, CACHE_VERSION) << name_of(odd);
    }
}

// The scan neither blocks on such a cache nor replaces it: what is not a regular file is not ours.
TEST(OddFiles, ScanRefusesToReplaceACacheThatIsNoRegularFile) {
    TempDir dir;
    const fs::path root = dir / "codex";
    write_bytes(root / "session_index.jsonl", index_line(id, "T", "2025-01-01T00:00:00Z"));
    const fs::path fifo = dir / "fifo";
    make_odd(fifo, Odd::fifo);
    // Directly, and through a link as a --cache argument might name it.
    fs::create_symlink(fifo, dir / "link.json");
    for (const fs::path& cache : { fifo, dir / "link.json" }) {
        bool threw = false;
        expect_returns(
            [&] {
                try {
                    scan_tasks(root, cache, false, {});
                } catch (const fs::filesystem_error&) {
                    threw = true;
                }
            },
            fifo, "cache");
        EXPECT_TRUE(threw) << cache;
        EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo) << cache;
    }
    EXPECT_EQ(fs::symlink_status(dir / "link.json").type(), fs::file_type::symlink);
}

// A session file listed as a large regular file and swapped for something else before it is read.
TEST(OddFiles, SessionFileSwappedAfterListingReadsAsUnreadable) {
    for (const Odd odd : odd_kinds) {
        TempDir dir;
        const fs::path file = dir / "sessions" / ("rollout-" + id + ".jsonl");
        make_odd(file, odd);
        for (const std::int64_t listed_size : { std::int64_t { 100 }, 3 * TAIL_BYTES }) {
            const FileStatus listed { FileKind::regular, listed_size, 1700000000000000000, false };
            FileSummary s;
            expect_returns([&] { s = file_summary(file, listed, dir / "archived"); }, file,
                name_of(odd));
            EXPECT_EQ(s.latest_event, std::nullopt) << name_of(odd) << " " << listed_size;
            EXPECT_EQ(s.total_tokens, 0) << name_of(odd);
            EXPECT_EQ(s.task_id, id) << name_of(odd); // from the file name
            EXPECT_EQ(s.workspace, "") << name_of(odd);
            EXPECT_EQ(s.size, listed_size) << name_of(odd);
        }
        TailSummary tail;
        expect_returns([&] { tail = read_tail_summary(file, 3 * TAIL_BYTES); }, file, name_of(odd));
        EXPECT_EQ(tail, TailSummary {}) << name_of(odd);
        SessionMeta meta;
        expect_returns([&] { meta = read_session_meta(file); }, file, name_of(odd));
        EXPECT_EQ(meta.task_id, "") << name_of(odd);
    }
}

} // namespace
} // namespace tarnwell::scanner
#endif
