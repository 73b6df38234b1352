#include "platform/platform.hpp"

#include "platform/file_io.hpp"

#include <cerrno>
#include <dlfcn.h>
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnwell::platform {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> user_default_locale_name() {
    return std::nullopt;
}

std::optional<std::string> process_locale_name() {
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::string(value);
    }
    return std::nullopt;
}

void set_current_thread_name(std::string_view name) {
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

bool terminate_process(std::int64_t pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool acquire_named_mutex(std::string_view) {
    return true;
}

void ignore_sigpipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> console_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

LocalTime local_time(std::int64_t epoch_seconds) {
    static const bool tz_ready = [] {
        tzset();
        return true;
    }();
    (void)tz_ready;
    std::time_t t = static_cast<std::time_t>(epoch_seconds);
    std::tm tm {};
    LocalTime out;
    if (!localtime_r(&t, &tm))
        return out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    out.offset_seconds = static_cast<int>(tm.tm_gmtoff);
    out.zone_name = tm.tm_zone ? tm.tm_zone : "";
    return out;
}

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

bool folder_writable(const std::filesystem::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

UserFolders user_folders() {
    const auto base = [](const char* variable, const std::filesystem::path& fallback) {
        // Relative values are invalid and ignored, as the base-directory rules say.
        if (const char* value = std::getenv(variable); value && *value == '/')
            return std::filesystem::path(value);
        return home_folder() / fallback;
    };
    return { base("XDG_CONFIG_HOME", ".config") / "tarnwell",
        base("XDG_CACHE_HOME", ".cache") / "tarnwell",
        base("XDG_DATA_HOME", std::filesystem::path(".local") / "share") / "tarnwell" };
}

bool is_reparse_point(const std::filesystem::path&) {
    return false;
}

bool stderr_is_terminal() {
    return ::isatty(2) != 0;
}

std::optional<std::string> read_file_shared(const std::filesystem::path& path) {
    std::error_code ec;
    return read_regular_file(path, ec);
}

bool open_in_default_browser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The browser's chatter must not mix into our own output.
    for (int fd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen(
            &actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::string program = "xdg-open";
    std::string address = url;
    char* argv[] = { program.data(), address.data(), nullptr };
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, ::environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // Reap the helper when it ends so it leaves no zombie behind; nobody waits for the browser.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) { }
    }).detach();
    return true;
}

bool reuse_address_for_listening() {
    return true;
}

bool registry_available() {
    return false;
}

std::optional<std::string> registry_read_string(std::string_view, std::string_view) {
    return std::nullopt;
}

void registry_write_string(std::string_view, std::string_view, std::string_view) {
    throw std::system_error(
        std::make_error_code(std::errc::function_not_supported), "no registry on this system");
}

std::optional<std::string> system_proxy_for_url(std::string_view) {
    return std::nullopt;
}

bool create_new_file(const std::filesystem::path& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path.string());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Closed whatever fsync says, so a failed sync leaves no descriptor behind.
    const int sync_error = ::fsync(fd) != 0 ? errno : 0;
    const int close_error = ::close(fd) != 0 ? errno : 0;
    if (sync_error != 0 || close_error != 0)
        throw std::system_error(
            sync_error != 0 ? sync_error : close_error, std::generic_category(), path.string());
    return true;
}

void* load_library(const std::string& file_name, std::string& error) {
    void* library = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        error = reason ? reason : file_name + " cannot be loaded";
    }
    return library;
}

void* library_symbol(void* library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

void prepare_heap() {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr std::size_t step = std::size_t { 64 } << 20;
    constexpr std::uintptr_t huge_page = std::uintptr_t { 2 } << 20;
    ::mallopt(M_TOP_PAD, static_cast<int>(step));
    // Kept once grown, and large blocks from the heap too: a block mapped on its own would be on
    // small pages again, and so would the threads' own arenas.
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * step));
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(step / 2));
    ::mallopt(M_ARENA_MAX, 1);
    // A block larger than the heap's free top makes it grow by the step now.
    void* block = std::malloc(std::size_t { 1 } << 20);
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + huge_page - 1) & ~(huge_page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(huge_page - 1);
    if (block && to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(block);
#endif
}

} // namespace tarnwell::platform
