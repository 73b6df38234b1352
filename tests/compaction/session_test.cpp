#include "compaction/app_server_session.hpp"
#include "peer_fixture.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gmock/gmock.h>
#include <thread>

using namespace tarnwell::compaction;
using tarnwell::testing::Json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string CLOSED = "Die lokale Codex-Schnittstelle wurde unerwartet beendet.";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const CompactionError& e) {
        return e.what();
    }
    return "<no CompactionError>";
}

using tarnwell::testing::process_running;

class SessionTest : public tarnwell::testing::PeerFixture { };

} // namespace

TEST_F(SessionTest, NotificationBeforeResponseIsKeptInOrderAndFramingIsExact) {
    script(Json::parse(R"({
      "start": [{"raw": "Codex app-server banner\nnot json either\n"},
                {"raw": "[1,2]\n42\n\"text\"\n\n"}],
      "on": {
        "initialize": [
          {"notify": "configWarning", "params": {"summary": "früh"}},
          {"raw": "{\"method\":\"crlf\",\"params\":{}}\r\n{\"method\":\"cr\",\"params\":{}}\r"},
          {"result": {"userAgent": "fake"}},
          {"notify": "remoteControl/status/changed", "params": {"status": "disabled"}}
        ],
        "initialized": [{"notify": "after", "params": {}}]
      }
    })"));
    AppServerSession session(FAKE_CODEX_PATH);
    Json params = Json::object();
    params["clientInfo"] = { { "name", "tarnwell" }, { "title", "Übersicht" } };
    const Json result = session.request("initialize", params);
    EXPECT_EQ(result, Json::parse(R"({"userAgent":"fake"})"));
    session.notify("initialized", Json::object());

    std::vector<std::string> methods;
    for (int i = 0; i < 5; ++i) {
        const Json m = session.next_notification(5);
        methods.push_back(m.value("method", std::string("<empty>")));
        if (i == 0) {
            EXPECT_EQ(m["params"]["summary"], "früh");
            EXPECT_TRUE(m.contains("emittedAtMs"));
        }
    }
    EXPECT_EQ(methods,
        (std::vector<std::string> {
            "configWarning", "crlf", "cr", "remoteControl/status/changed", "after" }));
    session.close();

    // Members in the order method, id, params; no "jsonrpc"; UTF-8 unescaped; LF line ends.
    const auto lines = received();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
        R"({"method":"initialize","id":1,"params":{"clientInfo":{"name":"tarnwell","title":"Übersicht"}}})");
    EXPECT_EQ(lines[1], R"({"method":"initialized","params":{}})");
}

TEST_F(SessionTest, ResponsesAreMatchedByIdAndErrorsWin) {
    script(Json::parse(R"({
      "on": {
        "null_result": [{"send": {"id": "$id", "result": null}}],
        "number_result": [{"send": {"id": "$id", "result": 5}}],
        "no_result": [{"send": {"id": "$id"}}],
        "message": [{"error": {"code": -32600, "message": "thread not found: abc"}}],
        "no_message": [{"error": {"code": -32000}}],
        "empty_message": [{"error": {"code": 1, "message": ""}}],
        "null_error": [{"send": {"id": "$id", "error": null}}],
        "both": [{"send": {"id": "$id", "result": {"ok": true}, "error": {"message": "both set"}}}],
        "other_id_first": [{"send": {"id": 999, "result": {"stray": true}}},
                           {"send": {"id": "7", "result": {"text id": true}}},
                           {"result": {"mine": true}}]
      }
    })"));
    AppServerSession session(FAKE_CODEX_PATH);
    EXPECT_EQ(session.request("null_result", Json::object()), Json::object());
    EXPECT_EQ(session.request("number_result", Json::object()), Json::object());
    EXPECT_EQ(session.request("no_result", Json::object()), Json::object());
    EXPECT_EQ(
        error_of([&] { session.request("message", Json::object()); }), "thread not found: abc");
    EXPECT_EQ(
        error_of([&] { session.request("no_message", Json::object()); }), R"({"code":-32000})");
    EXPECT_EQ(error_of([&] { session.request("empty_message", Json::object()); }),
        R"({"code":1,"message":""})");
    EXPECT_EQ(error_of([&] { session.request("null_error", Json::object()); }), "null");
    EXPECT_EQ(error_of([&] { session.request("both", Json::object()); }), "both set");
    EXPECT_EQ(session.request("other_id_first", Json::object()), Json::parse(R"({"mine":true})"));
    // A failed request leaves the session usable.
    EXPECT_EQ(session.request("anything", Json::object()), Json::object());
    EXPECT_EQ(session.next_notification(5), Json::parse(R"({"id":999,"result":{"stray":true}})"));
    EXPECT_EQ(session.next_notification(5)["id"], "7");
    session.close();
    const auto lines = received();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(Json::parse(lines[9])["id"], 10);
}

TEST_F(SessionTest, LateResponseAfterTimeoutIsHandedOutAsNotification) {
    script(Json::parse(
        R"({"on": {"thread/read": [{"sleep_ms": 1500}, {"result": {"late": true}}]}})"));
    AppServerSession session(FAKE_CODEX_PATH);
    EXPECT_EQ(error_of([&] { session.request("thread/read", Json::object(), 0.3); }),
        "Zeitüberschreitung bei thread/read.");
    const Json late = session.next_notification(5);
    EXPECT_EQ(late, Json::parse(R"({"id":1,"result":{"late":true}})"));
    session.close();
}

TEST_F(SessionTest, InvalidUtf8AndVeryLongLinesArrive) {
    const std::string long_text(3 * 1024 * 1024, 'x');
    Json big = Json::object();
    big["method"] = "big";
    big["params"] = { { "text", long_text } };
    script(Json { { "start",
        Json::array(
            { Json { { "raw_hex", "7b226d6574686f64223a22ff222c22706172616d73223a7b7d7d0a" } },
                Json { { "raw", big.dump() + "\n" } } }) } });
    AppServerSession session(FAKE_CODEX_PATH);
    const Json first = session.next_notification(5);
    EXPECT_EQ(first["method"], "\xEF\xBF\xBD");
    const Json second = session.next_notification(5);
    EXPECT_EQ(second["params"]["text"].get<std::string>().size(), long_text.size());
    session.close();
}

TEST_F(SessionTest, ClosedMessageCarriesExactlyTheLast40StderrLines) {
    script(Json::parse(R"({"on": {"initialize": [
        {"stderr_count": 100, "prefix": "  error line "}, {"exit": 3}]}})"));
    AppServerSession session(FAKE_CODEX_PATH);
    const std::string message = error_of([&] { session.request("initialize", Json::object()); });
    std::string expected = CLOSED + "\n\n";
    for (int i = 61; i <= 100; ++i)
        expected += "  error line " + std::to_string(i) + (i < 100 ? "\n" : "");
    // Trimmed at both ends as a whole: the first line loses its leading blanks only.
    expected.replace(CLOSED.size() + 2, 2, "");
    EXPECT_EQ(message, expected);
    // The end-of-stream marker is used up; the next wait notices the exited child, and every
    // later call fails with the same text.
    EXPECT_EQ(error_of([&] { session.next_notification(1); }), expected);
    EXPECT_EQ(error_of([&] { session.notify("initialized", Json::object()); }), expected);
    EXPECT_EQ(error_of([&] { session.request("thread/read", Json::object()); }), expected);
    session.close();
}

TEST_F(SessionTest, StderrLinesEndInLfCrLfOrCrAcrossReads) {
    script(Json::parse(R"({"start": [
        {"stderr_raw": "one\r"}, {"sleep_ms": 100}, {"stderr_raw": "\ntwo  \r\nthree\rfour"},
        {"sleep_ms": 100}, {"stderr_raw": " and more\n\n\t\n"}, {"exit": 1}]})"));
    AppServerSession session(FAKE_CODEX_PATH);
    EXPECT_EQ(error_of([&] { session.next_notification(5); }),
        CLOSED + "\n\none\ntwo\nthree\nfour and more");
    session.close();
}

TEST_F(SessionTest, ClosedMessageWithoutStderrIsTheSentenceAlone) {
    script(Json::parse(R"({"start": [{"notify": "last words", "params": {}}, {"exit": 0}]})"));
    AppServerSession session(FAKE_CODEX_PATH);
    // What the child wrote before it ended still arrives first.
    EXPECT_EQ(session.next_notification(5)["method"], "last words");
    EXPECT_EQ(error_of([&] { session.next_notification(5); }), CLOSED);
    EXPECT_EQ(error_of([&] { session.request("initialize", Json::object()); }), CLOSED);
    session.close();
}

TEST_F(SessionTest, QuietChildGivesEmptyObjectAfterTheWait) {
    script(Json::object());
    AppServerSession session(FAKE_CODEX_PATH);
    const auto start = Clock::now();
    EXPECT_EQ(session.next_notification(1), Json::object());
    EXPECT_GE(seconds_since(start), 0.9);
    session.close();
}

// Thread names read back from /proc: Linux only (Windows: tests_windows).
#ifdef __linux__
TEST_F(SessionTest, ReaderThreadsCarryTheirNames) {
    script(Json::object());
    AppServerSession session(FAKE_CODEX_PATH);
    EXPECT_EQ(session.next_notification(0.2), Json::object());
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        names.push_back(tarnwell::testing::read_bytes(task.path() / "comm"));
    // Linux keeps 15 bytes of a thread name.
    EXPECT_THAT(names, ::testing::Contains("CodexCompactOut\n"));
    EXPECT_THAT(names, ::testing::Contains("CodexCompactErr\n"));
    session.close();
}
#endif

TEST_F(SessionTest, ChildRunsInTheProgramFolder) {
    script(Json::parse(R"({"start": [{"notify_cwd": "where"}]})"));
    AppServerSession session(FAKE_CODEX_PATH);
    const Json m = session.next_notification(5);
    EXPECT_EQ(std::filesystem::path(m["params"]["cwd"].get<std::string>()),
        std::filesystem::canonical(program_dir.path()));
    session.close();
}

TEST_F(SessionTest, CloseEndsACooperativeChildAtOnce) {
    script(Json::object());
    AppServerSession session(FAKE_CODEX_PATH);
    const auto pid = session.pid();
    ASSERT_TRUE(process_running(pid));
    const auto start = Clock::now();
    session.close();
    const double took = seconds_since(start);
    std::printf("close of a cooperative child took %.3f s\n", took);
    EXPECT_LT(took, 4.0);
    EXPECT_FALSE(process_running(pid));
}

// Windows has no gentler request than ending the process, so there is nothing to ignore.
#ifndef _WIN32
TEST_F(SessionTest, CloseKillsAChildThatIgnoresTermination) {
    script(Json::parse(R"({"ignore_term": true})"));
    AppServerSession session(FAKE_CODEX_PATH);
    const auto pid = session.pid();
    // Give the peer time to install its handler.
    EXPECT_EQ(session.request("initialize", Json::object()), Json::object());
    const auto start = Clock::now();
    session.close();
    const double took = seconds_since(start);
    std::printf("close of a child that ignores SIGTERM took %.3f s\n", took);
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 8.0);
    EXPECT_FALSE(process_running(pid));
}
#endif

TEST_F(SessionTest, StartFailureIsPassedOnUnchanged) {
    const auto missing = work.path() / "no-such-codex";
    try {
        AppServerSession session(missing);
        FAIL() << "a missing executable started";
    } catch (const CompactionError&) {
        FAIL() << "a start failure became a CompactionError";
    } catch (const std::system_error&) { }
}
