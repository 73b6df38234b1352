// The rate limits in the window and the Live switch: the real window under the offscreen
// platform on a Codex folder that a test appends to as Codex would.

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

// A token count as Codex appends it: counters and the account's two windows.
std::string count_line(std::int64_t total, double five_hours, double week) {
    const std::int64_t now = now_seconds();
    const nlohmann::json usage = { { "input_tokens", total / 2 }, { "cached_input_tokens", 0 },
        { "output_tokens", total - total / 2 }, { "reasoning_output_tokens", 0 },
        { "total_tokens", total } };
    const nlohmann::json limits = { { "limit_id", "codex" }, { "limit_name", nullptr },
        { "primary", { { "used_percent", five_hours }, { "window_minutes", 300 }, { "resets_at", now + 7200 } } },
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
            EXPECT_NE(text.find("5 h: 42 % · until "), std::string::npos) << text;
            EXPECT_NE(text.find(" | Week: 71 % · until "), std::string::npos) << text;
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
    // The detail pane says what the selected task consumed.
    EXPECT_TRUE(probe.detail_text()->toPlainText().contains("Rate-Limit")) << probe.detail_text()->toPlainText().toStdString();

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

} // namespace
} // namespace tarnwell::testing
