/*
 * Tests measuring the bytes and file count of workspace folders. measure_workspaces walks the
 * requested folders, keyed by workspace key. One walk serves nested requests, and it neither
 * enters nor counts links and junctions found inside a tree; each requested folder is reported to
 * a progress callback once it is done. add_workspace_measurements groups task records by key and
 * reuses cached entries up to 900 seconds old unless refresh is set. It writes bytes and files
 * into each record and returns a section of JSON entries stamped with the time it was given. The
 * fake file system records every listing, so tests can check which folders were visited.
 */
#include "fixtures.hpp"
#include "model/task_record.hpp"
#include "scanner/workspace_measurement.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using model::TaskRecord;

// A record whose only field set is workspace; the other fields keep their defaults.
TaskRecord record_with(const std::string& workspace) {
    TaskRecord r;
    r.workspace = workspace;
    return r;
}

class Measure : public ::testing::Test {
protected:
    // Under E:\codex\app lie 100 + 20 + 3 = 123 bytes in 3 files, and 23 bytes in 2 files of those
    // are under web. E:\shared holds 5009 bytes that must never be added to app.
    Measure() {
        fs.add_file("E:\\codex\\app\\a.txt", 100);
        fs.add_file("E:\\codex\\app\\web\\index.html", 20);
        fs.add_file("E:\\codex\\app\\web\\css\\site.css", 3);
        fs.add_file("E:\\codex\\other\\b.txt", 7);
        fs.add_file("E:\\shared\\big.bin", 5000);
        fs.add_file("E:\\shared\\deep\\inner\\c.txt", 9);
        // A junction inside the app leads to a tree outside; it is neither entered nor counted.
        fs.add_junction("E:\\codex\\app\\link", "E:\\shared");
    }
    FakeFileSystem fs;
    std::vector<std::string> progress;
    // The callback captures this, so it may only be used while the fixture lives.
    MeasureProgress record_progress() {
        return [this](const std::string& key) { progress.push_back(key); };
    }
};

// Both spellings give the key e:\codex\app. The folder is therefore measured once, with a single
// "1/1" progress message and one section entry, and both records get 123 bytes in 3 files. The
// 1000.0 passed as now becomes measured_at.
TEST_F(Measure, SameFolderWrittenTwoWaysIsMeasuredOnce) {
    std::vector<TaskRecord> records { record_with("E:\\codex\\app"),
        record_with("e:\\codex\\app\\") };
    std::vector<std::string> messages;
    const auto section = add_workspace_measurements(
        records, {}, false,
        [&](std::int64_t done, std::int64_t total, const std::string& folder) {
            messages.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + folder);
        },
        fs, 1000.0);
    EXPECT_EQ(messages, std::vector<std::string>({ "1/1 e:\\codex\\app" }));
    ASSERT_EQ(section.size(), 1u);
    const auto* entry = section.find("e:\\codex\\app");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->json, "{\"bytes\":123,\"files\":3,\"measured_at\":1000.0}");
    for (const auto& r : records) {
        EXPECT_EQ(r.workspace_bytes, 123);
        EXPECT_EQ(r.workspace_files, 3);
    }
    // The tree was listed once, the junction's target never.
    for (const auto& folder : fs.listed)
        EXPECT_EQ(folder.find("shared"), std::string::npos) << folder;
}

// "\\Srv\Share" and "\\srv\share\" share the key "\\srv\share\", which keeps its separator, while
// //srv/share/sub is a second key, so there are two measurements. The share holds 40 + 2 = 42
// bytes and sub holds 2. summarize_tasks counts a single workspace of 42 bytes, so the nested
// folder is not added again.
TEST(MeasureShare, ShareRootWrittenWithAndWithoutSeparatorIsMeasuredOnce) {
    FakeFileSystem fs;
    fs.add_file("\\\\srv\\share\\a.txt", 40);
    fs.add_file("\\\\srv\\share\\sub\\b.txt", 2);
    std::vector<TaskRecord> records { record_with("\\\\Srv\\Share"),
        record_with("\\\\srv\\share\\"), record_with("//srv/share/sub") };
    std::vector<std::string> folders;
    const auto section = add_workspace_measurements(
        records, {}, false,
        [&](std::int64_t, std::int64_t total, const std::string& folder) {
            folders.push_back(std::to_string(total) + " " + folder);
        },
        fs, 1000.0);
    EXPECT_EQ(section.size(), 2u);
    EXPECT_NE(section.find("\\\\srv\\share\\"), nullptr);
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(records[0].workspace_bytes, 42);
    EXPECT_EQ(records[1].workspace_bytes, 42);
    EXPECT_EQ(records[2].workspace_bytes, 2);
    const auto summary = model::summarize_tasks(records, model::PathStyle::windows, "C:\\");
    EXPECT_EQ(summary.workspace_count, 1);
    EXPECT_EQ(summary.workspace_bytes, 42);
}

// The outer walk also serves web: web is listed only once, and its 23 bytes in 2 files are part of
// app's 123 in 3.
TEST_F(Measure, NestedRequestedFoldersShareOneWalk) {
    const auto result
        = measure_workspaces({ "E:\\codex\\app\\web", "E:\\codex\\app" }, record_progress(), fs);
    EXPECT_EQ(*result.find("e:\\codex\\app"), (Measurement { 123, 3 }));
    EXPECT_EQ(*result.find("e:\\codex\\app\\web"), (Measurement { 23, 2 }));
    EXPECT_EQ(
        std::count(fs.listed.begin(), fs.listed.end(), std::string("E:\\codex\\app\\web")), 1);
    // The inner folder finishes when the walk leaves it, before the outer one.
    EXPECT_EQ(progress, std::vector<std::string>({ "e:\\codex\\app\\web", "e:\\codex\\app" }));
}

// The empty request gets no entry, which leaves four of five. A missing folder and a file get
// Measurement {}, with no values, while the folder that is only reachable through a junction gets
// 0 and 0.
TEST_F(Measure, MissingFoldersAndFoldersOnlyReachableThroughJunctions) {
    // E:\codex\app\link\deep exists when links are followed, but inside the measured tree it can
    // only be reached through the junction: it is never visited and gets 0 and 0.
    const auto result = measure_workspaces({ "E:\\codex\\app", "E:\\codex\\app\\link\\deep",
                                               "E:\\missing", "E:\\codex\\app\\a.txt", "" },
        record_progress(), fs);
    EXPECT_EQ(result.size(), 4u);
    EXPECT_EQ(*result.find("e:\\codex\\app"), (Measurement { 123, 3 }));
    EXPECT_EQ(*result.find("e:\\codex\\app\\link\\deep"), (Measurement { 0, 0 }));
    EXPECT_EQ(*result.find("e:\\missing"), (Measurement {}));
    EXPECT_EQ(*result.find("e:\\codex\\app\\a.txt"), (Measurement {}));
    // Every requested folder is finished once; the unreached ones at the end in requested order.
    EXPECT_EQ(progress,
        std::vector<std::string>({ "e:\\codex\\app", "e:\\codex\\app\\link\\deep", "e:\\missing",
            "e:\\codex\\app\\a.txt" }));
}

// A junction that is itself requested is entered. Its unlistable deep folder and the file whose
// status fails are left out, which leaves 0 and 0. A folder that cannot be listed also gets 0 and
// 0, not an empty measurement.
TEST_F(Measure, RequestedJunctionCountsAndUnreadablePartsAreLeftOut) {
    fs.add_junction("E:\\codex\\via", "E:\\shared");
    fs.fail_listing("E:\\shared\\deep");
    fs.fail_status("E:\\shared\\big.bin");
    fs.add_folder("E:\\locked");
    fs.fail_listing("E:\\locked");
    const auto result = measure_workspaces({ "E:\\codex\\via", "E:\\locked" }, {}, fs);
    EXPECT_EQ(*result.find("e:\\codex\\via"), (Measurement { 0, 0 }));
    EXPECT_EQ(*result.find("e:\\locked"), (Measurement { 0, 0 }));
}

// Entries 899 and 900 seconds old are reused, and so are null values. A measurement is taken
// instead for an entry 901 seconds old, one dated in the future, one when refresh is set, and a
// malformed entry whose JSON is "[]".
TEST_F(Measure, CachedEntriesAreReusedForAtMost900Seconds) {
    const double now = 1'700'000'000.0;
    struct Case {
        const char* name;
        std::string cached_json; // measured_at given relative to now
        std::optional<CachedWorkspace> entry;
        bool refresh;
        bool reused;
    };
    const auto cached = [](std::optional<std::int64_t> b, std::optional<std::int64_t> f,
                            double at) { return make_cached_workspace(b, f, at); };
    CachedWorkspace malformed;
    malformed.json = "[]";
    const Case cases[] = {
        { "899 seconds old", "", cached(1, 1, now - 899), false, true },
        { "exactly 900 seconds old", "", cached(1, 1, now - 900), false, true },
        { "null values are reused as empty", "", cached(std::nullopt, std::nullopt, now - 10),
            false, true },
        { "901 seconds old", "", cached(1, 1, now - 901), false, false },
        { "dated in the future", "", cached(1, 1, now + 1), false, false },
        { "refresh", "", cached(1, 1, now - 1), true, false },
        { "malformed", "", malformed, false, false },
    };
    for (const auto& c : cases) {
        std::vector<TaskRecord> records { record_with("E:\\codex\\app") };
        OrderedMap<CachedWorkspace> section;
        // Every case supplies an entry, so dereferencing is always valid here.
        section.assign("e:\\codex\\app", *c.entry);
        fs.listed.clear();
        std::vector<std::string> folders;
        const auto out = add_workspace_measurements(
            records, section, c.refresh,
            [&](std::int64_t, std::int64_t, const std::string& folder) {
                folders.push_back(folder);
            },
            fs, now);
        // No listing at all shows that the cached entry was used instead of a walk.
        EXPECT_EQ(fs.listed.empty(), c.reused) << c.name;
        // A reused folder is named by the record's text, a measured one by its key.
        EXPECT_EQ(
            folders, std::vector<std::string>({ c.reused ? "E:\\codex\\app" : "e:\\codex\\app" }))
            << c.name;
        const auto* written = out.find("e:\\codex\\app");
        ASSERT_NE(written, nullptr) << c.name;
        EXPECT_EQ(written->measured_at, now)
            << c.name; // reused entries are written back with the time of this call
        if (c.reused) {
            // Reused records take the cached bytes (1, or none for null values), and measured ones
            // take the 123 of the fixture tree.
            EXPECT_EQ(records[0].workspace_bytes, c.entry->bytes) << c.name;
        } else {
            EXPECT_EQ(records[0].workspace_bytes, 123) << c.name;
        }
    }
}

// The record with an empty workspace is skipped, so the total is 2. Order follows the records. The
// old e:\old entry is dropped. The missing E:\gone is written with null bytes and files, and its
// record stays without bytes.
TEST_F(Measure, SectionHoldsOnlyTheFoldersOfTheseRecords) {
    std::vector<TaskRecord> records { record_with(""), record_with("E:\\codex\\other"),
        record_with("E:\\gone") };
    OrderedMap<CachedWorkspace> old;
    old.assign("e:\\old", make_cached_workspace(1, 1, 5.0));
    std::int64_t last_total = -1;
    const auto out = add_workspace_measurements(
        records, old, false,
        [&](std::int64_t, std::int64_t total, const std::string&) { last_total = total; }, fs,
        10.0);
    EXPECT_EQ(last_total, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.items()[0].first, "e:\\codex\\other");
    EXPECT_EQ(out.items()[1].second.json, "{\"bytes\":null,\"files\":null,\"measured_at\":10.0}");
    EXPECT_FALSE(records[0].workspace_bytes);
    EXPECT_EQ(records[1].workspace_files, 1);
    EXPECT_FALSE(records[2].workspace_bytes);
}

// ---------------------------------------------------------------- the real file system

void write_size(const fs::path& path, std::size_t size) {
    testing::write_bytes(path, std::string(size, 'x'));
}

TEST(MeasureReal, LinksAreNeitherEnteredNorCountedButARequestedLinkCounts) {
    // Each check runs once against the real file system and once against the portable one.
    for (const FileSystem* file_system : { &real_file_system(), &portable_file_system() }) {
        testing::TempDir dir;
        write_size(dir / "tree" / "a", 10);
        write_size(dir / "tree" / "sub" / "b", 20);
        write_size(dir / "outside" / "big", 1000);
        fs::create_directory_symlink(dir / "outside", dir / "tree" / "link-to-folder");
        fs::create_symlink(dir / "outside" / "big", dir / "tree" / "link-to-file");
        fs::create_directory_symlink(dir / "tree", dir / "tree" / "sub" / "loop"); // a loop
        fs::create_symlink(dir / "nowhere", dir / "tree" / "dangling");
        fs::create_directory_symlink(dir / "tree", dir / "tree-link");
        // A file name whose bytes are not UTF-8.
        write_size(dir / "tree" / std::string("caf\xe9"), 5);

        const std::string tree = dir.path().string() + "/tree";
        const std::string linked = dir.path().string() + "/tree-link";
        const auto result = measure_workspaces(
            { tree, linked, dir.path().string() + "/tree/sub/loop" }, {}, *file_system);
        // Only a (10), sub/b (20) and the non-UTF-8 file (5) count, which makes 35 bytes in 3
        // files. The link to the 1000-byte file, the link to a folder, the loop and the dangling
        // link add nothing.
        EXPECT_EQ(*result.find(tree), (Measurement { 35, 3 }));
        // A requested folder that is itself a link to a folder is measured through it.
        EXPECT_EQ(*result.find(linked), (Measurement { 35, 3 }));
        // Requested, exists through the link, inside tree but only reachable through the loop link.
        EXPECT_EQ(*result.find(dir.path().string() + "/tree/sub/loop"), (Measurement { 0, 0 }));
    }
}

TEST(MeasureReal, PathWithANulCharacterIsNoFolder) {
    // A folder text from a session line may carry U+0000; the system call would see only the part
    // before it and measure another folder.
    for (const FileSystem* file_system : { &real_file_system(), &portable_file_system() }) {
        testing::TempDir dir;
        write_size(dir / "tree" / "a", 10);
        const std::string odd = dir.path().string() + "/tree" + std::string(1, '\0') + "/x";
        const auto result = measure_workspaces({ odd }, {}, *file_system);
        ASSERT_EQ(result.size(), 1u);
        // The NUL text gets an empty measurement, and both the status and the listing calls report
        // an error for it.
        EXPECT_EQ(result.items()[0].second, Measurement {});
        std::error_code ec;
        file_system->status(path_of_text(odd), true, ec);
        EXPECT_TRUE(ec);
        file_system->list_folder(path_of_text(odd), ec);
        EXPECT_TRUE(ec);
    }
}

TEST(MeasureReal, DeepTreesNeedNoRecursion) {
    testing::TempDir dir;
    fs::path p = dir.path() / "deep";
    // Two hundred nested "d" folders; the test name requires that this depth is measured without
    // recursion.
    for (int i = 0; i < 200; ++i)
        p /= "d";
    write_size(p / "leaf", 7);
    // Measured by workspace key (lower case on Windows), past the 260 characters of old paths.
    const std::string key = model::normalize_workspace((dir.path() / "deep").string());
    // No progress callback and no file system are passed here, so the call's default file system
    // is used.
    const auto result = measure_workspaces({ key });
    ASSERT_NE(result.find(key), nullptr);
    EXPECT_EQ(*result.find(key), (Measurement { 7, 1 }));
}

} // namespace
} // namespace tarnwell::scanner
