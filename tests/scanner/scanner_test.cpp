#include "fixtures.hpp"
#include "localization/message.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "scanner/datetime.hpp"
#include "scanner/patterns.hpp"
#include "scanner/scanner.hpp"
#include "scanner/summary_cache.hpp"
#include "support/test_support.hpp"

#include <cstdio>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::read_bytes;
using tarnwell::testing::ScopedEnv;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

std::string make_id(int n) {
    char b[40];
    std::snprintf(b, sizeof b, "0197a1b2-0000-7000-8000-%012d", n);
    return b;
}

// A Codex data folder in a temporary folder, with its cache beside it.
struct Codex {
    TempDir dir;
    fs::path root = dir / "codex";
    fs::path cache = dir / "cache" / "session_summaries.json";

    Codex() { fs::create_directories(root); }

    void index(const std::string& line) {
        std::string content = fs::exists(root / "session_index.jsonl")
            ? read_bytes(root / "session_index.jsonl")
            : "";
        write_bytes(root / "session_index.jsonl", content + line);
    }
    fs::path session(const std::string& relative, const std::string& content) {
        write_bytes(root / "sessions" / relative, content);
        return root / "sessions" / relative;
    }
    fs::path archived(const std::string& relative, const std::string& content) {
        write_bytes(root / "archived_sessions" / relative, content);
        return root / "archived_sessions" / relative;
    }
    // A session file for a task with one token event.
    std::string file_content(const std::string& id, const std::string& time, std::int64_t tokens,
        const std::string& cwd = "/nonexistent/work") {
        return meta_line(id, cwd) + token_line(time, tokens, tokens / 10, 1000);
    }
    ScanResult scan(bool refresh = false, const ProgressCallback& progress = {},
        const FileSystem& file_system = real_file_system()) {
        return scan_tasks(root, cache, refresh, progress, file_system);
    }
};

TEST(Uuid, FoundAndMatchedAsTheExpressionDoesWithoutRegardToCase) {
    const std::string id = "01942c2e-8a55-7509-8c7b-6cfefba4982b";
    const std::string cases[] = { "rollout-2025-11-23T17-41-21-" + id + ".jsonl", id,
        "ROLLOUT-01942C2E-8A55-7509-8C7B-6CFEFBA4982B.JSONL",
        "f" + id + "0", // inside a longer run of digits: the leftmost place that matches
        "01942c2e-8a55-7509-8c7b-6cfefba4982", // one digit short
        "01942c2e-8a55-7509-8c7b_6cfefba4982b", "01942c2g-8a55-7509-8c7b-6cfefba4982b",
        "x-01942c2e-8a55-7509-8c7b-6cfefba4982b-" + id, "\xc3\xa4" + id + "\xff", "", "-" };
    for (const auto& text : cases) {
        std::optional<std::string> expected;
        if (const auto m = uuid_regex().search(text))
            expected = runtime::ascii_lower(*m->groups[1]);
        EXPECT_EQ(first_uuid(text), expected) << text;
        EXPECT_EQ(is_uuid(text), uuid_regex().full_match(text)) << text;
    }
    EXPECT_EQ(first_uuid("ROLLOUT-01942C2E-8A55-7509-8C7B-6CFEFBA4982B.JSONL"), id);
    EXPECT_EQ(first_uuid("a" + id), id);
    EXPECT_EQ(first_uuid("rollout.jsonl"), std::nullopt);
}

TEST(ScanTasks, EmptyOrMissingFolderGivesNoTasksAndAnEmptyCache) {
    for (const bool exists : { true, false }) {
        Codex codex;
        if (!exists)
            fs::remove_all(codex.root);
        const ScanResult r = codex.scan();
        EXPECT_TRUE(r.tasks.empty());
        EXPECT_EQ(r.indexed_tasks + r.matched_tasks + r.session_files_seen + r.scanned_files
                + r.cached_files,
            0);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_EQ(read_bytes(codex.cache), "{\"version\":5,\"files\":{},\"workspaces\":{}}");
    }
}

TEST(ScanTasks, ProgressPercentagesAndMessages) {
    Codex codex;
    const std::string a = make_id(1), b = make_id(2), c = make_id(3);
    const std::string work = (codex.dir / "work").string();
    write_bytes(codex.dir / "work" / "f.txt", "12345");
    codex.index(index_line(a, "A", "2025-01-01T00:00:00Z")
        + index_line(b, "B", "2025-01-01T00:00:00Z") + index_line(c, "C", "2025-01-01T00:00:00Z"));
    codex.session("2025/01/01/rollout-" + a + ".jsonl",
        codex.file_content(a, "2025-01-01T10:00:00Z", 10, work));
    codex.archived(
        "rollout-" + a + "_x.jsonl", codex.file_content(a, "2025-01-01T09:00:00Z", 10, work));
    codex.session("2025/01/02/rollout-" + b + ".jsonl",
        codex.file_content(b, "2025-01-02T10:00:00Z", 10, work));
    std::vector<ScanProgress> reports;
    codex.scan(false, [&](const ScanProgress& p) { reports.push_back(p); });
    const std::vector<std::pair<double, std::string>> expected {
        { 0, "Codex-Aufgaben werden vorbereitet" },
        { 3, "3 Titel aus dem lokalen Index gelesen" },
        { 8, "3 zugeordnete Sitzungsdateien werden ausgewertet" },
        { 8 + 52.0 / 3, "Sitzungsdateien: 1 von 3" },
        { 8 + 104.0 / 3, "Sitzungsdateien: 2 von 3" },
        { 60, "Sitzungsdateien: 3 von 3" },
        { 60 + 8.0 / 3, "Aufgabenwerte: 1 von 3" },
        { 60 + 16.0 / 3, "Aufgabenwerte: 2 von 3" },
        { 68, "Aufgabenwerte: 3 von 3" },
        // A measured folder is named by its workspace key (lower case on Windows).
        { 93, "Arbeitsordner: 1 von 1 · " + model::normalize_workspace(work) },
        { 96, "Lokaler Zwischenspeicher wird geschrieben" },
        { 97, "Aufgabenübersicht ist eingelesen" },
    };
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(reports[i].percent, expected[i].first, 1e-9) << i;
        EXPECT_EQ(localization::render(reports[i].message, "de"), expected[i].second) << i;
    }
    // The folder travels as a value of its own, never as part of a sentence.
    EXPECT_EQ(reports[9].message.key, "progress_workspaces");
    EXPECT_EQ(reports[9].message.args.at("folder"), model::normalize_workspace(work));
    // A second scan within 900 seconds reuses the measurement and names the folder by its text.
    reports.clear();
    codex.scan(false, [&](const ScanProgress& p) { reports.push_back(p); });
    EXPECT_EQ(localization::render(reports[9].message, "de"), "Arbeitsordner: 1 von 1 · " + work);
}

TEST(ScanTasks, NoWorkingFoldersToMeasure) {
    Codex codex;
    const std::string a = make_id(1);
    codex.index(index_line(a, "A", "2025-01-01T00:00:00Z"));
    codex.session("rollout-" + a + ".jsonl", codex.file_content(a, "2025-01-01T10:00:00Z", 10, ""));
    std::vector<ScanProgress> reports;
    codex.scan(false, [&](const ScanProgress& p) { reports.push_back(p); });
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(localization::render(reports[reports.size() - 3].message, "de"),
        "Keine Arbeitsordner zu messen");
    EXPECT_EQ(reports[reports.size() - 3].percent, 93);
}

TEST(ReadTitleIndex, LatestTitleWinsAndOrderOfFirstAppearanceStays) {
    TempDir dir;
    const std::string a = make_id(1), b = make_id(2), c = make_id(3), d = make_id(4);
    std::string content = "\xEF\xBB\xBF";
    content += index_line(a, "A old", "2025-01-01T00:00:00Z");
    content += index_line(b, "B", "2025-01-01T00:00:00Z");
    content += index_line(a, "A new", "2025-01-02T00:00:00+01:00");
    content += index_line(a, "A older", "2024-12-31T00:00:00Z");
    content += index_line(b, "B equal later line", "2025-01-01T01:00:00+01:00");
    content += "not json\n[1,2]\n\n{\"id\":\"not-a-uuid\",\"thread_name\":\"x\"}\n";
    content += "{\"id\":12345,\"thread_name\":\"number\"}\n";
    content += line_of({ { "id", c }, { "updated_at", "2025-01-01T00:00:00Z" } }); // no title
    content += line_of({ { "id", "  " + d + " " } }); // blanks around the id: not a UUID
    content
        += "{\"id\":\"" + make_id(5) + "\",\"thread_name\":\"caf\xe9 \xff\"}\n"; // invalid UTF-8
    content += line_of({ { "id", "0197A1B2-0000-7000-8000-000000000006" }, { "thread_name", "" } });
    content
        += line_of({ { "id", c }, { "thread_name", "C without time" } }); // earlier than any time
    write_bytes(dir / "session_index.jsonl", content);

    const auto entries = read_title_index(dir / "session_index.jsonl");
    std::vector<std::string> ids;
    for (const auto& [id, e] : entries)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string> { a, b, c, make_id(5), make_id(6) }));
    EXPECT_EQ(entries.find(a)->title, "A new");
    EXPECT_EQ(entries.find(b)->title, "B equal later line");
    EXPECT_EQ(entries.find(c)->title, c);
    ASSERT_TRUE(entries.find(c)->updated_at);
    EXPECT_EQ(entries.find(make_id(5))->title, "caf\uFFFD \uFFFD");
    EXPECT_EQ(entries.find(make_id(6))->title, make_id(6));
    EXPECT_FALSE(entries.find(make_id(6))->updated_at);

    EXPECT_TRUE(read_title_index(dir / "missing.jsonl").empty());
    fs::create_directories(dir / "folder.jsonl");
    EXPECT_THROW(read_title_index(dir / "folder.jsonl"), fs::filesystem_error);
}

TEST(ScanTasks, FilesAreAssignedByTheIdInTheirName) {
    Codex codex;
    const std::string a = make_id(1), b = make_id(2), stranger = make_id(9);
    codex.index(index_line(a, "A", "2025-01-01T00:00:00Z")
        + index_line(b, "B without files", "2025-01-01T00:00:00Z"));
    // The id inside the file is another one: the file name decides.
    codex.session(
        "x/rollout-" + a + ".jsonl", codex.file_content(stranger, "2025-01-01T10:00:00Z", 10));
    codex.session("rollout-without-id.jsonl", codex.file_content(a, "2025-01-01T10:00:00Z", 10));
    codex.session(
        "rollout-" + stranger + ".jsonl", codex.file_content(stranger, "2025-01-01T10:00:00Z", 10));
    codex.session("rollout-" + a + ".json", "not a session file");
    const ScanResult r = codex.scan();
    EXPECT_EQ(r.indexed_tasks, 2);
    EXPECT_EQ(r.matched_tasks, 1);
    EXPECT_EQ(r.session_files_seen, 3);
    EXPECT_EQ(r.scanned_files, 1);
    ASSERT_EQ(r.tasks.size(), 1u);
    EXPECT_EQ(r.tasks[0].task_id, a);
    const SummaryCache cache = load_cache(codex.cache);
    ASSERT_EQ(cache.files.size(), 1u);
    EXPECT_EQ(cache.files.items()[0].second.summary.task_id, a);
}

TEST(ScanTasks, RecordsCombineTheFilesOfATask) {
    Codex codex;
    const std::string live = make_id(1), gone = make_id(2), two = make_id(3);
    codex.index(index_line(live, "live", "2025-01-01T00:00:00Z")
        + index_line(gone, "gone", "2025-01-01T00:00:00Z")
        + index_line(two, "two", "2025-01-01T00:00:00Z"));
    codex.session(
        "rollout-" + live + ".jsonl", codex.file_content(live, "2025-01-01T10:00:00Z", 10));
    codex.archived(
        "rollout-" + live + "_2.jsonl", codex.file_content(live, "2025-01-01T11:00:00Z", 20));
    codex.archived(
        "rollout-" + gone + ".jsonl", codex.file_content(gone, "2025-01-01T10:00:00Z", 30));
    codex.archived(
        "b/rollout-" + gone + "_2.jsonl", codex.file_content(gone, "2025-01-01T10:00:00Z", 40));
    // The later event is in the smaller file; the counters and folder come from it.
    const auto early = codex.session("rollout-" + two + ".jsonl",
        codex.file_content(two, "2025-03-01T10:00:00Z", 1000, "/early") + std::string(5000, '\n'));
    const auto late = codex.session("z/rollout-" + two + "_b.jsonl",
        codex.file_content(two, "2025-03-02T10:00:00+02:00", 7, "/late"));
    const ScanResult r = codex.scan();
    ASSERT_EQ(r.tasks.size(), 3u);
    const auto find = [&](const std::string& id) {
        return *std::find_if(
            r.tasks.begin(), r.tasks.end(), [&](const auto& t) { return t.task_id == id; });
    };
    EXPECT_FALSE(find(live).archived);
    EXPECT_EQ(find(live).total_tokens, 20);
    EXPECT_TRUE(find(gone).archived);
    // Equal times: the first file in walk order (a folder's files before its subfolders) counts.
    EXPECT_EQ(find(gone).total_tokens, 30);
    const auto t = find(two);
    EXPECT_EQ(t.total_tokens, 7);
    EXPECT_EQ(t.context_tokens, 0);
    EXPECT_EQ(t.context_window, 1000);
    EXPECT_EQ(t.workspace, "/late");
    EXPECT_EQ(t.session_files, 2);
    EXPECT_EQ(
        t.storage_bytes, static_cast<std::int64_t>(fs::file_size(early) + fs::file_size(late)));
    EXPECT_EQ(t.activity_at, *parse_datetime("2025-03-02T08:00:00Z"));
    EXPECT_EQ(t.title, "two");
    // Sorted by storage, largest first.
    EXPECT_EQ(r.tasks[0].task_id, two);
}

TEST(ScanTasks, SortKeepsIndexOrderForEqualKeys) {
    Codex codex;
    const std::string a = make_id(1), b = make_id(2), c = make_id(3);
    // b's first index line comes first; a later line for b does not move it.
    codex.index(index_line(b, "B", "2025-01-01T00:00:00Z")
        + index_line(a, "A", "2025-01-01T00:00:00Z") + index_line(c, "C", "2025-01-01T00:00:00Z")
        + index_line(b, "B2", "2025-02-01T00:00:00Z"));
    for (const auto& id : { a, b, c })
        codex.session(
            "rollout-" + id + ".jsonl", codex.file_content(id, "2025-01-01T10:00:00Z", 10));
    const ScanResult r = codex.scan();
    ASSERT_EQ(r.tasks.size(), 3u);
    EXPECT_EQ(r.tasks[0].task_id, b);
    EXPECT_EQ(r.tasks[0].title, "B2");
    EXPECT_EQ(r.tasks[1].task_id, a);
    EXPECT_EQ(r.tasks[2].task_id, c);
}

TEST(ScanTasks, UnchangedFilesComeFromTheCache) {
    Codex codex;
    std::vector<fs::path> files;
    for (int i = 1; i <= 3; ++i) {
        const std::string id = make_id(i);
        codex.index(index_line(id, "T", "2025-01-01T00:00:00Z"));
        files.push_back(codex.session(
            "rollout-" + id + ".jsonl", codex.file_content(id, "2025-01-01T10:00:00Z", 10 * i)));
    }
    const ScanResult first = codex.scan();
    EXPECT_EQ(first.scanned_files, 3);
    const ScanResult second = codex.scan();
    EXPECT_EQ(second.scanned_files, 0);
    EXPECT_EQ(second.cached_files, 3);
    EXPECT_EQ(second.tasks, first.tasks);
    // Only the modification time changes (same size): exactly that file is read again.
    // A whole second later: the standard library sets file times on Windows to the second.
    set_mtime_ns(files[1], 1'800'000'001'000'000'000LL);
    const ScanResult third = codex.scan();
    EXPECT_EQ(third.scanned_files, 1);
    EXPECT_EQ(third.cached_files, 2);
    EXPECT_EQ(load_cache(codex.cache).files.find(files[1].string())->summary.mtime_ns,
        1'800'000'001'000'000'000LL);
    // Refresh reads every file although the cache is current.
    const ScanResult refreshed = codex.scan(true);
    EXPECT_EQ(refreshed.scanned_files, 3);
    EXPECT_EQ(refreshed.cached_files, 0);
    // A vanished file leaves the cache with the next full scan.
    fs::remove(files[0]);
    codex.scan();
    const SummaryCache cache = load_cache(codex.cache);
    EXPECT_EQ(cache.files.size(), 2u);
    EXPECT_FALSE(cache.files.contains(files[0].string()));
}

TEST(ScanTasks, CachedEntryIsUsedAsItIsWhenSizeAndTimeMatch) {
    Codex codex;
    const std::string id = make_id(1);
    codex.index(index_line(id, "T", "2025-01-01T00:00:00Z"));
    const auto file = codex.session(
        "rollout-" + id + ".jsonl", codex.file_content(id, "2025-01-01T10:00:00Z", 10));
    codex.scan();
    SummaryCache cache = load_cache(codex.cache);
    CachedFile* entry = cache.files.find(file.string());
    ASSERT_NE(entry, nullptr);
    entry->summary.total_tokens = 424242;
    entry->summary.task_id = "something else";
    save_cache(codex.cache, cache);
    const ScanResult r = codex.scan();
    ASSERT_EQ(r.tasks.size(), 1u);
    EXPECT_EQ(r.tasks[0].total_tokens, 424242);
    EXPECT_EQ(load_cache(codex.cache).files.find(file.string())->summary.task_id, id);
    // scan_task never trusts the cache for files.
    const auto record = scan_task(id, codex.root, codex.cache);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->total_tokens, 10);
}

TEST(ScanTasks, StatusFromTheOpenedFileGivesWhatTheFileSystemSays) {
    // The real file system lets a refresh take each file's size and time from the file it opened;
    // the same files asked about first (a file system that only passes the queries on) must give
    // the same tasks and the same cached summaries.
    Codex codex;
    std::string big = meta_line(make_id(3), "/start");
    big += user_message_line("2025-01-01T00:00:00Z", std::string(3 << 20, 'm'));
    big += user_message_line("2025-01-01T00:00:01Z", std::string(2 << 20, 'n'));
    big += token_line("2025-02-01T00:00:00Z", 77, 7, 1000);
    for (int n = 1; n <= 4; ++n)
        codex.index(index_line(make_id(n), "T" + std::to_string(n), "2025-01-01T00:00:00Z"));
    codex.session("2025/01/01/rollout-" + make_id(1) + ".jsonl",
        codex.file_content(make_id(1), "2025-01-01T10:00:00Z", 10));
    codex.session("2025/01/02/rollout-" + make_id(1) + "_b.jsonl", "");
    codex.session("rollout-" + make_id(2) + ".jsonl", "not json\n");
    codex.session("rollout-" + make_id(3) + ".jsonl", big);
    codex.archived("rollout-" + make_id(4) + ".jsonl",
        codex.file_content(make_id(4), "2025-03-01T10:00:00Z", 40));
    const FailingFileSystem asked_first([](const fs::path&) { return false; });
    ASSERT_FALSE(asked_first.status_of_opened_files());
    ASSERT_TRUE(real_file_system().status_of_opened_files());

    const ScanResult opened = codex.scan(true);
    const std::string opened_cache = cache_json_files_part(load_cache(codex.cache));
    const ScanResult asked = codex.scan(true, {}, asked_first);
    const std::string asked_cache = cache_json_files_part(load_cache(codex.cache));
    ASSERT_EQ(opened.tasks.size(), 4u);
    EXPECT_EQ(opened.scanned_files, 5);
    for (std::size_t i = 0; i < opened.tasks.size(); ++i)
        EXPECT_EQ(opened.tasks[i].to_dict(), asked.tasks[i].to_dict()) << i;
    EXPECT_EQ(opened_cache, asked_cache);
    EXPECT_NE(opened_cache.find("\"size\":" + std::to_string(big.size())), std::string::npos);
}

TEST(ScanTasks, StatusFailuresGiveAtMostHundredErrorLines) {
    Codex codex;
    const std::string id = make_id(1);
    codex.index(index_line(id, "T", "2025-01-01T00:00:00Z"));
    codex.session(
        "rollout-" + id + "_ok.jsonl", codex.file_content(id, "2025-01-01T10:00:00Z", 10));
    for (int i = 0; i < 150; ++i)
        codex.session("f/rollout-" + id + "_fail" + std::to_string(i) + ".jsonl",
            codex.file_content(id, "2025-01-01T10:00:00Z", 99));
    // Dangling links named like session files are no session files at all.
    fs::create_symlink(
        codex.root / "nowhere", codex.root / "sessions" / ("rollout-" + id + "_dangling.jsonl"));
    const FailingFileSystem failing(
        [](const fs::path& p) { return p.filename().string().find("_fail") != std::string::npos; });
    const ScanResult r = codex.scan(false, {}, failing);
    EXPECT_EQ(r.session_files_seen, 151);
    EXPECT_EQ(r.errors.size(), 100u);
    EXPECT_EQ(r.scanned_files, 1);
    ASSERT_EQ(r.tasks.size(), 1u);
    EXPECT_EQ(r.tasks[0].session_files, 1);
    EXPECT_EQ(r.tasks[0].total_tokens, 10);
    const std::string& line = r.errors[0];
    EXPECT_TRUE(line.starts_with((codex.root / "sessions" / "f").string() + "/rollout-")) << line;
    EXPECT_NE(line.find(".jsonl: "), std::string::npos) << line;
    EXPECT_NE(line.find(std::make_error_code(std::errc::io_error).message()), std::string::npos)
        << line;
    EXPECT_EQ(r.metadata()["errors"].size(), 100u);
}

TEST(SessionFiles, WalkOrderAndLinks) {
    TempDir dir;
    const fs::path root = dir / "codex";
    write_bytes(root / "sessions" / "b" / "inner.jsonl", "");
    write_bytes(root / "sessions" / "top.jsonl", "");
    write_bytes(root / "sessions" / "upper.JSONL", "");
    write_bytes(root / "archived_sessions" / "arch.jsonl", "");
    write_bytes(dir / "elsewhere" / "linked-folder" / "hidden.jsonl", "");
    write_bytes(dir / "elsewhere" / "real.jsonl", "");
    fs::create_directory_symlink(dir / "elsewhere" / "linked-folder", root / "sessions" / "a-link");
    fs::create_symlink(dir / "elsewhere" / "real.jsonl", root / "sessions" / "file-link.jsonl");
    fs::create_directories(root / "sessions" / "folder.jsonl");
    for (const FileSystem* file_system : { &real_file_system(), &portable_file_system() }) {
        const auto files = session_files(root, *file_system);
        std::vector<std::string> names;
        for (const auto& f : files)
            names.push_back(
                f.path.lexically_relative(root).string() + (f.archived ? " (archived)" : ""));
        std::sort(
            names.begin(), names.begin() + 2); // listing order within a folder is the system's
        EXPECT_EQ(names,
            (std::vector<std::string> { "sessions/file-link.jsonl", "sessions/top.jsonl",
                "sessions/b/inner.jsonl", "archived_sessions/arch.jsonl (archived)" }));
    }
}

TEST(SessionFiles, NameEndingsByThePathRules) {
    // Windows compares names without regard to case; POSIX byte for byte.
    const char* names[]
        = { "a.jsonl", "b.JSONL", "c.JsonL", "d.json", "e.jsonl.bak", ".jsonl", "jsonl" };
    // A Windows host cannot hold POSIX paths in its path type, so there only its own rules run.
    const auto styles = model::native_path_style() == model::PathStyle::windows
        ? std::vector<model::PathStyle> { model::PathStyle::windows }
        : std::vector<model::PathStyle> { model::PathStyle::windows, model::PathStyle::posix };
    for (const auto style : styles) {
        const bool windows = style == model::PathStyle::windows;
        const std::string root = windows ? "C:\\codex" : "/codex";
        const std::string sep = windows ? "\\" : "/";
        FakeFileSystem fake(style, windows ? "C:\\Users\\user" : "/home/user");
        fake.add_folder(root + sep + "sessions");
        for (const char* name : names)
            fake.add_file(root + sep + "sessions" + sep + name);
        std::vector<std::string> found;
        for (const auto& f : session_files(root, fake)) {
            const std::string path = text_of_path(f.path);
            found.push_back(path.substr(path.find_last_of("\\/") + 1));
        }
        std::sort(found.begin(), found.end());
        const std::vector<std::string> expected = windows
            ? std::vector<std::string> { ".jsonl", "a.jsonl", "b.JSONL", "c.JsonL" }
            : std::vector<std::string> { ".jsonl", "a.jsonl" };
        EXPECT_EQ(found, expected) << (windows ? "windows" : "posix");
    }
}

#ifndef _WIN32 // Windows names are UTF-16 and always convert
TEST(ScanTasks, FileNamesThatAreNotUtf8) {
    Codex codex;
    const std::string id = make_id(1);
    codex.index(index_line(id, "T", "2025-01-01T00:00:00Z"));
    codex.session(
        "rollout-" + id + "-\xff\xfe.jsonl", codex.file_content(id, "2025-01-01T10:00:00Z", 10));
    const ScanResult first = codex.scan();
    ASSERT_EQ(first.tasks.size(), 1u);
    EXPECT_EQ(first.tasks[0].total_tokens, 10);
    EXPECT_EQ(codex.scan().cached_files, 1);
    const std::string cache_text = read_bytes(codex.cache);
    EXPECT_NE(cache_text.find("-\uFFFD\uFFFD.jsonl"), std::string::npos);
}
#endif

TEST(ScanTasks, FailuresThatFailTheScan) {
    {
        Codex codex;
        fs::create_directories(codex.root / "session_index.jsonl");
        EXPECT_THROW(codex.scan(), fs::filesystem_error);
    }
    {
        Codex codex;
        write_bytes(codex.dir / "plain-file", "x");
        try {
            scan_tasks(codex.root, codex.dir / "plain-file" / "cache.json");
            FAIL() << "no error";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::errc::not_a_directory);
        }
    }
}

TEST(ScanTask, RereadsOneTaskAndKeepsTheRestOfTheCache) {
    Codex codex;
    const std::string a = make_id(1), b = make_id(2);
    codex.index(
        index_line(a, "A", "2025-01-01T00:00:00Z") + index_line(b, "B", "2025-01-01T00:00:00Z"));
    codex.session("rollout-" + a + ".jsonl", codex.file_content(a, "2025-01-01T10:00:00Z", 10));
    const auto b_file = codex.session(
        "rollout-" + b + ".jsonl", codex.file_content(b, "2025-01-01T10:00:00Z", 20));
    codex.scan();
    // b's file moves into the archive; the rescan adds the new path and keeps the old entry.
    fs::create_directories(codex.root / "archived_sessions");
    const fs::path moved = codex.root / "archived_sessions" / b_file.filename();
    fs::rename(b_file, moved);
    const auto record
        = scan_task("  0197A1B2-0000-7000-8000-000000000002\n", codex.root, codex.cache);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->task_id, b);
    EXPECT_TRUE(record->archived);
    EXPECT_EQ(record->total_tokens, 20);
    const SummaryCache cache = load_cache(codex.cache);
    EXPECT_EQ(cache.files.size(), 3u);
    EXPECT_TRUE(cache.files.contains(moved.string()));
    EXPECT_TRUE(cache.files.contains(b_file.string()));
}

TEST(ScanTask, ReturnsNothingWithoutTouchingTheCache) {
    Codex codex;
    const std::string a = make_id(1), unindexed = make_id(7), no_files = make_id(8);
    codex.index(index_line(a, "A", "2025-01-01T00:00:00Z")
        + index_line(no_files, "none", "2025-01-01T00:00:00Z"));
    codex.session("rollout-" + unindexed + ".jsonl",
        codex.file_content(unindexed, "2025-01-01T10:00:00Z", 10));
    for (const std::string& id : { std::string("not-a-uuid"), unindexed, no_files, a + "x" }) {
        EXPECT_FALSE(scan_task(id, codex.root, codex.cache)) << id;
        EXPECT_FALSE(fs::exists(codex.cache)) << id;
    }
}

TEST(ScanTasks, MeasuresTheWorkingFolders) {
    Codex codex;
    const std::string a = make_id(1);
    const std::string work = (codex.dir / "work").string();
    write_bytes(codex.dir / "work" / "x" / "f.txt", "12345");
    codex.index(index_line(a, "A", "2025-01-01T00:00:00Z"));
    codex.session(
        "rollout-" + a + ".jsonl", codex.file_content(a, "2025-01-01T10:00:00Z", 10, work));
    const ScanResult r = codex.scan();
    ASSERT_EQ(r.tasks.size(), 1u);
    EXPECT_EQ(r.tasks[0].workspace_bytes, 5);
    EXPECT_EQ(r.tasks[0].workspace_files, 1);
    const SummaryCache cache = load_cache(codex.cache);
    // Stored under the workspace key (lower case on Windows).
    const std::string key = model::normalize_workspace(work);
    ASSERT_TRUE(cache.workspaces.find(key));
    EXPECT_EQ(cache.workspaces.find(key)->bytes, 5);
    // Within 900 seconds the next scan reuses the figure even though the folder grew.
    write_bytes(codex.dir / "work" / "g.txt", "1");
    EXPECT_EQ(codex.scan().tasks[0].workspace_files, 1);
    EXPECT_EQ(codex.scan(true).tasks[0].workspace_files, 2);
}

TEST(DefaultPaths, EnvironmentAndFallbacks) {
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    {
        ScopedEnv root("TARNWELL_CODEX_ROOT", (dir / "link").string());
        ScopedEnv home("CODEX_HOME", "/somewhere/else");
        EXPECT_EQ(default_codex_root(), dir / "real");
    }
    {
        ScopedEnv root("TARNWELL_CODEX_ROOT", "");
        ScopedEnv home("CODEX_HOME", "~/codex-home");
        EXPECT_EQ(
            default_codex_root(), fs::weakly_canonical(platform::home_folder() / "codex-home"));
    }
    {
        ScopedEnv root("TARNWELL_CODEX_ROOT", std::nullopt);
        ScopedEnv home("CODEX_HOME", std::nullopt);
        EXPECT_EQ(default_codex_root(), platform::home_folder() / ".codex");
    }
    {
        ScopedEnv cache("TARNWELL_CACHE", (dir / "link" / "c.json").string());
        EXPECT_EQ(default_cache_path(), dir / "real" / "c.json");
    }
    {
        ScopedEnv cache("TARNWELL_CACHE", std::nullopt);
        ScopedEnv program("TARNWELL_PROGRAM_DIR", dir.path().string());
        EXPECT_EQ(default_cache_path(),
            fs::weakly_canonical(dir.path()) / ".cache" / "tarnwell" / "session_summaries.json");
    }
}

TEST(ReportProgress, ClampsAndSkipsWithoutCallback) {
    std::vector<double> seen;
    report_progress([&](const ScanProgress& p) { seen.push_back(p.percent); }, 120, { "x" });
    report_progress([&](const ScanProgress& p) { seen.push_back(p.percent); }, -5, { "x" });
    report_progress({}, 50, { "nobody_listens" });
    EXPECT_EQ(seen, (std::vector<double> { 100, 0 }));
}

} // namespace
} // namespace tarnwell::scanner
