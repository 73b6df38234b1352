// What the app-server child may do wrong: send a line without end, a message nested without end,
// or leave a process of its own running when the operation ends it.

#include "compaction/app_server_session.hpp"
#include "peer_fixture.hpp"

#include <chrono>
#include <fstream>
#include <thread>

using namespace tarnwell::compaction;
using tarnwell::testing::Json;

namespace {

class ChildOutputTest : public tarnwell::testing::PeerFixture { };

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const CompactionError& e) {
        return e.what();
    }
    return "<no CompactionError>";
}

using tarnwell::testing::process_running;

std::int64_t wait_for_pid_file(const std::filesystem::path& file) {
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::int64_t pid = 0;
    in >> pid;
    return pid;
}

bool ends_within(std::int64_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_running(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST_F(ChildOutputTest, OverlongOrTooDeepOutputEndsTheOperationWithAClearError) {
    const std::string deep = "{\"id\":1,\"error\":" + std::string(100000, '[')
        + std::string(100000, ']') + "}\n";
    struct Case {
        const char* name;
        Json actions;
        const char* expected;
    };
    const Case cases[] = {
        { "line over 64 MiB", Json::array({ Json { { "raw_fill", (64 << 20) + 1 } } }),
            "Zeile von mehr als 64 MiB" },
        { "error nested 100000 deep", Json::array({ Json { { "raw", deep } } }),
            "zu tief verschachtelte Nachricht" },
    };
    for (const auto& c : cases) {
        script(Json { { "on", Json { { "initialize", c.actions } } } });
        AppServerSession session(FAKE_CODEX_PATH);
        const std::string error
            = error_of([&] { session.request("initialize", Json::object(), 10); });
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
        session.close();
    }
    // Right at the bound the line still counts as a line (here: no JSON, so it is skipped).
    script(Json::parse(R"({"on": {"initialize": [{"raw_fill": 67108864}, {"result": {"ok": 1}}]}})"));
    AppServerSession session(FAKE_CODEX_PATH);
    EXPECT_EQ(session.request("initialize", Json::object(), 30), Json({ { "ok", 1 } }));
    session.close();
}

TEST_F(ChildOutputTest, EndingTheChildEndsWhatItStarted) {
    struct Case {
        const char* name;
        bool child_exits_first;
    };
    for (const Case c : { Case { "child still running", false },
             Case { "child ended on its own", true } }) {
        const auto pid_file = work.path() / (std::string(c.child_exits_first ? "a" : "b") + ".pid");
        Json actions = Json::array({ Json { { "spawn", pid_file.string() } } });
        if (c.child_exits_first)
            actions.push_back(Json { { "exit", 3 } });
        else
            actions.push_back(Json { { "result", Json::object() } });
        script(Json { { "on", Json { { "initialize", actions } } } });
        AppServerSession session(FAKE_CODEX_PATH);
        try {
            session.request("initialize", Json::object(), 30);
        } catch (const CompactionError&) {
            // the child that exits first closes the session
        }
        const std::int64_t helper = wait_for_pid_file(pid_file);
        ASSERT_GT(helper, 0) << c.name;
        ASSERT_TRUE(process_running(helper)) << c.name;
        session.close();
        EXPECT_TRUE(ends_within(helper, std::chrono::milliseconds(3000))) << c.name;
        tarnwell::testing::kill_process(helper);
    }
}

TEST_F(ChildOutputTest, ArchiveTimeoutHelpSaysWhichRequestsItCovers) {
    for (const char* command : { "archive", "unarchive" }) {
        const auto run = tarnwell::testing::run_program(TARNWELL_CLI_PATH, { command, "--help" });
        EXPECT_EQ(run.exit_code, 0) << command;
        // CLI11 may wrap the text; the words are compared without line breaks and runs of blanks.
        std::string help;
        for (const char c : run.out)
            if (!(c == ' ' || c == '\n') || (!help.empty() && help.back() != ' '))
                help.push_back(c == '\n' ? ' ' : c);
        EXPECT_NE(help.find("each request after the handshake"), std::string::npos)
            << command << ": " << run.out;
        EXPECT_NE(help.find("handshake has its own fixed 60"), std::string::npos) << command;
    }
}
