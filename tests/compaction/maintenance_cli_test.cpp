// tarnwell-cli compact / archive / unarchive against the fake app-server peer.

#include "peer_fixture.hpp"

using tarnwell::testing::Json;
using tarnwell::testing::run_program;

namespace {

class MaintenanceCliTest : public tarnwell::testing::PeerFixture {
protected:
    tarnwell::testing::ProcessOutput cli(
        const std::vector<std::string>& args, const std::string& language) {
        return run_program(TARNWELL_CLI_PATH, args,
            { "TARNWELL_PROGRAM_DIR=" + program_dir.path().string(),
                "TARNWELL_CODEX_EXE=" FAKE_CODEX_PATH,
                "FAKE_CODEX_SCRIPT=" + (work.path() / "script.json").string(),
                "TARNWELL_LANGUAGE=" + language });
    }
};

Json compaction_peer() {
    return Json::parse(R"({"on": {
      "thread/compact/start": [
        {"result": {}},
        {"notify": "item/started", "params": {"item": {"type": "contextCompaction"}}},
        {"sleep_ms": 300},
        {"notify": "item/completed", "params": {"item": {"type": "contextCompaction"}}},
        {"notify": "turn/completed", "params": {"turn": {"status": "completed", "error": null}}}
      ]}})");
}

} // namespace

TEST_F(MaintenanceCliTest, CompactShowsProgressInTheSystemLanguageAndPrintsTheResult) {
    script(compaction_peer());
    const auto en = cli({ "compact", "t-42" }, "en");
    ASSERT_EQ(en.exit_code, 0) << en.err;
    EXPECT_NE(en.out.find("Context compacted successfully: t-42 (00:00:0"), std::string::npos)
        << en.out;
    EXPECT_NE(en.err.find("  2 % ETA 00:01:30 · Checking runtime status directly with Codex"),
        std::string::npos)
        << en.err;
    EXPECT_NE(en.err.find("Summary ready · Codex is finishing the operation"), std::string::npos);
    EXPECT_NE(
        en.err.find("100 % ETA 00:00:00 · Context compacted successfully"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(program_dir / ".cache" / "compaction-history.json"));

    const auto de = cli({ "compact", "t-42" }, "de");
    ASSERT_EQ(de.exit_code, 0) << de.err;
    EXPECT_NE(de.err.find("Codex bereitet die Zusammenfassung vor"), std::string::npos) << de.err;
    EXPECT_NE(de.out.find("Kontext erfolgreich komprimiert: t-42"), std::string::npos);
}

TEST_F(MaintenanceCliTest, ArchiveAndUnarchivePrintTheNewState) {
    script(Json::object());
    const auto archived = cli({ "archive", "t-1" }, "en");
    ASSERT_EQ(archived.exit_code, 0) << archived.err;
    EXPECT_NE(archived.out.find("Task t-1 archived ("), std::string::npos) << archived.out;
    const auto unarchived = cli({ "unarchive", "t-1" }, "de");
    ASSERT_EQ(unarchived.exit_code, 0) << unarchived.err;
    EXPECT_NE(unarchived.out.find("Aufgabe t-1 entarchiviert ("), std::string::npos)
        << unarchived.out;
    EXPECT_EQ(received_methods(),
        (std::vector<std::string> { "initialize", "initialized", "thread/read", "thread/resume",
            "thread/archive", "initialize", "initialized", "thread/unarchive" }));
}

TEST_F(MaintenanceCliTest, FailuresExitNonZeroWithTheErrorText) {
    script(Json::parse(R"({"on": {
      "thread/read": [{"result": {"thread": {"status": {"type": "active"}}}}],
      "thread/unarchive": [{"error": {"code": -32600, "message": "no archived rollout found for thread id t-1"}}]
    }})"));
    const auto running_en = cli({ "compact", "t-1" }, "en");
    EXPECT_EQ(running_en.exit_code, 1);
    EXPECT_NE(running_en.err.find(
                  "tarnwell-cli: Compaction did not complete: This task is currently running."),
        std::string::npos)
        << running_en.err;
    const auto running_de = cli({ "archive", "t-1" }, "de");
    EXPECT_EQ(running_de.exit_code, 1);
    EXPECT_NE(running_de.err.find("Die Aufgabe arbeitet gerade."), std::string::npos);

    const auto unarchive = cli({ "unarchive", "t-1" }, "en");
    EXPECT_EQ(unarchive.exit_code, 1);
    EXPECT_NE(unarchive.err.find("The archive status could not be changed: no archived rollout "
                                 "found for thread id t-1"),
        std::string::npos)
        << unarchive.err;

    const auto missing = run_program(TARNWELL_CLI_PATH, { "archive", "t-1" },
        { "TARNWELL_PROGRAM_DIR=" + program_dir.path().string(),
            "TARNWELL_CODEX_EXE=" + (work.path() / "missing").string(),
            "PATH=" + work.path().string(), "LOCALAPPDATA", "TARNWELL_LANGUAGE=en" });
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("tarnwell-cli: The archive status could not be changed: The "
                               "local Codex command line was not found."),
        std::string::npos)
        << missing.err;
}

TEST_F(MaintenanceCliTest, ATimeLimitThatIsNoPositiveNumberIsRefusedBeforeCodexIsAsked) {
    script(compaction_peer());
    for (const std::string command : { "compact", "archive", "unarchive" }) {
        for (const std::string timeout : { "0", "-5", "nan", "soon" }) {
            const auto run = cli({ command, "t-1", "--timeout", timeout }, "en");
            EXPECT_NE(run.exit_code, 0) << command << " " << timeout;
            EXPECT_NE(run.err.find("--timeout"), std::string::npos)
                << command << " " << timeout << ": " << run.err;
            EXPECT_TRUE(received().empty()) << command << " " << timeout;
        }
    }
    const auto accepted = cli({ "compact", "t-1", "--timeout", "30.5" }, "en");
    EXPECT_EQ(accepted.exit_code, 0) << accepted.err;
}
