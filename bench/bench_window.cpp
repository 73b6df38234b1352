// The main window's figures: one keystroke in the search field with many tasks, start to a shown
// window and to a filled table on a generated Codex folder, and the window's peak memory.
//
//   bench_window keystroke [--tasks N]        filter + sort + refill per keystroke (ms)
//   bench_window startup --codex-root DIR      first paint and filled table after start (ms)
//   bench_window memory [--tasks N]            peak resident memory with N tasks shown (MiB)
//
// Runs under any Qt platform; QT_QPA_PLATFORM=offscreen is set when no display is there.

#include "gui/tarnwell_app.hpp"
#include "gui/window_probe.hpp"
#include "runtime/app_paths.hpp"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace tarnwell;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Realistic records: titles of a few words, working folders shared by groups of tasks.
std::shared_ptr<scanner::ScanResult> synthetic_result(int count) {
    static const char* words[] = { "Refactor", "scanner", "Tests", "für", "Export", "Straße",
        "build", "CI", "Fehler", "beheben", "window", "layout", "Cache", "Übersicht", "Codex",
        "prompt", "release", "Größe", "parser", "Website" };
    std::mt19937_64 rng(7);
    auto result = std::make_shared<scanner::ScanResult>();
    result->generated_at = runtime::now_utc();
    for (int i = 0; i < count; ++i) {
        model::TaskRecord t;
        char id[40];
        std::snprintf(id, sizeof id, "0199a000-0000-7000-8000-%012d", i);
        t.task_id = id;
        const int n = 3 + static_cast<int>(rng() % 6);
        for (int w = 0; w < n; ++w)
            t.title += std::string(w ? " " : "") + words[rng() % 20];
        t.title += " #" + std::to_string(i);
        t.storage_bytes = static_cast<std::int64_t>(rng() % 50'000'000);
        t.total_tokens = static_cast<std::int64_t>(rng() % 9'000'000);
        t.input_tokens = t.total_tokens / 2;
        t.output_tokens = t.total_tokens / 4;
        t.context_tokens = static_cast<std::int64_t>(rng() % 250'000);
        t.context_window = 258'000;
        t.context_percent = 100.0 * t.context_tokens / t.context_window;
        t.activity_at = runtime::now_utc();
        t.workspace = "/home/user/projects/repo-" + std::to_string(i % 400) + "/sub"
            + std::to_string(i % 3);
        t.workspace_bytes = static_cast<std::int64_t>(rng() % 2'000'000'000);
        t.workspace_files = static_cast<std::int64_t>(rng() % 100'000);
        t.session_files = 1;
        t.archived = rng() % 5 == 0;
        result->tasks.push_back(std::move(t));
    }
    return result;
}

// A window whose first scan finds an empty Codex folder; the tasks are then handed over as a
// scan result would be.
struct QuietWindow {
    std::filesystem::path dir;
    QMainWindow window;
    std::unique_ptr<gui::TarnwellApp> app;
    std::unique_ptr<gui::WindowProbe> probe;

    explicit QuietWindow(int tasks) {
        dir = std::filesystem::temp_directory_path()
            / ("tarnwell-bench-window-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "codex");
        ::setenv("TARNWELL_CODEX_ROOT", (dir / "codex").c_str(), 1);
        ::setenv("TARNWELL_CACHE", (dir / "cache.json").c_str(), 1);
        runtime::set_app_root_override(dir);
        app = std::make_unique<gui::TarnwellApp>(&window);
        probe = std::make_unique<gui::WindowProbe>(*app);
        window.show();
        while (probe->scan_running())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        probe->receive_result(synthetic_result(tasks));
        QApplication::processEvents();
    }
    ~QuietWindow() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void print_stats(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    std::printf("%-44s median %7.2f ms   p90 %7.2f ms   max %7.2f ms   (%zu runs)\n", what, at(0.5),
        at(0.9), v.back(), v.size());
}

int keystroke(int tasks) {
    QuietWindow w(tasks);
    std::printf("keystroke: %d tasks in the table\n", tasks);
    // Typing a word and deleting it again, one character at a time: short queries match many
    // rows, longer ones few.
    const QString word = "Straße build";
    std::vector<double> logic, painted;
    for (int round = 0; round < 5; ++round) {
        for (int len = 1; len <= word.size() * 2; ++len) {
            const int n = len <= word.size() ? len : word.size() * 2 - len;
            auto t0 = Clock::now();
            w.probe->search_field()->setText(word.left(n)); // filter, sort, refill, totals, details
            logic.push_back(ms_since(t0));
            QApplication::processEvents(); // paints what changed
            painted.push_back(ms_since(t0));
        }
    }
    print_stats("filter+sort+refill (synchronous)", logic);
    print_stats("... and painting what changed", painted);
    std::vector<double> sorts;
    for (const char* column :
        { "title", "tokens", "workspace", "activity", "storage", "percent" }) {
        auto t0 = Clock::now();
        w.probe->sort_by(column);
        sorts.push_back(ms_since(t0));
    }
    print_stats("sort by a heading click", sorts);
    return 0;
}

class PaintWatch : public QObject {
public:
    Clock::time_point start;
    double first_paint = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && first_paint < 0)
            first_paint = ms_since(start);
        return false;
    }
};

int startup(const std::string& codex_root, bool cached) {
    const auto dir = std::filesystem::temp_directory_path()
        / ("tarnwell-bench-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("TARNWELL_CODEX_ROOT", codex_root.c_str(), 1);
    ::setenv("TARNWELL_CACHE", (dir / "cache.json").c_str(), 1);
    runtime::set_app_root_override(dir);
    double first_paint = 0, filled = 0;
    int rows = 0;
    for (int run = 0; run < (cached ? 2 : 1); ++run) {
        PaintWatch watch;
        watch.start = Clock::now();
        QMainWindow window;
        window.installEventFilter(&watch);
        gui::TarnwellApp app(&window);
        gui::WindowProbe probe(app);
        window.show();
        while (probe.scan_running())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        filled = ms_since(watch.start);
        first_paint = watch.first_paint;
        rows = probe.task_model()->rowCount();
    }
    std::printf(
        "startup (%s caches): %d tasks; window painted after %.1f ms, table filled after %.1f ms\n",
        cached ? "warm" : "empty", rows, first_paint, filled);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

int memory(int tasks) {
    const long before = peak_rss_kib();
    QuietWindow w(tasks);
    for (const char* q : { "a", "re", "Straße", "" })
        w.probe->search_field()->setText(q);
    // The selection's change fills the detail pane.
    w.probe->task_view()->selectAll();
    QApplication::processEvents();
    std::printf("memory: %d tasks shown; peak resident %.1f MiB (%.1f MiB before the window)\n",
        tasks, peak_rss_kib() / 1024.0, before / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TARNWELL_LANGUAGE", "de", 0);
    CLI::App cli { "Figures of the main window" };
    cli.require_subcommand(1);
    int tasks = 10000;
    std::string codex_root;
    auto* key = cli.add_subcommand("keystroke", "one keystroke in the search field");
    key->add_option("--tasks", tasks);
    auto* start = cli.add_subcommand("startup", "start to shown window and filled table");
    start->add_option("--codex-root", codex_root)->required();
    auto* mem = cli.add_subcommand("memory", "peak memory with the tasks shown");
    mem->add_option("--tasks", tasks);
    CLI11_PARSE(cli, argc, argv);
    int qargc = 1;
    QApplication application(qargc, argv);
    int code = 0;
    if (*key)
        code = keystroke(tasks);
    else if (*start) {
        code = startup(codex_root, false);
        if (code == 0)
            code = startup(codex_root, true);
    } else if (*mem)
        code = memory(tasks);
    std::fflush(nullptr);
    std::_Exit(code);
}
