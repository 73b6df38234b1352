// Where tarnwell-cli's output goes when nobody watches: results that never arrived (a full disk,
// a reader that went away) fail the command, and a log of standard error gets a few progress
// lines, not one per session file.

#include "fixtures.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using namespace test;
using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

std::vector<std::string> env_for(const TempDir& dir) {
    return { "TARNWELL_PROGRAM_DIR=" + dir.path().string(),
        "TARNWELL_CODEX_ROOT=", "CODEX_HOME=", "TARNWELL_CACHE=", "TARNWELL_LANGUAGE=en" };
}

// A Codex folder of `count` tasks with one session file each.
void make_codex(const fs::path& root, int count) {
    std::string index;
    for (int i = 0; i < count; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "0197a1b2-0000-7000-8000-%012d", i);
        index += index_line(id, "Task " + std::to_string(i), "2025-01-01T00:00:00Z");
        write_bytes(
            root / "sessions" / "2025" / "01" / "01" / ("rollout-" + std::string(id) + ".jsonl"),
            meta_line(id, "/nonexistent/" + std::to_string(i))
                + token_line("2025-01-01T10:00:00Z", 1000 + i));
    }
    write_bytes(root / "session_index.jsonl", index);
}

struct Finished {
    bool exited = false; // false: ended by a signal
    int code = -1;
    int signal = 0;
    std::string err;
};

// Runs tarnwell-cli with standard output on `out_fd` and standard error in a file. SIGPIPE starts
// at its default action whatever this test program does with it, so a program that does not see
// to it itself is killed by it here.
Finished run_cli(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
    int out_fd, const fs::path& err_file) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& extra : extra_env)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            env.push_back(text);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv_text { TARNWELL_CLI_PATH };
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& text : texts)
            out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    };
    auto argv = pointers(argv_text);
    auto envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addopen(
        &actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned
        = posix_spawn(&pid, argv_text[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw std::runtime_error(
            std::string("cannot start tarnwell-cli: ") + std::strerror(spawned));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    Finished finished;
    finished.exited = WIFEXITED(status);
    finished.code = finished.exited ? WEXITSTATUS(status) : -1;
    finished.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    finished.err = read_bytes(err_file);
    return finished;
}

enum class Sink { file, full_disk, closed_pipe };

// Runs the command with standard output going to `sink`.
Finished run_into(Sink sink, const TempDir& dir, const std::vector<std::string>& args) {
    int fds[2] = { -1, -1 };
    int out_fd = -1;
    switch (sink) {
    case Sink::file:
        out_fd = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        break;
    case Sink::full_disk:
        out_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
    case Sink::closed_pipe:
        // The reading end is closed before the program starts: every write meets EPIPE.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        ::close(fds[0]);
        out_fd = fds[1];
        break;
    }
    if (out_fd < 0)
        throw std::runtime_error("cannot open the output sink");
    Finished finished;
    try {
        finished = run_cli(args, env_for(dir), out_fd, dir / "err.txt");
    } catch (...) {
        ::close(out_fd);
        throw;
    }
    ::close(out_fd);
    return finished;
}

TEST(CliOutput, LostStandardOutputFailsEveryCommand) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    make_codex(dir / "small", 2);
    // Its JSON is far larger than the C library's buffer, so writes fail while it is printed, not
    // only when the rest is flushed at the end.
    make_codex(dir / "large", 300);
    const auto scan = [&](const char* folder, bool json) {
        std::vector<std::string> args { "scan", "--codex-root", (dir / folder).string(), "--cache",
            (dir / (std::string(folder) + ".json")).string() };
        if (json)
            args.push_back("--json");
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case commands[] = {
        { "scan --json", scan("small", true) },
        { "scan --json, large", scan("large", true) },
        { "scan", scan("small", false) },
        { "report",
            { "report", "--codex-root", (dir / "small").string(), "--cache",
                (dir / "small.json").string() } },
        { "paths", { "paths" } },
        { "--help", { "--help" } },
    };
    const struct {
        const char* name;
        Sink sink;
    } sinks[] = { { "file", Sink::file }, { "full disk", Sink::full_disk },
        { "closed pipe", Sink::closed_pipe } };
    for (const auto& command : commands) {
        for (const auto& sink : sinks) {
            SCOPED_TRACE(std::string(command.name) + " into " + sink.name);
            const auto r = run_into(sink.sink, dir, command.args);
            ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err;
            const bool reported
                = r.err.find("output could not be written to standard output") != std::string::npos;
            if (sink.sink == Sink::file) {
                EXPECT_EQ(r.code, 0) << r.err;
                EXPECT_FALSE(reported) << r.err;
                EXPECT_FALSE(read_bytes(dir / "out.txt").empty());
            } else {
                EXPECT_EQ(r.code, 1) << r.err;
                EXPECT_TRUE(reported) << r.err;
            }
        }
    }
    // Where the failure shows on the final flush (paths never flushes itself), the reason is named.
    for (const auto& [sink, error] :
        { std::pair { Sink::full_disk, ENOSPC }, std::pair { Sink::closed_pipe, EPIPE } }) {
        const std::string reason = std::generic_category().message(error);
        const auto r = run_into(sink, dir, { "paths" });
        EXPECT_NE(r.err.find("standard output: " + reason), std::string::npos) << r.err;
    }
}

// Progress lines as a log or cron mail gets them: one per tenth of the way, however many session
// files there are, while the result still reaches standard output whole.
TEST(CliOutput, LogOfStandardErrorGetsAtMostALinePerTenth) {
    TempDir dir;
    make_codex(dir / "codex", 400);
    const auto r = run_into(Sink::file, dir,
        { "scan", "--codex-root", (dir / "codex").string(), "--cache",
            (dir / "cache.json").string() });
    ASSERT_TRUE(r.exited && r.code == 0) << r.err;
    EXPECT_NE(read_bytes(dir / "out.txt").find("Indexed tasks:      400"), std::string::npos);

    const std::regex progress_line(R"(^ *(\d+) % ETA .*)");
    std::vector<int> tenths;
    std::size_t start = 0;
    while (start < r.err.size()) {
        std::size_t end = r.err.find('\n', start);
        if (end == std::string::npos)
            end = r.err.size();
        std::smatch m;
        const std::string line = r.err.substr(start, end - start);
        if (std::regex_match(line, m, progress_line))
            tenths.push_back(std::stoi(m[1]) / 10);
        start = end + 1;
    }
    // Not a terminal: no carriage returns or escape sequences of the live line either.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_GE(tenths.size(), 2u) << r.err;
    EXPECT_LE(tenths.size(), 11u) << r.err;
    for (std::size_t i = 1; i < tenths.size(); ++i)
        EXPECT_LT(tenths[i - 1], tenths[i]) << r.err;
    // The scan reaches 97 %, so the last tenth is there.
    EXPECT_EQ(tenths.empty() ? -1 : tenths.back(), 9) << r.err;
}

} // namespace
} // namespace tarnwell::scanner
#endif
