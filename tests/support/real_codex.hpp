#pragma once
// The real Codex CLI in tests (npm package pinned in tests/peers), fully offline: Codex talks to
// fake_responses_server.mjs on 127.0.0.1. For targets that define TARNWELL_PEERS_DIR.

#include "support/test_support.hpp"

#include <boost/process.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::testing::real_codex {

inline const std::filesystem::path PEERS = TARNWELL_PEERS_DIR;
inline const std::filesystem::path WRAPPER = PEERS / "node_modules" / ".bin" / "codex";
inline const std::filesystem::path NATIVE = PEERS / "node_modules" / "@openai" / "codex-linux-x64"
    / "vendor" / "x86_64-unknown-linux-musl" / "bin" / "codex";

// Only the loopback interface may exist, so nothing Codex does can leave the machine.
// /proc/self/net/dev shows the interfaces of this process's own network namespace.
inline std::optional<std::string> foreign_interface() {
    std::ifstream in("/proc/self/net/dev");
    if (!in)
        return "(unknown: /proc/self/net/dev cannot be read)";
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) { }
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name != "lo")
            return name;
    }
    return std::nullopt;
}

// Why the real Codex cannot run here, or empty.
inline std::string unavailable_reason() {
    if (!std::filesystem::exists(NATIVE))
        return "the real Codex CLI is not installed (run `npm ci` in tests/peers)";
    if (auto other = foreign_interface())
        return "network interface " + *other
            + " exists: run this test through scripts/real-codex-test (unshare --net)";
    if (boost::process::search_path("node").empty())
        return "node is not on PATH (needed for the fake model server)";
    return {};
}

// The fake model server, running for as long as the object lives.
class FakeModelServer {
public:
    // Starts it; false with the server's first line in `error` when it reports no port.
    bool start(std::string& error) {
        child_ = boost::process::child(boost::process::search_path("node").string(),
            (PEERS / "fake_responses_server.mjs").string(), (dir_.path() / "server.log").string(),
            limits_file().string(), boost::process::std_out > out_, boost::process::std_in.close());
        std::string line;
        std::getline(out_, line);
        if (line.rfind("PORT ", 0) != 0) {
            error = line;
            return false;
        }
        port_ = line.substr(5);
        return true;
    }
    ~FakeModelServer() {
        std::error_code ec;
        if (child_.valid()) {
            child_.terminate(ec);
            child_.wait(ec);
        }
    }
    const std::string& port() const { return port_; }
    // The rate-limit headers of the next answers (see fake_responses_server.mjs).
    std::filesystem::path limits_file() const { return dir_.path() / "rate-limits.json"; }

private:
    TempDir dir_;
    boost::process::ipstream out_;
    boost::process::child child_;
    std::string port_;
};

// Codex's settings in `codex_home`: the fake model through the server's port, no approvals.
inline void write_config(const std::filesystem::path& codex_home, const std::string& port) {
    std::ofstream(codex_home / "config.toml") << "model = \"fake-model\"\n"
                                                 "model_provider = \"fake\"\n"
                                                 "approval_policy = \"never\"\n"
                                                 "sandbox_mode = \"read-only\"\n"
                                                 "[model_providers.fake]\n"
                                                 "name = \"Fake\"\n"
                                                 "base_url = \"http://127.0.0.1:"
                                              << port
                                              << "/v1\"\n"
                                                 "wire_api = \"responses\"\n"
                                                 // A refused request is final, not retried with
                                                 // back-off.
                                                 "request_max_retries = 0\n"
                                                 "stream_max_retries = 0\n";
}

// A real task: one turn of `codex exec` in `project` against the fake model.
inline ProcessOutput run_first_turn(const std::filesystem::path& project) {
    std::filesystem::create_directories(project);
    return run_program("/usr/bin/timeout",
        { "120", NATIVE.string(), "exec", "--skip-git-repo-check", "-C", project.string(),
            "hello there, first message" });
}

// A test suite against the real Codex: the fake model server runs for the whole suite, and each
// test starts Codex on the folder that codex_home() names, with one real task in it, before
// codex_started() runs. Where the real Codex cannot run, every test reports itself skipped.
class RealCodexSuite : public ::testing::Test {
protected:
    virtual std::filesystem::path codex_home() const = 0;
    virtual void codex_started() { }

    void SetUp() override {
        start_codex(codex_home());
        if (!IsSkipped() && !HasFatalFailure())
            codex_started();
    }

    static void SetUpTestSuite() {
        failure_.clear();
        skip_reason_ = unavailable_reason();
        if (!skip_reason_.empty())
            return;
        server_ = new FakeModelServer;
        std::string error;
        if (!server_->start(error))
            failure_ = "the fake model server did not start: " + error;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    TempDir project;
    std::filesystem::path live_file;
    std::string task_id;

    // Sets the rate-limit parts of the model server's next answers (a JSON list).
    static void set_rate_limits(const std::string& json_list) {
        std::ofstream(server_->limits_file(), std::ios::trunc) << json_list;
    }

private:
    // Skips the test where the real Codex cannot run. Otherwise writes Codex's settings into
    // codex_home, points CODEX_HOME and TARNWELL_CODEX_EXE at it and the wrapper for as long as
    // the test runs, and makes one real task with a turn of `codex exec` in project: its session
    // file and id land in live_file and task_id.
    void start_codex(const std::filesystem::path& codex_home) {
        if (!skip_reason_.empty()) {
            // scripts/real-codex-test has made everything ready, so there a reason is a fault.
            if (std::getenv("TARNWELL_REAL_CODEX_REQUIRED"))
                FAIL() << skip_reason_;
            GTEST_SKIP() << skip_reason_;
        }
        // Everything is there, so a server that does not start is a fault, not a reason to skip.
        ASSERT_TRUE(failure_.empty()) << failure_;
        std::filesystem::create_directories(codex_home);
        write_config(codex_home, server_->port());
        home_env_ = std::make_unique<ScopedEnv>("CODEX_HOME", codex_home.string());
        exe_env_ = std::make_unique<ScopedEnv>("TARNWELL_CODEX_EXE", WRAPPER.string());
        const auto made = run_first_turn(project.path());
        ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(codex_home / "sessions", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".jsonl")
                files.push_back(it->path());
        ASSERT_EQ(files.size(), 1u);
        live_file = files[0];
        const std::string stem = live_file.stem().string();
        task_id = stem.substr(stem.size() - 36);
    }

    std::unique_ptr<ScopedEnv> home_env_, exe_env_;
    static inline FakeModelServer* server_ = nullptr;
    static inline std::string skip_reason_, failure_;
};

} // namespace tarnwell::testing::real_codex
