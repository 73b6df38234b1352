#include "installation/installation.hpp"
#include "runtime/app_paths.hpp"
#include "support/loopback_http_server.hpp"
#include "support/test_support.hpp"
#include "updates/updates.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace tarnwell;
using namespace tarnwell::testing;
using json = nlohmann::ordered_json;
using updates::Date;

namespace {

constexpr const char* RUNNING = "0.9.3";

class UpdateCheckTest : public ::testing::Test {
protected:
    TempDir temp;
    LoopbackHttpServer server;
    ScopedEnv config { "TARNWELL_CONFIG_DIR", (temp / "config").string() };
    ScopedEnv no_registry { "TARNWELL_NO_REGISTRY", "1" };
    ScopedEnv update_server { "TARNWELL_UPDATE_SERVER", server.origin() };

    fs::path state_file() const { return temp / "config" / "update-state.json"; }
    json state() const { return json::parse(read_bytes(state_file())); }
    void write_state(const json& value) { write_bytes(state_file(), value.dump(2) + "\n"); }
    std::string product() const { return server.origin() + "/brenholt-software/Tarnwell/"; }

    updates::UpdateStatus check(Date today, bool force = false) {
        return updates::check_for_updates(RUNNING, today, force);
    }
};

constexpr Date on(int y, unsigned m, unsigned d) {
    return Date { year(y), month(m), std::chrono::day(d) };
}

} // namespace

TEST_F(UpdateCheckTest, FirstCheckSendsOnlyTheIdentifierAndStartsTheDeadline) {
    server.answer(R"({"version": "0.9.4", "setup_url": "https://downloads.example.com/setup.exe",
                      "notes": "ignored"})");
    const auto status = check(on(2025, 3, 1));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    const std::string id = read_bytes(temp / "config" / "installation-id.txt").substr(0, 36);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/brenholt-software/Tarnwell/versions.json?installation_id=" + id);
    EXPECT_EQ(request.headers.at("accept"), "application/json");
    EXPECT_EQ(request.headers.at("user-agent"), "Tarnwell-UpdateCheck");
    for (const auto& [name, value] : request.headers)
        EXPECT_TRUE(name == "host" || name == "accept" || name == "user-agent")
            << name << ": " << value;

    EXPECT_TRUE(status.checked_now);
    EXPECT_TRUE(status.checked_today);
    EXPECT_TRUE(status.newer_available);
    EXPECT_TRUE(status.needs_notification);
    EXPECT_FALSE(status.mandatory);
    EXPECT_EQ(status.latest_version, "0.9.4");
    EXPECT_EQ(status.detected_on, on(2025, 3, 1));
    EXPECT_EQ(status.deadline, on(2025, 5, 30));
    EXPECT_EQ(status.days_remaining, 90);
    EXPECT_EQ(status.setup_url, "https://downloads.example.com/setup.exe");
    EXPECT_FALSE(status.error);

    EXPECT_EQ(read_bytes(state_file()), tarnwell::testing::native_line_ends(R"({
  "last_check_on": "2025-03-01",
  "latest_version": "0.9.4",
  "setup_url": "https://downloads.example.com/setup.exe",
  "detected_on": "2025-03-01"
}
)"));
    EXPECT_FALSE(fs::exists(temp / "config" / "update-state.tmp"));
}

TEST_F(UpdateCheckTest, SecondStartTheSameDayAsksNobody) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    updates::mark_update_notified(on(2025, 3, 1));

    const auto again = check(on(2025, 3, 1));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(again.checked_now);
    EXPECT_TRUE(again.checked_today);
    EXPECT_TRUE(again.newer_available);
    EXPECT_FALSE(again.needs_notification) << "already notified today";
    EXPECT_FALSE(again.mandatory);
    EXPECT_EQ(again.setup_url, product()) << "no setup_url or website_url: the product page";

    // forced, it asks again; the next day it asks by itself and notifies again
    check(on(2025, 3, 1), true);
    EXPECT_EQ(server.requests().size(), 2u);
    const auto next_day = check(on(2025, 3, 2));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(next_day.needs_notification);
    EXPECT_EQ(next_day.detected_on, on(2025, 3, 1));
}

TEST_F(UpdateCheckTest, RunningVersionAnsweredClearsDetectionAndNotice) {
    write_state({ { "last_check_on", "2025-03-01" }, { "latest_version", "0.9.4" },
        { "detected_on", "2025-03-01" }, { "last_notified_on", "2025-03-01" },
        { "last_error", "HTTPError: HTTP-Status 500" } });
    server.answer(R"({"version": " 0.9.3 ", "website_url": "https://example.com/site"})");
    const auto status = check(on(2025, 3, 5));
    EXPECT_FALSE(status.newer_available);
    EXPECT_FALSE(status.needs_notification);
    EXPECT_FALSE(status.detected_on);
    EXPECT_FALSE(status.deadline);
    EXPECT_EQ(state(),
        json({ { "last_check_on", "2025-03-05" }, { "latest_version", "0.9.3" },
            { "setup_url", "https://example.com/site" } }));
}

TEST_F(UpdateCheckTest, NinetyDayDeadlineFromTheFirstDetection) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    struct Case {
        Date today;
        int remaining;
        bool mandatory;
    };
    for (const auto& c : { Case { on(2025, 3, 1), 90, false }, Case { on(2025, 5, 29), 1, false },
             Case { on(2025, 5, 30), 0, true }, Case { on(2025, 8, 1), 0, true } }) {
        const auto status = updates::cached_update_status(RUNNING, c.today);
        EXPECT_EQ(status.deadline, on(2025, 5, 30));
        EXPECT_EQ(status.days_remaining, c.remaining) << updates::format_date(c.today);
        EXPECT_EQ(status.mandatory, c.mandatory) << updates::format_date(c.today);
    }
    // an even newer version later does not restart the deadline
    server.answer(R"({"version": "0.9.5"})");
    const auto later = check(on(2025, 4, 15));
    EXPECT_EQ(later.latest_version, "0.9.5");
    EXPECT_EQ(later.detected_on, on(2025, 3, 1));
    // installing the new version ends it at once, before any check
    const auto installed = updates::cached_update_status("0.9.5", on(2025, 6, 1));
    EXPECT_FALSE(installed.newer_available);
    EXPECT_FALSE(installed.mandatory);
    EXPECT_FALSE(installed.deadline);
}

TEST_F(UpdateCheckTest, AFailedRequestDoesNotStartTheDeadline) {
    server.answer("down", 503);
    const auto failed = check(on(2025, 3, 1));
    EXPECT_TRUE(failed.checked_now);
    EXPECT_FALSE(failed.newer_available);
    EXPECT_EQ(failed.error, "HTTPError: HTTP-Status 503");
    EXPECT_EQ(state(),
        json(
            { { "last_check_on", "2025-03-01" }, { "last_error", "HTTPError: HTTP-Status 503" } }));
    // no second request that day
    check(on(2025, 3, 1));
    EXPECT_EQ(server.requests().size(), 1u);

    server.answer(R"({"version": "0.9.4"})");
    const auto next = check(on(2025, 3, 2));
    EXPECT_EQ(next.detected_on, on(2025, 3, 2));
    EXPECT_EQ(next.deadline, on(2025, 5, 31));
    EXPECT_FALSE(next.error);
    EXPECT_FALSE(state().contains("last_error"));
}

TEST_F(UpdateCheckTest, UnusableAnswersAreRecordedAndKeepTheEarlierState) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    struct Case {
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        { R"({"setup_url": "https://example.com"})",
            "ValueError: Die Versionsnummer fehlt oder ist ungültig." },
        { R"({"version": null})", "ValueError: Die Versionsnummer fehlt oder ist ungültig." },
        { R"({"version": "  "})", "ValueError: Die Versionsnummer fehlt oder ist ungültig." },
        { R"({"version": "1.x"})", "ValueError: Die Versionsnummer fehlt oder ist ungültig." },
        { R"({"version": true})", "ValueError: Die Versionsnummer fehlt oder ist ungültig." },
        { R"(["0.9.5"])", "ValueError: Die Versionsantwort ist kein JSON-Objekt." },
        { "not json", "JSONDecodeError: " },
        { "{\"version\": \"0.9.5\xff\"}", "UnicodeDecodeError: " },
    };
    int n = 2;
    for (const auto& c : cases) {
        server.answer(c.body);
        const auto status = check(on(2025, 3, n++));
        ASSERT_TRUE(status.error) << c.body;
        EXPECT_EQ(status.error->substr(0, c.error.size()), c.error) << c.body;
        EXPECT_EQ(status.latest_version, "0.9.4");
        EXPECT_EQ(status.detected_on, on(2025, 3, 1));
        EXPECT_EQ(state()["last_check_on"], updates::format_date(on(2025, 3, n - 1)));
    }
}

TEST_F(UpdateCheckTest, NumbersRedirectsAndNetworkFailures) {
    // a JSON number is taken in its text form
    server.answer(R"({"version": 1.0})");
    EXPECT_EQ(check(on(2025, 3, 1)).latest_version, "1.0");

    // redirects are followed
    server.set_handler([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        if (request.target.starts_with("/brenholt-software/Tarnwell/versions.json")) {
            response.status = 302;
            response.headers.emplace_back("Location", "/moved/versions.json");
        } else {
            response.body = R"({"version": "0.9.7"})";
        }
        return response;
    });
    EXPECT_EQ(check(on(2025, 3, 2)).latest_version, "0.9.7");

    // a server that closes without answering
    server.set_handler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.close_without_answer = true;
        return response;
    });
    const auto dropped = check(on(2025, 3, 3));
    ASSERT_TRUE(dropped.error);
    EXPECT_TRUE(dropped.error->starts_with("NetworkError: ")) << *dropped.error;
    EXPECT_EQ(dropped.latest_version, "0.9.7");
}

TEST_F(UpdateCheckTest, WithoutAServerNothingIsAsked) {
    ScopedEnv none("TARNWELL_UPDATE_SERVER", std::nullopt);
    const auto status = check(on(2025, 3, 1));
    EXPECT_EQ(status.error, "ConfigurationError: Es ist kein Aktualisierungsserver eingestellt.");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(status.setup_url, "") << "no product page either";

    ScopedEnv plain("TARNWELL_UPDATE_SERVER", "http://updates.example.com");
    const auto refused = check(on(2025, 3, 2));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->starts_with("ConfigurationError: ")) << *refused.error;
}

TEST_F(UpdateCheckTest, AnIdentifierThatCannotBeStoredIsTheErrorOfTheDay) {
    class BrokenRegistry : public installation::Registry {
    public:
        bool available() const override { return true; }
        std::optional<std::string> read(std::string_view, std::string_view) override { return {}; }
        void write(std::string_view, std::string_view, std::string_view) override {
            throw std::runtime_error("Zugriff verweigert");
        }
    };
    installation::set_registry(std::make_shared<BrokenRegistry>());
    ScopedEnv registry_on("TARNWELL_NO_REGISTRY", std::nullopt);
    server.answer(R"({"version": "0.9.4"})");
    const auto status = check(on(2025, 3, 1));
    installation::set_registry(nullptr);
    EXPECT_EQ(status.error, "InstallationIdError: Zugriff verweigert");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(state()["last_check_on"], "2025-03-01");
}

TEST_F(UpdateCheckTest, UnknownKeysStayAndAMalformedFileReadsAsEmpty) {
    write_state({ { "future_key", { { "nested", true } } }, { "latest_version", "0.9.4" },
        { "detected_on", "not a date" }, { "zzz", "kept" } });
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    EXPECT_EQ(state(),
        json({ { "future_key", { { "nested", true } } }, { "latest_version", "0.9.4" },
            { "detected_on", "2025-03-01" }, { "zzz", "kept" }, { "last_check_on", "2025-03-01" },
            { "setup_url", product() } }));

    for (const std::string& broken : { std::string("{\"truncated\": "), std::string("[1, 2]"),
             std::string("\"text\""), std::string("\xff\xfe") }) {
        write_bytes(state_file(), broken);
        EXPECT_FALSE(updates::cached_update_status(RUNNING, on(2025, 3, 2)).newer_available);
        updates::mark_update_notified(on(2025, 3, 2));
        EXPECT_EQ(state(), json({ { "last_notified_on", "2025-03-02" } }));
    }
}

TEST_F(UpdateCheckTest, AStateFileThatCannotBeWrittenFailsTheCheck) {
    write_bytes(temp / "blocker", "x");
    ScopedEnv config_in_file("TARNWELL_CONFIG_DIR", (temp / "blocker" / "config").string());
    server.answer(R"({"version": "0.9.4"})");
    EXPECT_THROW(check(on(2025, 3, 1)), fs::filesystem_error);
    EXPECT_THROW(updates::mark_update_notified(on(2025, 3, 1)), fs::filesystem_error);
    EXPECT_FALSE(updates::cached_update_status(RUNNING, on(2025, 3, 1)).checked_today);
}

TEST_F(UpdateCheckTest, ANoticeRecordedDuringARequestIsNotLost) {
    write_state({ { "latest_version", "0.9.4" }, { "detected_on", "2025-03-01" } });
    std::promise<void> requested;
    std::promise<void> release;
    auto released = release.get_future().share();
    server.set_handler([&requested, released](const LoopbackHttpServer::Request&) {
        requested.set_value();
        released.wait();
        LoopbackHttpServer::Response response;
        response.body = R"({"version": "0.9.5"})";
        return response;
    });
    auto worker = std::async(std::launch::async, [this] { return check(on(2025, 3, 4)); });
    requested.get_future().wait();
    updates::mark_update_notified(on(2025, 3, 4)); // main thread, while the request is open
    release.set_value();
    const auto status = worker.get();
    EXPECT_EQ(status.latest_version, "0.9.5");
    EXPECT_FALSE(status.needs_notification);
    EXPECT_EQ(state()["last_notified_on"], "2025-03-04");
}

TEST(UpdateClock, TodayFollowsTheInstalledSource) {
    updates::set_today_source([] { return on(2031, 7, 9); });
    EXPECT_EQ(updates::local_today(), on(2031, 7, 9));
    updates::set_today_source({});
    EXPECT_TRUE(updates::local_today().ok());
}

namespace {

std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner
        + std::string(static_cast<std::size_t>(depth), ']');
}

} // namespace

// Deep nesting parses fine but kills whoever prints or walks it recursively; beyond the limit a
// document is invalid and a state file malformed.
TEST_F(UpdateCheckTest, DeepNestingIsInvalidNeverFatal) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    struct Case {
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        { R"({"version": )" + nested(100000) + "}", false },
        { R"({"version": "0.9.5", "extra": {"a": )" + nested(100000, "{}") + "}}", false },
        { nested(100000), false },
        // the top-level object and 255 levels below it are still a document
        { R"({"version": "0.9.5", "extra": )" + nested(255) + "}", true },
        { R"({"version": "0.9.5", "extra": )" + nested(256) + "}", false },
        { R"({"version": "0.9.5", "extra": ")" + std::string(100000, '[') + R"("})", true },
    };
    int n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        server.answer(c.body);
        const auto status = check(on(2025, 3, n++));
        if (c.accepted) {
            EXPECT_FALSE(status.error);
            EXPECT_EQ(status.latest_version, "0.9.5");
        } else {
            ASSERT_TRUE(status.error);
            EXPECT_TRUE(status.error->starts_with("JSONDecodeError: ")) << *status.error;
            EXPECT_EQ(status.latest_version, "0.9.4");
        }
        write_state({ { "latest_version", "0.9.4" } });
    }

    // Our own file: an unknown key nested too deep makes it malformed (read as empty), at the
    // limit it is carried along.
    write_bytes(state_file(), R"({"latest_version": "0.9.4", "future": )" + nested(200000) + "}\n");
    EXPECT_FALSE(updates::cached_update_status(RUNNING, on(2025, 4, 1)).newer_available);
    updates::mark_update_notified(on(2025, 4, 1));
    EXPECT_EQ(state(), json({ { "last_notified_on", "2025-04-01" } }));
    write_bytes(state_file(), R"({"latest_version": "0.9.4", "future": )" + nested(200000) + "}\n");
    server.answer(R"({"version": "0.9.5"})");
    EXPECT_EQ(check(on(2025, 4, 2)).latest_version, "0.9.5");
    EXPECT_FALSE(state().contains("future"));

    write_bytes(state_file(), R"({"future": )" + nested(255) + "}\n");
    updates::mark_update_notified(on(2025, 4, 3));
    EXPECT_EQ(state()["future"], json::parse(nested(255)));
}

// A document is a few hundred bytes: a longer answer, or one without end, is cut off at once
// instead of being collected until the time limit.
TEST_F(UpdateCheckTest, OversizedAnswersEndTheRequest) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    const auto padded = [](std::size_t size) {
        const std::string head = R"({"version": "0.9.5", "pad": ")";
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    struct Case {
        std::string name;
        LoopbackHttpServer::Response response;
        bool accepted;
    };
    LoopbackHttpServer::Response largest, too_large, no_length, chunked, endless_headers;
    largest.body = padded(updates::MAX_DOCUMENT_BYTES);
    too_large.body = padded(updates::MAX_DOCUMENT_BYTES + 1);
    no_length.raw
        = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"version\": \"0.9.5\", \"pad\": \"";
    no_length.endless = std::string(65536, 'x');
    chunked.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    chunked.endless = "10000\r\n" + std::string(65536, ' ') + "\r\n";
    endless_headers.raw = "HTTP/1.1 200 OK\r\n";
    endless_headers.endless = "X-Padding: " + std::string(1000, 'x') + "\r\n";
    const Case cases[] = {
        { "exactly the limit", largest, true },
        { "one byte more, with its length", too_large, false },
        { "no length, no end", no_length, false },
        { "chunks without end", chunked, false },
        { "headers without end", endless_headers, false },
    };
    int n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_handler([&c](const LoopbackHttpServer::Request&) { return c.response; });
        const auto status = check(on(2025, 3, n++));
        if (c.accepted) {
            EXPECT_FALSE(status.error) << *status.error;
            EXPECT_EQ(status.latest_version, "0.9.5");
            write_state({ { "latest_version", "0.9.4" } });
        } else {
            ASSERT_TRUE(status.error);
            EXPECT_TRUE(status.error->starts_with("ResponseTooLargeError: ")) << *status.error;
            EXPECT_EQ(status.latest_version, "0.9.4");
        }
    }
}

TEST_F(UpdateCheckTest, OverlongOrControlVersionTextIsNoVersion) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    struct Case {
        std::string version;
        bool valid;
    };
    const Case cases[] = {
        { "0.9." + std::string(60, '5'), true }, // 64 characters
        { "0.9." + std::string(61, '5'), false },
        { std::string(500000, '9'), false },
        { R"(0.9.\u00015)", false },
        { R"(0.9\t.5)", false },
    };
    int n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.substr(0, 70));
        server.answer(R"({"version": ")" + c.version + "\"}");
        const auto status = check(on(2025, 3, n++));
        if (c.valid) {
            EXPECT_FALSE(status.error);
            EXPECT_EQ(status.latest_version, c.version);
            write_state({ { "latest_version", "0.9.4" } });
        } else {
            EXPECT_EQ(status.error, "ValueError: Die Versionsnummer fehlt oder ist ungültig.");
            EXPECT_EQ(status.latest_version, "0.9.4");
        }
    }
}

// A parse error quotes the token it failed on: the stored text stays short whatever the answer.
TEST_F(UpdateCheckTest, StoredErrorTextsAreBounded) {
    server.answer(R"({"version": ")" + std::string(300000, 'x'));
    const auto status = check(on(2025, 3, 1));
    ASSERT_TRUE(status.error);
    EXPECT_TRUE(status.error->starts_with("JSONDecodeError: ")) << status.error->substr(0, 100);
    EXPECT_LE(status.error->size(), updates::MAX_ERROR_BYTES);
    EXPECT_TRUE(status.error->ends_with("\u2026"));
    EXPECT_LE(state()["last_error"].get<std::string>().size(), updates::MAX_ERROR_BYTES);

    // One left by an older version is cut when read, and so in the next write.
    write_state({ { "latest_version", "0.9.4" },
        { "last_error", "JSONDecodeError: " + std::string(1 << 20, 'y') + "\u00e4" } });
    const auto cached = updates::cached_update_status(RUNNING, on(2025, 3, 1));
    ASSERT_TRUE(cached.error);
    EXPECT_LE(cached.error->size(), updates::MAX_ERROR_BYTES);
    updates::mark_update_notified(on(2025, 3, 1));
    EXPECT_LT(fs::file_size(state_file()), 1024u);
    EXPECT_EQ(state()["latest_version"], "0.9.4");
}

// The rule "http only for loopback" holds for every hop: a loopback server's redirect to plain
// http elsewhere (here: names of this machine that are not loopback names) is not followed.
TEST_F(UpdateCheckTest, EveryRedirectHopKeepsTheLoopbackRule) {
    server.answer(R"({"version": "0.9.4"})");
    check(on(2025, 3, 1));
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string location;
        std::string error; // empty: followed
    };
    const Case cases[] = {
        { "http://localhost:" + port + "/moved", "" },
        { "http://0.0.0.0:" + port + "/moved", "RedirectError: " },
        { "http://[::ffff:127.0.0.1]:" + port + "/moved", "RedirectError: " },
        { "http://192.0.2.1:" + port + "/moved", "RedirectError: " },
        { "ftp://127.0.0.1:" + port + "/moved", "RedirectError: " },
        { "/brenholt-software/Tarnwell/versions.json", "RedirectError: " }, // a loop
    };
    int n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        std::atomic<int> requests { 0 };
        server.set_handler([&c, &requests](const LoopbackHttpServer::Request& request) {
            ++requests;
            LoopbackHttpServer::Response response;
            if (request.target.starts_with("/moved")) {
                response.body = R"({"version": "0.9.6"})";
            } else {
                response.status = 302;
                response.headers.emplace_back("Location", c.location);
            }
            return response;
        });
        const auto status = check(on(2025, 3, n++));
        if (c.error.empty()) {
            EXPECT_FALSE(status.error);
            EXPECT_EQ(status.latest_version, "0.9.6");
            EXPECT_EQ(requests.load(), 2);
            write_state({ { "latest_version", "0.9.4" } });
            continue;
        }
        ASSERT_TRUE(status.error);
        EXPECT_TRUE(status.error->starts_with(c.error)) << *status.error;
        EXPECT_EQ(status.latest_version, "0.9.4");
        EXPECT_EQ(requests.load(), c.location.starts_with("/") ? updates::MAX_REDIRECTS + 1 : 1);
    }
}
