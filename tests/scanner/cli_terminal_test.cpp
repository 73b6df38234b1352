// What tarnwell-cli writes to a terminal: texts from outside data are cleaned of control
// sequences, and a Codex folder that is not there is named on standard error.

#include "fixtures.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

const std::string id = "0197a1b2-0000-7000-8000-000000000001";

std::vector<std::string> env_for(const TempDir& dir) {
    return { "TARNWELL_PROGRAM_DIR=" + dir.path().string(), "TARNWELL_CODEX_ROOT=", "CODEX_HOME=",
        "TARNWELL_CACHE=", "TARNWELL_LANGUAGE=en" };
}

// Bytes that a terminal would act on: ESC, a C1 control in UTF-8 (U+009B, CSI) and BEL.
bool has_control_sequence(const std::string& text) {
    return text.find('\x1b') != std::string::npos || text.find("\xC2\x9B") != std::string::npos
        || text.find('\x07') != std::string::npos;
}

TEST(CliTerminal, OutsideTextsReachTheTerminalCleaned) {
    TempDir dir;
    const fs::path root = dir / "codex";
    // The working folder clears the screen and sets the window title; the title uses a C1 CSI.
    const std::string folder = "/nonexistent/\x1b[2J\x1b]0;owned\x07work";
    write_bytes(root / "session_index.jsonl",
        index_line(id, "Title \xC2\x9B" "31m red", "2025-01-01T00:00:00Z"));
    write_bytes(root / "sessions" / ("rollout-" + id + ".jsonl"),
        meta_line(id, folder) + token_line("2025-01-01T10:00:00Z", 5));
    const auto r = run_program(TARNWELL_CLI_PATH,
        { "scan", "--codex-root", root.string(), "--cache", (dir / "c.json").string() },
        env_for(dir));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The folder reached the progress line, the title the table: both without their controls.
#ifdef _WIN32
    // Named by its workspace key: absolute, backslashes, lower case.
    const std::string shown = "\\nonexistent\\ [2j ]0;owned work";
#else
    const std::string shown = "/nonexistent/ [2J ]0;owned work";
#endif
    EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Title  31m red"), std::string::npos) << r.out;
    EXPECT_FALSE(has_control_sequence(r.out)) << r.out;
    EXPECT_FALSE(has_control_sequence(r.err)) << r.err;
}

// Only the sentence around it is translated: a German word in the folder's name stays.
TEST(CliTerminal, AWorkingFolderReachesTheEnglishProgressLineUntranslated) {
    TempDir dir;
    const fs::path root = dir / "codex";
    write_bytes(root / "session_index.jsonl", index_line(id, "Notes", "2025-01-01T00:00:00Z"));
    write_bytes(root / "sessions" / ("rollout-" + id + ".jsonl"),
        meta_line(id, "/nonexistent/Notizen von Anna") + token_line("2025-01-01T10:00:00Z", 5));
    const auto r = run_program(TARNWELL_CLI_PATH,
        { "scan", "--codex-root", root.string(), "--cache", (dir / "c.json").string() },
        env_for(dir));
    ASSERT_EQ(r.exit_code, 0) << r.err;
#ifdef _WIN32
    // The workspace key: absolute (with the drive Wine or Windows gives it), lower case.
    const std::string shown = "\\nonexistent\\notizen von anna";
#else
    const std::string shown = "/nonexistent/Notizen von Anna";
#endif
    const auto line = r.err.find("Workspaces: 1 of 1 · ");
    ASSERT_NE(line, std::string::npos) << r.err;
    const auto end = r.err.find('\n', line);
    const std::string progress = r.err.substr(line, end == std::string::npos ? end : end - line);
    EXPECT_NE(progress.find(shown), std::string::npos) << progress;
    EXPECT_EQ(progress.find(" of Anna"), std::string::npos) << progress;
}

TEST(CliTerminal, MissingCodexFolderIsNamedOnStandardError) {
    TempDir dir;
    write_bytes(dir / "plain-file", "x");
    struct Case {
        const char* name;
        fs::path root;
        const char* says;
    };
    const Case cases[] = {
        { "missing", dir / "missing", "does not exist" },
        { "a file", dir / "plain-file", "is not a folder" },
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& extra :
            { std::vector<std::string> {}, std::vector<std::string> { "--json" } }) {
            std::vector<std::string> args { "scan", "--codex-root", c.root.string(), "--cache",
                (dir / "c.json").string() };
            args.insert(args.end(), extra.begin(), extra.end());
            const auto r = run_program(TARNWELL_CLI_PATH, args, env_for(dir));
            EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
            EXPECT_NE(r.err.find(c.root.string()), std::string::npos) << c.name << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << r.err;
        }
    }
    // An existing folder gets no such word.
    fs::create_directories(dir / "empty");
    const auto r = run_program(TARNWELL_CLI_PATH,
        { "scan", "--codex-root", (dir / "empty").string(), "--cache", (dir / "c.json").string() },
        env_for(dir));
    EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err;
}

} // namespace
} // namespace tarnwell::scanner
