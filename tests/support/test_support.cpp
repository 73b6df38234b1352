/*
 * Implements the shared test helpers: temporary folders, environment variables set for a scope,
 * whole-file reads and writes, running a child program with its output captured, and
 * platform-dependent answers about zone names, line ends and processes. Each platform gets its own
 * version of the environment, zone, line-end and process functions, chosen at compile time.
 */
#include "support/test_support.hpp"

#include <atomic>
#include <boost/process.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace fs = std::filesystem;
namespace bp = boost::process;

namespace tarnwell::testing {

// The name joins a random number with a process-wide counter. create_directory fails on an
// existing name, and the next attempt tries another; after 100 failures it throws.
TempDir::TempDir() {
    static std::atomic<unsigned> counter { 0 };
    std::random_device rd;
    const auto base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate
            = base / ("tarnwell-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            // Stored in canonical form, so where the temporary folder is reached through a
            // symlink, path() names the real location.
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again (tests may have taken rights away).
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // Only real directories get owner rights back, which lets remove_all delete what they
        // hold. Symlinked folders are left alone so nothing outside is changed, and every error is
        // ignored.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ec);
}

namespace {
#ifdef _WIN32
// Values are UTF-8; the wide environment holds them whole (the narrow one only in the ANSI code
// page). _wputenv_s also sets the process environment that child processes inherit.
std::wstring wide_of(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}
std::optional<std::string> get_env(const std::string& name) {
    const wchar_t* value = _wgetenv(wide_of(name).c_str());
    if (!value)
        return std::nullopt;
    const auto u8 = std::filesystem::path(value).u8string();
    return std::string(u8.begin(), u8.end());
}
void set_env(const std::string& name, const std::optional<std::string>& value) {
    _wputenv_s(wide_of(name).c_str(), value ? wide_of(*value).c_str() : L"");
}
#else
std::optional<std::string> get_env(const std::string& name) {
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}
void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}
#endif
} // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
    // The old value, or its absence, is read before the new one is set, so the destructor restores
    // exactly that and unsets a variable that did not exist.
    previous_ = get_env(name_);
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set_env(name_, previous_);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // Binary and truncating, so the bytes land unchanged, with no line-end translation, and
    // replace any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ProcessOutput run_program(const fs::path& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extra_env) {
    auto env = boost::this_process::environment();
    bp::environment child_env = env;
    for (const auto& entry : extra_env) {
        // Each entry splits at its first '=': "A=b=c" sets A to "b=c", and "HOME" with no '='
        // removes HOME from the child's environment.
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        if (eq == std::string::npos)
            child_env.erase(name);
        else
            child_env[name] = entry.substr(eq + 1);
    }
    std::future<std::string> out, err;
    boost::asio::io_context io;
    // Input is closed so a child that reads it sees end of file at once; stdout and stderr are
    // gathered into the futures while io.run() drives the reads.
    bp::child child(program.string(), bp::args(args), child_env, bp::std_in.close(),
        bp::std_out > out, bp::std_err > err, io);
    io.run();
    child.wait();
    return ProcessOutput { child.exit_code(), out.get(), err.get() };
}

#ifdef _WIN32
std::string local_zone_name(bool summer) {
    TIME_ZONE_INFORMATION zone {};
    GetTimeZoneInformation(&zone);
    const auto u8 = std::filesystem::path(summer ? zone.DaylightName : zone.StandardName).u8string();
    return std::string(u8.begin(), u8.end());
}

std::string native_line_ends(const std::string& text) {
    // "a\nb" becomes "a\r\nb".
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
#else
std::string local_zone_name(bool summer) {
    // Fixed names, since the test main sets TZ to Europe/Berlin.
    return summer ? "CEST" : "CET";
}

std::string native_line_ends(const std::string& text) {
    return text;
}
#endif

#ifdef _WIN32
bool process_running(std::int64_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    DWORD code = 0;
    // OpenProcess can still succeed for a process that has ended, so its exit code must also be
    // STILL_ACTIVE.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void kill_process(std::int64_t pid) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}
#else
bool process_running(std::int64_t pid) {
    // Signal 0 only checks that the process exists and may be signalled; a zombie passes this
    // check too.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows ") " after the command name, which may itself hold ')', hence
    // rfind. For "42 (a) b) Z 1" it finds the Z. A stat file that cannot be read counts as
    // running.
    const auto close_paren = text.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= text.size()
        || text[close_paren + 2] != 'Z';
}

// SIGKILL cannot be caught; a failed kill, such as for a process already gone, is ignored.
void kill_process(std::int64_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}
#endif

} // namespace tarnwell::testing
