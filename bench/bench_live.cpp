// The window's Live mode as a user meets it, on a generated Codex folder: how soon a token count
// that Codex appends shows in the task's row and in the limits line, and what Live costs while
// nothing happens (processor time and wakeups of an idle window, Live on and off).
//
//   bench_live [--tasks N] [--repeat N] [--idle S] [--base DIR]
//
// Runs under any Qt platform; QT_QPA_PLATFORM=offscreen is set when no display is there.

#include "gui/support.hpp"
#include "gui/table_models.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/window_probe.hpp"
#include "model/task_record.hpp"
#include "presentation/task_table.hpp"
#include "runtime/app_paths.hpp"
#include "sample/codex_generator.hpp"
#include "usage/limits_report.hpp"

#include <CLI/CLI.hpp>
#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tarnwell;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double GOAL_MS = 2000;
// Longer than the debounce and a rescan, so every append is a burst of its own.
constexpr int SPACING_MS = 1500;
constexpr int SEEN_TIMEOUT_MS = 10000;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// No message box may wait for a click: an update notice is declined, nothing is opened.
class QuietDialogs : public gui::Dialogs {
public:
    void information(QWidget*, const QString&, const QString&) override { }
    void warning(QWidget*, const QString&, const QString&) override { }
    void error(QWidget*, const QString& title, const QString& text) override {
        std::fprintf(
            stderr, "error box: %s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
    std::optional<QString> choose_folder(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    void open_url(const QString&) override { }
    bool open_path(const QString&) override { return false; }
};

// Runs the event loop, sleeping between events, for a while.
void run_for(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (asked every 5 ms) or the time is up.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(5);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A token count as Codex appends it: the task's counters and the account's two windows.
std::string count_line(std::int64_t total, int five_hours, int week) {
    const std::int64_t now = now_seconds();
    const nlohmann::json usage = { { "input_tokens", total / 2 }, { "cached_input_tokens", 0 },
        { "output_tokens", total - total / 2 }, { "reasoning_output_tokens", 0 },
        { "total_tokens", total } };
    const nlohmann::json last = { { "input_tokens", 900 }, { "cached_input_tokens", 0 },
        { "output_tokens", 100 }, { "reasoning_output_tokens", 0 }, { "total_tokens", 1000 } };
    const nlohmann::json limits = { { "limit_id", "codex" }, { "limit_name", nullptr },
        { "primary",
            { { "used_percent", five_hours }, { "window_minutes", 300 },
                { "resets_at", now + 7200 } } },
        { "secondary",
            { { "used_percent", week }, { "window_minutes", 10080 },
                { "resets_at", now + 3 * 86400 } } },
        { "plan_type", "plus" }, { "rate_limit_reached_type", nullptr } };
    const nlohmann::json line = { { "timestamp", usage::iso_utc(now) }, { "type", "event_msg" },
        { "payload",
            { { "type", "token_count" },
                { "info",
                    { { "total_token_usage", usage }, { "last_token_usage", last },
                        { "model_context_window", 258400 } } },
                { "rate_limits", limits } } } };
    return line.dump() + "\n";
}

QString limits_text(gui::WindowProbe& probe) {
    auto* label = probe.main_window()->menuBar()->findChild<QLabel*>("limits_line");
    return label && label->isVisible() ? label->text() : QString();
}

QString percent_text(int percent) {
    return QStringLiteral("5 h: %1 %").arg(percent);
}

bool row_shows(gui::WindowProbe& probe, const std::string& id, std::int64_t tokens) {
    const auto* model = probe.task_model();
    const int row = model->row_of(id);
    return row >= 0
        && model->cell_text(row, presentation::column_index("tokens")).trimmed()
        == QString::fromStdString(model::human_number(tokens));
}

// ---------------------------------------------------------------- the file that grows

struct Target {
    fs::path file;
    std::string task_id;
    std::int64_t tokens = 0;
};

// A shown, active task with one session file: its row's count is that file's last one.
std::optional<Target> pick_target(const fs::path& codex_root, gui::WindowProbe& probe) {
    std::map<std::string, std::int64_t> single;
    for (const auto& t : probe.tasks())
        if (t.session_files == 1 && !t.archived && probe.task_model()->row_of(t.task_id) >= 0)
            single[t.task_id] = t.total_tokens;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(codex_root / "sessions"))
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string stem = file.stem().string();
        if (stem.rfind("rollout-", 0) != 0 || stem.size() < 36 + 8)
            continue;
        const auto it = single.find(stem.substr(stem.size() - 36));
        if (it != single.end())
            return Target { file, it->first, it->second };
    }
    return std::nullopt;
}

// The grown file goes back to the generator's size and time, so the folder stays the one
// bench_scan and bench_usage describe. A note beside the data lets a run that was cut short be
// undone by the next one.
fs::path note_path(const fs::path& base) {
    return base / "bench-live-append.txt";
}

void note_original(const fs::path& base, const fs::path& file) {
    std::ofstream(note_path(base)) << file.string() << "\n"
                                   << fs::file_size(file) << "\n"
                                   << fs::last_write_time(file).time_since_epoch().count() << "\n";
}

void restore_original(const fs::path& base) {
    std::ifstream note(note_path(base));
    std::string file;
    std::uintmax_t size = 0;
    fs::file_time_type::rep time = 0;
    if (std::getline(note, file) && note >> size >> time && fs::exists(file)) {
        fs::resize_file(file, size);
        fs::last_write_time(file, fs::file_time_type(fs::file_time_type::duration(time)));
    }
    note.close();
    std::error_code ec;
    fs::remove(note_path(base), ec);
}

// ---------------------------------------------------------------- processor time and wakeups

struct ThreadCount {
    std::string name;
    long switches = 0;
};

struct Sample {
    double user_ms = 0, system_ms = 0;
    std::map<std::string, ThreadCount> threads; // by thread id
};

double ms_of(const timeval& t) {
    return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

// Every thread's voluntary context switches: each is a sleep that a wakeup ends.
std::map<std::string, ThreadCount> thread_switches() {
    std::map<std::string, ThreadCount> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream status(entry.path() / "status");
        ThreadCount count;
        bool found = false;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) {
                count.name = line.substr(5);
                count.name.erase(0, count.name.find_first_not_of(" \t"));
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                count.switches = std::atol(line.c_str() + 24);
                found = true;
            }
        }
        if (found)
            out[entry.path().filename().string()] = count;
    }
    return out;
}

Sample sample_before() {
    Sample s;
    s.threads = thread_switches();
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    s.user_ms = ms_of(ru.ru_utime);
    s.system_ms = ms_of(ru.ru_stime);
    return s;
}

Sample sample_after() {
    Sample s;
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    s.user_ms = ms_of(ru.ru_utime);
    s.system_ms = ms_of(ru.ru_stime);
    s.threads = thread_switches();
    return s;
}

struct Idle {
    double seconds = 0, user_ms = 0, system_ms = 0;
    long wakeups = 0;
    std::string by_thread;
    int threads_ended = 0;
    int refills = 0;
};

// The window left alone: the event loop sleeps until something wakes it.
Idle measure_idle(gui::WindowProbe& probe, double seconds) {
    Idle idle;
    QEventLoop loop;
    QObject::connect(
        probe.task_model(), &QAbstractItemModel::modelReset, &loop, [&idle] { ++idle.refills; });
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    const auto started = Clock::now();
    const Sample before = sample_before();
    loop.exec();
    const Sample after = sample_after();
    idle.seconds = ms_since(started) / 1000;
    idle.user_ms = after.user_ms - before.user_ms;
    idle.system_ms = after.system_ms - before.system_ms;
    std::map<std::string, long> by_name;
    for (const auto& [tid, count] : after.threads) {
        const auto it = before.threads.find(tid);
        const long woken = count.switches - (it == before.threads.end() ? 0 : it->second.switches);
        idle.wakeups += woken;
        by_name[count.name] += woken;
    }
    for (const auto& [tid, count] : before.threads)
        idle.threads_ended += after.threads.count(tid) ? 0 : 1;
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [name, woken] : by_name)
        if (woken > 0)
            sorted.emplace_back(woken, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& [woken, name] : sorted)
        idle.by_thread += (idle.by_thread.empty() ? "" : ", ") + name + " " + std::to_string(woken);
    return idle;
}

void print_idle(const char* what, const Idle& idle) {
    std::printf("%-44s processor %7.2f ms (user %.2f, system %.2f)   wakeups %ld   (%.1f s)\n",
        what, idle.user_ms + idle.system_ms, idle.user_ms, idle.system_ms, idle.wakeups,
        idle.seconds);
    std::printf("%-44s wakeups by thread: %s; table refills %d%s\n", "",
        idle.by_thread.empty() ? "none" : idle.by_thread.c_str(), idle.refills,
        idle.threads_ended ? "; some threads ended meanwhile (their wakeups are missing)" : "");
}

void print_latency(const char* what, std::vector<double> v, int appends) {
    if (v.empty()) {
        std::printf("%-44s never seen within %d s   (%d appends; goal ≤ 2 s: not met)\n", what,
            SEEN_TIMEOUT_MS / 1000, appends);
        return;
    }
    std::sort(v.begin(), v.end());
    const long over = std::count_if(v.begin(), v.end(), [](double ms) { return ms > GOAL_MS; })
        + (appends - static_cast<long>(v.size()));
    std::printf("%-44s min %7.1f ms   median %7.1f ms   max %7.1f ms   (%d appends; goal ≤ 2 s: %s",
        what, v.front(), v[(v.size() - 1) / 2], v.back(), appends, over ? "not met" : "met");
    if (over)
        std::printf(", %ld over", over);
    std::printf(")\n");
}

// ---------------------------------------------------------------- the run

int run(
    const sample::GeneratedFolder& data, const fs::path& base, int repeat, double idle_seconds) {
    const fs::path program
        = fs::path("/tmp/tarnwell-bench") / ("live-program-" + std::to_string(::getpid()));
    fs::remove_all(program);
    fs::create_directories(program);
    ::setenv("TARNWELL_PROGRAM_DIR", program.c_str(), 1);
    ::setenv("TARNWELL_CODEX_ROOT", data.codex_root.c_str(), 1);
    ::setenv("TARNWELL_CACHE", (program / "cache.json").c_str(), 1);
    runtime::set_app_root_override(program);
    int code = 0;
    {
        const auto start = Clock::now();
        QMainWindow window;
        gui::TarnwellApp app(&window, false, std::make_shared<QuietDialogs>());
        gui::WindowProbe probe(app);
        window.show();
        if (!wait_until([&] { return !probe.scan_running(); }, 600000)) {
            std::fprintf(stderr, "the first scan did not end within 10 minutes\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
        const double first_scan = ms_since(start);
        wait_until([&] { return probe.update_check_done(); }, 30000);
        probe.set_notify([](const QString&, const QString&) {});

        const auto live_start = Clock::now();
        probe.set_live(true);
        if (!probe.live()) {
            std::fprintf(
                stderr, "Live did not start: %s\n", probe.status_text().toUtf8().constData());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        wait_until([&] { return !probe.background_work(); }, 60000);
        const double first_quiet = ms_since(live_start);
        run_for(200);

        const auto target = pick_target(data.codex_root, probe);
        if (!target) {
            std::fprintf(stderr, "no shown task with a single session file\n");
            std::fflush(nullptr);
            std::_Exit(1);
        }
        std::printf("Window: %d tasks in the table after %.1f s; Live on, its first rescan and "
                    "limits reading done after %.0f ms\n",
            probe.task_model()->rowCount(), first_scan / 1000, first_quiet);
        std::printf("Appending to %s (%.0f KiB), %d times %.1f s apart\n\n",
            fs::relative(target->file, data.codex_root).c_str(),
            fs::file_size(target->file) / 1024.0, repeat, SPACING_MS / 1000.0);
        note_original(base, target->file);

        std::vector<double> row_ms, limits_ms, cpu_ms;
        auto last_append = Clock::now() - std::chrono::milliseconds(SPACING_MS);
        int previous_percent = -1;
        for (int i = 0; i < repeat; ++i) {
            run_for(std::max(0, SPACING_MS - static_cast<int>(ms_since(last_append))));
            wait_until([&] { return !probe.background_work(); }, 60000);
            const std::int64_t tokens = target->tokens + (i + 1) * 1000;
            // A percent that the line does not show yet.
            int percent = 11 + i % 60;
            while (
                percent == previous_percent || limits_text(probe).contains(percent_text(percent)))
                ++percent;
            previous_percent = percent;
            const std::string line = count_line(tokens, percent, 40);

            double row = -1, limits = -1;
            QEventLoop loop;
            const auto check = [&] {
                if (row < 0 && row_shows(probe, target->task_id, tokens))
                    row = ms_since(last_append);
                if (limits < 0 && limits_text(probe).contains(percent_text(percent)))
                    limits = ms_since(last_append);
                if (row >= 0 && limits >= 0)
                    loop.quit();
            };
            // The refill is caught as it happens; the limits line every 5 ms.
            QObject::connect(probe.task_model(), &QAbstractItemModel::modelReset, &loop, check);
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, &loop, check);
            const Sample before = sample_before();
            std::ofstream(target->file, std::ios::binary | std::ios::app) << line;
            last_append = Clock::now();
            tick.start(5);
            QTimer::singleShot(SEEN_TIMEOUT_MS, &loop, &QEventLoop::quit);
            loop.exec();
            tick.stop();
            wait_until([&] { return !probe.background_work(); }, 60000);
            const Sample after = sample_after();
            if (row >= 0)
                row_ms.push_back(row);
            if (limits >= 0)
                limits_ms.push_back(limits);
            cpu_ms.push_back(after.user_ms + after.system_ms - before.user_ms - before.system_ms);
        }
        print_latency("row shows the new token count", row_ms, repeat);
        print_latency("limits line shows the new percent", limits_ms, repeat);
        std::sort(cpu_ms.begin(), cpu_ms.end());
        if (!cpu_ms.empty())
            std::printf("%-44s median %7.1f ms   max %7.1f ms   (rescan, limits, refill; all "
                        "threads)\n",
                "processor time per append", cpu_ms[(cpu_ms.size() - 1) / 2], cpu_ms.back());
        if (row_ms.size() < static_cast<std::size_t>(repeat)
            || limits_ms.size() < static_cast<std::size_t>(repeat))
            code = 1;

        // Idle after the last repaint.
        std::printf("\n");
        run_for(300);
        char what[64];
        std::snprintf(what, sizeof what, "idle %.0f s, Live on", idle_seconds);
        const Idle on = measure_idle(probe, idle_seconds);
        print_idle(what, on);
        probe.set_live(false);
        run_for(300);
        std::snprintf(what, sizeof what, "idle %.0f s, Live off", idle_seconds);
        const Idle off = measure_idle(probe, idle_seconds);
        print_idle(what, off);
        std::printf("%-44s processor %+7.2f ms   wakeups %+ld   (goal ≈ 0: no polling loop)\n",
            "Live on against off", on.user_ms + on.system_ms - off.user_ms - off.system_ms,
            on.wakeups - off.wakeups);

        restore_original(base);
        wait_until([&] { return !probe.background_work(); }, 60000);
    }
    QApplication::processEvents();
    runtime::set_app_root_override(std::nullopt);
    std::error_code ec;
    fs::remove_all(program, ec);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TARNWELL_LANGUAGE", "de", 0);
    CLI::App cli { "Live mode of the main window on a generated Codex folder" };
    sample::GeneratorOptions options;
    options.tasks = 400;
    int repeat = 10;
    double idle_seconds = 10;
    std::string base;
    cli.add_option("--tasks", options.tasks, "Number of indexed tasks (default 400)");
    cli.add_option("--repeat", repeat, "Appends timed (default 10)")->check(CLI::PositiveNumber);
    cli.add_option("--idle", idle_seconds, "Seconds of each idle measurement (default 10)")
        ->check(CLI::PositiveNumber);
    cli.add_option("--base", base, "Folder for the generated data (default below /tmp)");
    CLI11_PARSE(cli, argc, argv);
    // The same folder as bench_scan's for the same options.
    if (base.empty())
        base = "/tmp/tarnwell-bench/default-t" + std::to_string(options.tasks) + "-f"
            + std::to_string(options.size_factor);
    options.base = base;
    int code = 0;
    try {
        restore_original(options.base); // a run that was cut short
        sample::GeneratedFolder data;
        if (!sample::load_generated_folder(options, data)) {
            fs::remove_all(options.base);
            std::printf("Generating %d tasks below %s ...", options.tasks, base.c_str());
            std::fflush(stdout);
            const auto t = Clock::now();
            data = sample::generate_codex_folder(options);
            std::printf(" %.1f s\n", ms_since(t) / 1000);
        }
        std::printf("Data: %d session files, %.1f MiB below %s\n", data.session_files,
            data.session_bytes / 1048576.0, data.codex_root.c_str());
        int qargc = 1;
        QApplication application(qargc, argv);
        code = run(data, options.base, repeat, idle_seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_live: %s\n", e.what());
        code = 1;
    }
    std::fflush(nullptr);
    std::_Exit(code);
}
