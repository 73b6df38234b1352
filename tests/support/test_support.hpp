#pragma once
// Shared helpers of the tests: temporary folders, scoped environment variables, small files,
// and running a child program with its output captured.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::testing {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

// Sets (or with nothing, unsets) an environment variable and restores it on destruction.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Writes bytes to a file, creating its parent folders.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& path);

struct ProcessOutput {
    int exit_code = -1;
    std::string out;
    std::string err;
};
// Runs a program with arguments (no shell), extra environment entries NAME=VALUE, captured output.
ProcessOutput run_program(const std::filesystem::path& program,
    const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

// The name the program shows for the local zone in winter (CET) or summer (CEST): on Windows the
// system's own names of its zone, whatever TZ says.
std::string local_zone_name(bool summer);
// Text as the program writes its state files: on Windows with CRLF line ends.
std::string native_line_ends(const std::string& text);

// Whether the process with this id still runs (POSIX: and is not a zombie waiting to be reaped).
bool process_running(std::int64_t pid);
// Ends the process with this id at once, if it still runs.
void kill_process(std::int64_t pid);

} // namespace tarnwell::testing
