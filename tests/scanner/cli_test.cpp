#include "fixtures.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

const std::string a = "0197a1b2-0000-7000-8000-000000000001";
const std::string b = "0197a1b2-0000-7000-8000-000000000002";

// A small Codex folder: two tasks with files, one without.
void make_codex(const fs::path& root) {
    write_bytes(root / "session_index.jsonl",
        index_line(a, "Großer Umbau", "2025-01-01T00:00:00Z")
            + index_line(b, "Kleine Frage", "2025-01-01T00:00:00Z")
            + index_line(
                "0197a1b2-0000-7000-8000-000000000003", "ohne Dateien", "2025-01-01T00:00:00Z"));
    write_bytes(root / "sessions" / "2025" / "01" / "01" / ("rollout-" + a + ".jsonl"),
        meta_line(a, "/nonexistent/a") + token_line("2025-01-01T10:00:00Z", 5000, 1000, 4000)
            + std::string(4000, '\n'));
    write_bytes(root / "archived_sessions" / ("rollout-" + b + ".jsonl"),
        meta_line(b, "/nonexistent/b") + token_line("2025-01-02T10:00:00Z", 50, 10, 100));
}

std::vector<std::string> env_for(const TempDir& dir) {
    // Nothing may land in the checkout: the program folder is the test's folder.
    return { "TARNWELL_PROGRAM_DIR=" + dir.path().string(),
        "TARNWELL_CODEX_ROOT=", "CODEX_HOME=", "TARNWELL_CACHE=" };
}

TEST(CliScan, JsonHasCountersElapsedTimeAndEveryRecord) {
    TempDir dir;
    make_codex(dir / "codex");
    const std::vector<std::string> args { "scan", "--codex-root", (dir / "codex").string(),
        "--cache", (dir / "cache.json").string(), "--json" };
    const auto first = run_program(TARNWELL_CLI_PATH, args, env_for(dir));
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const auto out = nlohmann::json::parse(first.out);
    EXPECT_EQ(out["indexed_tasks"], 3);
    EXPECT_EQ(out["matched_tasks"], 2);
    EXPECT_EQ(out["session_files_seen"], 2);
    EXPECT_EQ(out["scanned_files"], 2);
    EXPECT_EQ(out["cached_files"], 0);
    EXPECT_TRUE(out["errors"].empty());
    EXPECT_TRUE(out["elapsed_seconds"].is_number());
    EXPECT_TRUE(out["generated_at"].is_string());
    ASSERT_EQ(out["tasks"].size(), 2u);
    EXPECT_EQ(out["tasks"][0]["task_id"], a);
    EXPECT_EQ(out["tasks"][0]["title"], "Großer Umbau");
    EXPECT_EQ(out["tasks"][0]["total_tokens"], 5000);
    EXPECT_EQ(out["tasks"][1]["archived"], true);
    // The live progress line went to standard error and ended at 97 %.
    EXPECT_NE(first.err.find("97 %"), std::string::npos) << first.err;

    const auto second = run_program(TARNWELL_CLI_PATH, args, env_for(dir));
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out)["cached_files"], 2);
    auto refresh_args = args;
    refresh_args.push_back("--refresh");
    const auto refreshed = run_program(TARNWELL_CLI_PATH, refresh_args, env_for(dir));
    EXPECT_EQ(nlohmann::json::parse(refreshed.out)["scanned_files"], 2);
}

TEST(CliScan, SummaryTableListsTheLargestTasks) {
    TempDir dir;
    make_codex(dir / "codex");
    auto env = env_for(dir);
    env.push_back("TARNWELL_CODEX_ROOT=" + (dir / "codex").string());
    const auto r = run_program(TARNWELL_CLI_PATH, { "scan" }, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Indexed tasks:      3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Largest tasks (2 of 2)"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("Großer Umbau"), r.out.find("Kleine Frage [archived]")) << r.out;
    // Without --cache the cache lives below the program folder.
    EXPECT_TRUE(fs::exists(dir / ".cache" / "tarnwell" / "session_summaries.json"));
}

TEST(CliScan, EmptyOrMissingFolderIsNoError) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    for (const char* name : { "empty", "missing" }) {
        const auto r = run_program(TARNWELL_CLI_PATH,
            { "scan", "--codex-root", (dir / name).string(), "--cache", (dir / "c.json").string(),
                "--json" },
            env_for(dir));
        ASSERT_EQ(r.exit_code, 0) << name << r.err;
        const auto out = nlohmann::json::parse(r.out);
        EXPECT_EQ(out["indexed_tasks"], 0) << name;
        EXPECT_TRUE(out["tasks"].empty()) << name;
    }
}

TEST(CliScan, FailuresGiveAMessageAndANonZeroExit) {
    TempDir dir;
    make_codex(dir / "codex");
    write_bytes(dir / "plain-file", "x");
    const auto r = run_program(TARNWELL_CLI_PATH,
        { "scan", "--codex-root", (dir / "codex").string(), "--cache",
            (dir / "plain-file" / "c.json").string() },
        env_for(dir));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("tarnwell-cli scan: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("plain-file"), std::string::npos) << r.err;

    const auto bad_option
        = run_program(TARNWELL_CLI_PATH, { "scan", "--no-such-option" }, env_for(dir));
    EXPECT_NE(bad_option.exit_code, 0);
    EXPECT_GE(bad_option.exit_code, 0); // an orderly exit, not a signal
}

} // namespace
} // namespace tarnwell::scanner
