// The operations against the real Codex CLI (npm package pinned in tests/peers), fully offline:
// Codex talks to fake_responses_server.mjs on 127.0.0.1 and keeps its data in a temporary
// CODEX_HOME. scripts/real-codex-test runs this inside `unshare --net`; outside an isolated
// network namespace, or without the npm install, every test is skipped.

#include "compaction/operations.hpp"
#include "runtime/app_paths.hpp"
#include "scanner/scanner.hpp"
#include "support/real_codex.hpp"
#include "support/test_support.hpp"
#include "usage/limits_report.hpp"
#include "usage/usage_update.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tarnwell::compaction;
using tarnwell::testing::read_bytes;
using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;

namespace {

using namespace tarnwell::testing::real_codex;

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

class RealCodexTest : public RealCodexSuite {
protected:
    fs::path codex_home() const override { return codex_folder.path(); }
    void codex_started() override { tarnwell::runtime::set_app_root_override(program_dir.path()); }
    void TearDown() override { tarnwell::runtime::set_app_root_override(std::nullopt); }

    fs::path archived_file() const {
        return codex_folder / "archived_sessions" / live_file.filename();
    }

    std::vector<std::string> rollout_types(const fs::path& file) const {
        std::vector<std::string> types;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            auto value = Json::parse(line, nullptr, false);
            if (value.is_object())
                types.push_back(value.value("type", std::string()));
        }
        return types;
    }

    TempDir codex_folder, program_dir;
};

} // namespace

TEST_F(RealCodexTest, ArchiveAndUnarchiveMoveTheSessionFile) {
    const auto archived = set_task_archived(task_id, true);
    EXPECT_TRUE(archived.archived);
    EXPECT_FALSE(fs::exists(live_file));
    EXPECT_TRUE(fs::exists(archived_file()));

    // Codex refuses to resume an archived task, so archiving twice fails before thread/archive.
    EXPECT_NE(
        error_of([&] { set_task_archived(task_id, true); }).find("is archived"), std::string::npos);

    const auto unarchived = set_task_archived(task_id, false);
    EXPECT_FALSE(unarchived.archived);
    EXPECT_TRUE(fs::exists(live_file));
    EXPECT_FALSE(fs::exists(archived_file()));
    // Unarchiving a live task is refused by Codex itself.
    EXPECT_NE(error_of([&] { set_task_archived(task_id, false); }).find("no archived rollout"),
        std::string::npos);
}

TEST_F(RealCodexTest, CompactionWritesACompactedRecordAndTheHistory) {
    std::vector<double> percents;
    const auto result = compact_task(
        task_id, [&](const CompactionProgress& p) { percents.push_back(p.percent); }, 120);
    EXPECT_EQ(result.task_id, task_id);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    const auto types = rollout_types(live_file);
    EXPECT_NE(std::find(types.begin(), types.end(), "compacted"), types.end());
    const auto history = Json::parse(read_bytes(_history_path()));
    ASSERT_EQ(history["runs"].size(), 1u);
    EXPECT_EQ(history["runs"][0]["task_id"], task_id);
}

TEST_F(RealCodexTest, ArchivedTaskCannotBeCompacted) {
    set_task_archived(task_id, true);
    EXPECT_NE(error_of([&] { compact_task(task_id, nullptr, 60); }).find("is archived"),
        std::string::npos);
    EXPECT_TRUE(fs::exists(archived_file()));
}

TEST_F(RealCodexTest, CliArchivesUnarchivesAndCompactsARealTask) {
    const std::vector<std::string> env
        = { "TARNWELL_PROGRAM_DIR=" + program_dir.path().string(), "TARNWELL_LANGUAGE=en" };
    const auto archive = run_program(TARNWELL_CLI_PATH, { "archive", task_id }, env);
    ASSERT_EQ(archive.exit_code, 0) << archive.err;
    EXPECT_TRUE(fs::exists(archived_file()));
    const auto unarchive = run_program(TARNWELL_CLI_PATH, { "unarchive", task_id }, env);
    ASSERT_EQ(unarchive.exit_code, 0) << unarchive.err;
    EXPECT_TRUE(fs::exists(live_file));
    const auto compact = run_program(TARNWELL_CLI_PATH, { "compact", task_id }, env);
    ASSERT_EQ(compact.exit_code, 0) << compact.err;
    EXPECT_NE(compact.out.find("Context compacted successfully: " + task_id), std::string::npos);
    const auto types = rollout_types(live_file);
    EXPECT_NE(std::find(types.begin(), types.end(), "compacted"), types.end());
    EXPECT_TRUE(fs::exists(program_dir / ".cache" / "compaction-history.json"));
}

// The usage read from the real CLI's file, after resumed turns in new processes and a compaction,
// summed over its days, equals the token counters of the task table.
TEST_F(RealCodexTest, UsageOverAllDaysEqualsTheTableCounters) {
    const auto turn = [&](const char* text) {
        const auto run = run_program("/usr/bin/timeout",
            { "120", NATIVE.string(), "exec", "--skip-git-repo-check", "-C",
                project.path().string(), "resume", task_id, text });
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    };
    turn("second message");
    compact_task(task_id, nullptr, 120);
    turn("after the compaction");
    // `codex exec` names no task in the index; the table lists indexed tasks only.
    std::ofstream(codex_home() / "session_index.jsonl")
        << "{\"id\":\"" << task_id
        << "\",\"thread_name\":\"usage\",\"updated_at\":\"2026-01-01T00:00:00Z\"}\n";

    const auto result
        = tarnwell::scanner::scan_tasks(codex_home(), program_dir / "summaries.json");
    ASSERT_EQ(result.tasks.size(), 1u);
    const auto& task = result.tasks[0];
    const auto usage
        = tarnwell::usage::update_usage(codex_home(), program_dir / "usage_cache.json", {});
    ASSERT_EQ(usage.files.size(), 1u);
    tarnwell::usage::Counters sum;
    for (const auto& day : usage.files[0].days) {
        sum += day.tokens;
        EXPECT_EQ(day.model, "fake-model");
    }
    EXPECT_EQ(usage.files[0].restarts, 0);
    EXPECT_GT(task.total_tokens, 0);
    EXPECT_EQ(sum.total_tokens, task.total_tokens);
    EXPECT_EQ(sum.input_tokens, task.input_tokens);
    EXPECT_EQ(sum.cached_input_tokens, task.cached_input_tokens);
    EXPECT_EQ(sum.output_tokens, task.output_tokens);
    EXPECT_EQ(sum.reasoning_output_tokens, task.reasoning_tokens);
}

// Rate limits as the real CLI writes them from the model server's headers: windows by length, a
// reset, a second family, a weekly-only account and a refused request (429), read back by
// `tarnwell-cli limits --json --history`.
TEST_F(RealCodexTest, LimitsReadBackWhatTheServersHeadersDictated) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t reset1 = now + 3600, reset2 = now + 3600 + 18000, week = now + 4 * 86400;
    const auto both = [&](int five_hours, std::int64_t resets, int weekly) {
        return nlohmann::json { { "headers",
            { { "x-codex-primary-used-percent", std::to_string(five_hours) },
                { "x-codex-primary-window-minutes", "300" },
                { "x-codex-primary-reset-at", std::to_string(resets) },
                { "x-codex-secondary-used-percent", std::to_string(weekly) },
                { "x-codex-secondary-window-minutes", "10080" },
                { "x-codex-secondary-reset-at", std::to_string(week) } } } };
    };
    nlohmann::json script = nlohmann::json::array();
    script.push_back(both(10, reset1, 40));
    script.push_back(both(25, reset1, 42));
    script.push_back(both(2, reset2, 43)); // the 5-hour window was reset
    script.push_back({ { "headers",
        { { "x-codex-bengalfox-primary-used-percent", "7" },
            { "x-codex-bengalfox-primary-window-minutes", "300" },
            { "x-codex-bengalfox-primary-reset-at", std::to_string(reset1) },
            { "x-codex-bengalfox-limit-name", "Spark" } } } });
    set_rate_limits(script.dump());
    const auto turn = [&](const char* text) {
        return run_program("/usr/bin/timeout",
            { "120", NATIVE.string(), "exec", "--skip-git-repo-check", "-C",
                project.path().string(), "resume", task_id, text });
    };
    for (const char* text : { "one", "two", "three", "four" }) {
        const auto run = turn(text);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    }

    const std::vector<std::string> env
        = { "TARNWELL_PROGRAM_DIR=" + program_dir.path().string(), "TARNWELL_LANGUAGE=en" };
    const auto run = run_program(TARNWELL_CLI_PATH,
        { "limits", "--json", "--history", "--codex-root", codex_home().string(), "--cache",
            (program_dir / "summaries.json").string() },
        env);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto doc = Json::parse(run.out);
    std::map<std::string, Json> families;
    for (const auto& f : doc["limits"])
        families[f["limit_id"].get<std::string>()] = f;
    ASSERT_TRUE(families.contains("codex")) << run.out;
    const auto& codex = families["codex"]["windows"];
    ASSERT_EQ(codex.size(), 2u) << run.out;
    EXPECT_EQ(codex[0]["window_minutes"], 300);
    EXPECT_DOUBLE_EQ(codex[0]["used_percent"].get<double>(), 2.0);
    EXPECT_EQ(codex[0]["resets_at"], tarnwell::usage::iso_utc(reset2));
    EXPECT_EQ(codex[1]["window_minutes"], 10080);
    EXPECT_DOUBLE_EQ(codex[1]["used_percent"].get<double>(), 43.0);
    ASSERT_TRUE(families.contains("codex_bengalfox")) << run.out;
    EXPECT_EQ(families["codex_bengalfox"]["limit_name"], "Spark");
    // One task took every rise: 10 → 25 (15) and, after the reset, 2; the week 40 → 43 (3).
    ASSERT_EQ(doc["tasks"].size(), 1u) << run.out;
    EXPECT_EQ(doc["tasks"][0]["task_id"], task_id);
    std::map<std::pair<std::string, int>, double> consumed;
    for (const auto& c : doc["tasks"][0]["consumed"])
        consumed[{ c["limit_id"].get<std::string>(), c["window_minutes"].get<int>() }]
            = c["percent"].get<double>();
    EXPECT_DOUBLE_EQ((consumed[{ "codex", 300 }]), 17.0);
    EXPECT_DOUBLE_EQ((consumed[{ "codex", 10080 }]), 3.0);
    bool reset_seen = false;
    for (const auto& p : doc["history"])
        reset_seen = reset_seen || (p["reset"].get<bool>() && p["window_minutes"] == 300);
    EXPECT_TRUE(reset_seen) << run.out;

    // A weekly-only account, then a refused request: the snapshot of the 429 still arrives.
    set_rate_limits(R"([{"headers":{"x-codex-primary-used-percent":"97","x-codex-primary-window-minutes":"10080","x-codex-primary-reset-at":")"
        + std::to_string(week) + R"("}},{"status":429,"headers":{"x-codex-primary-used-percent":"100","x-codex-primary-window-minutes":"10080","x-codex-primary-reset-at":")"
        + std::to_string(week) + R"("}}])");
    EXPECT_EQ(turn("weekly only").exit_code, 0);
    turn("refused"); // Codex ends with an error here; what it wrote counts
    const auto again = run_program(TARNWELL_CLI_PATH,
        { "limits", "--json", "--codex-root", codex_home().string(), "--cache",
            (program_dir / "summaries.json").string() },
        env);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const auto later = Json::parse(again.out);
    bool weekly_seen = false;
    for (const auto& f : later["limits"]) {
        if (f["limit_id"] != "codex")
            continue;
        for (const auto& w : f["windows"])
            if (w["window_minutes"] == 10080) {
                weekly_seen = true;
                EXPECT_DOUBLE_EQ(w["used_percent"].get<double>(), 100.0) << again.out;
                EXPECT_TRUE(w["blocking"].get<bool>());
            }
    }
    EXPECT_TRUE(weekly_seen) << "no weekly window of the codex family: " << again.out;
}
