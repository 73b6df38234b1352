#pragma once
// The one interface to what differs between Windows and POSIX systems.
// Sources: platform/posix/*.cpp or platform/windows/*.cpp, chosen by CMake.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace tarnwell::platform {

// An environment variable's value, nothing when it is not set. Windows reads the UTF-16
// environment and gives UTF-8 (the narrow CRT copy is in the ANSI code page); POSIX gives the
// bytes as they are.
std::optional<std::string> environment_variable(std::string_view name);

// The user's default locale name (for example "de-DE"); Windows only, nothing elsewhere.
std::optional<std::string> user_default_locale_name();

// The process locale name of the message category, or nothing when none is set.
// POSIX: the first non-empty of LC_ALL, LC_MESSAGES, LANG (a C++ program starts in "C").
std::optional<std::string> process_locale_name();

// Names the calling thread (cut to 15 bytes on Linux).
void set_current_thread_name(std::string_view name);

// Asks a child process to end: SIGTERM on POSIX, TerminateProcess on Windows.
// Returns false when the request could not be delivered.
bool terminate_process(std::int64_t pid);

// The single-instance guard: creates the named mutex (not initially owned) and keeps its handle
// for the rest of the process. False when the mutex already existed (another copy runs in this
// logon session); true when this process may run, also on a second call. Throws
// std::system_error when the mutex cannot be created. Other systems have no guard: always true.
bool acquire_named_mutex(std::string_view name);

// Writing to a closed pipe must give an error, not end the process.
void ignore_sigpipe();

// The command line as UTF-8 (on Windows from the wide command line, since argv holds the ANSI
// code page), and standard output and error as bytes: UTF-8 text with the program's own line
// ends, never translated.
std::vector<std::string> console_arguments(int argc, char** argv);

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int weekday = 4; // 0 = Sunday
    int offset_seconds = 0;
    std::string zone_name; // "CET", "CEST", ...
};

// Broken-down local time of an instant given in whole seconds since 1970 (UTC).
LocalTime local_time(std::int64_t epoch_seconds);

// The user's home folder.
std::filesystem::path home_folder();

// The running executable, links resolved.
std::filesystem::path executable_path();

// True when this process may create entries in the folder. POSIX asks access(), which also says
// no for a read-only file system when the caller is root; Windows creates and deletes a probe
// file, since the folder's access list decides and the CRT's access() does not read it.
bool folder_writable(const std::filesystem::path& folder);

// This user's own folders for a program installed for every user: settings, caches and data.
// POSIX: $XDG_CONFIG_HOME, $XDG_CACHE_HOME, $XDG_DATA_HOME (each only when absolute, else
// ~/.config, ~/.cache, ~/.local/share) with "tarnwell" appended. Windows: %LOCALAPPDATA%\Tarnwell
// holding .config and .cache, and itself the data folder.
struct UserFolders {
    std::filesystem::path config;
    std::filesystem::path cache;
    std::filesystem::path data;
};
UserFolders user_folders();

// True when the entry is a Windows reparse point (junction, symbolic link); always false on POSIX,
// where symbolic links are recognised by their status.
bool is_reparse_point(const std::filesystem::path& path);

// True when standard error is a terminal (progress lines redraw in place there).
bool stderr_is_terminal();

// The whole file, or nothing when it is missing or cannot be read. On Windows the file is opened
// with delete sharing, so a reader never blocks another process or thread that renames a new
// version over it (the website's data files are replaced that way while requests read them).
std::optional<std::string> read_file_shared(const std::filesystem::path& path);

// Creates a new file with this content only when no entry of that name exists at that moment
// (O_CREAT|O_EXCL on POSIX, CREATE_NEW on Windows), so a file that appears meanwhile is never
// overwritten. False when an entry of that name exists (also a dangling link); throws
// std::system_error on every other failure. A file created before a failed write stays.
bool create_new_file(const std::filesystem::path& path, std::string_view content);

// Opens an address in the user's default browser without waiting for it: xdg-open on Linux,
// the shell's "open" verb on Windows. Returns false when the browser could not be started.
bool open_in_default_browser(const std::string& url);

// Whether listening sockets should set SO_REUSEADDR. On POSIX it only lets a port with connections
// in TIME_WAIT be bound again (a listening port stays taken); on Windows it would let another
// program bind a port that is in use, so there it stays off.
bool reuse_address_for_listening();

// The current user's registry (HKEY_CURRENT_USER). Only Windows has one: elsewhere
// registry_available() is false, reading gives nothing and writing throws.
bool registry_available();
// A REG_SZ value below the key path (empty path: the hive's top key). Nothing when the key or
// value is missing, has another type or cannot be read.
std::optional<std::string> registry_read_string(std::string_view key, std::string_view name);
// Creates the key if needed and sets the REG_SZ value; throws std::system_error on failure.
void registry_write_string(std::string_view key, std::string_view name, std::string_view data);

// The proxy the user's system settings name for an address: nothing when the system leaves it to
// the environment (POSIX: http_proxy, https_proxy, no_proxy, which libcurl reads itself), an empty
// text for a direct connection, else "host:port" or a full proxy address. Windows reads the
// Internet settings (static proxy, bypass list, automatic detection and configuration script).
std::optional<std::string> system_proxy_for_url(std::string_view url);

// Loads a shared library by its file name (the system's search path) and keeps it for the rest of
// the process: for a library that only a rarely taken path needs, whose loading at start would
// slow every run. nullptr with `error` set when it cannot be loaded.
void* load_library(const std::string& file_name, std::string& error);
// A function or object of a loaded library, nullptr when it has none of that name.
void* library_symbol(void* library, const char* name);

// Prepares the heap of a process that builds much in a short time: on Linux the main heap grows in
// large steps on huge pages, since on a virtual machine the page faults of a small-page heap cost
// more than the work itself. Call first thing in main, before any thread starts. Elsewhere nothing.
void prepare_heap();

} // namespace tarnwell::platform
