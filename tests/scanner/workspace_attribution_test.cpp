/*
 * Tests WorkspaceAttribution, which picks a session's folder from JSON session lines.
 * operational_workspace reads a workdir setting out of tool-call arguments or input.
 * user_workspace reads paths out of user message text and keeps only folders the file system
 * confirms. select_workspace then decides between those two answers. The fixture hands a
 * FakeFileSystem to the attribution, so every existence check goes to that fake, while the Real
 * tests build one with no arguments and work in a temporary folder. The free path helpers for
 * keys, nesting and plain forms are checked on their own, without any file system.
 */
#include "fixtures.hpp"
#include "scanner/workspace_attribution.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using model::PathStyle;

// Timestamp handed to every line builder; no expectation below depends on it.
const char* const ts = "2025-01-01T10:00:00Z";

class Attribution : public ::testing::Test {
protected:
    // E:\codex and the folders below it are the preferred folders in the cases below,
    // E:\codex-tools shares that name as a prefix without lying below it, and D:\work with
    // D:\work\x are ordinary folders; main.c is the only file.
    Attribution() {
        fs.add_folder("E:\\codex\\app");
        fs.add_file("E:\\codex\\app\\main.c");
        fs.add_folder("E:\\codex\\y");
        fs.add_folder("E:\\codex\\shop");
        fs.add_folder("E:\\codex\\mein projekt");
        fs.add_folder("E:\\codex-tools");
        fs.add_folder("D:\\work\\x");
        fs.add_folder("D:\\work");
        fs.add_folder("C:\\Users\\user\\Documents\\Codex\\2025-05-01-abc");
    }
    FakeFileSystem fs;
    // Members are built in declaration order, so fs exists before the attribution is given a
    // reference to it; swapping the two would hand over an unbuilt fake.
    WorkspaceAttribution attribution { fs };
};

TEST_F(Attribution, OperationalFolderFromToolCalls) {
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    // When JSON arguments parse, the workdir is read from them, and a value with no drive letter
    // gives "". Otherwise a pattern takes the last workdir setting it finds: double or single
    // quotes, blanks around the colon, a key in upper case or without quotes. Every run of
    // backslashes in the value becomes one. The C++ literal E:\\\\\\\\old is E: and four
    // backslashes in the text, and it comes out as E:\old. Arguments that are not text, event_msg
    // lines and a payload that is no object give "".
    const Case cases[] = {
        { "function call with escaped workdir in its arguments",
            function_call_line(ts,
                json({ { "command", json::array({ "bash", "-lc", "ls" }) },
                         { "workdir", "E:\\codex\\app" } })
                    .dump()),
            "E:\\codex\\app" },
        { "workdir without drive letter gives nothing",
            function_call_line(
                ts, json({ { "cmd", "ls" }, { "workdir", "/home/user/app" } }).dump()),
            "" },
        { "custom tool input with two settings: the last, backslashes collapsed",
            custom_tool_line(ts,
                "first \"workdir\": \"E:\\\\\\\\old\" then 'workdir' : "
                "'E:\\\\\\\\codex\\\\\\\\new' end"),
            "E:\\codex\\new" },
        { "function call whose arguments are no JSON falls back to the pattern",
            function_call_line(ts, "{broken \"workdir\": \"D:\\\\work\\\\x\""), "D:\\work\\x" },
        { "arguments that are not text",
            line_of({ { "type", "response_item" },
                { "payload",
                    { { "type", "function_call" },
                        { "arguments", { { "workdir", "E:\\a" } } } } } }),
            "" },
        { "an event_msg never gives a folder",
            line_of({ { "timestamp", ts }, { "type", "event_msg" },
                { "payload", { { "type", "exec" }, { "input", "\"workdir\": \"E:\\\\x\"" } } } }),
            "" },
        { "payload that is no object",
            line_of({ { "type", "response_item" }, { "payload", "workdir" } }), "" },
        { "empty input falls back to arguments",
            line_of({ { "type", "response_item" },
                { "payload",
                    { { "type", "local_shell" }, { "input", "" },
                        { "arguments", "WORKDIR: \"E:\\\\z\"" } } } }),
            "E:\\z" },
    };
    // Each case's name goes into its failure message, so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(attribution.operational_workspace(std::string_view(c.line)), c.expected)
            << c.name;
}

TEST_F(Attribution, UserNamedFolders) {
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    // A named file gives its parent folder. A folder under E:\codex, or the sibling
    // E:\codex-tools, wins over D:\work\x whichever comes first. A path containing blanks is
    // shortened word by word until an existing folder is left, so "mein projekt und dann weiter."
    // ends at "mein projekt". A markup tag, trailing punctuation and doubled separators are cut
    // off. In compacted history only user messages count, and the preferred E:\codex\shop wins
    // there too. Assistant text and content parts that are not objects with text give "".
    const Case cases[] = {
        { "an existing file names its folder",
            user_message_line(ts, "see E:\\codex\\app\\main.c please"), "E:\\codex\\app" },
        { "preferred folder after another", user_message_line(ts, "D:\\work\\x\nthen E:\\codex\\y"),
            "E:\\codex\\y" },
        { "preferred folder before another",
            user_message_line(ts, "E:\\codex\\y\nthen D:\\work\\x"), "E:\\codex\\y" },
        { "a sibling of the preferred root counts as preferred",
            user_message_line(ts, "E:\\codex-tools\nD:\\work\\x"), "E:\\codex-tools" },
        { "blanks inside a path, words and a full stop after it",
            user_message_line(
                ts, "Bitte arbeite im Ordner E:\\codex\\mein projekt und dann weiter."),
            "E:\\codex\\mein projekt" },
        { "a path before a markup tag stops at the tag",
            user_message_line(ts, "<cwd>E:\\codex\\app</cwd>"), "E:\\codex\\app" },
        { "trailing punctuation and repeated separators",
            user_message_line(ts, "(in D:\\work\\\\x\\)."), "D:\\work\\x" },
        { "folders that do not exist are no candidates",
            user_message_line(ts, "E:\\nowhere\\at all"), "" },
        { "compacted history, user messages only",
            compacted_line(ts, { "E:\\codex\\shop", "D:\\work\\x" }), "E:\\codex\\shop" },
        { "assistant messages do not count",
            line_of({ { "type", "response_item" },
                { "payload",
                    { { "type", "message" }, { "role", "assistant" },
                        { "content", json::array({ { { "text", "E:\\codex\\app" } } }) } } } }),
            "" },
        { "content parts of the wrong type",
            line_of({ { "type", "response_item" },
                { "payload",
                    { { "type", "message" }, { "role", "user" },
                        { "content", json::array({ "E:\\codex\\app", { { "text", 5 } } }) } } } }),
            "" },
    };
    // Only the folder the attribution returns is compared, with the case name as the failure
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(attribution.user_workspace(std::string_view(c.line)), c.expected) << c.name;
}

TEST_F(Attribution, SelectBetweenOperationalAndUserFolder) {
    struct Case {
        const char* operational;
        const char* user;
        const char* expected;
    };
    // The operational folder is kept unless it is a folder under Documents\Codex or the drive
    // root. The placeholder is recognised in any letter case and with forward slashes. A drive
    // root gives way only to a user folder under E:\codex (in any case), not to D:\work. Paired
    // with E:\codex-tools, the folder Documents\Codex\x stays. An empty side yields the other
    // side, and two empty sides give "".
    const Case cases[] = {
        { "C:\\Users\\user\\Documents\\Codex\\2025-05-01-abc", "E:\\codex\\shop",
            "E:\\codex\\shop" },
        { "c:/users/USER/documents/codex", "E:\\codex", "E:\\codex" }, // the placeholder itself
        { "D:\\src\\shop", "E:\\codex\\shop", "D:\\src\\shop" },
        { "C:\\", "D:\\work", "C:\\" },
        { "C:\\", "e:\\CODEX\\app", "e:\\CODEX\\app" },
        { "C:\\Users\\user\\Documents\\Codex\\x", "E:\\codex-tools",
            "C:\\Users\\user\\Documents\\Codex\\x" },
        { "", "D:\\work", "D:\\work" },
        { "D:\\src", "", "D:\\src" },
        { "", "", "" },
    };
    // Both inputs are streamed on failure because these cases carry no name.
    for (const auto& c : cases)
        EXPECT_EQ(attribution.select_workspace(c.operational, c.user), c.expected)
            << c.operational << " | " << c.user;
}

// A failing status query for "E:\codex\app two" counts as absent, so the probe shortens past it.
// It also trims the leading blanks and the trailing ".;)" and lands on E:\codex\app. Forward
// slashes, doubled separators, "." segments and a trailing separator all come back in backslash
// plain form.
TEST_F(Attribution, ExistenceProbeShortensAndTolerantOfFailures) {
    fs.fail_status("E:\\codex\\app two");
    EXPECT_EQ(attribution.existing_directory_from_path_text("  E:\\codex\\app two three.;) "),
        "E:\\codex\\app");
    EXPECT_EQ(attribution.existing_directory_from_path_text("E:/codex//y/./"), "E:\\codex\\y");
    EXPECT_EQ(attribution.existing_directory_from_path_text(""), "");
    EXPECT_EQ(attribution.existing_directory_from_path_text("E:\\nothing"), "");
}

// The text is E:\codex\app, then 400,000 copies of " w", then 2<<20 = 2,097,152 blanks and "end".
// The limit of 300 status queries rules out probing each of the 400,000 word boundaries.
TEST_F(Attribution, MultiMegabyteMessageFullOfBlanksStaysCheap) {
    // One path match of many megabytes: shortening word by word must not ask the file system
    // about texts longer than any path.
    std::string text = "E:\\codex\\app";
    for (int i = 0; i < 400000; ++i)
        text += " w";
    text += std::string(2 << 20, ' ') + "end";
    // Reset here so that only queries made by user_workspace below are counted.
    fs.status_queries = 0;
    EXPECT_EQ(attribution.user_workspace(std::string_view(user_message_line(ts, text))),
        "E:\\codex\\app");
    EXPECT_LT(fs.status_queries, 300);
}

// Three MiB (3<<20 = 3,145,728 characters) of 'a' lie between two settings, and the later one,
// written with single quotes and no blanks, still wins.
TEST_F(Attribution, MultiMegabyteArgumentsMatchAsThePatternDefines) {
    std::string input = "\"workdir\": \"E:\\\\first\"" + std::string(3 << 20, 'a')
        + " 'workdir':'E:\\\\codex\\\\last'";
    EXPECT_EQ(attribution.operational_workspace(std::string_view(custom_tool_line(ts, input))),
        "E:\\codex\\last");
    // A value that runs over megabytes of escaped characters up to its closing quote.
    std::string value = "workdir: \"E:\\";
    for (int i = 0; i < (1 << 20); ++i)
        value += "\\\\";
    value += "x\"";
    const auto folder
        = attribution.operational_workspace(std::string_view(custom_tool_line(ts, value)));
    EXPECT_EQ(folder, "E:\\x");
}

// normalize_embedded_windows_path trims the blanks and the newline, collapses backslash runs and
// keeps the trailing separator. workspace_key lowers the case, turns slashes into backslashes and
// drops the trailing separator. path_is_within compares whole components, so e:\codex-tools is not
// within e:\codex. A UNC share only contains paths on the same server and share. A drive root
// contains its folders but not the other way round, and a relative posix path is never within an
// absolute one.
TEST(WorkspaceKeys, NormalizeAndNesting) {
    EXPECT_EQ(normalize_embedded_windows_path("  E:\\\\\\\\codex\\\\app\\ \n"), "E:\\codex\\app\\");
    EXPECT_EQ(workspace_key("E:/Codex/App/", PathStyle::windows), "e:\\codex\\app");
    struct Case {
        const char* path;
        const char* parent;
        PathStyle style;
        bool within;
    };
    const Case cases[] = {
        { "e:\\codex\\app", "e:\\codex", PathStyle::windows, true },
        { "e:\\codex", "e:\\codex", PathStyle::windows, true },
        { "e:\\codex-tools", "e:\\codex", PathStyle::windows, false },
        { "d:\\codex\\app", "e:\\codex", PathStyle::windows, false },
        { "\\\\srv\\share\\a", "\\\\srv\\share", PathStyle::windows, true },
        { "\\\\srv\\other\\a", "\\\\srv\\share", PathStyle::windows, false },
        { "e:\\", "e:\\codex", PathStyle::windows, false },
        { "e:\\codex", "e:\\", PathStyle::windows, true },
        { "/a/b", "/a", PathStyle::posix, true },
        { "/ab", "/a", PathStyle::posix, false },
        { "a/b", "/a", PathStyle::posix, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_is_within(c.path, c.parent, c.style), c.within)
            << c.path << " in " << c.parent;
}

TEST(WorkspaceKeys, PlainFormsAndRoots) {
    EXPECT_EQ(plain_path("E:/codex//app/./", PathStyle::windows), "E:\\codex\\app");
    EXPECT_EQ(plain_path("E:\\", PathStyle::windows), "E:\\");
    EXPECT_EQ(plain_parent("E:\\main.c", PathStyle::windows), "E:\\");
    EXPECT_EQ(plain_path("//srv/share/x/", PathStyle::windows), "\\\\srv\\share\\x");
    EXPECT_EQ(plain_path("/a//b/./c/", PathStyle::posix), "/a/b/c");
    // A relative name that reads like a drive keeps the "." before it, so that the plain form
    // stays the same when formed again (found by fuzzing).
    // Only a letter and a colon make a drive.
    for (const std::string text :
        { "./%:./\xaf\xaf", ".\\a:.\\b", "./x:", "/////:././0///:././0//", "%:./x" }) {
        // Forming the plain form again must give the same text.
        const std::string once = plain_path(text, PathStyle::windows);
        EXPECT_EQ(plain_path(once, PathStyle::windows), once) << text;
    }
    // Here "a:" comes after ".\", so the "." before it stays; removing it would turn "a:" into a
    // drive.
    EXPECT_EQ(plain_path(".\\a:.\\b", PathStyle::windows), ".\\a:.\\b");
    // "%:" is no drive, so the leading "./" goes away, while the "." after the colon segment
    // stays.
    EXPECT_EQ(plain_path("./%:./x", PathStyle::windows), "%:.\\x");
    // Only the first "." after the colon segment stays; the second is dropped.
    EXPECT_EQ(plain_path("\\:.\\.\\0", PathStyle::windows), "\\:.\\0");
    // Roots are a drive with or without its separator, a UNC share with its separator, and "/" for
    // posix.
    EXPECT_TRUE(is_root_path("C:\\", PathStyle::windows));
    EXPECT_TRUE(is_root_path("C:", PathStyle::windows));
    EXPECT_TRUE(is_root_path("\\\\srv\\share\\", PathStyle::windows));
    EXPECT_FALSE(is_root_path("C:\\x", PathStyle::windows));
    EXPECT_TRUE(is_root_path("/", PathStyle::posix));
    EXPECT_FALSE(is_root_path("/x", PathStyle::posix));
}

TEST(WorkspaceAttributionReal, UserFolderProbeFollowsLinks) {
    // On the real file system a drive-letter path is a relative name below the current folder;
    // a link to a folder there counts as a folder.
    testing::TempDir dir;
    const fs::path previous = fs::current_path();
    fs::create_directories(dir / "target");
    // The link's own name is the text E:\linked, so a relative lookup from the temporary folder
    // finds it.
    fs::create_directory_symlink(dir / "target", dir / "E:\\linked");
    fs::current_path(dir.path());
    WorkspaceAttribution real;
    const std::string found
        = real.user_workspace(std::string_view(user_message_line(ts, "go to E:\\linked now")));
    // The old working folder is restored before the check, so later tests run where they started.
    fs::current_path(previous);
    EXPECT_EQ(found, "E:\\linked");
}

TEST(WorkspaceAttributionReal, NameWithANulCharacterIsNoEntry) {
    // A JSON text may hold U+0000; such a name cannot be examined, so it names nothing, and the
    // part before it must not be taken for it.
    testing::TempDir dir;
    fs::create_directories(dir / "work");
    const std::string base = (dir / "work").string();
    WorkspaceAttribution real;
    // With and without a blank after the NUL the result is "". Shortening at the blank would leave
    // base plus NUL, and that text must not be taken for base.
    EXPECT_EQ(real.existing_directory_from_path_text(base + std::string(1, '\0') + "x"), "");
    EXPECT_EQ(real.existing_directory_from_path_text(base + std::string(1, '\0') + " x"), "");
}

TEST(WorkspaceAttributionReal, WordByWordProbeInOneFolderAndBelowMissingFolders) {
    // Many candidates in one folder make the probe list that folder once; the answers must be
    // the same as asking about each name, also for names added before the listing.
    testing::TempDir dir;
    fs::create_directories(dir / "work" / "mein projekt");
    fs::create_directories(dir / "work" / "other");
    testing::write_bytes(dir / "work" / "notes.txt", "x");
    WorkspaceAttribution real;
    std::string words;
    for (int i = 0; i < 20; ++i)
        words += " wort" + std::to_string(i);
    const std::string base = (dir / "work").string();
    struct Case {
        std::string text, expected;
    };
    // The cases cover a folder with a blank followed by words and a full stop, a plain folder, and
    // a file, which gives its parent. They also cover a missing name, a name under a missing
    // folder, and a name below a file; these last three give "".
    const std::vector<Case> cases {
        { base + "/mein projekt" + words + ".", (dir / "work" / "mein projekt").string() },
        { base + "/other" + words, (dir / "work" / "other").string() },
        { base + "/notes.txt" + words, base },
        { base + "/fehlt" + words, "" },
        { (dir / "missing").string() + "/mein projekt" + words, "" },
        { (dir / "work" / "notes.txt").string() + "/below a file" + words, "" },
    };
    // The second round repeats every case, so answers given after a folder has been listed must
    // equal the first ones.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(real.existing_directory_from_path_text(c.text), c.expected) << c.text;
}

} // namespace
} // namespace tarnwell::scanner
