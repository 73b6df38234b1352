// Export time for a large result: each of the six formats alone, all six through write_exports,
// and the website data mirror. Prints the best and the median of several rounds.
//
// Usage: bench_exports [tasks (2000)] [rounds (7)]

#include "exporters/exports.hpp"
#include "exporters/snapshot.hpp"
#include "runtime/time.hpp"
#include "website/data_mirror.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace tarnwell;

namespace {

scanner::ScanResult make_result(int count) {
    std::mt19937_64 rng(20250301);
    const std::vector<std::string> words { "Refactor", "scanner", "Größe", "tests", "für", "API",
        "Fix", "\"quotes\"", "a;b", "<tag>", "&", "😀", "Kontext", "export", "Arbeitsordner" };
    scanner::ScanResult r;
    r.generated_at = runtime::now_utc();
    r.indexed_tasks = count;
    r.matched_tasks = count;
    r.session_files_seen = count * 2;
    r.scanned_files = count / 10;
    r.cached_files = count * 2 - count / 10;
    for (int i = 0; i < count; ++i) {
        model::TaskRecord t;
        char id[40];
        std::snprintf(id, sizeof id, "0195a3c4-%04x-7aaa-8bbb-%012llx", i & 0xffff,
            static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
        t.task_id = id;
        const int n = 3 + static_cast<int>(rng() % 8);
        for (int w = 0; w < n; ++w)
            t.title += (w ? " " : "") + words[rng() % words.size()];
        t.activity_at.utc = r.generated_at.utc - std::chrono::seconds(rng() % 30'000'000);
        if (rng() % 4)
            t.title_updated_at = t.activity_at;
        t.storage_bytes = static_cast<std::int64_t>(rng() % 500'000'000);
        t.input_tokens = static_cast<std::int64_t>(rng() % 50'000'000);
        t.cached_input_tokens = t.input_tokens / 2;
        t.output_tokens = static_cast<std::int64_t>(rng() % 2'000'000);
        t.reasoning_tokens = t.output_tokens / 3;
        t.total_tokens = t.input_tokens + t.output_tokens;
        t.context_window = 258400;
        t.context_tokens = static_cast<std::int64_t>(rng() % 258400);
        t.context_percent = static_cast<double>(t.context_tokens) / t.context_window * 100.0;
        t.workspace = "C:\\Users\\ana\\projekte\\repo-" + std::to_string(rng() % 300);
        if (rng() % 5) {
            t.workspace_bytes = static_cast<std::int64_t>(rng() % 4'000'000'000);
            t.workspace_files = static_cast<std::int64_t>(rng() % 100'000);
        }
        t.session_files = 1 + static_cast<std::int64_t>(rng() % 5);
        t.archived = rng() % 3 == 0;
        r.tasks.push_back(std::move(t));
    }
    std::sort(r.tasks.begin(), r.tasks.end(),
        [](const auto& a, const auto& b) { return a.storage_bytes > b.storage_bytes; });
    return r;
}

struct Timing {
    double best = 0, median = 0;
};

Timing measure(int rounds, const std::function<void()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return { ms.front(), ms[ms.size() / 2] };
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const fs::path dir
        = fs::temp_directory_path() / ("tarnwell-bench-exports-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const scanner::ScanResult result = make_result(count);

    std::printf("Exports of %d tasks, %d rounds (best / median, ms)\n", count, rounds);
    for (const auto& writer : exporters::WRITERS) {
        const std::string name(writer.name);
        const fs::path target = dir / ("bench." + name);
        const Timing t = measure(rounds, [&] { writer.write(target, result); });
        std::printf("  %-5s %8.1f / %8.1f   %10llu bytes\n", name.c_str(), t.best, t.median,
            static_cast<unsigned long long>(fs::file_size(target)));
    }
    const Timing all
        = measure(rounds, [&] { exporters::write_exports(result, dir, exporters::all_formats()); });
    std::printf("  all six (write_exports) %8.1f / %8.1f\n", all.best, all.median);

    const Timing snap = measure(rounds, [&] { (void)exporters::snapshot(result); });
    std::printf("  snapshot object         %8.1f / %8.1f\n", snap.best, snap.median);
    const Timing mirror = measure(
        rounds, [&] { website::sync_snapshot(exporters::snapshot(result), { dir / "website" }); });
    std::printf("  snapshot + mirror       %8.1f / %8.1f\n", mirror.best, mirror.median);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
