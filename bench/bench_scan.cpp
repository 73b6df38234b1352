// Benchmark of the scanner on a generated Codex folder. Prints, in one run:
// - a full scan with refresh against the floor (the last 4 MiB of every session file read with
//   plain reads, page cache warm), with the working folders hidden so that the ratio covers the
//   session-file phase;
// - a cached rescan of the unchanged folder;
// - working-folder measurement against a plain lstat walk of the same trees;
// - the peak resident memory of a full scan in a process of its own.

#include "sample/codex_generator.hpp"
#include "scanner/scanner.hpp"
#include "scanner/session_summary.hpp"
#include "scanner/workspace_attribution.hpp"
#include "scanner/workspace_measurement.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace tarnwell;

namespace {

// Processor time (user and system, all threads) of this process so far.
double cpu_seconds() {
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall-clock seconds of the work; the processor seconds it took go to *cpu when given.
double seconds_of(const std::function<void()>& work, std::vector<double>* cpu = nullptr) {
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (cpu)
        cpu->push_back(cpu_seconds() - cpu_start);
    return wall;
}

struct Timing {
    std::vector<double> runs;
    std::vector<double> cpu; // processor seconds of the same runs
    double best_cpu() const { return *std::min_element(cpu.begin(), cpu.end()); }
    double best() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const {
        std::vector<double> s = runs;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

// The real file system, counting the status queries and the time they take.
class CountingFileSystem final : public scanner::FileSystem {
public:
    model::PathStyle style() const override { return real().style(); }
    std::string home_folder() const override { return real().home_folder(); }
    std::size_t max_path_bytes() const override { return real().max_path_bytes(); }
    std::size_t max_name_bytes() const override { return real().max_name_bytes(); }
    scanner::FileStatus status(
        const fs::path& path, bool follow, std::error_code& ec) const override {
        if (answer_relative && path.is_relative()) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return {};
        }
        const auto start = std::chrono::steady_clock::now();
        auto st = real().status(path, follow, ec);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++queries;
        return st;
    }
    std::vector<scanner::FolderEntry> list_folder(
        const fs::path& folder, std::error_code& ec) const override {
        return real().list_folder(folder, ec);
    }
    std::vector<scanner::FolderEntry> list_folder_with_status(
        const fs::path& folder, std::error_code& ec) const override {
        return real().list_folder_with_status(folder, ec);
    }
    mutable long queries = 0;
    mutable double seconds = 0;
    // Answers relative paths (drive-letter texts on POSIX) as missing without asking the system.
    bool answer_relative = false;

private:
    static const scanner::FileSystem& real() { return scanner::real_file_system(); }
};

// The floor: open each file, read its first line (in 64 KiB steps, for files above 4 MiB) and one
// read of its last 4 MiB (or all of it) into one reused buffer, parse nothing, close.
std::int64_t read_tails(const std::vector<fs::path>& files) {
    static std::unique_ptr<char[]> buffer(new char[scanner::TAIL_BYTES]);
    static std::unique_ptr<char[]> first(new char[65536]);
    std::int64_t total = 0;
    for (const auto& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            const off_t tail = std::max<off_t>(0, st.st_size - scanner::TAIL_BYTES);
            for (off_t pos = 0; tail > 0;) {
                const ssize_t n = ::pread(fd, first.get(), 65536, pos);
                if (n <= 0)
                    break;
                total += n;
                pos += n;
                if (std::memchr(first.get(), '\n', static_cast<std::size_t>(n)))
                    break;
            }
            const ssize_t n = ::pread(fd, buffer.get(), scanner::TAIL_BYTES, tail);
            total += std::max<ssize_t>(0, n);
        }
        ::close(fd);
    }
    return total;
}

// Bytes this process has read through read system calls so far (rchar of /proc/self/io).
std::int64_t bytes_read_so_far() {
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("rchar:"))
            return std::stoll(line.substr(6));
    return -1;
}

// A plain walk that lstat()s every entry below the roots, links not followed.
std::pair<std::int64_t, std::int64_t> lstat_walk(const std::vector<std::string>& roots) {
    std::int64_t bytes = 0, files = 0;
    std::vector<std::string> stack(roots.begin(), roots.end());
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.'
                && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
                continue;
            const std::string path = folder + "/" + e->d_name;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                stack.push_back(path);
            else if (S_ISREG(st.st_mode)) {
                bytes += st.st_size;
                ++files;
            }
        }
        ::closedir(dir);
    }
    return { bytes, files };
}

// Runs this program again with the given arguments; returns its peak resident memory in KiB as
// the child reads it from its own status (the rusage figure of a spawned child includes the
// parent's memory from before the exec).
long child_peak_kib(const fs::path& report, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string self = fs::read_symlink("/proc/self/exe").string();
    argv.push_back(self.data());
    std::vector<std::string> copies { "--child", report.string() };
    copies.insert(copies.end(), args.begin(), args.end());
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage { };
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

std::string mib(double bytes) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f MiB", bytes / 1048576.0);
    return b;
}

std::string ms(double seconds) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f ms", seconds * 1000.0);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    // Child modes for the memory figure.
    // Child modes for the memory figure: the high-water mark of this process's own memory.
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        if (argc == 5
            && scanner::scan_tasks(fs::path(argv[3]), fs::path(argv[4]), true).tasks.empty())
            return 1;
        std::ifstream status("/proc/self/status");
        std::ofstream out(argv[2]);
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:"))
                out << std::stol(line.substr(6)) << "\n";
        return 0;
    }

    bench::GeneratorOptions options;
    std::string base;
    std::string preset = "default";
    int repeat = 5;
    bool regenerate = false;
    bool remove = false;
    bool scan_only = false;
    CLI::App app { "Scanner benchmark on a generated Codex folder" };
    app.add_option("--preset", preset,
        "Shape of the folder: default, medium (1.0 GiB) or large (4.8 GiB); --tasks and "
        "--size-factor given after it change it");
    app.add_option("--tasks", options.tasks, "Number of indexed tasks (default 2000)");
    app.add_option(
        "--size-factor", options.size_factor, "Scale of the session file sizes (default 1)");
    app.add_option("--base", base, "Folder for the generated data (default below /tmp)");
    app.add_option("--repeat", repeat, "Timed runs per figure (default 5)");
    app.add_flag("--regenerate", regenerate, "Write the data again even when it is there");
    app.add_flag("--remove", remove, "Delete the generated data at the end (default: keep it)");
    app.add_flag("--scan-only", scan_only,
        "Only the full scan with refresh and its floor (quick runs, e.g. under a profiler)");
    CLI11_PARSE(app, argc, argv);
    {
        // The preset sets the shape; explicit --tasks and --size-factor still win.
        bench::GeneratorOptions shaped;
        if (!bench::apply_preset(preset, shaped)) {
            std::cerr << "unknown preset " << preset << "\n";
            return 2;
        }
        if (app.count("--tasks"))
            shaped.tasks = options.tasks;
        if (app.count("--size-factor"))
            shaped.size_factor = options.size_factor;
        options = shaped;
    }
    if (base.empty())
        base = "/tmp/tarnwell-bench/" + preset + "-t" + std::to_string(options.tasks) + "-f"
            + std::to_string(options.size_factor);
    options.base = base;

    bench::GeneratedFolder g;
    const fs::path hidden = options.base / "work.hidden";
    if (fs::exists(hidden) && !fs::exists(options.base / "work"))
        fs::rename(hidden, options.base / "work"); // a run that was cut short
    if (regenerate || !bench::load_generated_folder(options, g)) {
        fs::remove_all(options.base);
        std::cout << "Generating " << options.tasks << " tasks below " << options.base.string()
                  << " ..." << std::flush;
        const double t = seconds_of([&] { g = bench::generate_codex_folder(options); });
        std::cout << " " << t << " s\n";
    }
    std::cout << "Data: " << g.session_files << " session files, " << mib(double(g.session_bytes))
              << ", " << g.files_over_tail << " over 4 MiB, largest " << mib(double(g.largest_file))
              << ", longest first line " << g.longest_first_line / 1024 << " KiB; "
              << g.work_folders << " working-folder trees with " << g.work_files << " files\n\n";

    std::vector<fs::path> files;
    for (const auto& f : scanner::session_files(g.codex_root))
        files.push_back(f.path);
    std::int64_t tail_bytes = 0;

    // ---------------------------------------------------------------- session-file phase
    const fs::path cache = options.base / "bench-cache.json";
    fs::rename(options.base / "work", hidden);
    Timing floor, full;
    scanner::ScanResult result;
    tail_bytes = read_tails(files); // warm the page cache
    const std::int64_t before_scan = bytes_read_so_far();
    scanner::scan_tasks(g.codex_root, cache, true);
    const std::int64_t scan_bytes = bytes_read_so_far() - before_scan;
    for (int i = 0; i < repeat; ++i) {
        floor.runs.push_back(seconds_of([&] { read_tails(files); }, &floor.cpu));
        result = {}; // the previous result is not freed inside the timed call
        full.runs.push_back(seconds_of(
            [&] { result = scanner::scan_tasks(g.codex_root, cache, true); }, &full.cpu));
    }
    std::cout << "Full scan with refresh (working folders absent), best of " << repeat << ":\n"
              << "  floor (first line and last 4 MiB of " << files.size() << " files, "
              << mib(double(tail_bytes)) << ", plain reads): " << ms(floor.best()) << " (median "
              << ms(floor.median()) << ")\n"
              << "  scan_tasks(refresh):  " << ms(full.best()) << " (median " << ms(full.median())
              << "), reading " << mib(double(scan_bytes)) << " in all\n"
              << "  ratio to the floor:   " << full.best() / floor.best() << " (medians "
              << full.median() / floor.median() << ")\n"
              << "  processor time, all threads: floor " << ms(floor.best_cpu()) << ", scan "
              << ms(full.best_cpu()) << ", ratio " << full.best_cpu() / floor.best_cpu() << "\n"
              << "  tasks " << result.matched_tasks << " of " << result.indexed_tasks
              << " indexed, " << result.scanned_files << " files read, " << result.errors.size()
              << " errors\n";
    {
        // Where the time of one such scan goes, from the moments its progress messages arrive.
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::pair<std::string, double>> marks;
        const auto mark = [&](const std::string& step) {
            if (marks.empty() || marks.back().first != step)
                marks.emplace_back(step,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
        };
        scanner::scan_tasks(g.codex_root, cache, true, [&](const scanner::ScanProgress& p) {
            const std::string& key = p.message.key;
            if (key == "progress_titles")
                mark("title index");
            else if (key == "progress_assigned")
                mark("file listing (reading starts with the first folder)");
            else if (key == "progress_task_values" && p.message.args.at("done") == "1")
                mark("rest of the session files");
            else if (key == "progress_writing_cache")
                mark("task values, working folders");
            else if (key == "progress_tasks_read")
                mark("cache written");
        });
        mark("until the call returns");
        std::cout << "  steps of one such scan:";
        double before = 0;
        for (const auto& [step, at] : marks) {
            std::cout << " " << step << " " << ms(at - before) << ";";
            before = at;
        }
        std::cout << "\n";
    }
    if (scan_only) {
        fs::rename(hidden, options.base / "work");
        return 0;
    }
    {
        CountingFileSystem counting;
        const double t
            = seconds_of([&] { scanner::scan_tasks(g.codex_root, cache, true, {}, counting); });
        std::cout << "  of one such scan (" << ms(t) << "): " << counting.queries
                  << " file-system status queries taking " << ms(counting.seconds)
                  << " (session files, and folders named in user messages tried word by word)\n";
        CountingFileSystem answering;
        answering.answer_relative = true;
        Timing without;
        for (int i = 0; i < repeat; ++i)
            without.runs.push_back(
                seconds_of([&] { scanner::scan_tasks(g.codex_root, cache, true, {}, answering); }));
        std::cout << "  the same with those probes answered without a system call: "
                  << ms(without.best()) << ", ratio " << without.best() / floor.best() << "\n\n";
    }

    // ---------------------------------------------------------------- cached rescan
    Timing cached;
    for (int i = 0; i < std::max(repeat, 10); ++i)
        cached.runs.push_back(seconds_of(
            [&] { result = scanner::scan_tasks(g.codex_root, cache, false); }, &cached.cpu));
    std::cout << "Cached rescan of the unchanged folder (" << result.indexed_tasks << " tasks, "
              << result.cached_files << " files from the cache, " << result.scanned_files
              << " read):\n"
              << "  best " << ms(cached.best()) << ", median " << ms(cached.median())
              << ", processor time best " << ms(cached.best_cpu()) << "; cache file "
              << mib(double(fs::file_size(cache))) << "\n\n";
    fs::rename(hidden, options.base / "work");

    // ---------------------------------------------------------------- working folders
    const auto with_folders = scanner::scan_tasks(g.codex_root, cache, true);
    std::vector<std::string> requested;
    std::set<std::string> seen;
    for (const auto& t : with_folders.tasks)
        if (!t.workspace.empty() && seen.insert(t.workspace).second)
            requested.push_back(t.workspace);
    std::vector<std::string> roots;
    for (const auto& a : requested) {
        if (!fs::is_directory(a))
            continue;
        bool inside = false;
        for (const auto& b : requested)
            inside = inside || (a != b && fs::is_directory(b) && scanner::path_is_within(a, b));
        if (!inside)
            roots.push_back(a);
    }
    Timing measure, walk;
    std::int64_t measured_files = 0, walked_files = 0;
    lstat_walk(roots);
    for (int i = 0; i < repeat; ++i) {
        measure.runs.push_back(seconds_of([&] {
            const auto m = scanner::measure_workspaces(requested);
            measured_files = 0;
            for (const auto& r : roots)
                measured_files += m.find(r)->files.value_or(0);
        }));
        walk.runs.push_back(seconds_of([&] { walked_files = lstat_walk(roots).second; }));
    }
    std::cout << "Working-folder measurement (" << requested.size() << " requested folders, "
              << roots.size() << " trees, " << measured_files << " files; lstat walk counted "
              << walked_files << "):\n"
              << "  measure_workspaces: " << ms(measure.best())
              << ", plain lstat walk: " << ms(walk.best()) << ", ratio "
              << measure.best() / walk.best() << "\n\n";

    // ---------------------------------------------------------------- memory
    const fs::path report = options.base / "peak-memory.txt";
    const long idle = child_peak_kib(report, {});
    const long peak = child_peak_kib(
        report, { g.codex_root.string(), (options.base / "mem-cache.json").string() });
    std::cout << "Peak resident memory of a full scan with refresh in its own process: "
              << mib(peak * 1024.0) << " (an idle process of this program: " << mib(idle * 1024.0)
              << "; cache file " << mib(double(fs::file_size(options.base / "mem-cache.json")))
              << ", longest first line " << g.longest_first_line / 1024
              << " KiB, largest session file " << mib(double(g.largest_file)) << ")\n";
    if (remove)
        fs::remove_all(options.base);
    return 0;
}
