// fake_codex: a scripted stand-in for `codex app-server --stdio`. It speaks the app server's line
// protocol as the real CLI does (one JSON object per line, no "jsonrpc" member, notifications
// carrying "emittedAtMs") and does what the script named by FAKE_CODEX_SCRIPT says:
//
// {
//   "log": "/path/received.jsonl",     every line read from stdin is appended here, raw
//   "ignore_term": true,               SIGTERM is ignored (only a kill ends it)
//   "start": [ACTION...],              run before the first line is read
//   "on": { "METHOD": [ACTION...] },   run for every incoming message with that method
//   "on_eof": [ACTION...]              run when stdin ends (then it exits 0)
// }
//
// A request without a rule gets {"id":ID,"result":{}}; a notification without one is ignored.
// ACTION is one of:
//   {"result": X} / {"error": X}        a response to the current request
//   {"send": OBJECT}                    OBJECT as it is; a top-level "id" of "$id" becomes the id
//   {"notify": "METHOD", "params": X}   a notification with emittedAtMs
//   {"notify_cwd": "METHOD"}            a notification whose params.cwd is the working folder
//   {"raw": "TEXT"} / {"raw_hex": "ff0a"}  bytes on stdout as they are
//   {"stderr": "TEXT"}                  one line on stderr
//   {"stderr_raw": "TEXT"}              bytes on stderr as they are
//   {"stderr_count": N, "prefix": "P"}  N lines "P1" … "PN" on stderr
//   {"rename": "FROM", "to": "TO"}      moves a file (as Codex moves archived session files)
//   {"append": "PATH", "text": "TEXT"}  appends to a file (as Codex writes to a session file)
//   {"raw_fill": N}                     N bytes "a" and a line feed on stdout (one long line)
//   {"spawn": "/path/pid"}              starts a process of its own that writes its id to the file
//                                       and sleeps for a minute (a helper Codex might leave behind)
//   {"sleep_ms": N}, {"exit": CODE}

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

using Json = nlohmann::ordered_json;

namespace {

void write_out(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void write_line(const Json& value) {
    write_out(value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void run(const Json& actions, const Json& id) {
    if (!actions.is_array())
        return;
    for (const auto& action : actions) {
        if (action.contains("result")) {
            Json response = Json::object();
            response["id"] = id;
            response["result"] = action["result"];
            write_line(response);
        } else if (action.contains("error")) {
            Json response = Json::object();
            response["id"] = id;
            response["error"] = action["error"];
            write_line(response);
        } else if (action.contains("send")) {
            Json message = action["send"];
            if (message.contains("id") && message["id"] == "$id")
                message["id"] = id;
            write_line(message);
        } else if (action.contains("notify")) {
            Json message = Json::object();
            message["method"] = action["notify"];
            message["params"] = action.value("params", Json::object());
            message["emittedAtMs"] = now_ms();
            write_line(message);
        } else if (action.contains("notify_cwd")) {
            Json message = Json::object();
            message["method"] = action["notify_cwd"];
            const auto cwd = std::filesystem::current_path().u8string();
            message["params"] = { { "cwd", std::string(cwd.begin(), cwd.end()) } };
            write_line(message);
        } else if (action.contains("raw")) {
            write_out(action["raw"].get<std::string>());
        } else if (action.contains("raw_hex")) {
            write_out(from_hex(action["raw_hex"].get<std::string>()));
        } else if (action.contains("stderr")) {
            std::fprintf(stderr, "%s\n", action["stderr"].get<std::string>().c_str());
            std::fflush(stderr);
        } else if (action.contains("stderr_raw")) {
            const std::string bytes = action["stderr_raw"].get<std::string>();
            std::fwrite(bytes.data(), 1, bytes.size(), stderr);
            std::fflush(stderr);
        } else if (action.contains("stderr_count")) {
            const int n = action["stderr_count"].get<int>();
            const std::string prefix = action.value("prefix", std::string("line "));
            for (int i = 1; i <= n; ++i)
                std::fprintf(stderr, "%s%d\n", prefix.c_str(), i);
            std::fflush(stderr);
        } else if (action.contains("raw_fill")) {
            const std::string chunk(1 << 20, 'a');
            for (std::int64_t left = action["raw_fill"].get<std::int64_t>(); left > 0;
                 left -= static_cast<std::int64_t>(chunk.size()))
                std::fwrite(chunk.data(), 1,
                    std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(left)), stdout);
            write_out("\n");
        } else if (action.contains("spawn")) {
            const std::string pid_file = action["spawn"].get<std::string>();
            std::fflush(stdout);
#ifdef _WIN32
            // A second copy of this program that only writes its id and waits; it inherits no
            // handle, so only the end of the job it runs in ends it.
            wchar_t self[32768];
            const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
            std::wstring command = L"\"" + std::wstring(self, length) + L"\" hold \""
                + std::filesystem::path(pid_file).wstring() + L"\"";
            STARTUPINFOW startup {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION started {};
            if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                    CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
                CloseHandle(started.hThread);
                CloseHandle(started.hProcess);
            }
#else
            if (::fork() == 0) {
                // Holds none of the pipes, so only a signal ends it.
                const int null = ::open("/dev/null", O_RDWR);
                for (int fd = 0; fd <= 2; ++fd)
                    ::dup2(null, fd);
                const std::string temporary = pid_file + ".part";
                std::ofstream(temporary) << ::getpid();
                std::rename(temporary.c_str(), pid_file.c_str());
                ::sleep(60);
                ::_exit(0);
            }
#endif
        } else if (action.contains("sleep_ms")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(action["sleep_ms"].get<int>()));
        } else if (action.contains("rename")) {
            // Codex moves a task's session file when it archives or unarchives it.
            std::filesystem::create_directories(
                std::filesystem::path(action["to"].get<std::string>()).parent_path());
            std::filesystem::rename(
                action["rename"].get<std::string>(), action["to"].get<std::string>());
        } else if (action.contains("append")) {
            std::ofstream(action["append"].get<std::string>(), std::ios::app | std::ios::binary)
                << action["text"].get<std::string>();
        } else if (action.contains("exit")) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(action["exit"].get<int>());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bytes as they are: the log must show the line ends the client sent, and replies end in LF
    // as the real CLI's do.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
    if (argc == 3 && std::string(argv[1]) == "hold") {
        // The process that "spawn" starts: its id into the file, then a minute of waiting.
        const std::string temporary = std::string(argv[2]) + ".part";
        std::ofstream(temporary) << GetCurrentProcessId();
        std::rename(temporary.c_str(), argv[2]);
        Sleep(60000);
        return 0;
    }
#endif
    if (argc < 2 || std::string(argv[1]) != "app-server") {
        std::fprintf(stderr, "fake_codex: only `app-server` is supported\n");
        return 2;
    }
    Json script = Json::object();
    if (const char* path = std::getenv("FAKE_CODEX_SCRIPT"); path && *path) {
        std::ifstream in(path);
        script = Json::parse(in);
    }
    if (script.value("ignore_term", false))
        std::signal(SIGTERM, SIG_IGN);
    std::ofstream log;
    if (script.contains("log"))
        log.open(script["log"].get<std::string>(), std::ios::app | std::ios::binary);

    run(script.value("start", Json::array()), nullptr);
    const Json rules = script.value("on", Json::object());
    std::string line;
    while (std::getline(std::cin, line)) {
        if (log.is_open()) {
            log << line << "\n";
            log.flush();
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Json message = Json::parse(line, nullptr, false);
        if (!message.is_object())
            continue;
        const Json id = message.contains("id") ? message["id"] : Json(nullptr);
        const std::string method = message.value("method", std::string());
        if (rules.contains(method)) {
            run(rules[method], id);
        } else if (!id.is_null()) {
            Json response = Json::object();
            response["id"] = id;
            response["result"] = Json::object();
            write_line(response);
        }
    }
    run(script.value("on_eof", Json::array()), nullptr);
    return 0;
}
