// tarnwell-cli website: scan, mirror, serve in the foreground, stop cleanly on SIGTERM / SIGINT.

#include "http_client.hpp"
#include "support/test_support.hpp"

#include <boost/process.hpp>
#include <boost/process/extend.hpp>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sys/resource.h>
#include <thread>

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

    // Starts the command in `working_folder` and reads its output up to the address line, then
    // opens that address as the browser would; with a descriptor limit the child lowers its own
    // before it runs the program.
    std::unique_ptr<Running> start(
        const std::vector<std::string>& extra, std::optional<rlim_t> descriptors = std::nullopt) {
        auto running = std::make_unique<Running>();
        std::vector<std::string> args { "website", "--no-browser", "--port", std::to_string(base),
            "--codex-root", (dir / "codex").string(), "--cache", cache_argument };
        args.insert(args.end(), extra.begin(), extra.end());
        auto env = boost::this_process::environment();
        env["TARNWELL_PROGRAM_DIR"] = (dir / "program").string();
        const rlim_t limit = descriptors.value_or(RLIM_INFINITY);
        running->child = bp::child(std::string(TARNWELL_CLI_PATH), bp::args(args), env,
            bp::std_out > running->out, bp::std_err > running->err, bp::std_in < bp::null,
            bp::start_dir(working_folder.string()), bp::extend::on_exec_setup([limit](auto&) {
                if (limit != RLIM_INFINITY) {
                    const rlimit lowered { limit, limit };
                    ::setrlimit(RLIMIT_NOFILE, &lowered);
                }
            }));
        std::string line;
        while (std::getline(running->out, line)) {
            running->lines.push_back(line);
            if (line.rfind("Local website: ", 0) == 0) {
                running->address = line.substr(15);
                open_session(running->address);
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
    std::string cache_argument = (dir / "cache.json").string();
    fs::path working_folder = dir.path();
};

} // namespace

TEST_F(WebsiteCommand, ScansMirrorsServesAndStopsOnSigterm) {
    auto running = start({});
    // 127.0.0.1, the address it listens on, with the secret of this run.
    ASSERT_TRUE(std::regex_match(running->address,
        std::regex("http://127\\.0\\.0\\.1:" + std::to_string(base) + "/\\?token=[0-9a-f]{48}")))
        << running->address;
    EXPECT_EQ(running->lines.at(0),
        "1 tasks mirrored to " + (dir / "program" / "data" / "website").string());

    const auto r = http_request(base, "GET", "/tasks.json");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, read_bytes(dir / "program" / "data" / "website" / "tasks.json"));
    const auto data = nlohmann::json::parse(r.body);
    EXPECT_EQ(data["tasks"][0]["title"], "Webseite; prüfen");
    EXPECT_EQ(data["tasks"][0]["context_percent"], 81.0);
    EXPECT_EQ(http_request(base, "GET", "/").body, "<title>t</title>");
    // Another local user's client, without the address, gets nothing.
    const auto stranger = http_request(base, "GET", "/tasks.json", "", std::nullopt, false);
    EXPECT_EQ(stranger.status, 403);
    EXPECT_EQ(stranger.body.find("Webseite; prüfen"), std::string::npos);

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
        EXPECT_TRUE(running->address.starts_with(
            "http://127.0.0.1:" + std::to_string(base + 1) + "/?token="))
            << running->address;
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

namespace {

std::size_t entries_in(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++count;
    return count;
}

} // namespace

// Out of descriptors the server keeps accepting once some are free again; a connection costs
// one descriptor and no thread of its own.
TEST_F(WebsiteCommand, ServesOnAfterRunningOutOfDescriptors) {
    constexpr rlim_t LIMIT = 64;
    auto running = start({ "--no-scan" }, LIMIT);
    ASSERT_FALSE(running->address.empty());
    const fs::path proc = "/proc/" + std::to_string(running->child.id());
    if (!fs::exists(proc / "fd"))
        GTEST_SKIP() << "no /proc on this system";
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(base) + "\r\n"
        + session_cookie_line(base) + "\r\n";
    {
        RawConnection first(base);
        first.send(request);
        ASSERT_TRUE(first.read_until_closed(std::chrono::seconds(10)));
    }
    const auto descriptors_before = entries_in(proc / "fd");
    const auto threads_before = entries_in(proc / "task");

    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(std::make_unique<RawConnection>(base));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the server take them
    EXPECT_LE(entries_in(proc / "fd"), descriptors_before + 20 + 2);
    EXPECT_LE(entries_in(proc / "task"), threads_before + 1);

    // Past the limit: more connections than the program may hold descriptors.
    for (int i = 0; i < 80; ++i)
        idle.push_back(std::make_unique<RawConnection>(base));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    idle.clear();

    RawConnection after(base);
    after.send(request);
    const auto answer = after.read_until_closed(std::chrono::seconds(20));
    ASSERT_TRUE(answer) << "no answer after the clients left";
    EXPECT_TRUE(answer->starts_with("HTTP/1.0 200 OK")) << *answer;
    EXPECT_EQ(stop(*running, SIGTERM).first, 0);
}

// The usage view's data is read on a worker while the server answers, and served from the data
// folder like the task list; a broken price table is reported in it instead.
TEST_F(WebsiteCommand, UsageDataIsReadBesideTheServerAndServedAsUsageJson) {
    const auto usage_when_done = [&] {
        nlohmann::json doc;
        for (int i = 0; i < 300; ++i) {
            const auto r = http_request(base, "GET", "/usage.json?t=1");
            if (r.status == 200) {
                EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
                EXPECT_EQ(r.header("cache-control"), "no-cache");
                doc = nlohmann::json::parse(r.body);
                if (doc["status"] != "building")
                    return doc;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return doc;
    };
    fs::create_directories(dir / "program" / "assets");
    write_bytes(dir / "program" / "assets" / "prices.json",
        R"({"date":"2025-11-13","source":"test","models":{}})");
    {
        auto running = start({});
        const auto doc = usage_when_done();
        ASSERT_EQ(doc["status"], "ready") << doc.dump();
        ASSERT_EQ(doc["rows"].size(), 1u);
        EXPECT_EQ(doc["rows"][0]["task_id"], TASK_ID);
        EXPECT_EQ(doc["rows"][0]["date"], "2025-03-01");
        EXPECT_EQ(doc["rows"][0]["total_tokens"], 120);
        // No model was named, so no price: null, never 0.
        EXPECT_TRUE(doc["rows"][0]["cost_usd"].is_null());
        EXPECT_EQ(doc["prices"]["date"], "2025-11-13");
        EXPECT_TRUE(fs::exists(dir / "usage_cache.json"));
        EXPECT_EQ(stop(*running, SIGTERM).first, 0);
    }
    write_bytes(dir / "program" / "assets" / "prices.json", "{");
    auto running = start({});
    const auto doc = usage_when_done();
    EXPECT_EQ(doc["status"], "failed");
    EXPECT_NE(doc["message"].get<std::string>().find("prices.json"), std::string::npos);
    EXPECT_EQ(stop(*running, SIGTERM).first, 0);
}

// A cache named relative to the working folder, as every other path option may be: the usage
// cache beside it is found there too.
TEST_F(WebsiteCommand, ARelativeCachePathIsTheWorkingFolders) {
    fs::create_directories(dir / "program" / "assets");
    write_bytes(dir / "program" / "assets" / "prices.json",
        R"({"date":"2025-11-13","source":"test","models":{}})");
    fs::create_directories(dir / "work");
    working_folder = dir / "work";
    cache_argument = "relative-cache.json";
    auto running = start({});
    ASSERT_FALSE(running->address.empty());
    nlohmann::json doc;
    for (int i = 0; i < 300; ++i) {
        const auto r = http_request(base, "GET", "/usage.json");
        if (r.status == 200) {
            doc = nlohmann::json::parse(r.body);
            if (doc["status"] != "building")
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(doc["status"], "ready") << doc.dump();
    EXPECT_TRUE(fs::is_regular_file(dir / "work" / "relative-cache.json"));
    EXPECT_TRUE(fs::is_regular_file(dir / "work" / "usage_cache.json"));
    EXPECT_EQ(stop(*running, SIGTERM).first, 0);
}
