// The operations against the real Codex CLI (npm package pinned in tests/peers), fully offline:
// Codex talks to fake_responses_server.mjs on 127.0.0.1 and keeps its data in a temporary
// CODEX_HOME. scripts/real-codex-test runs this inside `unshare --net`; outside an isolated
// network namespace, or without the npm install, every test is skipped.

#include "compaction/operations.hpp"
#include "runtime/app_paths.hpp"
#include "support/real_codex.hpp"
#include "support/test_support.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tarnwell::compaction;
using tarnwell::testing::read_bytes;
using tarnwell::testing::run_program;
using tarnwell::testing::ScopedEnv;
using tarnwell::testing::TempDir;

namespace {

using namespace tarnwell::testing::real_codex;

std::vector<fs::path> rollouts_below(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".jsonl")
            found.push_back(it->path());
    return found;
}

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

class RealCodexTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skip_reason = unavailable_reason();
        if (!skip_reason.empty())
            return;
        server = new FakeModelServer;
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (!skip_reason.empty())
            GTEST_SKIP() << skip_reason;
        fs::create_directories(codex_home.path());
        write_config(codex_home.path(), server->port());
        home_env = std::make_unique<ScopedEnv>("CODEX_HOME", codex_home.path().string());
        exe_env = std::make_unique<ScopedEnv>("TARNWELL_CODEX_EXE", WRAPPER.string());
        tarnwell::runtime::set_app_root_override(program_dir.path());

        // A real task: one turn of `codex exec` against the fake model.
        const auto made = run_first_turn(project.path());
        ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
        const auto files = rollouts_below(codex_home / "sessions");
        ASSERT_EQ(files.size(), 1u);
        live_file = files[0];
        const std::string stem = live_file.stem().string();
        task_id = stem.substr(stem.size() - 36);
    }
    void TearDown() override {
        tarnwell::runtime::set_app_root_override(std::nullopt);
        exe_env.reset();
        home_env.reset();
    }

    fs::path archived_file() const {
        return codex_home / "archived_sessions" / live_file.filename();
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

    static inline FakeModelServer* server = nullptr;
    static inline std::string skip_reason;

    TempDir codex_home, program_dir, project;
    std::unique_ptr<ScopedEnv> home_env, exe_env;
    fs::path live_file;
    std::string task_id;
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
