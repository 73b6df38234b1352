// tarnwell-cli website: scan, mirror, serve in the foreground, stop cleanly on SIGTERM / SIGINT.

#include "http_client.hpp"
#include "support/test_support.hpp"

#include <boost/process.hpp>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bp = boost::process;
namespace fs = std::filesystem;
using namespace tarnwell::testing;

namespace {

constexpr const char* TASK_ID = "0195a3c4-1111-7aaa-8bbb-0123456789ab";

class WebsiteCommand : public ::testing::Test {
protected:
    void SetUp() override {
        write_bytes(dir / "codex" / "session_index.jsonl",
            std::string("{\"id\":\"") + TASK_ID
                + "\",\"thread_name\":\"Webseite; prüfen\","
                  "\"updated_at\":\"2025-03-01T10:00:00Z\"}\n");
        write_bytes(dir / "codex" / "sessions" / "2025" / "03" / "01"
                / (std::string("rollout-2025-03-01T10-00-00-") + TASK_ID + ".jsonl"),
            std::string("{\"timestamp\":\"2025-03-01T10:00:00.000Z\",\"type\":\"session_meta\","
                        "\"payload\":{\"id\":\"")
                + TASK_ID
                + "\"}}\n"
                  "{\"timestamp\":\"2025-03-01T10:05:00.000Z\",\"type\":\"event_msg\",\"payload\":"
                  "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":100,"
                  "\"cached_input_tokens\":50,\"output_tokens\":20,\"reasoning_output_tokens\":5,"
                  "\"total_tokens\":120},\"last_token_usage\":{\"input_tokens\":800,"
                  "\"cached_input_tokens\":0,\"output_tokens\":10,\"reasoning_output_tokens\":0,"
                  "\"total_tokens\":810},\"model_context_window\":1000}}}\n");
        write_bytes(dir / "program" / "website" / "static" / "index.html", "<title>t</title>");
        base = free_port_block(20);
    }

    struct Running {
        bp::ipstream out;
        bp::ipstream err;
        bp::child child;
        std::string address;
        std::vector<std::string> lines;
    };

    // Starts the command and reads its output up to the address line.
    std::unique_ptr<Running> start(const std::vector<std::string>& extra) {
        auto running = std::make_unique<Running>();
        std::vector<std::string> args { "website", "--no-browser", "--port", std::to_string(base),
            "--codex-root", (dir / "codex").string(), "--cache", (dir / "cache.json").string() };
        args.insert(args.end(), extra.begin(), extra.end());
        auto env = boost::this_process::environment();
        env["TARNWELL_PROGRAM_DIR"] = (dir / "program").string();
        running->child = bp::child(std::string(TARNWELL_CLI_PATH), bp::args(args), env,
            bp::std_out > running->out, bp::std_err > running->err, bp::std_in < bp::null);
        std::string line;
        while (std::getline(running->out, line)) {
            running->lines.push_back(line);
            if (line.rfind("Local website: ", 0) == 0) {
                running->address = line.substr(15);
                break;
            }
        }
        return running;
    }

    // Sends the signal and returns the exit code and the rest of standard output.
    std::pair<int, std::string> stop(Running& running, int signal) {
        ::kill(running.child.id(), signal);
        std::string rest, line;
        while (std::getline(running.out, line))
            rest += line + "\n";
        running.child.wait();
        return { running.child.exit_code(), rest };
    }

    TempDir dir;
    int base = 0;
};

} // namespace

TEST_F(WebsiteCommand, ScansMirrorsServesAndStopsOnSigterm) {
    auto running = start({});
    ASSERT_EQ(running->address, "http://localhost:" + std::to_string(base) + "/");
    EXPECT_EQ(running->lines.at(0),
        "1 tasks mirrored to " + (dir / "program" / "data" / "website").string());

    const auto r = http_request(base, "GET", "/tasks.json");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, read_bytes(dir / "program" / "data" / "website" / "tasks.json"));
    const auto data = nlohmann::json::parse(r.body);
    EXPECT_EQ(data["tasks"][0]["title"], "Webseite; prüfen");
    EXPECT_EQ(data["tasks"][0]["context_percent"], 81.0);
    EXPECT_EQ(http_request(base, "GET", "/").body, "<title>t</title>");

    const auto [code, rest] = stop(*running, SIGTERM);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rest, "Press Ctrl+C to stop.\nLocal website stopped.\n");
    EXPECT_FALSE(can_connect(base));
    // The request log of the run stays behind in the program folder.
    EXPECT_NE(read_bytes(dir / "program" / "logs" / "website-server.log")
                  .find("\"GET /tasks.json HTTP/1.1\" 200 -"),
        std::string::npos);
}

TEST_F(WebsiteCommand, NoScanServesTheMirrorAsItIsAndStopsOnCtrlC) {
    // Without a mirror the data paths answer 404 until one exists.
    auto running = start({ "--no-scan" });
    ASSERT_FALSE(running->address.empty());
    EXPECT_EQ(running->lines.size(), 1u); // no scan, no mirror line
    EXPECT_FALSE(fs::exists(dir / "program" / "data" / "website"));
    EXPECT_EQ(http_request(base, "GET", "/tasks.json").status, 404);
    write_bytes(dir / "program" / "data" / "website" / "tasks.json", "{\"schema\":1}\n");
    EXPECT_EQ(http_request(base, "GET", "/tasks.json").body, "{\"schema\":1}\n");
    EXPECT_EQ(stop(*running, SIGINT).first, 0);
}

TEST_F(WebsiteCommand, TakenPortMovesUpAndFailuresAreReported) {
    {
        const auto held = take_port(base);
        auto running = start({ "--no-scan" });
        EXPECT_EQ(running->address, "http://localhost:" + std::to_string(base + 1) + "/");
        EXPECT_EQ(stop(*running, SIGTERM).first, 0);
    }
    fs::remove(dir / "program" / "website" / "static" / "index.html");
    const auto missing = run_program(TARNWELL_CLI_PATH,
        { "website", "--no-browser", "--no-scan", "--port", std::to_string(base) },
        { "TARNWELL_PROGRAM_DIR=" + (dir / "program").string() });
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err,
        "tarnwell-cli website: Die lokale Produktwebseite ist nicht in der Anwendung "
        "enthalten.\n");
    const auto bad_port = run_program(TARNWELL_CLI_PATH, { "website", "--port", "70000" },
        { "TARNWELL_PROGRAM_DIR=" + (dir / "program").string() });
    EXPECT_NE(bad_port.exit_code, 0);
}
