// Benchmark of the incremental usage reading on a generated Codex folder. Prints, in one run:
// - the first build (every byte of every session file read, no cache) against the floor of a
//   plain full read of every file (4 MiB reads into one reused buffer, parse nothing), page cache
//   warm, alternating, best and median of --repeat runs, with the processor time of each;
// - the usage report and the rate limits built from that one reading, each timed on its own;
// - a run after 20 files grew by 1 MiB each, and a run with nothing changed;
// - a token_count line with rate limits appended to one file until the limits are up to date;
// - the peak resident memory of a first build in a process of its own.
// The grown files are cut back to their old size afterwards, so the folder stays the generator's.
//
// With --cli PATH it measures instead what a user meets: a first `tarnwell-cli usage` as a whole
// process (summary cache warm, usage cache removed before each run) against `cat` of every
// session file into /dev/null, alternating, with the wall time, the processor time and the peak
// resident size of each child (wait4).

#include "sample/codex_generator.hpp"
#include "scanner/scanner.hpp"
#include "usage/limits_report.hpp"
#include "usage/prices.hpp"
#include "usage/usage_cache.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace tarnwell;

namespace {

double cpu_seconds() {
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    std::vector<double> runs, cpu;
    void add(const std::function<void()>& work) {
        const double cpu_start = cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(cpu_seconds() - cpu_start);
    }
    double best() const { return *std::min_element(runs.begin(), runs.end()); }
    double best_cpu() const { return *std::min_element(cpu.begin(), cpu.end()); }
    double median() const {
        std::vector<double> s = runs;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

// The floor: every byte of every file read once with plain reads into one reused buffer.
std::int64_t read_all(const std::vector<fs::path>& files) {
    constexpr std::size_t step = 4 * 1024 * 1024;
    std::unique_ptr<char[]> buffer(new char[step]);
    std::int64_t total = 0;
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t n; (n = ::read(fd, buffer.get(), step)) > 0;)
            total += n;
        ::close(fd);
    }
    return total;
}

// About 1 MiB of lines as Codex appends them: tool output and a token count every few lines,
// with counters above any the generator wrote.
std::string appended_mib(int seed) {
    std::string out;
    std::int64_t total = 1'000'000'000'000LL + seed * 1'000'000LL;
    int ordinal = 100000;
    while (out.size() < 1048576) {
        const std::string time = "2025-12-24T10:" + std::to_string(10 + ordinal % 50) + ":00.000Z";
        out += "{\"timestamp\":\"" + time + "\",\"ordinal\":" + std::to_string(ordinal++)
            + ",\"type\":\"response_item\",\"payload\":{\"type\":\"function_call_output\","
              "\"call_id\":\"call_x\",\"output\":\""
            + std::string(12000, 'o') + "\"}}\n";
        if (ordinal % 4 == 0) {
            total += 5000;
            const auto n = [](std::int64_t v) { return std::to_string(v); };
            out += "{\"timestamp\":\"" + time + "\",\"ordinal\":" + std::to_string(ordinal++)
                + ",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{"
                  "\"total_token_usage\":{\"input_tokens\":"
                + n(total * 9 / 10) + ",\"cached_input_tokens\":" + n(total / 2)
                + ",\"output_tokens\":" + n(total / 10) + ",\"reasoning_output_tokens\":"
                + n(total / 30) + ",\"total_tokens\":" + n(total) + "}}}}\n";
        }
    }
    return out;
}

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
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

// What wait4 tells of a child that ran to its end.
struct ChildRun {
    double wall = 0; // seconds
    double cpu = 0; // user and system seconds
    long peak_kib = 0;
    int exit_code = -1;
};

// Runs a program with its output and errors to /dev/null and waits for it.
ChildRun run_child(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage { };
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kib = usage.ru_maxrss; // KiB on Linux
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// cat of the files in as few processes as the argument space allows (one for the presets).
ChildRun cat_files(const std::vector<fs::path>& files) {
    const auto room = static_cast<std::size_t>(std::max(65536L, ::sysconf(_SC_ARG_MAX) / 2));
    ChildRun all { 0, 0, 0, 0 };
    for (std::size_t i = 0; i < files.size();) {
        std::vector<std::string> args { "cat" };
        for (std::size_t used = 0; i < files.size() && (used == 0 || used < room); ++i) {
            args.push_back(files[i].string());
            used += args.back().size() + 1 + sizeof(char*);
        }
        const ChildRun part = run_child(args);
        all.wall += part.wall;
        all.cpu += part.cpu;
        all.peak_kib = std::max(all.peak_kib, part.peak_kib);
        if (part.exit_code != 0)
            all.exit_code = part.exit_code;
    }
    return all;
}

double best_of(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

// A first usage as a user meets it, against the floor of reading every session file whole in a
// process of its own.
int whole_processes(const std::string& cli, const bench::GeneratedFolder& g,
    const std::vector<fs::path>& files, const fs::path& base, int rounds) {
    const fs::path summaries = base / "cli-cache" / "summaries.json";
    const fs::path usage_cache = usage::usage_cache_path(summaries);
    const std::vector<std::string> usage_run { cli, "usage", "--codex-root", g.codex_root.string(),
        "--cache", summaries.string() };
    // Once before the rounds: the summary cache is written and the page cache holds every file.
    fs::create_directories(summaries.parent_path());
    if (const ChildRun warm = run_child(usage_run); warm.exit_code != 0) {
        std::cerr << cli << " usage failed (exit " << warm.exit_code << ")\n";
        return 1;
    }
    cat_files(files);
    std::vector<double> usage_wall, usage_cpu, cat_wall, cat_cpu;
    long usage_peak = 0, cat_peak = 0;
    for (int i = 0; i < rounds; ++i) {
        fs::remove(usage_cache);
        const ChildRun u = run_child(usage_run);
        const ChildRun c = cat_files(files);
        if (u.exit_code != 0 || c.exit_code != 0) {
            std::cerr << "a child failed: usage exit " << u.exit_code << ", cat exit "
                      << c.exit_code << "\n";
            return 1;
        }
        usage_wall.push_back(u.wall);
        usage_cpu.push_back(u.cpu);
        cat_wall.push_back(c.wall);
        cat_cpu.push_back(c.cpu);
        usage_peak = std::max(usage_peak, u.peak_kib);
        cat_peak = std::max(cat_peak, c.peak_kib);
    }
    fs::remove(usage_cache);
    const auto line = [&](const std::vector<double>& wall, const std::vector<double>& cpu,
                          long peak) {
        std::cout << ms(best_of(wall)) << " (median " << ms(median_of(wall)) << "), processor time "
                  << ms(best_of(cpu)) << " (median " << ms(median_of(cpu)) << "), peak resident "
                  << mib(double(peak) * 1024.0) << "\n";
    };
    std::cout << "Whole processes, " << rounds
              << " rounds alternating (summary cache warm, usage cache removed before each "
                 "usage):\n  tarnwell-cli usage, a first usage: ";
    line(usage_wall, usage_cpu, usage_peak);
    std::cout << "  cat of every session file (" << files.size() << " files, "
              << mib(double(g.session_bytes)) << ") into /dev/null: ";
    line(cat_wall, cat_cpu, cat_peak);
    std::cout << "  usage against cat: wall time " << best_of(usage_wall) / best_of(cat_wall)
              << " (medians " << median_of(usage_wall) / median_of(cat_wall) << "), processor time "
              << best_of(usage_cpu) / best_of(cat_cpu) << "; the goal is at most 1.3\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Child mode for the memory figure: a first build, then this process's high-water mark.
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        if (argc == 6) {
            const auto data = usage::update_usage(fs::path(argv[3]), fs::path(argv[4]), {}, {},
                true, static_cast<unsigned>(std::stoi(argv[5])));
            if (data.files.empty())
                return 1;
        }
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
    int repeat = 3;
    unsigned threads = 0;
    std::string cli;
    CLI::App app { "Usage reading benchmark on a generated Codex folder" };
    app.add_option("--preset", preset, "Shape of the folder: default, medium or large (4.8 GiB)");
    app.add_option("--tasks", options.tasks, "Number of indexed tasks");
    app.add_option("--size-factor", options.size_factor, "Scale of the session file sizes");
    app.add_option("--base", base, "Folder for the generated data (default below /tmp)");
    app.add_option("--repeat", repeat, "Timed runs per figure (default 3)");
    app.add_option("--threads", threads, "Reading threads (default 0: the program's choice)");
    app.add_option("--cli", cli,
           "Measure a first `tarnwell-cli usage` of this program as a whole process against cat "
           "of every session file instead")
        ->check(CLI::ExistingFile);
    CLI11_PARSE(app, argc, argv);
    {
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
    // The same folder as bench_scan's for the same options.
    if (base.empty())
        base = "/tmp/tarnwell-bench/" + preset + "-t" + std::to_string(options.tasks) + "-f"
            + std::to_string(options.size_factor);
    options.base = base;
    bench::GeneratedFolder g;
    if (!bench::load_generated_folder(options, g)) {
        fs::remove_all(options.base);
        std::cout << "Generating " << options.tasks << " tasks below " << options.base.string()
                  << " ..." << std::flush;
        g = bench::generate_codex_folder(options);
        std::cout << " done\n";
    }
    std::vector<fs::path> files;
    for (const auto& f : scanner::session_files(g.codex_root))
        files.push_back(f.path);
    std::cout << "Data: " << files.size() << " session files, " << mib(double(g.session_bytes))
              << ", largest " << mib(double(g.largest_file)) << "; "
              << std::thread::hardware_concurrency() << " processors\n\n";

    if (!cli.empty())
        return whole_processes(
            fs::absolute(cli).string(), g, files, options.base, std::max(1, repeat));

    const fs::path cache = options.base / "bench-usage-cache.json";
    Timing floor, first;
    std::int64_t floor_bytes = read_all(files); // warm the page cache
    usage::UsageData data;
    for (int i = 0; i < repeat; ++i) {
        floor.add([&] { floor_bytes = read_all(files); });
        first.add([&] { data = usage::update_usage(g.codex_root, cache, {}, {}, true, threads); });
    }
    std::int64_t days = 0;
    for (const auto& f : data.files)
        days += static_cast<std::int64_t>(f.days.size());
    std::cout << "First build (every byte of " << data.files.size() << " files, "
              << mib(double(data.bytes_read)) << ", no cache):\n"
              << "  floor (plain 4 MiB reads of every byte, one thread, "
              << mib(double(floor_bytes)) << "): " << ms(floor.best()) << " (median "
              << ms(floor.median()) << ")\n"
              << "  first build:        " << ms(first.best()) << " (median " << ms(first.median())
              << ")\n"
              << "  ratio to the floor: " << first.best() / floor.best() << " (medians "
              << first.median() / floor.median() << ")\n"
              << "  processor time, all threads: floor " << ms(floor.best_cpu()) << ", build "
              << ms(first.best_cpu()) << "\n"
              << "  cache file " << mib(double(fs::file_size(cache))) << ", " << days
              << " per-day buckets\n\n";

    // ---------------------------------------------------------------- both reports, one reading
    // The limits come from the same reading as the usage: what they add is building their report.
    const usage::PriceTable prices = usage::load_price_table();
    const std::int64_t now_seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                         .count();
    Timing usage_report, limits_report;
    std::size_t rows = 0, history = 0, consumers = 0;
    for (int i = 0; i < repeat; ++i) {
        usage_report.add([&] {
            rows = usage::build_report(data.files, {}, prices, usage::Grouping::day).rows.size();
        });
        limits_report.add([&] {
            const auto limits = usage::build_limits(data.files, {}, now_seconds);
            history = limits.history.size();
            consumers = limits.rows.size();
        });
    }
    std::cout << "Reports from that reading: usage by day " << ms(usage_report.best()) << " ("
              << rows << " rows), rate limits " << ms(limits_report.best()) << " (" << history
              << " snapshots, " << consumers << " tasks that consumed)\n"
              << "  first build with the limits against the usage alone: "
              << (first.best() + usage_report.best() + limits_report.best())
            / (first.best() + usage_report.best())
              << "\n\n";

    // ---------------------------------------------------------------- incremental
    Timing unchanged;
    for (int i = 0; i < repeat; ++i)
        unchanged.add(
            [&] { data = usage::update_usage(g.codex_root, cache, {}, {}, false, threads); });
    std::cout << "Nothing changed: " << ms(unchanged.best()) << " (median "
              << ms(unchanged.median()) << "), processor time " << ms(unchanged.best_cpu()) << "; "
              << data.files_unchanged << " files not opened\n";

    Timing grown;
    std::int64_t grown_bytes = 0, continued = 0;
    for (int i = 0; i < repeat; ++i) {
        std::vector<std::pair<fs::path, std::uintmax_t>> changed;
        for (std::size_t k = 0; k < files.size() && changed.size() < 20;
             k += files.size() / 20 + 1) {
            changed.emplace_back(files[k], fs::file_size(files[k]));
            std::ofstream(files[k], std::ios::binary | std::ios::app)
                << appended_mib(static_cast<int>(k));
        }
        grown.add([&] { data = usage::update_usage(g.codex_root, cache, {}, {}, false, threads); });
        grown_bytes = data.bytes_read;
        continued = data.files_continued;
        for (const auto& [path, size] : changed)
            fs::resize_file(path, size);
        // Back to the generator's sizes: the next round reads those files whole (they shrank).
        data = usage::update_usage(g.codex_root, cache, {}, {}, false, threads);
    }
    std::cout << "After 20 files grew by 1 MiB each: " << ms(grown.best()) << " (median "
              << ms(grown.median()) << "), processor time " << ms(grown.best_cpu()) << "; "
              << continued << " files read on, " << mib(double(grown_bytes)) << " read\n";

    // What Codex writes after a turn: one token count with its rate-limit snapshot, read by a
    // process that keeps its usage cache in memory between readings (the window with Live on).
    Timing appended;
    usage::UsageMemory memory;
    usage::update_usage(g.codex_root, cache, {}, {}, false, threads, &memory);
    // As the window does: the limits first, then the cache to the disk.
    memory.save_later = true;
    Timing saved;
    const fs::path target = files[files.size() / 2];
    const auto target_size = fs::file_size(target);
    for (int i = 0; i < repeat; ++i) {
        std::ofstream(target, std::ios::binary | std::ios::app)
            << "{\"timestamp\":\"2025-12-24T11:00:0" << i
            << ".000Z\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":{"
               "\"total_token_usage\":{\"input_tokens\":9000000000,\"cached_input_tokens\":0,"
               "\"output_tokens\":1,\"reasoning_output_tokens\":0,\"total_tokens\":9000000001}},"
               "\"rate_limits\":{\"limit_id\":\"codex\",\"primary\":{\"used_percent\":"
            << 40 + i
            << ",\"window_minutes\":300,\"resets_at\":1766580000},\"secondary\":null,"
               "\"plan_type\":\"plus\"}}}\n";
        appended.add([&] {
            data = usage::update_usage(g.codex_root, cache, {}, {}, false, threads, &memory);
            history = usage::build_limits(data.files, {}, now_seconds).history.size();
        });
        saved.add([&] { usage::save_usage_memory(cache, memory); });
    }
    fs::resize_file(target, target_size);
    data = usage::update_usage(g.codex_root, cache, {}, {}, false, threads);
    std::cout << "A token count with rate limits appended to one file, until the limits are up to "
                 "date: "
              << ms(appended.best()) << " (median " << ms(appended.median()) << "), processor time "
              << ms(appended.best_cpu()) << "; then the cache saved: " << ms(saved.best())
              << " (median " << ms(saved.median()) << ")\n\n";

    // ---------------------------------------------------------------- memory
    const fs::path report = options.base / "usage-peak-memory.txt";
    const long idle = child_peak_kib(report, {});
    const long peak = child_peak_kib(report,
        { g.codex_root.string(), (options.base / "mem-usage-cache.json").string(),
            std::to_string(threads) });
    std::cout << "Peak resident memory of a first build in its own process: " << mib(peak * 1024.0)
              << " (an idle process of this program: " << mib(idle * 1024.0) << ")\n";
    fs::remove(options.base / "mem-usage-cache.json");
    return 0;
}
