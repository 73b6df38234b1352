/*
 * Runs the built tarnwell-cli as a child process on a small Codex folder made by make_codex. The
 * environment comes from env_for, which puts the program folder in the test's temporary folder and
 * empties the root and cache variables so that only what a test passes is used. The tests check
 * the scan's JSON counters, cache reuse across runs and --refresh, the summary table, empty or
 * missing roots, and failure exits. They also check that commands that scan refuse with exit code
 * 3 once an update deadline has passed, touching no file and no server.
 */
#include "fixtures.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::read_bytes;
using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

// Two task ids that get session files; a third id appears only in the index.
const std::string a = "0197a1b2-0000-7000-8000-000000000001";
const std::string b = "0197a1b2-0000-7000-8000-000000000002";

// A small Codex folder: two tasks with files, one without.
void make_codex(const fs::path& root) {
    // Three index lines but only two session files, so the scan reports 3 indexed tasks and 2
    // matched.
    write_bytes(root / "session_index.jsonl",
        index_line(a, "Großer Umbau", "2025-01-01T00:00:00Z")
            + index_line(b, "Kleine Frage", "2025-01-01T00:00:00Z")
            + index_line(
                "0197a1b2-0000-7000-8000-000000000003", "ohne Dateien", "2025-01-01T00:00:00Z"));
    // Task a lies in a dated subfolder of sessions, and its 5000 is the total that the JSON test
    // expects.
    write_bytes(root / "sessions" / "2025" / "01" / "01" / ("rollout-" + a + ".jsonl"),
        meta_line(a, "/nonexistent/a") + token_line("2025-01-01T10:00:00Z", 5000, 1000, 4000)
            + std::string(4000, '\n'));
    // Task b lies in archived_sessions, which the tests expect to see marked as archived.
    write_bytes(root / "archived_sessions" / ("rollout-" + b + ".jsonl"),
        meta_line(b, "/nonexistent/b") + token_line("2025-01-02T10:00:00Z", 50, 10, 100));
}

// The empty values override anything these variables hold in the test runner's environment.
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
    // The cache file does not exist yet, so both files are scanned and none is taken from the
    // cache.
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
    // The progress went to standard error, here no terminal, as plain lines (cli_output_test).
    EXPECT_NE(first.err.find(" % ETA "), std::string::npos) << first.err;

    // The same arguments and cache file: both files now come from the cache.
    const auto second = run_program(TARNWELL_CLI_PATH, args, env_for(dir));
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out)["cached_files"], 2);
    auto refresh_args = args;
    refresh_args.push_back("--refresh");
    // --refresh makes the scan read both files again despite the filled cache.
    const auto refreshed = run_program(TARNWELL_CLI_PATH, refresh_args, env_for(dir));
    EXPECT_EQ(nlohmann::json::parse(refreshed.out)["scanned_files"], 2);
}

TEST(CliScan, SummaryTableListsTheLargestTasks) {
    TempDir dir;
    make_codex(dir / "codex");
    auto env = env_for(dir);
    // The root reaches the program only through this variable; the command line has no
    // --codex-root or --cache.
    env.push_back("TARNWELL_CODEX_ROOT=" + (dir / "codex").string());
    const auto r = run_program(TARNWELL_CLI_PATH, { "scan" }, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Indexed tasks:      3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Largest tasks (2 of 2)"), std::string::npos) << r.out;
    // Task a, with 5000 tokens, is listed before task b, with 100.
    EXPECT_LT(r.out.find("Großer Umbau"), r.out.find("Kleine Frage [archived]")) << r.out;
    // Without --cache the cache lives below the program folder.
    EXPECT_TRUE(fs::exists(dir / ".cache" / "tarnwell" / "session_summaries.json"));
}

TEST(CliScan, EmptyOrMissingFolderIsNoError) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    // "missing" is never created, so both an empty folder and an absent one are checked.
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
    // The cache path lies below a regular file, so it cannot be created and the scan must fail
    // with exit code 1 and name the path.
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

// YYYY-MM-DD of the UTC date some days ago.
std::string utc_date_days_ago(int days) {
    using namespace std::chrono;
    // Flooring to whole days and subtracting gives a day count that year_month_day splits into
    // year, month and day in UTC.
    const year_month_day date { floor<std::chrono::days>(system_clock::now())
        - std::chrono::days { days } };
    // Sixteen bytes hold the ten characters of YYYY-MM-DD plus the terminating null.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

TEST(CliUpdateDeadline, CommandsThatScanRefuseOnceItHasPassed) {
    // A newer version was first seen 100 days ago, so the deadline passed 10 days ago. The dates
    // are UTC, and the commands run in UTC.
    TempDir dir;
    make_codex(dir / "codex");
    tarnwell::testing::LoopbackHttpServer update_server;
    // The fake server offers version 99.0 if asked, but the test later requires that it received
    // no request.
    update_server.answer(R"({"version": "99.0"})");
    // Detected 100 days ago, with the deadline 10 days ago, means a 90-day grace period: 100 − 90
    // = 10.
    const nlohmann::ordered_json state = { { "last_check_on", utc_date_days_ago(1) },
        { "latest_version", "99.0" }, { "setup_url", "https://example.invalid/setup" },
        { "detected_on", utc_date_days_ago(100) } };
    // The two-space dump plus a line feed gives exact bytes, so the file can later be compared
    // byte for byte to show it was left unchanged.
    write_bytes(dir / "config" / "update-state.json", state.dump(2) + "\n");
    const std::string deadline = utc_date_days_ago(10);
    const std::vector<std::string> folders { "--codex-root", (dir / "codex").string(), "--cache",
        (dir / "cache.json").string() };

    struct Case {
        std::vector<std::string> args;
        std::string language;
        std::string notice;
    };
    const std::string de = "Aktualisierung erforderlich\nDie Frist für Version 99.0 ist am "
        + deadline
        + " abgelaufen. Vor einer neuen Messung muss die aktuelle Version installiert "
          "werden.\nhttps://example.invalid/setup\n";
    const std::string en = "Update required\nThe deadline for version 99.0 expired on " + deadline
        + ". Install the current version before starting a new scan.\n"
          "https://example.invalid/setup\n";
    const std::vector<Case> cases {
        { { "scan" }, "de", "tarnwell-cli scan: " + de },
        { { "scan", "--json", "--export", "json", "--out", (dir / "out").string() }, "en",
            "tarnwell-cli scan: " + en },
        { { "report" }, "de", "tarnwell-cli report: " + de },
        // Without a built site an unrefused command would scan, mirror and then fail.
        { { "website", "--no-browser" }, "en", "tarnwell-cli website: " + en },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.language);
        auto args = c.args;
        // The folder options go right after the command word, which stays first.
        args.insert(args.begin() + 1, folders.begin(), folders.end());
        auto env = env_for(dir);
        // TZ=UTC makes the program's local date match the UTC dates computed here.
        env.insert(env.end(),
            { "TARNWELL_CONFIG_DIR=" + (dir / "config").string(), "TARNWELL_LANGUAGE=" + c.language,
                "TARNWELL_UPDATE_SERVER=" + update_server.origin(), "TZ=UTC" });
        const auto r = run_program(TARNWELL_CLI_PATH, args, env);
        // Exit code 3 marks the refusal; the notice must be all of standard error, in the chosen
        // language, with nothing on standard output.
        EXPECT_EQ(r.exit_code, 3);
        EXPECT_EQ(r.err, c.notice);
        EXPECT_EQ(r.out, "");
    }
    // Nothing was scanned or written, and nobody was asked.
    for (const auto& written : { dir / "cache.json", dir / "out", dir / "reports", dir / "data",
             dir / "website", dir / ".cache" })
        EXPECT_FALSE(fs::exists(written)) << written;
    EXPECT_TRUE(update_server.requests().empty());
    EXPECT_EQ(read_bytes(dir / "config" / "update-state.json"), state.dump(2) + "\n");

    // Before the deadline the same scan runs.
    auto earlier = state;
    // Detected 80 days ago, the 90-day period ends 10 days from now, so the scan runs.
    earlier["detected_on"] = utc_date_days_ago(80);
    write_bytes(dir / "config" / "update-state.json", earlier.dump(2) + "\n");
    auto env = env_for(dir);
    // Only the configuration folder and time zone are added here; the fake server and the language
    // setting are left out.
    env.insert(env.end(), { "TARNWELL_CONFIG_DIR=" + (dir / "config").string(), "TZ=UTC" });
    auto args = folders;
    args.insert(args.begin(), "scan");
    const auto r = run_program(TARNWELL_CLI_PATH, args, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Indexed tasks:      3"), std::string::npos) << r.out;
}

} // namespace
} // namespace tarnwell::scanner
