// The steps of a scan one by one: listing the files of the indexed tasks, assembling a task from
// what its files gave, and writing the summary cache only when it changes.

#include "fixtures.hpp"
#include "scanner/scan_steps.hpp"
#include "scanner/workspace_measurement.hpp"
#include "support/test_support.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

std::string make_id(int n) {
    char b[40];
    std::snprintf(b, sizeof b, "0197a1b2-0000-7000-8000-%012d", n);
    return b;
}

OrderedMap<TitleEntry> index_of(const std::vector<std::string>& ids) {
    OrderedMap<TitleEntry> index;
    for (const auto& id : ids)
        index.assign(id, TitleEntry { "title of " + id, std::nullopt });
    return index;
}

// What a listing handed out, one text per file: the task's place, the path below the root, and
// whether it is archived or stands in from the cache.
struct Handed {
    explicit Handed(fs::path at)
        : root(std::move(at)) { }

    const fs::path root;
    bool titles_in = false;
    std::vector<std::string> files;
    std::vector<std::string> errors;
    const OrderedMap<CachedFile>* known = nullptr;

    ListingSink sink() {
        ListingSink s;
        s.titles_read = [this](const OrderedMap<TitleEntry>&) {
            EXPECT_FALSE(titles_in) << "the index is taken once";
            titles_in = true;
        };
        s.files = [this](std::vector<ListedFile>& listed) {
            EXPECT_TRUE(titles_in) << "files go out only once the index is in";
            for (const auto& f : listed) {
                std::string text = std::to_string(f.task) + " "
                    + f.file.path.lexically_relative(root).generic_string();
                if (f.file.archived)
                    text += " archived";
                if (f.unlisted) {
                    EXPECT_EQ(f.unlisted, known->find(text_of_path(f.file.path)));
                    text += " from the cache";
                }
                files.push_back(text);
            }
        };
        s.error = [this](std::string line) { errors.push_back(std::move(line)); };
        if (known)
            s.known_files = [this]() -> const OrderedMap<CachedFile>& { return *known; };
        return s;
    }
};

TEST(TaskListing, AFileInBothSessionsAndArchivedSessionsGoesOutTwice) {
    const std::string a = make_id(1), b = make_id(2), stranger = make_id(9);
    const std::string name = "rollout-2025-01-01T10-00-00-" + a + ".jsonl";
    // Whether the index is in before the first folder is listed or only after the last, the same
    // files go out in the same order.
    for (const bool slow_index : { false, true }) {
        SCOPED_TRACE(slow_index ? "index read after the listing" : "index read at once");
        TempDir dir;
        const fs::path root = dir / "codex";
        write_bytes(root / "sessions" / "2025" / "01" / "01" / name, "x");
        write_bytes(root / "archived_sessions" / name, "x");
        write_bytes(root / "sessions" / ("rollout-" + b + ".jsonl"), "x");
        write_bytes(root / "sessions" / ("rollout-" + stranger + ".jsonl"), "x");
        write_bytes(root / "sessions" / "notes.txt", "x");
        TaskListing listing([slow_index, index = index_of({ b, a })] {
            if (slow_index)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return index;
        });
        Handed handed(root);
        listing.run(root, real_file_system(), handed.sink());
        EXPECT_TRUE(handed.titles_in);
        EXPECT_EQ(handed.files,
            (std::vector<std::string> { "0 sessions/rollout-" + b + ".jsonl",
                "1 sessions/2025/01/01/" + name, "1 archived_sessions/" + name + " archived" }));
        EXPECT_TRUE(handed.errors.empty());
        EXPECT_EQ(listing.files_seen(), 4);
        EXPECT_EQ(listing.files_assigned(), 3);
        EXPECT_EQ(listing.titles().size(), 2u);
    }
}

TEST(TaskListing, AFolderThatCannotBeListedKeepsTheFilesTheCacheKnowsBelowIt) {
    if (model::native_path_style() == model::PathStyle::windows)
        GTEST_SKIP() << "POSIX paths";
    const std::string a = make_id(1), b = make_id(2), stranger = make_id(9);
    FakeFileSystem fake(model::PathStyle::posix, "/home/user");
    fake.add_file("/codex/sessions/open/rollout-" + a + ".jsonl");
    fake.add_folder("/codex/sessions/locked");
    fake.fail_listing("/codex/sessions/locked");
    fake.add_folder("/codex/archived_sessions/locked");
    fake.fail_listing("/codex/archived_sessions/locked");
    OrderedMap<CachedFile> known;
    known.assign("/codex/sessions/locked/rollout-" + a + "_2.jsonl", CachedFile {});
    known.assign("/codex/sessions/locked/deeper/rollout-" + b + ".jsonl", CachedFile {});
    // A folder whose name begins alike, a task the index does not name, an entry that is no
    // object: none of them goes out.
    known.assign("/codex/sessions/locked-too/rollout-" + b + ".jsonl", CachedFile {});
    known.assign("/codex/sessions/locked/rollout-" + stranger + ".jsonl", CachedFile {});
    known.assign(
        "/codex/sessions/locked/rollout-" + b + "_x.jsonl", CachedFile { {}, false, false });
    known.assign("/codex/archived_sessions/locked/rollout-" + b + ".jsonl", CachedFile {});

    TaskListing listing([index = index_of({ a, b })] { return index; });
    Handed handed("/codex");
    handed.known = &known;
    listing.run("/codex", fake, handed.sink());
    EXPECT_EQ(handed.files,
        (std::vector<std::string> { "0 sessions/open/rollout-" + a + ".jsonl",
            "0 sessions/locked/rollout-" + a + "_2.jsonl from the cache",
            "1 sessions/locked/deeper/rollout-" + b + ".jsonl from the cache",
            "1 archived_sessions/locked/rollout-" + b + ".jsonl archived from the cache" }));
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    EXPECT_EQ(handed.errors,
        (std::vector<std::string> {
            "/codex/sessions/locked: " + denied, "/codex/archived_sessions/locked: " + denied }));
    EXPECT_EQ(listing.files_seen(), 1);
    EXPECT_EQ(listing.files_assigned(), 4);
}

TEST(TaskListing, AnIndexThatCannotBeReadFailsTheRun) {
    TempDir dir;
    TaskListing listing([]() -> OrderedMap<TitleEntry> {
        throw fs::filesystem_error(
            "cannot read the title index", std::make_error_code(std::errc::io_error));
    });
    Handed handed(dir.path());
    EXPECT_THROW(listing.run(dir.path(), real_file_system(), handed.sink()), fs::filesystem_error);
}

FileSummary summary_of(std::optional<std::string> latest, std::int64_t total, std::int64_t size,
    bool archived = false) {
    FileSummary s;
    s.latest_event = std::move(latest);
    s.total_tokens = total;
    s.size = size;
    s.mtime_ns = 1'700'000'000'000'000'000 + size;
    s.mtime = "2023-11-14T22:13:20+00:00";
    s.archived = archived;
    return s;
}

TEST(TaskAssembly, ATaskOfSeveralFiles) {
    const std::string id = make_id(1);
    const TitleEntry title { "T", std::nullopt };
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    const std::string missing
        = std::make_error_code(std::errc::no_such_file_or_directory).message();
    const std::string failed = std::make_error_code(std::errc::io_error).message();
    // scan_tasks keeps the entries in a map of their own; scan_task in the one it read.
    for (const bool one_map : { false, true }) {
        SCOPED_TRACE(one_map ? "entries kept in the map the cache was read into" : "a new map");
        OrderedMap<CachedFile> found;
        CachedFile locked_entry { summary_of("2025-01-01T11:00:00+00:00", 20, 70), true, true };
        locked_entry.summary.workspace = "/known";
        found.assign("s/c.jsonl", locked_entry);
        found.assign("a/e.jsonl", CachedFile { {}, false, false }); // no object: stands in for none
        OrderedMap<CachedFile> fresh;
        OrderedMap<CachedFile>& kept = one_map ? found : fresh;
        std::vector<std::string> errors;
        TaskAssembly assembly([&]() -> const OrderedMap<CachedFile>& { return found; }, kept,
            [&](std::string line) { errors.push_back(std::move(line)); });

        TaskFile read { "s/a.jsonl", {}, true, {}, false,
            summary_of("2025-01-01T10:00:00+00:00", 10, 100) };
        TaskFile cached { "s/b.jsonl", {}, true, {}, true,
            summary_of("2025-01-01T12:00:00+00:00", 30, 50) };
        cached.summary.task_id = "an id the cache had";
        TaskFile locked { "s/c.jsonl", {}, false,
            std::make_error_code(std::errc::permission_denied), false,
            summary_of(std::nullopt, 0, 80) };
        TaskFile gone;
        gone.key = "s/d.jsonl";
        gone.error = std::make_error_code(std::errc::no_such_file_or_directory);
        TaskFile unknown { "a/e.jsonl", {}, false, std::make_error_code(std::errc::io_error), false,
            summary_of(std::nullopt, 0, 5, true) };
        const std::vector<TaskFile*> files { &read, &cached, &locked, &gone, &unknown };
        std::vector<FileSummary> summaries;
        const auto record = assembly.assemble(id, title, files, summaries);

        ASSERT_TRUE(record);
        EXPECT_EQ(record->task_id, id);
        EXPECT_EQ(record->title, "T");
        EXPECT_EQ(record->session_files, 4);
        EXPECT_EQ(record->storage_bytes, 100 + 50 + 80 + 5);
        EXPECT_EQ(record->total_tokens, 30); // the latest file's
        EXPECT_FALSE(record->archived);
        EXPECT_EQ(errors,
            (std::vector<std::string> {
                "s/c.jsonl: " + denied, "s/d.jsonl: " + missing, "a/e.jsonl: " + failed }));
        EXPECT_EQ(assembly.files_read(), 2);
        EXPECT_EQ(assembly.files_from_cache(), 2);

        ASSERT_EQ(summaries.size(), 4u);
        for (const auto& s : summaries)
            EXPECT_EQ(s.task_id, id);
        // The unreadable file shows what the cache knew, with its present size, time and place.
        EXPECT_EQ(summaries[2].total_tokens, 20);
        EXPECT_EQ(summaries[2].workspace, "/known");
        EXPECT_EQ(summaries[2].size, 80);
        EXPECT_EQ(summaries[2].mtime_ns, 1'700'000'000'000'000'000 + 80);
        // One unknown to the cache shows its zeros, said by its error line.
        EXPECT_EQ(summaries[3].total_tokens, 0);

        // Kept: the files taken as they were taken, the unreadable one as the cache had it (so
        // the next scan reads it again), nothing for the others.
        ASSERT_TRUE(kept.find("s/a.jsonl"));
        EXPECT_EQ(kept.find("s/a.jsonl")->summary, summaries[0]);
        ASSERT_TRUE(kept.find("s/b.jsonl"));
        EXPECT_EQ(kept.find("s/b.jsonl")->summary, summaries[1]);
        ASSERT_TRUE(kept.find("s/c.jsonl"));
        EXPECT_EQ(kept.find("s/c.jsonl")->summary, locked_entry.summary);
        EXPECT_FALSE(kept.contains("s/d.jsonl"));
        const CachedFile* e = kept.find("a/e.jsonl");
        EXPECT_TRUE(!e || !e->is_object);
        EXPECT_EQ(kept.size(), one_map ? 4u : 3u);

        // A task none of whose files is left has no record, but its error lines.
        TaskFile vanished;
        vanished.key = "s/f.jsonl";
        vanished.error = std::make_error_code(std::errc::no_such_file_or_directory);
        const std::vector<TaskFile*> none { &vanished };
        std::vector<FileSummary> no_summaries;
        EXPECT_FALSE(assembly.assemble(id, title, none, no_summaries));
        EXPECT_EQ(errors.back(), "s/f.jsonl: " + missing);
    }
}

CachedFile entry_of(std::string latest, std::int64_t total) {
    return CachedFile { summary_of(std::move(latest), total, 10 * total), true, true };
}

TEST(SummaryCacheWriter, WritesWhatSaveCacheWrites) {
    TempDir dir;
    SummaryCache whole;
    whole.files.assign("/s/a.jsonl", entry_of("2025-01-01T10:00:00+00:00", 10));
    whole.files.assign("/s/\"b\".jsonl", entry_of("2025-01-02T10:00:00+00:00", 20));
    whole.workspaces.assign("/w", make_cached_workspace(5, 1, 1000.5));
    whole.workspaces.assign("/gone", make_cached_workspace(std::nullopt, std::nullopt, 1000.5));
    save_cache(dir / "expected.json", whole);
    SummaryCacheWriter writer(whole.files);
    writer.save(dir / "new" / "cache.json", whole.workspaces);
    EXPECT_EQ(read_bytes(dir / "new" / "cache.json"), read_bytes(dir / "expected.json"));
}

// Records on which thread it was freed, slowly, so that a writer that does not wait for its
// thread is caught.
struct Leftover {
    Leftover(std::atomic<bool>& freed, std::thread::id& on)
        : freed(freed)
        , on(on) { }
    ~Leftover() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        on = std::this_thread::get_id();
        freed = true;
    }
    std::atomic<bool>& freed;
    std::thread::id& on;
};

TEST(SummaryCacheWriter, FreesWhatTheScanLeftOnItsOwnThreadBeforeItIsGone) {
    for (const bool saved : { true, false }) {
        SCOPED_TRACE(saved ? "saved" : "ended early, as when the scan fails");
        TempDir dir;
        std::atomic<bool> freed { false };
        std::thread::id on;
        {
            OrderedMap<CachedFile> files;
            files.assign("/s/a.jsonl", entry_of("2025-01-01T10:00:00+00:00", 10));
            SummaryCacheWriter writer(std::move(files), std::make_shared<Leftover>(freed, on));
            if (saved) {
                writer.save(dir / "cache.json", {});
            }
        }
        EXPECT_TRUE(freed);
        EXPECT_NE(on, std::this_thread::get_id());
        EXPECT_EQ(fs::exists(dir / "cache.json"), saved);
    }
}

} // namespace
} // namespace tarnwell::scanner
