#include "model/task_record.hpp"
#include "runtime/text.hpp"

#include <gtest/gtest.h>

using namespace tarnwell::model;
using tarnwell::runtime::DateTime;
using tarnwell::runtime::from_civil;

namespace {

TaskRecord task(std::string workspace, std::optional<std::int64_t> bytes = std::nullopt,
    std::optional<std::int64_t> files = std::nullopt) {
    TaskRecord t;
    t.task_id = "00000000-0000-0000-0000-000000000000";
    t.workspace = std::move(workspace);
    t.workspace_bytes = bytes;
    t.workspace_files = files;
    return t;
}

TEST(HumanFormat, BytesAtUnitEdgesAndRounding) {
    const std::vector<std::pair<double, std::string>> cases {
        { 0, "0 B" },
        { 1023, "1023 B" },
        { 1024, "1,0 KB" },
        { 1536, "1,5 KB" },
        { 1280, "1,2 KB" },
        { 1048575, "1024,0 KB" },
        { 1048576, "1,0 MB" },
        { -5, "0 B" },
        { 123417395.2, "117,7 MB" },
        { 5120.0 * 1024 * 1024 * 1024 * 1024, "5120,0 TB" },
        { 1023.9, "1023 B" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(human_bytes(value), text) << value;
    EXPECT_EQ(human_bytes(std::int64_t { 1099511627776 }), "1,0 TB");
}

TEST(HumanFormat, NumbersWithThousandsSeparator) {
    const std::vector<std::pair<double, std::string>> cases {
        { 0, "0" },
        { 999, "999" },
        { 1000, "1.000" },
        { 1234567, "1.234.567" },
        { -3, "0" },
        { 1999.9, "1.999" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(human_number(value), text) << value;
    EXPECT_EQ(human_number(std::int64_t { 9223372036854775807 }), "9.223.372.036.854.775.807");
}

TEST(ContextLevel, Boundaries) {
    EXPECT_EQ(context_level(49.99), "niedrig");
    EXPECT_EQ(context_level(50), "erhöht");
    EXPECT_EQ(context_level(74.999), "erhöht");
    EXPECT_EQ(context_level(75), "hoch");
    EXPECT_EQ(context_level(90), "sehr hoch");
    EXPECT_EQ(context_level(150), "sehr hoch");
    EXPECT_EQ(context_level_english("erhöht"), "elevated");
    EXPECT_EQ(context_level_english("sehr hoch"), "very high");
}

TEST(WorkspaceKey, WindowsStyle) {
    const std::string cwd = "C:\\Users\\Ana";
    const std::vector<std::pair<std::string, std::string>> cases {
        { "E:\\Codex\\Proj\\", "e:\\codex\\proj" },
        { "e:/codex/proj", "e:\\codex\\proj" },
        { "E:\\codex\\.\\proj", "e:\\codex\\proj" },
        { "E:\\codex\\x\\..\\proj", "e:\\codex\\proj" },
        { "E:\\\\codex\\\\\\proj", "e:\\codex\\proj" },
        { "E:\\..\\codex", "e:\\codex" },
        { "proj\\sub", "c:\\users\\ana\\proj\\sub" },
        { "..\\Bob", "c:\\users\\bob" },
        { "\\Temp", "c:\\temp" },
        { "\\\\Server\\Share\\Dir\\", "\\\\server\\share\\dir" },
        { "//Server/Share/a/../b", "\\\\server\\share\\b" },
        { "E:\\ÄRGER\\Straße\\İ", "e:\\ärger\\straße\\i̇" },
        { "E:\\", "e:\\" },
        // A share root is one folder whether or not its trailing separator is written.
        { "\\\\Server\\Share", "\\\\server\\share\\" },
        { "\\\\server\\share\\", "\\\\server\\share\\" },
        { "//Server/Share", "\\\\server\\share\\" },
        { "\\\\Server\\Share\\\\", "\\\\server\\share\\" },
        { "\\\\server\\share\\.", "\\\\server\\share\\" },
        { "\\\\server\\share\\a\\..", "\\\\server\\share\\" },
        { "\\\\server\\share\\..\\..", "\\\\server\\share\\" },
        { "E:", "e:\\" },
        { "C:", "c:\\users\\ana" },
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(normalize_workspace(path, PathStyle::windows, cwd), key) << path;
}

TEST(WorkspaceKey, KeyOfAKeyIsTheSameKey) {
    // Found by fuzzing: a stray byte before a colon passed for a drive letter, and after
    // lower-casing had made it U+FFFD no longer did, so the key of the key was another folder;
    // three leading separators passed for a share without a server name, \\c\ for a share
    // without a share name.
    const std::string cwd = "C:\\Users\\Ana";
    const std::vector<std::string> texts { "\xb1:\\x", "\xb1:\xdftype\":\"input\\mai\xd5.c.",
        "E:\\Codex\\\xff\\p", "\\\\Srv\\Sh\xe9re", "e:relative\\..\\..\\x", "\\\\srv", "///",
        "\\\\\\x\\y", "\\\\c\\", "\\\\c\\\\d" };
    for (const auto& text : texts) {
        const std::string key = normalize_workspace(text, PathStyle::windows, cwd);
        EXPECT_EQ(normalize_workspace(key, PathStyle::windows, cwd), key) << text;
        EXPECT_TRUE(tarnwell::runtime::is_valid_utf8(key)) << text;
    }
    EXPECT_EQ(normalize_workspace("\xb1:\\x", PathStyle::windows, cwd),
        "c:\\users\\ana\\\xef\xbf\xbd:\\x");
    EXPECT_EQ(normalize_workspace("///", PathStyle::windows, cwd), "c:\\");
    EXPECT_EQ(normalize_workspace("\\\\c\\", PathStyle::windows, cwd), "c:\\c");
    EXPECT_EQ(normalize_workspace("\\\\\\x\\y", PathStyle::windows, cwd), "c:\\x\\y");
}

TEST(WorkspaceKey, PosixStyleKeepsCase) {
    const std::string cwd = "/home/ana";
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/srv/Proj/", "/srv/Proj" },
        { "/srv//Proj/./x/..", "/srv/Proj" },
        { "proj", "/home/ana/proj" },
        { "../bob/P", "/home/bob/P" },
        { "/../x", "/x" },
        { "/", "/" },
        { "//net/share", "//net/share" },
        { "///a", "/a" },
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(normalize_workspace(path, PathStyle::posix, cwd), key) << path;
}

TEST(WorkspaceKey, SubfolderRelation) {
    struct Case {
        std::string path, parent;
        PathStyle style;
        bool expected;
    };
    const std::vector<Case> cases {
        { "e:\\codex\\proj", "e:\\codex", PathStyle::windows, true },
        { "e:\\codex\\proj", "e:\\codex\\proj", PathStyle::windows, false },
        { "e:\\codexx", "e:\\codex", PathStyle::windows, false },
        { "e:\\codex", "e:\\codex\\proj", PathStyle::windows, false },
        { "e:\\a\\b", "c:\\a", PathStyle::windows, false },
        { "e:\\a", "e:\\", PathStyle::windows, true },
        { "\\\\srv\\share\\a", "\\\\srv\\share", PathStyle::windows, true },
        { "\\\\srv\\share\\a", "\\\\srv\\share\\", PathStyle::windows, true },
        { "\\\\srv\\share\\", "\\\\srv\\share", PathStyle::windows, false },
        { "\\\\srv\\other\\a", "\\\\srv\\share", PathStyle::windows, false },
        { "a\\b", "e:\\a", PathStyle::windows, false },
        { "/home/ana/p", "/home/ana", PathStyle::posix, true },
        { "/home/anabel", "/home/ana", PathStyle::posix, false },
        { "rel/a", "/rel", PathStyle::posix, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_workspace_subfolder(c.path, c.parent, c.style), c.expected)
            << c.path << " in " << c.parent;
}

TEST(Summary, EmptyGivesZeros) {
    const TableSummary s = summarize_tasks(std::vector<TaskRecord> {}, PathStyle::posix, "/");
    EXPECT_EQ(s, TableSummary {});
    EXPECT_EQ(s.average_context_percent, 0.0);
}

TEST(Summary, TokensSummedSeparatelyAndPercentAveraged) {
    std::vector<TaskRecord> tasks { task(""), task("") };
    tasks[0].total_tokens = 10;
    tasks[0].input_tokens = 7;
    tasks[0].cached_input_tokens = 3;
    tasks[0].context_percent = 20;
    tasks[0].storage_bytes = 100;
    tasks[1].total_tokens = 5;
    tasks[1].output_tokens = 2;
    tasks[1].reasoning_tokens = 1;
    tasks[1].context_tokens = 9;
    tasks[1].context_percent = 130;
    tasks[1].archived = true;
    tasks[1].storage_bytes = 50;
    const auto s = summarize_tasks(tasks, PathStyle::posix, "/");
    EXPECT_EQ(s.task_count, 2);
    EXPECT_EQ(s.total_tokens, 15);
    EXPECT_EQ(s.input_tokens, 7);
    EXPECT_EQ(s.cached_input_tokens, 3);
    EXPECT_EQ(s.output_tokens, 2);
    EXPECT_EQ(s.reasoning_tokens, 1);
    EXPECT_EQ(s.context_tokens, 9);
    EXPECT_EQ(s.storage_bytes, 150);
    EXPECT_DOUBLE_EQ(s.average_context_percent, 75.0);
    EXPECT_EQ(s.active_count, 1);
    EXPECT_EQ(s.archived_count, 1);
    EXPECT_EQ(s.workspace_count, 0);
}

TEST(Summary, WorkspaceDuplicatesSubfoldersAndRoots) {
    struct Case {
        const char* name;
        std::vector<TaskRecord> tasks;
        std::int64_t roots, duplicates, subfolders, bytes, files;
    };
    const std::vector<Case> cases {
        { "same folder in two spellings",
            { task("E:\\Codex\\Proj", 100, 2), task("e:\\codex\\proj\\", 100, 2) }, 1, 1, 0, 100,
            2 },
        { "subfolder is not added", { task("E:\\a\\b", 30, 3), task("E:\\a", 100, 10) }, 1, 0, 1,
            100, 10 },
        { "name prefix is no parent", { task("E:\\a", 100, 1), task("E:\\ab", 5, 1) }, 2, 0, 0, 105,
            2 },
        { "different drives never nest", { task("C:\\a", 100, 1), task("E:\\a\\b", 5, 1) }, 2, 0, 0,
            105, 2 },
        { "measured duplicate replaces unmeasured first",
            { task("E:\\p"), task("e:\\P", 70, 7), task("E:\\p", 1, 1) }, 1, 2, 0, 70, 7 },
        { "unmeasured root hides its measured subfolder",
            { task("E:\\r"), task("E:\\r\\s", 50, 5) }, 1, 0, 1, 0, 0 },
        { "empty folder is no assignment", { task(""), task("E:\\x", 1, 1) }, 1, 0, 0, 1, 1 },
        { "share root with and without its trailing separator",
            { task("\\\\Srv\\Share\\", 100, 2), task("\\\\srv\\share", 100, 2),
                task("//srv/share/sub", 10, 1) },
            1, 1, 1, 100, 2 },
    };
    for (const auto& c : cases) {
        const auto s = summarize_tasks(c.tasks, PathStyle::windows, "C:\\");
        EXPECT_EQ(s.workspace_count, c.roots) << c.name;
        EXPECT_EQ(s.workspace_duplicate_count, c.duplicates) << c.name;
        EXPECT_EQ(s.workspace_subfolder_count, c.subfolders) << c.name;
        EXPECT_EQ(s.workspace_bytes, c.bytes) << c.name;
        EXPECT_EQ(s.workspace_files, c.files) << c.name;
    }
}

TEST(TaskRecordDict, KeysInOrderAndValues) {
    TaskRecord t = task("/srv/p");
    t.task_id = "0199a5b1-0000-7000-8000-000000000001";
    t.title = "Titel";
    t.activity_at = from_civil({ 2025, 3, 1, 13, 5, 9, 999999 }, 0);
    t.storage_bytes = 1536;
    t.total_tokens = 1234567;
    t.context_tokens = 1000;
    t.context_window = 3000;
    t.context_percent = 100.0 / 3.0;
    t.session_files = 2;
    const auto d = t.to_dict();
    const std::vector<std::string> keys { "task_id", "title", "activity_at", "title_updated_at",
        "storage_bytes", "total_tokens", "input_tokens", "cached_input_tokens", "output_tokens",
        "reasoning_tokens", "context_tokens", "context_window", "context_percent", "workspace",
        "workspace_bytes", "workspace_files", "session_files", "archived", "storage_human",
        "workspace_size_human", "total_tokens_human", "context_tokens_human" };
    std::vector<std::string> actual;
    for (auto it = d.begin(); it != d.end(); ++it)
        actual.push_back(it.key());
    EXPECT_EQ(actual, keys);
    // Europe/Berlin in winter: +01:00, fractions cut, not rounded.
    EXPECT_EQ(d["activity_at"], "2025-03-01T14:05:09+01:00");
    EXPECT_TRUE(d["title_updated_at"].is_null());
    EXPECT_TRUE(d["workspace_bytes"].is_null());
    EXPECT_TRUE(d["workspace_files"].is_null());
    EXPECT_EQ(d["workspace_size_human"], "");
    EXPECT_EQ(d["storage_human"], "1,5 KB");
    EXPECT_EQ(d["total_tokens_human"], "1.234.567");
    EXPECT_EQ(d["context_tokens_human"], "1.000");
    EXPECT_DOUBLE_EQ(d["context_percent"].get<double>(), 100.0 / 3.0);

    t.title_updated_at = from_civil({ 2025, 7, 1, 10, 0, 0, 0 }, 0);
    t.workspace_bytes = 2048;
    t.workspace_files = 3;
    const auto e = t.to_dict();
    EXPECT_EQ(e["title_updated_at"], "2025-07-01T12:00:00+02:00");
    EXPECT_EQ(e["workspace_bytes"], 2048);
    EXPECT_EQ(e["workspace_size_human"], "2,0 KB");
}

} // namespace
