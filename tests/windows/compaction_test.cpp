// Finding and starting the Codex app server on Windows: the fake peer built for Windows, started
// from and in folders with non-ASCII names, without a console window, spoken to in CR LF lines.

#include "compaction/app_server_session.hpp"
#include "compaction/operations.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace tarnwell;
using tarnwell::testing::ScopedEnv;
using tarnwell::testing::TempDir;
using Json = nlohmann::ordered_json;

namespace {

// Outside the ANSI code page on purpose: such a name survives only as UTF-16.
const std::string PROFILE = "Jürgen Ωμέγα ☃";

// Copies the fake peer built for the tests to target, creating missing parent folders first and
// replacing any earlier copy, so one test can put the same executable at several search locations;
// returns target so the call can sit inside an expression.
fs::path copy_peer_to(const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(FAKE_CODEX_PATH, target, fs::copy_options::overwrite_existing);
    return target;
}

// Each test starts with a profile folder whose name lies outside the ANSI code page, a PATH that
// names only a folder nobody creates, and the configured-executable variable removed, so the
// search can only find what the test itself places.
class WindowsCodex : public ::testing::Test {
protected:
    TempDir temp;
    // The profile folder is not created here; copy_peer_to and create_directories make its
    // subfolders when a test needs them.
    const fs::path profile = temp.path() / runtime::path_from_utf8(PROFILE);
    // No Codex on the search path, whatever the machine has.
    ScopedEnv no_path { "PATH", runtime::path_to_utf8(temp.path() / "empty") };
    ScopedEnv no_exe { "TARNWELL_CODEX_EXE", std::nullopt };
};

} // namespace

TEST_F(WindowsCodex, FoundBelowNonAsciiLocalAppData) {
    const fs::path local = profile / "AppData" / "Local";
    ScopedEnv local_app_data("LOCALAPPDATA", runtime::path_to_utf8(local));
    EXPECT_THROW(compaction::find_codex_executable(), compaction::CompactionError);

    // The first copy is not removed before the second is made, so on the second pass both
    // locations exist and the search must return the one under Programs.
    for (const fs::path& place : { local / "OpenAI" / "Codex" / "bin" / "codex.exe",
             local / "Programs" / "OpenAI" / "Codex" / "bin" / "codex.exe" }) {
        copy_peer_to(place);
        EXPECT_EQ(compaction::find_codex_executable(), fs::canonical(place));
    }
}

TEST_F(WindowsCodex, ConfiguredExecutableWithNonAsciiPath) {
    const fs::path exe = copy_peer_to(profile / "tools" / "codex-ü.exe");
    ScopedEnv configured("TARNWELL_CODEX_EXE", runtime::path_to_utf8(exe));
    EXPECT_EQ(compaction::find_codex_executable(), fs::canonical(exe));
}

TEST_F(WindowsCodex, FoundOnPathThroughPathext) {
    const fs::path folder = profile / "npm";
    copy_peer_to(folder / "codex.exe");
    // The first PATH entry names a folder that does not exist; the search must skip it and take
    // the second entry, joined with ';', the Windows list separator.
    ScopedEnv path("PATH", runtime::path_to_utf8(temp.path() / "none") + ";" + runtime::path_to_utf8(folder));
    EXPECT_EQ(compaction::find_codex_executable(), fs::canonical(folder / "codex.exe"));
}

TEST_F(WindowsCodex, SessionSpeaksCrLfLinesToAChildInANonAsciiFolder) {
    const fs::path exe = copy_peer_to(profile / "bin" / "codex.exe");
    const fs::path program_folder = profile / "Tarnwell Ü";
    fs::create_directories(program_folder);
    runtime::set_app_root_override(program_folder);
    const fs::path log = temp.path() / "received.jsonl";
    // For initialize the peer first sends a notification with its working directory and then the
    // result; the test expects that directory to be the app-root override, so the session starts
    // the child there.
    Json script = Json::parse(R"({
        "on": {
            "initialize": [{"notify_cwd": "test/cwd"}, {"result": {"userAgent": "fake"}}],
            "thread/unarchive": [{"result": {}}]
        }
    })");
    // The log path is only known at run time, so it is added after parsing; the peer writes each
    // line it receives to it.
    script["log"] = runtime::path_to_utf8(log);
    tarnwell::testing::write_bytes(temp.path() / "script.json", script.dump());
    ScopedEnv script_env("FAKE_CODEX_SCRIPT", runtime::path_to_utf8(temp.path() / "script.json"));
    {
        compaction::AppServerSession session(exe);
        Json params = Json::object();
        params["clientInfo"] = { { "name", "tarnwell" }, { "title", "Tärnwell" } };
        EXPECT_EQ(session.request("initialize", params, 30), Json::parse(R"({"userAgent":"fake"})"));
        const Json cwd = session.next_notification(30);
        EXPECT_EQ(runtime::path_from_utf8(cwd["params"]["cwd"].get<std::string>()), program_folder);
        session.notify("initialized", Json::object());
        // Answered only after the notification before it was read.
        EXPECT_EQ(session.request("thread/unarchive", { { "threadId", "t-ü" } }, 30), Json::object());
        session.close();
    }
    // The override is reset before the log checks, so a failed expectation below cannot leave it
    // set for later tests.
    runtime::set_app_root_override(std::nullopt);

    const std::string raw = tarnwell::testing::read_bytes(log);
    // If the log has no CR LF at all, find returns npos and npos + 1 wraps to 0, which no '\n'
    // position can equal, so the check fails.
    EXPECT_EQ(raw.find("\n"), raw.find("\r\n") + 1) << raw;
    std::size_t lines = 0;
    for (std::size_t at = raw.find('\n'); at != std::string::npos; at = raw.find('\n', at + 1)) {
        ++lines;
        EXPECT_EQ(raw[at - 1], '\r') << "line " << lines << " of:\n" << raw;
    }
    // Three received lines: the initialize request, the initialized notification and the unarchive
    // request.
    EXPECT_EQ(lines, 3u);
    EXPECT_NE(raw.find("Tärnwell"), std::string::npos) << "UTF-8 as it is";
}

TEST_F(WindowsCodex, ArchiveOperationThroughLocalAppData) {
    const fs::path local = profile / "AppData" / "Local";
    copy_peer_to(local / "Programs" / "OpenAI" / "Codex" / "bin" / "codex.exe");
    ScopedEnv local_app_data("LOCALAPPDATA", runtime::path_to_utf8(local));
    runtime::set_app_root_override(profile / "Tarnwell");
    fs::create_directories(profile / "Tarnwell");
    const fs::path log = temp.path() / "received.jsonl";
    Json script = Json::object();
    script["log"] = runtime::path_to_utf8(log);
    tarnwell::testing::write_bytes(temp.path() / "script.json", script.dump());
    ScopedEnv script_env("FAKE_CODEX_SCRIPT", runtime::path_to_utf8(temp.path() / "script.json"));

    const auto result = compaction::set_task_archived("task-ü", false, 30);
    runtime::set_app_root_override(std::nullopt);
    EXPECT_EQ(result.task_id, "task-ü");
    EXPECT_FALSE(result.archived);
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> methods;
    // The file is opened in binary mode, so getline keeps the '\r' of each line. The ASSERT stops
    // the loop before back() would be called on an empty line.
    for (std::string line; std::getline(in, line);) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        methods.push_back(Json::parse(line).value("method", ""));
    }
    EXPECT_EQ(methods, (std::vector<std::string> { "initialize", "initialized", "thread/unarchive" }));
}
