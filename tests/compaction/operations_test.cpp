/*
 * Unit tests for the compaction operations: the duration history file and the estimate drawn from
 * it, the progress curve, recognising compaction items, finding the Codex executable, and archive,
 * unarchive and compaction sessions driven through the fake peer. OperationsTest inherits the peer
 * fixture, whose script() sets the peer's answers per method and whose received() and
 * received_methods() return what the client sent. Tests can therefore check both the returned
 * result and the exact message sequence. Failures are compared as data, kind plus detail, through
 * failure_of; error_of keeps the full message text for the one test that checks wording.
 */
#include "compaction/launch.hpp"
#include "compaction/operations.hpp"
#include "peer_fixture.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"

#include <cmath>
#include <limits>

using namespace tarnwell::compaction;
using tarnwell::testing::Json;
using tarnwell::testing::ScopedEnv;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;
namespace fs = std::filesystem;

namespace {

// Returns the message of a thrown CompactionError, or a marker text when the call returned
// normally; any other exception passes through and fails the test.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const CompactionError& e) {
        return e.what();
    }
    return "<no CompactionError>";
}

// What a CompactionError says as data; no kind when none was thrown.
struct Failure {
    // Stays empty when the call did not throw, so a Failure{} compares unequal to every expected
    // error.
    std::optional<CompactionErrorKind> kind;
    std::string detail;
    bool operator==(const Failure&) const = default;
};

Failure failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const CompactionError& e) {
        return { e.kind(), e.detail() };
    }
    return {};
}

// Expected failures that carry no detail text; defaulted equality compares both the kind and the
// empty detail.
const Failure NOT_FOUND { CompactionErrorKind::codex_not_found, "" };
const Failure RUNNING { CompactionErrorKind::task_running, "" };

Json idle_thread() {
    return Json::parse(R"({"thread": {"id": "t1", "status": {"type": "idle"}}})");
}
Json active_thread() {
    return Json::parse(
        R"({"thread": {"id": "t1", "status": {"type": "active", "activeFlags": []}}})");
}

// Builds one peer script action that sends a notification with the given method and params.
Json note(const std::string& method, const Json& params) {
    return Json { { "notify", method }, { "params", params } };
}
Json item(const std::string& method, const std::string& type) {
    return note(method,
        Json { { "threadId", "t1" }, { "turnId", "u1" },
            { "item", { { "type", type }, { "id", "i1" } } } });
}
// The error defaults to JSON null, which is the form a completed turn carries when nothing went
// wrong.
Json turn_completed(const std::string& status, const Json& error = nullptr) {
    return note("turn/completed",
        Json { { "threadId", "t1" },
            { "turn", { { "id", "u1" }, { "status", status }, { "error", error } } } });
}

// A peer whose thread is idle and whose compaction sends `after_start` once it is accepted.
Json compaction_script(Json after_start) {
    // The empty result comes first so that the start request is answered before any of the later
    // notifications arrive.
    Json actions = Json::array({ Json { { "result", Json::object() } } });
    for (auto& a : after_start)
        actions.push_back(a);
    return Json { { "on",
        { { "thread/read", Json::array({ Json { { "result", idle_thread() } } }) },
            { "thread/resume", Json::array({ Json { { "result", idle_thread() } } }) },
            { "thread/compact/start", actions } } } };
}

class OperationsTest : public tarnwell::testing::PeerFixture {
protected:
    // Wraps the runs in the same version-1 form that the code itself writes, so tests can seed a
    // history.
    void write_history(const Json& runs) {
        write_bytes(program_dir / ".cache" / "compaction-history.json",
            Json { { "version", 1 }, { "runs", runs } }.dump());
    }
    Json read_history() { return Json::parse(tarnwell::testing::read_bytes(_history_path())); }
};

} // namespace

// ------------------------------------------------------------------ expected duration

TEST_F(OperationsTest, ExpectedDurationIsTheMedianOfTheLastTwentyUsableRuns) {
    // Every run gets the same task id, so only the durations differ between cases.
    auto runs_of = [](std::vector<Json> durations) {
        Json runs = Json::array();
        for (auto& d : durations)
            runs.push_back(Json { { "task_id", "t" }, { "duration_seconds", d } });
        return runs;
    };
    // Five runs of 100 s followed by twenty of 30 s: if the old runs counted, the median would
    // move away from 30.
    std::vector<Json> last_twenty(5, Json(100));
    last_twenty.insert(last_twenty.end(), 20, Json(30));
    struct Case {
        const char* name;
        std::optional<std::string> file;
        double expected;
    };
    // Median traces: {3, 7200, 60, 80} drops both outliers and gives (60+80)/2 = 70; {5, 3600}
    // shows that both bounds are kept, giving 1802.5. A single unusable run, malformed entry or
    // unreadable file falls back to the 90 s default rather than using the good runs.
    const std::vector<Case> cases = {
        { "no file", std::nullopt, 90 },
        { "outliers dropped", Json { { "runs", runs_of({ 3, 7200, 60, 80 }) } }.dump(), 70 },
        { "only the last 20", Json { { "runs", runs_of(last_twenty) } }.dump(), 30 },
        { "bounds belong to the range", Json { { "runs", runs_of({ 5, 3600 }) } }.dump(), 1802.5 },
        { "odd count", Json { { "runs", runs_of({ 50, 10, 20 }) } }.dump(), 20 },
        { "numeric text", Json { { "runs", runs_of({ "40", " 60 " }) } }.dump(), 50 },
        { "non-numeric duration", Json { { "runs", runs_of({ 40, "soon" }) } }.dump(), 90 },
        { "null duration", Json { { "runs", runs_of({ 40, nullptr }) } }.dump(), 90 },
        { "all outside", Json { { "runs", runs_of({ 1, 4000 }) } }.dump(), 90 },
        { "run without duration", R"({"runs": [{"duration_seconds": 40}, {"task_id": "x"}]})", 90 },
        { "run not an object", R"({"runs": [{"duration_seconds": 40}, 7]})", 90 },
        { "runs not an array", R"({"runs": {"duration_seconds": 40}})", 90 },
        { "no runs", R"({"version": 1})", 90 },
        { "not an object", R"([{"duration_seconds": 40}])", 90 },
        { "not JSON", "{\"runs\": [", 90 },
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removing the file between cases keeps one case's history from leaking into the next; the
        // error code keeps a missing file from throwing.
        fs::remove(_history_path(), ec);
        if (c.file)
            write_bytes(_history_path(), *c.file);
        EXPECT_DOUBLE_EQ(_estimated_duration_seconds(), c.expected) << c.name;
    }
}

TEST_F(OperationsTest, RememberKeepsFiftyRunsAndWritesTheStateFileForm) {
    Json runs = Json::array();
    for (int i = 0; i < 50; ++i)
        runs.push_back(
            Json { { "task_id", "old" + std::to_string(i) }, { "duration_seconds", 10 + i } });
    // A non-object entry placed among the 50 runs checks that pruning throws away junk before it
    // throws away real runs.
    runs.insert(runs.begin() + 3, "not a run");
    write_history(runs);
    // The non-ASCII id checks that the text is stored as UTF-8 and not escaped, and the long
    // fraction checks rounding.
    _remember_duration("neu-ä", 12.34567);

    const std::string text = tarnwell::testing::read_bytes(_history_path());
    EXPECT_EQ(text.back(), '\n');
    // Two-space indentation with a trailing newline, matching the layout of the program's other
    // state files.
    EXPECT_NE(text.find("\n  \"version\": 1,\n  \"runs\": [\n    {\n      \"task_id\""),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("neu-ä"), std::string::npos);
    // No ".tmp" file may be left beside the history after a successful write.
    EXPECT_FALSE(fs::exists(_history_path().string() + ".tmp"));

    const Json history = Json::parse(text);
    const Json& kept = history["runs"];
    ASSERT_EQ(kept.size(), 50u);
    // The string entry fell out, then the oldest object: "old0" goes, "old1" stays first.
    EXPECT_EQ(kept[0]["task_id"], "old1");
    for (const auto& run : kept)
        EXPECT_TRUE(run.is_object());
    const Json& last = kept.back();
    EXPECT_EQ(last["task_id"], "neu-ä");
    // The duration is rounded to three decimals: 12.34567 becomes 12.346.
    EXPECT_DOUBLE_EQ(last["duration_seconds"].get<double>(), 12.346);
    // YYYY-MM-DDTHH:MM:SS+00:00
    const std::string at = last["completed_at"].get<std::string>();
    std::string shape = at;
    for (char& c : shape)
        if (c >= '0' && c <= '9')
            c = 'd';
    EXPECT_EQ(shape, "dddd-dd-ddTdd:dd:dd+dd:dd") << at;
    // The completion time is written in UTC with an explicit +00:00 offset, not a local offset or
    // "Z".
    EXPECT_EQ(at.substr(19), "+00:00");
}

TEST_F(OperationsTest, RememberStartsAfreshFromAMalformedFileAndCreatesTheFolder) {
    // Starts with no .cache folder at all, so this first write must create it.
    _remember_duration("first", 20);
    EXPECT_EQ(read_history()["runs"].size(), 1u);
    // A top-level array is valid JSON but not a history, so the next write replaces it and keeps
    // only the new run.
    write_bytes(_history_path(), "[1, 2, 3]");
    _remember_duration("second", 30);
    const Json history = read_history();
    ASSERT_EQ(history["runs"].size(), 1u);
    EXPECT_EQ(history["runs"][0]["task_id"], "second");
    EXPECT_DOUBLE_EQ(_estimated_duration_seconds(), 30);
}

// A value nested deeper than any document may be makes the file damaged: the next compaction
// starts the history afresh instead of overflowing the stack carrying the old runs over. Up to the
// bound the value is carried along.
TEST_F(OperationsTest, HistoryNestedTooDeepIsDamagedNeverFatal) {
    // Builds depth nested arrays around a 1, for example depth 2 gives [[1]].
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + "1"
            + std::string(static_cast<std::size_t>(depth), ']');
    };
    // The file's object, "runs" and the run itself are three levels above "extra".
    const auto history_with_extra = [&](int depth) {
        return R"({"version": 1, "runs": [{"task_id": "old", "duration_seconds": 40, "extra": )"
            + nested(depth) + "}]}";
    };
    // Depth cases: bound − 3 plus the three outer levels is exactly MAX_JSON_DEPTH and is kept;
    // bound − 2 is one level too deep and counts as damaged, as does 200000.
    const int bound = tarnwell::runtime::MAX_JSON_DEPTH;
    const struct {
        int depth;
        bool kept;
    } cases[] = { { 200000, false }, { bound - 2, false }, { bound - 3, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        write_bytes(_history_path(), history_with_extra(c.depth));
        // A damaged file gives the default estimate, while a kept file gives its single 40 s run.
        EXPECT_DOUBLE_EQ(_estimated_duration_seconds(), c.kept ? 40 : DEFAULT_DURATION_SECONDS);
        _remember_duration("new", 30);
        const Json runs = read_history()["runs"];
        ASSERT_EQ(runs.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(runs.back()["task_id"], "new");
        if (c.kept) {
            // The deep value must survive the rewrite unchanged, not merely parse.
            EXPECT_EQ(runs[0]["extra"], Json::parse(nested(c.depth)));
        }
    }
}

// ------------------------------------------------------------------ progress figures

TEST(CompactionFigures, WorkTimeAndPhaseFiguresFollowTheCurve) {
    // Remaining work is the expected total minus the time already spent, but never below 15 s: 90
    // − 10 = 80, while 20 − 10 and 90 − 200 both give 15.
    EXPECT_DOUBLE_EQ(_expected_work_seconds(90, 10), 80);
    EXPECT_DOUBLE_EQ(_expected_work_seconds(20, 10), 15);
    EXPECT_DOUBLE_EQ(_expected_work_seconds(90, 200), 15);

    struct Case {
        double elapsed, work, percent, eta;
    };
    // Within the work time the percent rises linearly from 45 to 90 (40 of 80 s gives 67.5) and
    // the ETA counts down to 0. Past it the percent creeps toward 95 as 90 + 5(1 −
    // e^(−overrun/work)), and the ETA holds at 16 for 80 s of work and at 15 for 15 s. A negative
    // elapsed time counts as zero.
    const std::vector<Case> cases = {
        { 0, 80, 45, 80 },
        { -3, 80, 45, 80 },
        { 40, 80, 67.5, 40 },
        { 80, 80, 90, 0 },
        { 160, 80, 90 + 5 * (1 - std::exp(-1.0)), 16 },
        { 30, 15, 90 + 5 * (1 - std::exp(-1.0)), 15 },
        { 1e6, 80, 95, 16 },
    };
    for (const auto& c : cases) {
        const auto f = _phase_figures(c.elapsed, c.work);
        EXPECT_NEAR(f.percent, c.percent, 1e-6) << c.elapsed << " of " << c.work;
        EXPECT_NEAR(f.eta_seconds, c.eta, 1e-9) << c.elapsed << " of " << c.work;
        // The summarising phase never passes 95 %, which leaves room above it for the finishing
        // and done stages.
        EXPECT_LT(f.percent, 95.0 + 1e-9);
    }
    // 90 + 5 × (1 − 1/e) ≈ 93.16 for an overrun equal to the work time.
    EXPECT_NEAR(_phase_figures(160, 80).percent, 93.16, 0.005);
}

TEST(CompactionFigures, CompactionItemTest) {
    struct Case {
        const char* message;
        const char* method;
        bool expected;
    };
    // Three spellings of the item type are accepted, and the message's own method must equal the
    // one asked about. An item that is not an object, params that are not an object, or missing
    // params all give false.
    const std::vector<Case> cases = {
        { R"({"method":"item/started","params":{"item":{"type":"contextCompaction"}}})",
            "item/started", true },
        { R"({"method":"item/completed","params":{"item":{"type":"compaction"}}})",
            "item/completed", true },
        { R"({"method":"item/completed","params":{"item":{"type":"context_compaction"}}})",
            "item/completed", true },
        { R"({"method":"item/completed","params":{"item":{"type":"contextCompaction"}}})",
            "item/started", false },
        { R"({"method":"item/completed","params":{"item":{"type":"agentMessage"}}})",
            "item/completed", false },
        { R"({"method":"item/completed","params":{"item":"contextCompaction"}})", "item/completed",
            false },
        { R"({"method":"item/completed","params":[]})", "item/completed", false },
        { R"({"method":"item/completed"})", "item/completed", false },
        { R"({})", "item/completed", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(_is_context_compaction(Json::parse(c.message), c.method), c.expected)
            << c.message;
}

// ------------------------------------------------------------------ finding the executable

TEST(FindCodexExecutable, CandidatesInOrder) {
    TempDir dir;
    // Owner-only permissions keep the executable bit without giving the file to any other user.
    const auto make_exe = [](const fs::path& p) {
        write_bytes(p, "#!/bin/sh\n");
        fs::permissions(p, fs::perms::owner_all);
    };
    make_exe(dir / "configured" / "codex");
    make_exe(dir / "path1" / "codex");
    make_exe(dir / "path2" / "codex.exe");
    make_exe(dir / "local" / "OpenAI" / "Codex" / "bin" / "codex.exe");
    make_exe(dir / "real" / "codex-native");
    // Present but only readable, so a search that skips files it cannot execute must pass over it.
    write_bytes(dir / "not-executable" / "codex", "#!/bin/sh\n");
    fs::permissions(dir / "not-executable" / "codex", fs::perms::owner_read);
    fs::create_directories(dir / "linked");
    // Found through the link, but the expected result is the canonical target.
    fs::create_symlink(dir / "real" / "codex-native", dir / "linked" / "codex");

    // Search path entries separated by ':' as on POSIX.
    const std::string both_paths = (dir / "path1").string() + ":" + (dir / "path2").string();
    struct Case {
        const char* name;
        std::optional<std::string> configured, path, local;
        std::optional<fs::path> expected;
    };
    // Each case sets the three variables together. An unset variable is shown as nullopt. The
    // order checked is the configured file, then codex.exe on any search path entry, then codex,
    // then the LOCALAPPDATA install. A configured file that does not exist falls through instead
    // of failing.
    const std::vector<Case> cases = {
        { "configured wins", (dir / "configured" / "codex").string(), both_paths, std::nullopt,
            dir / "configured" / "codex" },
        { "missing configured file falls through to the search path",
            (dir / "configured" / "gone").string(), (dir / "path1").string(), std::nullopt,
            dir / "path1" / "codex" },
        { "codex.exe before codex on the search path", "", both_paths, std::nullopt,
            dir / "path2" / "codex.exe" },
        { "a file that is not executable is passed over", std::nullopt,
            (dir / "not-executable").string() + "::" + (dir / "path1").string(), std::nullopt,
            dir / "path1" / "codex" },
        { "links resolved", std::nullopt, (dir / "linked").string(), std::nullopt,
            dir / "real" / "codex-native" },
        { "LOCALAPPDATA last", std::nullopt, (dir / "empty").string(), (dir / "local").string(),
            dir / "local" / "OpenAI" / "Codex" / "bin" / "codex.exe" },
        { "nothing found", (dir / "configured" / "gone").string(), (dir / "empty").string(),
            (dir / "nowhere").string(), std::nullopt },
    };
    for (const auto& c : cases) {
        // The ScopedEnv guards restore each variable at the end of the iteration, so cases do not
        // see each other's settings.
        ScopedEnv configured("TARNWELL_CODEX_EXE", c.configured);
        ScopedEnv path("PATH", c.path);
        ScopedEnv local("LOCALAPPDATA", c.local);
        if (c.expected) {
            EXPECT_EQ(find_codex_executable(), fs::canonical(*c.expected)) << c.name;
        } else {
            EXPECT_EQ(failure_of([] { find_codex_executable(); }), NOT_FOUND) << c.name;
        }
    }
}

TEST(FindCodexExecutable, NpmWrapperIsReplacedByItsNativeBinary) {
    TempDir dir;
    // A wrapper layout where the platform package is installed inside the codex package's own
    // node_modules.
    const fs::path nested = dir / "a" / "node_modules" / "@openai" / "codex";
    write_bytes(nested / "bin" / "codex.js", "");
    // The platform package of this system (codex-linux-x64, codex-win32-x64, …).
    const auto package = tarnwell::compaction::detail::native_package();
    const fs::path inside
        = fs::path("vendor") / package.triple / "bin" / package.binary;
    // Nested layout: node_modules of the wrapper package → @openai → platform package → vendor →
    // triple → bin → binary.
    const fs::path nested_native = nested / "node_modules" / "@openai" / package.package / inside;
    write_bytes(nested_native, "");

    // Hoisted layout: the platform package sits beside the wrapper package under the same @openai
    // folder.
    const fs::path hoisted = dir / "b" / "node_modules" / "@openai" / "codex";
    write_bytes(hoisted / "bin" / "codex.js", "");
    const fs::path hoisted_native = dir / "b" / "node_modules" / "@openai" / package.package / inside;
    write_bytes(hoisted_native, "");

    write_bytes(dir / "c" / "node_modules" / "@openai" / "codex" / "bin" / "codex.js", "");
    write_bytes(dir / "d" / "codex", "");

    EXPECT_EQ(_native_codex_binary(nested / "bin" / "codex.js"), fs::canonical(nested_native));
    EXPECT_EQ(_native_codex_binary(hoisted / "bin" / "codex.js"), fs::canonical(hoisted_native));
    const fs::path lone = dir / "c" / "node_modules" / "@openai" / "codex" / "bin" / "codex.js";
    // Without a native package, or for a path outside node_modules, the path comes back unchanged
    // and not canonicalised.
    EXPECT_EQ(_native_codex_binary(lone), lone);
    EXPECT_EQ(_native_codex_binary(dir / "d" / "codex"), dir / "d" / "codex");
}

// ------------------------------------------------------------------ archive

TEST_F(OperationsTest, ArchiveChecksTheTaskTwiceThenArchives) {
    script(Json { { "on",
        { { "thread/read", Json::array({ Json { { "result", idle_thread() } } }) },
            { "thread/resume", Json::array({ Json { { "result", idle_thread() } } }) } } } });
    const auto result = set_task_archived("t1", true);
    EXPECT_EQ(result.task_id, "t1");
    EXPECT_TRUE(result.archived);
    EXPECT_GE(result.duration_seconds, 0);
    const auto lines = received();
    // Five lines in all: the handshake, two status checks, then the archive. Ids count only
    // requests, so the initialized notification carries none.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
        R"({"method":"initialize","id":1,"params":{"clientInfo":{"name":"tarnwell","title":"Tarnwell","version":"0.9.3"}}})");
    EXPECT_EQ(lines[1], R"({"method":"initialized","params":{}})");
    // includeTurns is false, so reading the thread only fetches its status.
    EXPECT_EQ(lines[2],
        R"({"method":"thread/read","id":2,"params":{"threadId":"t1","includeTurns":false}})");
    EXPECT_EQ(lines[3], R"({"method":"thread/resume","id":3,"params":{"threadId":"t1"}})");
    EXPECT_EQ(lines[4], R"({"method":"thread/archive","id":4,"params":{"threadId":"t1"}})");
}

// Unarchiving checks no status: after the handshake only thread/unarchive is sent, and the extra
// thread/unarchived notification is ignored.
TEST_F(OperationsTest, UnarchiveSendsExactlyThreeMessages) {
    script(Json::parse(R"({"on": {"thread/unarchive": [{"result": {"thread": {"id": "t1"}}},
        {"notify": "thread/unarchived", "params": {"threadId": "t1"}}]}})"));
    const auto result = set_task_archived("t1", false);
    EXPECT_FALSE(result.archived);
    EXPECT_EQ(received_methods(),
        (std::vector<std::string> { "initialize", "initialized", "thread/unarchive" }));
}

TEST_F(OperationsTest, ArchiveRefusesAnActiveTaskAndReportsCodexErrors) {
    struct Case {
        const char* name;
        Json rules;
        Failure error;
        std::vector<std::string> methods;
    };
    // Each case overrides one method. An active thread on read stops before resume, and one on
    // resume stops before archive. A Codex error is passed on with its message as detail.
    const std::vector<Case> cases = {
        { "active on read",
            { { "thread/read", Json::array({ Json { { "result", active_thread() } } }) } },
            RUNNING, { "initialize", "initialized", "thread/read" } },
        { "active on resume",
            { { "thread/resume", Json::array({ Json { { "result", active_thread() } } }) } },
            RUNNING, { "initialize", "initialized", "thread/read", "thread/resume" } },
        { "archive error",
            { { "thread/archive",
                Json::array({ Json { { "error",
                    { { "code", -32600 },
                        { "message", "no rollout found for thread id t1" } } } } }) } },
            { CompactionErrorKind::codex_error, "no rollout found for thread id t1" },
            { "initialize", "initialized", "thread/read", "thread/resume", "thread/archive" } },
    };
    for (const auto& c : cases) {
        // Clearing the peer's log keeps the method list per case, since every case reuses the same
        // fixture.
        std::error_code ec;
        fs::remove(log_path(), ec);
        script(Json { { "on", c.rules } });
        EXPECT_EQ(failure_of([] { set_task_archived("t1", true); }), c.error) << c.name;
        EXPECT_EQ(received_methods(), c.methods) << c.name;
    }
}

// A configured path that does not exist, an empty search path and no LOCALAPPDATA leave no
// candidate anywhere.
TEST_F(OperationsTest, ConfiguredMissingExecutableAndNothingElseFailsWithTheInstallText) {
    TempDir empty;
    ScopedEnv configured("TARNWELL_CODEX_EXE", (work / "missing").string());
    ScopedEnv path("PATH", empty.path().string());
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(failure_of([] { set_task_archived("t1", false); }), NOT_FOUND);
    std::vector<double> percents;
    EXPECT_EQ(failure_of([&] {
        compact_task("t1", [&](const CompactionProgress& p) { percents.push_back(p.percent); });
    }),
        NOT_FOUND);
    // Compaction reports the check (2 %) and start (8 %) stages before it looks for the
    // executable, and stops there.
    EXPECT_EQ(percents, (std::vector<double> { 2, 8 }));
}

// ------------------------------------------------------------------ compaction

TEST_F(OperationsTest, CompactionReportsTheStagesAndRemembersItsDuration) {
    // The 1300 ms pause inside the item makes the run long enough to produce summarising reports
    // and a measurable duration.
    script(compaction_script(
        Json::array({ note("thread/status/changed", { { "status", { { "type", "active" } } } }),
            note("turn/started", Json::object()), item("item/started", "contextCompaction"),
            Json { { "sleep_ms", 1300 } }, item("item/completed", "contextCompaction"),
            note("thread/status/changed", { { "status", { { "type", "idle" } } } }),
            turn_completed("completed") })));
    std::vector<CompactionProgress> reports;
    const auto result
        = compact_task("t1", [&](const CompactionProgress& p) { reports.push_back(p); });
    EXPECT_EQ(result.task_id, "t1");
    EXPECT_GT(result.duration_seconds, 1.2);

    // At least the seven fixed stages, then summarising, finishing and done.
    ASSERT_GE(reports.size(), 9u);
    struct Stage {
        double percent;
        tarnwell::localization::Message message;
    };
    const std::vector<Stage> head = { { 2, STAGE_CHECK }, { 8, STAGE_START },
        { 13, STAGE_INITIALIZE }, { 20, STAGE_CROSS_CHECK }, { 27, STAGE_LOAD }, { 36, STAGE_SEND },
        { 42, STAGE_PREPARE } };
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(reports[i].percent, head[i].percent);
        EXPECT_EQ(reports[i].message, head[i].message);
    }
    // Without history the expected duration is 90 s.
    EXPECT_EQ(reports[0].eta_seconds, 90.0);
    EXPECT_EQ(reports[1].eta_seconds, 90.0);
    // From the initialize stage on, the ETA comes from the work-time figures, so it drops just
    // below 90 as time passes.
    EXPECT_LE(*reports[2].eta_seconds, 90.0);
    EXPECT_GT(*reports[2].eta_seconds, 80.0);
    // The 15 s floor on remaining work keeps the ETA at or above 15 at the prepare stage.
    EXPECT_GE(*reports[6].eta_seconds, 15.0);
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().message, STAGE_DONE);
    EXPECT_EQ(reports.back().eta_seconds, 0.0);
    bool saw_finishing = false;
    // Percent never goes backwards, and every report after the first is marked as estimated.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].percent, reports[i - 1].percent) << i;
        EXPECT_TRUE(reports[i].estimated);
        if (reports[i].message == STAGE_FINISH) {
            saw_finishing = true;
            // Finishing is shown at 96 % or more with a fixed 2 s ETA.
            EXPECT_EQ(reports[i].eta_seconds, 2.0);
            EXPECT_GE(reports[i].percent, 96);
        }
        if (reports[i].message == STAGE_SUMMARIZE) {
            EXPECT_GE(reports[i].percent, 45);
            EXPECT_LT(reports[i].percent, 95);
        }
    }
    EXPECT_TRUE(saw_finishing);

    EXPECT_EQ(received_methods(),
        (std::vector<std::string> {
            "initialize", "initialized", "thread/read", "thread/resume", "thread/compact/start" }));
    // A successful compaction appends its own measured duration to the history.
    const Json history = read_history();
    ASSERT_EQ(history["runs"].size(), 1u);
    EXPECT_EQ(history["runs"][0]["task_id"], "t1");
    EXPECT_NEAR(
        history["runs"][0]["duration_seconds"].get<double>(), result.duration_seconds, 0.001);
}

// The turn ends before the compaction item arrives, and the later item must still count instead of
// the run failing.
TEST_F(OperationsTest, TurnCompletedBeforeTheItemIsRemembered) {
    script(compaction_script(Json::array({ turn_completed("completed"),
        Json { { "sleep_ms", 200 } }, item("item/completed", "compaction") })));
    const auto result = compact_task("t1", nullptr, 10);
    EXPECT_EQ(result.task_id, "t1");
}

TEST_F(OperationsTest, CompactionFailuresEndTheOperation) {
    struct Case {
        const char* name;
        Json after_start;
        double timeout;
        Failure error;
    };
    using Kind = CompactionErrorKind;
    // A completed turn with no compaction item is not a success: the run waits until the 2 s limit
    // and then fails as a time limit. Interrupted or cancelled turns count as not completed. A
    // failed turn carries its message, and a child that exits passes its stderr as detail.
    const std::vector<Case> cases = {
        { "completed without compaction item", Json::array({ turn_completed("completed") }), 2,
            { Kind::time_limit, "" } },
        { "interrupted with null error",
            Json::array(
                { item("item/started", "contextCompaction"), turn_completed("interrupted") }),
            10, { Kind::not_completed, "" } },
        { "cancelled without error",
            Json::array({ note("turn/completed", { { "turn", { { "status", "cancelled" } } } }) }),
            10, { Kind::not_completed, "" } },
        { "failed with message",
            Json::array({ turn_completed("failed", { { "message", "HTTP 400: bad request" } }) }),
            10, { Kind::codex_error, "HTTP 400: bad request" } },
        { "child ends",
            Json::array(
                { Json { { "stderr", "panic: out of memory" } }, Json { { "exit", 101 } } }),
            10, { Kind::interface_closed, "panic: out of memory" } },
    };
    // Each case runs against a fresh script and the same fixture.
    for (const auto& c : cases) {
        script(compaction_script(c.after_start));
        EXPECT_EQ(failure_of([&] { compact_task("t1", nullptr, c.timeout); }), c.error) << c.name;
    }
    // The German text is the catalogue's, Codex's output below it.
    script(compaction_script(Json::array(
        { Json { { "stderr", "panic: out of memory" } }, Json { { "exit", 101 } } })));
    // what() joins the catalogue text and Codex's output with a blank line between them.
    EXPECT_EQ(error_of([&] { compact_task("t1", nullptr, 10); }),
        "Die lokale Codex-Schnittstelle wurde unerwartet beendet.\n\npanic: out of memory");
    // None of the failed runs wrote a history entry.
    EXPECT_FALSE(fs::exists(_history_path()));
}

TEST_F(OperationsTest, ActiveTaskIsRefusedBeforeResume) {
    script(Json {
        { "on", { { "thread/read", Json::array({ Json { { "result", active_thread() } } }) } } } });
    EXPECT_EQ(failure_of([] { compact_task("t1"); }), RUNNING);
    EXPECT_EQ(received_methods(),
        (std::vector<std::string> { "initialize", "initialized", "thread/read" }));
}

TEST_F(OperationsTest, UnwritableHistoryDoesNotFailACompletedCompaction) {
    // A file where the history folder should be: the write fails even for root.
    write_bytes(program_dir / ".cache", "not a folder");
    script(compaction_script(
        Json::array({ item("item/completed", "contextCompaction"), turn_completed("completed") })));
    std::vector<double> percents;
    const auto result = compact_task(
        "t1", [&](const CompactionProgress& p) { percents.push_back(p.percent); }, 10);
    EXPECT_EQ(result.task_id, "t1");
    // Compaction still reaches 100 % and returns, so the history write error is swallowed there,
    // while a direct call throws it.
    EXPECT_EQ(percents.back(), 100);
    EXPECT_THROW(_remember_duration("t1", 1), std::filesystem::filesystem_error);
}

TEST_F(OperationsTest, AVeryLongTimeLimitDoesNotEndThePhaseAtOnce) {
    // Beyond what a clock's tick count holds (about 292 years), and endless.
    for (const double timeout : { 1e12, std::numeric_limits<double>::infinity() }) {
        script(compaction_script(Json::array(
            { item("item/completed", "contextCompaction"), turn_completed("completed") })));
        // The inner EXPECT checks the result, and the outer one checks that no CompactionError
        // escaped.
        EXPECT_EQ(error_of([&] { EXPECT_EQ(compact_task("t1", nullptr, timeout).task_id, "t1"); }),
            "<no CompactionError>")
            << timeout;
    }
}

TEST_F(OperationsTest, AnUnreadableHistoryCountsAsNone) {
    // A folder where the history file belongs cannot be read as a file.
    fs::create_directories(_history_path() / "inside");
    EXPECT_DOUBLE_EQ(_estimated_duration_seconds(), 90);
    script(compaction_script(
        Json::array({ item("item/completed", "contextCompaction"), turn_completed("completed") })));
    std::optional<double> first_eta;
    const auto result = compact_task(
        "t1",
        [&](const CompactionProgress& p) {
            if (!first_eta)
                first_eta = p.eta_seconds;
        },
        10);
    EXPECT_EQ(result.task_id, "t1");
    // The first progress report uses the 90 s default, just as it would with no history file.
    EXPECT_EQ(first_eta, 90.0);
}
