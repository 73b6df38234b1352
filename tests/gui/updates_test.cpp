// The update policy in the real window: the stored status at start, the worker's check against a
// local update server, the notice and the refused scans.

#include "support/loopback_http_server.hpp"
#include "updates/updates.hpp"
#include "window_fixture.hpp"

#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwell::testing {
namespace {

using namespace std::chrono;
constexpr updates::Date TODAY { year(2025), June, day(1) };

// A window whose update server runs on loopback and whose calendar stands on 1 June 2025.
class UpdateWindow : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    ScopedEnv server_env { "TARNWELL_UPDATE_SERVER", server.origin() };
    ScopedEnv config_env { "TARNWELL_CONFIG_DIR", std::nullopt };
    WindowFixture f { "de" };

    void SetUp() override {
        updates::set_today_source([] { return TODAY; });
        write_codex_folder(f.codex_dir(),
            { { "0199a000-0000-7000-8000-000000000001", "Eine Aufgabe", "", 1000, 1000, 200000,
                false, "2025-03-01T10:00:00Z", 100 } });
    }
    void TearDown() override { updates::set_today_source({}); }

    std::filesystem::path state_file() const {
        return f.program_dir() / ".config" / "update-state.json";
    }
    void write_state(const nlohmann::ordered_json& state) {
        write_bytes(state_file(), state.dump(2) + "\n");
    }
    nlohmann::json state() const { return nlohmann::json::parse(read_bytes(state_file())); }
    std::vector<RecordingDialogs::Box> questions() const {
        std::vector<RecordingDialogs::Box> out;
        for (const auto& box : const_cast<UpdateWindow*>(this)->f.dialogs().boxes)
            if (box.kind == "question")
                out.push_back(box);
        return out;
    }
    void settle() {
        f.wait_for_update_check();
        WindowFixture::pump(300);
    }
};

TEST_F(UpdateWindow, MandatoryAtStartShowsTheNoticeInsteadOfScanning) {
    // seen first on 1 March: the deadline passed on 30 May
    write_state({ { "latest_version", "0.9.4" }, { "detected_on", "2025-03-01" } });
    server.answer(R"json({"version": "0.9.4", "setup_url": "javascript:alert(1)"})json");
    auto& app = f.open(false);
    auto& probe = f.probe();
    EXPECT_TRUE(probe.updates_mandatory());
    EXPECT_FALSE(probe.scan_running());
    EXPECT_TRUE(questions().empty()) << "the notice waits 150 ms on the event loop";

    settle();
    // the notice at start, and once more from the worker's fresh check
    const auto shown = questions();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.title, "Aktualisierung erforderlich");
        EXPECT_EQ(box.text,
            "Die Frist für Version 0.9.4 ist am 2025-05-30 abgelaufen. Vor einer neuen Messung "
            "muss die aktuelle Version installiert werden.\n\nDownloadseite jetzt öffnen?");
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(probe.task_model()->rowCount(), 0);
    EXPECT_EQ(probe.progress_message().toStdString(), "Erster lokaler Datenstand wird geladen")
        << "left as at start";
    EXPECT_EQ(state()["last_notified_on"], "2025-06-01");
    // Without a refill the table keeps its start-up rows: the totals one row high, the sort
    // arrow on the real sort.
    EXPECT_EQ(probe.task_view()->verticalHeader()->defaultSectionSize(), 26);
    EXPECT_EQ(probe.totals_view()->verticalHeader()->defaultSectionSize(), 30);
    EXPECT_EQ(probe.totals_view()->height(), 30 + 2 * probe.totals_view()->frameWidth());
    EXPECT_EQ(probe.task_view()->horizontalHeader()->sortIndicatorSection(),
        presentation::column_index("storage"));
    EXPECT_EQ(probe.task_view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // the answer named no web address: the product page opens instead
    EXPECT_EQ(f.dialogs().opened_urls,
        std::vector<std::string>(2, server.origin() + "/brenholt-software/Tarnwell/"));

    // every scan request shows the notice again and scans nothing, even with the dialog answered
    f.dialogs().answer = false;
    app.refresh(true);
    probe.refresh_button()->click();
    WindowFixture::pump(200);
    EXPECT_EQ(questions().size(), 4u);
    EXPECT_FALSE(probe.scan_running());
    EXPECT_EQ(probe.task_model()->rowCount(), 0);
    EXPECT_EQ(f.dialogs().opened_urls.size(), 2u);
}

TEST_F(UpdateWindow, AnsweringNoOpensNothingButTheNoticeIsRecorded) {
    write_state({ { "last_check_on", "2025-05-31" }, { "latest_version", "0.9.3" } });
    server.answer(
        R"({"version": "0.9.10", "setup_url": "https://downloads.example.com/setup.exe"})");
    f.dialogs().answer = false;
    auto& app = f.open();
    auto& probe = f.probe();
    settle();
    EXPECT_EQ(probe.task_model()->rowCount(), 1) << "not mandatory: the first scan ran";
    const auto shown = questions();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Aktualisierung verfügbar");
    EXPECT_EQ(shown[0].text,
        "Version 0.9.10 ist verfügbar. Die Aktualisierung muss innerhalb von 90 Tagen, spätestens "
        "bis 2025-08-30, installiert werden.\n\nDownloadseite jetzt öffnen?");
    EXPECT_TRUE(f.dialogs().opened_urls.empty());
    EXPECT_FALSE(probe.updates_mandatory());
    EXPECT_EQ(state()["last_notified_on"], "2025-06-01");
    EXPECT_EQ(state()["detected_on"], "2025-06-01");

    // a scan afterwards is not refused
    app.refresh(true);
    f.wait_for_scan();
    EXPECT_EQ(questions().size(), 1u);
}

TEST_F(UpdateWindow, SecondStartTheSameDayIsQuietWhenAlreadyNotified) {
    write_state({ { "last_check_on", "2025-06-01" }, { "latest_version", "0.9.4" },
        { "detected_on", "2025-05-01" }, { "last_notified_on", "2025-06-01" } });
    server.answer(R"({"version": "0.9.4"})");
    f.open();
    auto& probe = f.probe();
    settle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(probe.task_model()->rowCount(), 1);
}

TEST(UpdateWindowEnglish, NoticeInEnglishWithTheLinkOpened) {
    LoopbackHttpServer server;
    server.answer(R"({"version": "0.9.4", "website_url": "https://example.com/tarnwell"})");
    ScopedEnv server_env("TARNWELL_UPDATE_SERVER", server.origin());
    ScopedEnv config_env("TARNWELL_CONFIG_DIR", std::nullopt);
    updates::set_today_source([] { return TODAY; });
    {
        WindowFixture f("en");
        f.open();
        auto& probe = f.probe();
        f.wait_for_update_check();
        WindowFixture::pump(300);
        ASSERT_FALSE(f.dialogs().boxes.empty());
        EXPECT_EQ(f.dialogs().boxes.back().title, "Update available");
        EXPECT_EQ(f.dialogs().boxes.back().text,
            "Version 0.9.4 is available. Install it within 90 days, no later than 2025-08-30.\n\n"
            "Open the download page now?");
        EXPECT_EQ(
            f.dialogs().opened_urls, std::vector<std::string> { "https://example.com/tarnwell" });
        EXPECT_FALSE(probe.updates_mandatory());
    }
    updates::set_today_source({});
}

} // namespace
} // namespace tarnwell::testing
