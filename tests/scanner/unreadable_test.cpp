// Session files and folders that the user may not read: the scan says so in its errors and keeps
// what the cache knew of their tasks instead of showing zeros as if it had read them. Permissions
// do not hold for root, so tarnwell-cli runs as the user nobody (setpriv); without the right to
// switch users the test is skipped.

#include "fixtures.hpp"
#include "runtime/app_paths.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::ProcessOutput;
using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

constexpr const char* setpriv = "/usr/bin/setpriv";
const std::vector<std::string> as_nobody { "--reuid=65534", "--regid=65534", "--clear-groups" };

// Why tarnwell-cli cannot be run as nobody here, or nothing when it can.
std::optional<std::string> cannot_switch_user() {
#ifdef _WIN32
    return "read permissions by mode bits and setpriv are a POSIX matter";
#else
    if (::geteuid() != 0)
        return "switching to another user needs root";
    if (!fs::exists(setpriv))
        return "setpriv is missing";
    std::vector<std::string> args = as_nobody;
    args.push_back(TARNWELL_CLI_PATH);
    args.push_back("--version");
    const auto run = run_program(setpriv, args);
    if (run.exit_code != 0)
        return "tarnwell-cli does not start as nobody: " + run.err;
    return std::nullopt;
#endif
}

const std::string live = "0197a1b2-0000-7000-8000-0000000000a1";
const std::string locked_file = "0197a1b2-0000-7000-8000-0000000000a2";
const std::string locked_day = "0197a1b2-0000-7000-8000-0000000000a3";
const std::string archived = "0197a1b2-0000-7000-8000-0000000000a4";

class Unreadable : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto why = cannot_switch_user())
            GTEST_SKIP() << *why;
        write_bytes(codex() / "session_index.jsonl",
            index_line(live, "lesbar", "2025-01-01T00:00:00Z")
                + index_line(locked_file, "Datei gesperrt", "2025-01-01T00:00:00Z")
                + index_line(locked_day, "Tagesordner gesperrt", "2025-01-01T00:00:00Z")
                + index_line(archived, "Archiv gesperrt", "2025-01-01T00:00:00Z"));
        session(day1() / ("rollout-" + live + ".jsonl"), live, 1000);
        session(day1() / ("rollout-" + locked_file + ".jsonl"), locked_file, 2000);
        session(day2() / ("rollout-" + locked_day + ".jsonl"), locked_day, 3000);
        session(codex() / "archived_sessions" / "2025" / ("rollout-" + archived + ".jsonl"),
            archived, 4000);
        // Everything readable by nobody; the cache's folder writable.
        fs::permissions(dir.path(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(dir / "program");
        fs::permissions(dir / "program", fs::perms::all);
    }

    fs::path codex() const { return dir / "codex"; }
    fs::path day1() const { return codex() / "sessions" / "2025" / "01" / "01"; }
    fs::path day2() const { return codex() / "sessions" / "2025" / "01" / "02"; }
    fs::path cache() const { return dir / "program" / "cache.json"; }

    void session(const fs::path& path, const std::string& id, std::int64_t total) {
        write_bytes(
            path, meta_line(id, "/nonexistent") + token_line("2025-01-01T10:00:00Z", total));
    }

    ProcessOutput scan(const std::vector<std::string>& extra = {}, const char* command = "scan") {
        std::vector<std::string> args = as_nobody;
        for (const std::string& a :
            { std::string(TARNWELL_CLI_PATH), std::string(command), std::string("--codex-root"),
                codex().string(), std::string("--cache"), cache().string() })
            args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program(setpriv, args,
            { "TARNWELL_PROGRAM_DIR=" + (dir / "program").string(), "TARNWELL_CODEX_ROOT=",
                "CODEX_HOME=", "TARNWELL_CACHE=", "HOME=" + (dir / "program").string() });
    }

    static std::map<std::string, std::int64_t> tokens_by_task(const nlohmann::json& out) {
        std::map<std::string, std::int64_t> tokens;
        for (const auto& t : out["tasks"])
            tokens[t["task_id"].get<std::string>()] = t["total_tokens"].get<std::int64_t>();
        return tokens;
    }

    void lock() {
        fs::permissions(day1() / ("rollout-" + locked_file + ".jsonl"), fs::perms::none);
        fs::permissions(day2(), fs::perms::none);
        fs::permissions(codex() / "archived_sessions", fs::perms::none);
    }

    std::vector<std::string> locked_paths() const {
        return { (day1() / ("rollout-" + locked_file + ".jsonl")).string(), day2().string(),
            (codex() / "archived_sessions").string() };
    }

    TempDir dir;
};

TEST_F(Unreadable, FilesAndFoldersAreErrorsAndTheirTasksKeepWhatTheCacheKnew) {
    const auto first = scan({ "--json" });
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::map<std::string, std::int64_t> all { { live, 1000 }, { locked_file, 2000 },
        { locked_day, 3000 }, { archived, 4000 } };
    ASSERT_EQ(tokens_by_task(nlohmann::json::parse(first.out)), all);

    lock();
    // The locked file changed since it was cached: its cached values still stand in.
    fs::last_write_time(day1() / ("rollout-" + locked_file + ".jsonl"),
        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    for (const bool refresh : { false, true }) {
        SCOPED_TRACE(refresh ? "refresh" : "with the cache");
        std::vector<std::string> extra { "--json" };
        if (refresh)
            extra.push_back("--refresh");
        const auto run = scan(extra);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto out = nlohmann::json::parse(run.out);
        EXPECT_EQ(tokens_by_task(out), all);
        const auto errors = out["errors"].get<std::vector<std::string>>();
        ASSERT_EQ(errors.size(), 3u) << out["errors"].dump();
        for (const auto& path : locked_paths()) {
            const auto found = std::find_if(errors.begin(), errors.end(),
                [&](const std::string& line) { return line.starts_with(path + ": "); });
            ASSERT_NE(found, errors.end()) << path << " in " << out["errors"].dump();
            EXPECT_NE(found->find(std::make_error_code(std::errc::permission_denied).message()),
                std::string::npos)
                << *found;
        }
    }

    // The summary counts them too.
    const auto plain = scan();
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.out.find("Errors:             3\n"), std::string::npos) << plain.out;
}

TEST_F(Unreadable, WithoutACacheTheTasksOfUnreadableFilesAreNoLongerSilentZeros) {
    lock();
    const auto run = scan({ "--json" });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto out = nlohmann::json::parse(run.out);
    // Nothing is known of the locked folders' files; the locked file's task shows, and the error
    // says that its zeros were not read.
    EXPECT_EQ(tokens_by_task(out),
        (std::map<std::string, std::int64_t> { { live, 1000 }, { locked_file, 0 } }));
    EXPECT_EQ(out["errors"].size(), 3u) << out["errors"].dump();
}

TEST_F(Unreadable, UsageNamesWhatItCouldNotReadAndSaysItsTotalsAreIncomplete) {
    // The program folder holds the price table, as an installed one does.
    fs::create_directories(dir / "program" / "assets");
    fs::copy_file(runtime::resource_path("assets", "prices.json"),
        dir / "program" / "assets" / "prices.json");
    lock();
    const auto run = scan({ "--json", "--by", "task" }, "usage");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto out = nlohmann::json::parse(run.out);
    EXPECT_FALSE(out["totals"]["complete"].get<bool>());
    const auto errors = out["errors"].get<std::vector<std::string>>();
    ASSERT_EQ(errors.size(), 3u) << out["errors"].dump();
    for (const auto& path : locked_paths()) {
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
            [&](const std::string& line) { return line.starts_with(path + ": "); }))
            << path << " in " << out["errors"].dump();
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
    EXPECT_EQ(out["totals"]["total_tokens"].get<std::int64_t>(), 1000);

    const auto text = scan({}, "usage");
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // In the system's language, whichever that is here.
    EXPECT_TRUE(text.out.find("3 files or folders could not be read") != std::string::npos
        || text.out.find("3 Dateien oder Ordner konnten nicht gelesen werden") != std::string::npos)
        << text.out;
}

} // namespace
} // namespace tarnwell::scanner
