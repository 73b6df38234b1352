// Results that must not be kept: summaries of files that could not be read, and times that an
// offset pushes out of the calendar's years 1 to 9999.

#include "fixtures.hpp"
#include "scanner/datetime.hpp"
#include "scanner/scanner.hpp"
#include "scanner/summary_cache.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

const std::string id = "0197a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// The real file system, except that one path always lists and reports as a regular file of a fixed
// size and time: what the scan sees when a file cannot be read now and is repaired later without
// its status changing (as when only its access rights are fixed).
class SteadyStatusFileSystem : public FileSystem {
public:
    explicit SteadyStatusFileSystem(fs::path steady)
        : steady_(std::move(steady)) { }
    model::PathStyle style() const override { return real().style(); }
    std::string home_folder() const override { return real().home_folder(); }
    std::size_t max_path_bytes() const override { return real().max_path_bytes(); }
    std::size_t max_name_bytes() const override { return real().max_name_bytes(); }
    FileStatus status(const fs::path& path, bool follow, std::error_code& ec) const override {
        if (path == steady_) {
            ec.clear();
            return FileStatus { FileKind::regular, 4321, 1700000000123456789, false };
        }
        return real().status(path, follow, ec);
    }
    std::vector<FolderEntry> list_folder(const fs::path& folder, std::error_code& ec) const override {
        auto entries = real().list_folder(folder, ec);
        for (auto& e : entries)
            if (e.path == steady_)
                e.kind = FileKind::regular;
        return entries;
    }
    std::vector<FolderEntry> list_folder_with_status(
        const fs::path& folder, std::error_code& ec) const override {
        return real().list_folder_with_status(folder, ec);
    }

private:
    static const FileSystem& real() { return real_file_system(); }
    fs::path steady_;
};

// A FIFO in place of a session file: POSIX only.
#ifndef _WIN32
TEST(WrongResults, SummaryOfAnUnreadableFileIsNotKept) {
    for (const bool single_task : { false, true }) {
        TempDir dir;
        const fs::path root = dir / "codex";
        const fs::path cache = dir / "cache.json";
        write_bytes(root / "session_index.jsonl", index_line(id, "Task", "2025-01-01T00:00:00Z"));
        const fs::path file = root / "sessions" / ("rollout-" + id + ".jsonl");
        fs::create_directories(file.parent_path());
        // Unreadable: here a FIFO (permissions do not stop a test that runs as root).
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        const SteadyStatusFileSystem steady(file);
        const auto tokens = [&]() -> std::int64_t {
            if (single_task) {
                const auto record = scan_task(id, root, cache, steady);
                return record ? record->total_tokens : -1;
            }
            const ScanResult r = scan_tasks(root, cache, false, {}, steady);
            return r.tasks.size() == 1 ? r.tasks[0].total_tokens : -1;
        };
        EXPECT_EQ(tokens(), 0) << single_task;
        EXPECT_EQ(load_cache(cache).files.find(file.string()), nullptr) << single_task;
        // Readable again with the same status: the next scan reads it.
        fs::remove(file);
        write_bytes(file, meta_line(id, "/w") + token_line("2025-01-01T10:00:00Z", 777));
        EXPECT_EQ(tokens(), 777) << single_task;
        const CachedFile* kept = load_cache(cache).files.find(file.string());
        ASSERT_NE(kept, nullptr) << single_task;
        EXPECT_EQ(kept->summary.total_tokens, 777) << single_task;
    }
}
#endif

TEST(WrongResults, TimesThatAnOffsetMovesOutOfTheYears1To9999AreUnreadable) {
    struct Case {
        const char* text;
        bool readable;
    };
    const Case cases[] = {
        { "9999-12-31T23:59:59-23:59", false }, // UTC: year 10000
        { "9999-12-31T23:59:59-00:00:01", false },
        { "0001-01-01T00:00:00+00:01", false }, // UTC: year 0
        { "0001-01-01T23:58:59+23:59", false },
        { "9999-12-31T23:59:59Z", true },
        { "9999-12-31T23:59:59+23:59", true },
        { "0001-01-01T00:00:00Z", true },
        { "0001-01-01T00:00:00-23:59", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_datetime(c.text).has_value(), c.readable) << c.text;

    // In a session file such a time is skipped like any unreadable one.
    TempDir dir;
    const fs::path file = dir / ("rollout-" + id + ".jsonl");
    write_bytes(file,
        meta_line(id, "/w", "2025-01-01T10:00:00Z") + token_line("2025-01-01T10:00:01Z", 5)
            + token_line("9999-12-31T23:59:59-23:59", 9));
    std::error_code ec;
    const FileSummary s = file_summary(file, real_file_system().status(file, true, ec), {});
    EXPECT_EQ(s.latest_event, "2025-01-01T10:00:01+00:00");
    EXPECT_EQ(s.total_tokens, 5);
}

} // namespace
} // namespace tarnwell::scanner
