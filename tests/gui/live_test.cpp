// The rate limits in the window and the Live switch: the real window under the offscreen
// platform on a Codex folder that a test appends to as Codex would.

#include "localization/catalogue.hpp"
#include "presentation/after_scan.hpp"
#include "usage/limits_report.hpp"
#include "window_fixture.hpp"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarnwell::testing {
namespace {

std::string uuid(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0199b000-0000-7000-8000-%012d", n);
    return buffer;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string iso(std::int64_t seconds) {
    return usage::iso_utc(seconds);
}

// A token count as Codex appends it: counters and the account's two windows; the 5-hour window
// resets this many seconds from now.
std::string count_line(std::int64_t total, double five_hours, double week, std::int64_t five_hours_reset_in = 7200) {
    const std::int64_t now = now_seconds();
    const nlohmann::json usage = { { "input_tokens", total / 2 }, { "cached_input_tokens", 0 },
        { "output_tokens", total - total / 2 }, { "reasoning_output_tokens", 0 },
        { "total_tokens", total } };
    const nlohmann::json limits = { { "limit_id", "codex" }, { "limit_name", nullptr },
        { "primary", { { "used_percent", five_hours }, { "window_minutes", 300 }, { "resets_at", now + five_hours_reset_in } } },
        { "secondary", { { "used_percent", week }, { "window_minutes", 10080 }, { "resets_at", now + 3 * 86400 } } },
        { "plan_type", "plus" }, { "rate_limit_reached_type", nullptr } };
    const nlohmann::json line = { { "timestamp", iso(now) }, { "type", "event_msg" },
        { "payload",
            { { "type", "token_count" },
                { "info", { { "total_token_usage", usage }, { "last_token_usage", usage }, { "model_context_window", 200000 } } },
                { "rate_limits", limits } } } };
    return line.dump() + "\n";
}

std::filesystem::path session_of(WindowFixture& f, const std::string& id) {
    return f.codex_dir() / "sessions/2025/03/01" / ("rollout-2025-03-01T10-00-00-" + id + ".jsonl");
}

void append(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

bool wait_for(const std::function<bool()>& done, int milliseconds = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::vector<FakeTask> tasks() {
    return {
        { uuid(1), "Erste Aufgabe", "", 5000, 1000, 200000, false, "2025-03-01T10:00:00Z", 3000 },
        { uuid(2), "Zweite Aufgabe", "", 3000, 1000, 200000, false, "2025-03-02T10:00:00Z", 2000 },
    };
}

QString limits_text(WindowFixture& f) {
    auto* label = f.window().menuBar()->findChild<QLabel*>("limits_line");
    return label && label->isVisible() ? label->text() : QString();
}

TEST(Limits, TheLineShowsEveryWindowInTheWindowsLanguage) {
    for (const std::string language : { "de", "en" }) {
        SCOPED_TRACE(language);
        WindowFixture f(language);
        write_codex_folder(f.codex_dir(), tasks());
        append(session_of(f, uuid(1)), count_line(6000, 42, 71));
        f.open();
        ASSERT_TRUE(wait_for([&] { return !limits_text(f).isEmpty(); })) << "no limits line";
        const std::string text = limits_text(f).toStdString();
        if (language == "de") {
            EXPECT_NE(text.find("5 h: 42 % · bis "), std::string::npos) << text;
            EXPECT_NE(text.find(" | Woche: 71 % · bis "), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("5 h: 42% · until "), std::string::npos) << text;
            EXPECT_NE(text.find(" | Week: 71% · until "), std::string::npos) << text;
        }
        // The File menu opens the website's limits view.
        bool found = false;
        for (QAction* action : f.window().menuBar()->findChildren<QAction*>())
            found = found || action->objectName() == "open_limits";
        EXPECT_TRUE(found);
    }
}

TEST(Live, AnAppendedLineRefreshesTheRowQuietlyAndKeepsTheSelection) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), tasks());
    f.open();
    auto& probe = f.probe();
    f.select_ids({ uuid(2) });
    std::vector<QString> notices;
    probe.set_notify([&](const QString& title, const QString& text) { notices.push_back(title + " " + text); });
    probe.set_live(true);
    ASSERT_TRUE(probe.live());
    ASSERT_TRUE(wait_for([&] { return !probe.background_work(); }));
    const auto tokens_of = [&](const std::string& id) -> std::int64_t {
        for (const auto& t : probe.tasks())
            if (t.task_id == id)
                return t.total_tokens;
        return -1;
    };
    ASSERT_EQ(tokens_of(uuid(2)), 3000);

    // Codex appends an answer to the second task: its row changes by itself, the selection stays
    // and no progress is shown for it.
    const QString progress_before = probe.progress_message();
    append(session_of(f, uuid(2)), count_line(9000, 85, 40));
    EXPECT_TRUE(wait_for([&] { return tokens_of(uuid(2)) == 9000; })) << "the row did not change";
    EXPECT_EQ(probe.progress_message(), progress_before);
    EXPECT_EQ(probe.selected_ids(), std::vector<std::string> { uuid(2) });
    EXPECT_TRUE(wait_for([&] { return limits_text(f).contains("85 %"); })) << limits_text(f).toStdString();
    // Crossing 80 % is announced once per window period.
    EXPECT_TRUE(wait_for([&] { return !notices.empty(); }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].contains("80")) << notices[0].toStdString();
    append(session_of(f, uuid(2)), count_line(9500, 86, 40));
    EXPECT_TRUE(wait_for([&] { return limits_text(f).contains("86 %"); }));
    EXPECT_EQ(notices.size(), 1u);
    // The detail pane says what the selected task consumed: the first snapshot ever seen counts
    // for nothing, the rise from 85 to 86 % is the second task's.
    EXPECT_TRUE(probe.detail_text()->toPlainText().contains(
        QString::fromStdString(localization::tr("de", "limits_detail", { { "consumed", "5 h 1 %" } }))))
        << probe.detail_text()->toPlainText().toStdString();

    // Switched off, nothing follows any more; the switch is remembered.
    probe.set_live(false);
    EXPECT_FALSE(probe.live());
    append(session_of(f, uuid(1)), count_line(12000, 87, 41));
    f.pump(1500);
    EXPECT_EQ(tokens_of(uuid(1)), 5000);
}

TEST(Live, TheSwitchIsRememberedAcrossStarts) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), tasks());
    f.open();
    auto& probe = f.probe();
    probe.set_live(true);
    ASSERT_TRUE(probe.live());
    f.reopen();
    auto& again = f.probe();
    EXPECT_TRUE(wait_for([&] { return again.live(); }));
    ASSERT_NE(again.live_action(), nullptr);
    EXPECT_TRUE(again.live_action()->isChecked());
}

TEST(Limits, TheLineTurnsToResetWhenTheResetTimeComesWithoutANewLine) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), tasks());
    // Codex stays idle after this line and Live is off: nothing but the clock changes.
    append(session_of(f, uuid(1)), count_line(6000, 42, 71, 6));
    f.open();
    ASSERT_FALSE(f.probe().live());
    ASSERT_TRUE(wait_for([&] { return limits_text(f).contains("5 h: 42 % · bis "); }))
        << limits_text(f).toStdString();
    EXPECT_TRUE(wait_for([&] { return limits_text(f).contains("5 h: 0 % (zurückgesetzt)"); }, 15000))
        << limits_text(f).toStdString();
    EXPECT_TRUE(limits_text(f).contains("Woche: 71 % · bis ")) << limits_text(f).toStdString();
}

std::int64_t tokens_of(gui::WindowProbe& probe, const std::string& id) {
    for (const auto& t : probe.tasks())
        if (t.task_id == id)
            return t.total_tokens;
    return -1;
}

TEST(Live, IsOffUntilTheUserSwitchesItOn) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), tasks());
    f.open();
    auto& probe = f.probe();
    EXPECT_FALSE(probe.live());
    ASSERT_NE(probe.live_action(), nullptr);
    EXPECT_FALSE(probe.live_action()->isChecked());
    append(session_of(f, uuid(1)), count_line(12000, 10, 10));
    f.pump(1500);
    EXPECT_EQ(tokens_of(probe, uuid(1)), 5000);
    EXPECT_FALSE(std::filesystem::exists(f.preferences_path().parent_path() / "gui-live.json"));
}

TEST(Live, AQuietRefreshKeepsSortFilterScrollAndSelection) {
    WindowFixture f("de");
    std::vector<FakeTask> many;
    for (int i = 1; i <= 60; ++i) {
        char title[40];
        std::snprintf(title, sizeof title, "Aufgabe %02d %s", i, i % 2 ? "beta" : "alpha");
        many.push_back({ uuid(i), title, "", 1000 + i, 1000, 200000, false, "2025-03-01T10:00:00Z", 100 * i });
    }
    write_codex_folder(f.codex_dir(), many);
    f.open();
    auto& probe = f.probe();
    probe.search_field()->setText("alpha");
    probe.sort_by("title");
    if (!probe.sort_reversed())
        probe.sort_by("title");
    ASSERT_TRUE(probe.sort_reversed());
    f.pump(50);
    QScrollBar* bar = probe.task_view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the filtered rows fit without scrolling";
    bar->setValue(bar->maximum() / 2);
    f.select_ids({ uuid(20) });
    const auto titles = f.column_texts("title");
    ASSERT_EQ(titles.size(), 30u);
    const int scroll = bar->value();

    probe.set_live(true);
    ASSERT_TRUE(wait_for([&] { return !probe.background_work(); }));
    append(session_of(f, uuid(20)), count_line(50000, 10, 10));
    ASSERT_TRUE(wait_for([&] { return tokens_of(probe, uuid(20)) == 50000; })) << "the row did not change";
    f.pump(50);
    EXPECT_EQ(probe.search_field()->text(), "alpha");
    EXPECT_EQ(probe.sort_column(), "title");
    EXPECT_TRUE(probe.sort_reversed());
    EXPECT_EQ(f.column_texts("title"), titles);
    EXPECT_EQ(probe.task_view()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(probe.selected_ids(), std::vector<std::string> { uuid(20) });
}

// Notices of the limits as the tray would show them: their titles.
struct Notices {
    std::vector<std::string> titles;
    void catch_in(gui::WindowProbe& probe) {
        probe.set_notify([this](const QString& title, const QString&) { titles.push_back(title.toStdString()); });
    }
};

std::string warning(int percent) {
    return localization::tr("de", "limit_warning_title", { { "percent", std::to_string(percent) } });
}

const std::string REACHED = localization::tr("de", "limit_reached_title");

// Appends a count of the first task and waits until the limits line shows both windows as given.
void count_and_wait(WindowFixture& f, double five_hours, double week, std::int64_t reset_in = 7200) {
    static std::int64_t tokens = 6000;
    tokens += 100;
    append(session_of(f, uuid(1)), count_line(tokens, five_hours, week, reset_in));
    char five[32], weekly[32];
    std::snprintf(five, sizeof five, "5 h: %.0f %%", five_hours);
    std::snprintf(weekly, sizeof weekly, "Woche: %.0f %%", week);
    ASSERT_TRUE(wait_for([&] { return limits_text(f).contains(five) && limits_text(f).contains(weekly); }))
        << five << " / " << weekly << ": " << limits_text(f).toStdString();
    // The notice, if any, comes with the same report.
    f.pump(100);
}

TEST(Live, EachThresholdIsAnnouncedOncePerPeriodAndAgainAfterAReset) {
    Notices notices; // outlives the window, which may still report while it closes
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), tasks());
    // Already above 80 % when Live goes on: that is no news.
    append(session_of(f, uuid(1)), count_line(6000, 85, 40));
    f.open();
    auto& probe = f.probe();
    ASSERT_TRUE(wait_for([&] { return limits_text(f).contains("5 h: 85 %"); }));
    notices.catch_in(probe);
    probe.set_live(true);
    ASSERT_TRUE(probe.live());
    ASSERT_TRUE(wait_for([&] { return !probe.background_work(); }));
    f.pump(200);
    EXPECT_EQ(notices.titles, std::vector<std::string> {});

    const std::int64_t NEXT_PERIOD = 7200 + 5 * 3600;
    struct Step {
        double five_hours;
        std::int64_t reset_in;
        std::optional<std::string> notice;
    } steps[] = {
        { 86, 7200, std::nullopt },
        { 91, 7200, warning(90) },
        { 97, 7200, std::nullopt },
        { 100, 7200, REACHED },
        { 100, 7200, std::nullopt },
        // A new reset time: a new period, from 0 again.
        { 20, NEXT_PERIOD, std::nullopt },
        { 83, NEXT_PERIOD, warning(80) },
        // Past two thresholds in one step: the higher one only.
        { 100, NEXT_PERIOD, REACHED },
    };
    double week = 40;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.five_hours);
        const std::size_t before = notices.titles.size();
        // The week moves on every step, so each step's report can be told apart.
        count_and_wait(f, step.five_hours, ++week, step.reset_in);
        if (step.notice) {
            ASSERT_EQ(notices.titles.size(), before + 1);
            EXPECT_EQ(notices.titles.back(), *step.notice);
        } else {
            EXPECT_EQ(notices.titles.size(), before);
        }
    }
}

TEST(Live, AThresholdAnnouncedBeforeARestartIsNotAnnouncedAgainInTheSamePeriod) {
    TempDir kept;
    {
        Notices notices;
        WindowFixture f("de");
        write_codex_folder(f.codex_dir(), tasks());
        f.open();
        auto& probe = f.probe();
        notices.catch_in(probe);
        probe.set_live(true);
        ASSERT_TRUE(wait_for([&] { return !probe.background_work(); }));
        count_and_wait(f, 92, 40);
        EXPECT_EQ(notices.titles, std::vector<std::string> { warning(90) });
        // Codex may report less again within the same period.
        count_and_wait(f, 85, 41);
        EXPECT_EQ(notices.titles.size(), 1u);
        f.wait_for_background_work();
        std::filesystem::copy(f.codex_dir(), kept / "codex", std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(f.preferences_path().parent_path() / "gui-live.json", kept / "gui-live.json");
    }
    // The next start of the program, Live on as it was left.
    Notices notices;
    WindowFixture f("de");
    // Into a folder made anew: copying over an existing folder fails with the Windows runtime.
    std::filesystem::remove_all(f.codex_dir());
    std::filesystem::copy(kept / "codex", f.codex_dir(), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(f.preferences_path().parent_path());
    std::filesystem::copy_file(kept / "gui-live.json", f.preferences_path().parent_path() / "gui-live.json");
    f.open(false);
    auto& probe = f.probe();
    // Caught before the first report arrives.
    notices.catch_in(probe);
    f.wait_for_scan();
    ASSERT_TRUE(wait_for([&] { return probe.live() && limits_text(f).contains("5 h: 85 %"); }));
    ASSERT_TRUE(wait_for([&] { return !probe.background_work(); }));
    f.pump(200);
    EXPECT_EQ(notices.titles, std::vector<std::string> {});
    count_and_wait(f, 91, 42);
    EXPECT_EQ(notices.titles, std::vector<std::string> {});
    count_and_wait(f, 100, 43);
    EXPECT_EQ(notices.titles, std::vector<std::string> { REACHED });
}

// The total tokens of a task in the current JSON export; nullopt while there is none.
std::optional<std::int64_t> exported_tokens(const std::string& id) {
    const auto file = presentation::current_exports_folder()
        / (std::string(presentation::CURRENT_EXPORT_BASENAME) + ".json");
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    const auto doc = nlohmann::json::parse(read_bytes(file), nullptr, false);
    if (doc.is_discarded() || !doc.contains("tasks"))
        return std::nullopt;
    for (const auto& task : doc["tasks"])
        if (task.value("task_id", "") == id)
            return task.value("total_tokens", std::int64_t { -1 });
    return std::nullopt;
}

TEST(Live, TheExportsFollowTheLastChangeOfABurstOncePerInterval) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), tasks());
    f.open();
    auto& probe = f.probe();
    const auto interval = std::chrono::milliseconds(3000);
    probe.set_live_exports_interval(interval);
    const auto export_file = presentation::current_exports_folder()
        / (std::string(presentation::CURRENT_EXPORT_BASENAME) + ".json");
    // When each write of the exports was seen, while the test waits.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> writes;
    std::filesystem::file_time_type last_write {};
    const auto watch_writes = [&] {
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(export_file, ec);
        if (!ec && stamp != last_write) {
            last_write = stamp;
            writes.push_back(clock.elapsed());
        }
    };
    // The start's own write is dated an hour back, so the next write shows as a new time even
    // where the file clock is coarse (Wine).
    std::filesystem::last_write_time(
        export_file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    watch_writes();
    writes.clear();

    // The first rescan of Live writes the exports at once.
    probe.set_live(true);
    ASSERT_TRUE(wait_for([&] { watch_writes(); return !probe.background_work(); }));
    ASSERT_EQ(exported_tokens(uuid(2)), 3000);
    // A burst of answers within the interval: the table follows every one, the exports wait.
    for (const std::int64_t total : { 4000, 5000, 6000 }) {
        append(session_of(f, uuid(2)), count_line(total, 10, 10));
        ASSERT_TRUE(wait_for([&] { watch_writes(); return tokens_of(probe, uuid(2)) == total; }));
        if (clock.elapsed() < interval.count()) {
            EXPECT_EQ(exported_tokens(uuid(2)), 3000);
        }
    }
    // Codex is quiet now; the last change reaches the exports without another one.
    EXPECT_TRUE(wait_for([&] { watch_writes(); return exported_tokens(uuid(2)) == 6000; },
        static_cast<int>(interval.count()) + 8000))
        << "the exports stayed at " << exported_tokens(uuid(2)).value_or(-1);
    wait_for([&] { watch_writes(); return false; }, static_cast<int>(interval.count()) + 500);
    ASSERT_GE(writes.size(), 2u);
    for (std::size_t i = 1; i < writes.size(); ++i)
        // The polling sees a write up to one round late.
        EXPECT_GE(writes[i] - writes[i - 1], interval.count() - 100) << "write " << i;
}

} // namespace
} // namespace tarnwell::testing
