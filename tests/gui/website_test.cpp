// The window's website command against the real local server.

#include "platform/platform.hpp"
#include "website/website_server.hpp"
#include "window_fixture.hpp"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace tarnwell::testing {
namespace {

// The address the browser gets: 127.0.0.1, the server's port and this run's secret (48 hex
// digits), then the view's fragment.
bool handed_out(const std::string& url, int port, const std::string& fragment = "") {
    return std::regex_match(url,
        std::regex("http://127\\.0\\.0\\.1:" + std::to_string(port) + "/\\?token=[0-9a-f]{48}"
            + fragment));
}

TEST(WindowWebsite, OpensTheServerWithTheCurrentDataAndStopsItOnClose) {
    WindowFixture f("de");
    write_codex_folder(
        f.codex_dir(), { { "0199a000-0000-7000-8000-000000000001", "Eine Aufgabe", "" } });
    // The built site, as a packaged program carries it beside the executable.
    write_bytes(
        f.program_dir() / "website" / "static" / "index.html", "<!doctype html><title>t</title>");
    auto& app = f.open();
    auto& probe = f.probe();
    QTest::mouseClick(probe.site_button(), Qt::LeftButton);
    ASSERT_TRUE(f.dialogs().boxes.empty()) << f.dialogs().boxes[0].text;
    const auto port = website::local_server_port();
    ASSERT_TRUE(port);
    ASSERT_EQ(f.dialogs().opened_urls.size(), 1u);
    const std::string url = f.dialogs().opened_urls[0];
    EXPECT_TRUE(handed_out(url, *port)) << url;
    // The status line shows the address without the secret.
    EXPECT_EQ(probe.status_text().toStdString(),
        "Lokale Produktwebseite geöffnet: http://127.0.0.1:" + std::to_string(*port) + "/");
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "website" / "tasks.json"));
    // A second command opens a second tab on the same server, which keeps its secret.
    probe.commands().open_website();
    EXPECT_EQ(f.dialogs().opened_urls, (std::vector<std::string> { url, url }));
    EXPECT_EQ(website::local_server_port(), port);
    EXPECT_TRUE(app.close());
    EXPECT_FALSE(website::local_server_port());
}

// The scan worker mirrors its result before the window receives it; a website command in that
// gap holds the previous result and must not write it over the newer mirror.
TEST(WindowWebsite, CommandDuringAScanNeverPutsTheMirrorBack) {
    WindowFixture f("de");
    const std::string id = "0199a000-0000-7000-8000-000000000001";
    write_codex_folder(f.codex_dir(), { { id, "Alter Titel", "" } });
    write_bytes(
        f.program_dir() / "website" / "static" / "index.html", "<!doctype html><title>t</title>");
    auto& app = f.open();
    auto& probe = f.probe();
    const auto mirrored = f.program_dir() / "data" / "website" / "tasks.json";
    // Read as the website reads it: shared, so the worker's rename over the file is never refused
    // on Windows, and a rename in progress is waited out.
    const auto mirror_text = [&] { return platform::read_file_shared(mirrored).value_or(""); };
    ASSERT_NE(mirror_text().find("Alter Titel"), std::string::npos);

    write_codex_folder(f.codex_dir(), { { id, "Neuer Titel", "" } });
    app.refresh(true);
    // Wait for the worker's mirror without running the event loop, so its result is still queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mirror_text().find("Neuer Titel") == std::string::npos
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(mirror_text().find("Neuer Titel"), std::string::npos);
    ASSERT_TRUE(probe.scan_running());

    probe.commands().open_website();
    EXPECT_TRUE(f.dialogs().boxes.empty());
    EXPECT_TRUE(website::local_server_port());
    EXPECT_NE(mirror_text().find("Neuer Titel"), std::string::npos);
    f.wait_for_scan();
    EXPECT_EQ(f.column_texts("title"), std::vector<std::string> { "Neuer Titel" });
    // Once the window holds the new result, the command mirrors it again as usual.
    std::filesystem::remove(mirrored);
    probe.commands().open_website();
    EXPECT_NE(mirror_text().find("Neuer Titel"), std::string::npos);
    EXPECT_TRUE(app.close());
}

TEST(WindowWebsite, TheFileMenuOpensTheUsageViewAndTheUsageIsReadBeside) {
    WindowFixture f("de");
    write_codex_folder(
        f.codex_dir(), { { "0199a000-0000-7000-8000-000000000001", "Eine Aufgabe", "", 4321 } });
    write_bytes(
        f.program_dir() / "website" / "static" / "index.html", "<!doctype html><title>t</title>");
    write_bytes(f.program_dir() / "assets" / "prices.json",
        R"({"date":"2025-11-13","source":"test","models":{}})");
    auto& app = f.open();
    auto& probe = f.probe();
    QAction* entry
        = probe.main_window()->menuBar()->findChild<QAction*>(QStringLiteral("open_usage"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text().toStdString(), "Nutzung und Kosten im Browser öffnen");
    entry->trigger();
    ASSERT_TRUE(f.dialogs().boxes.empty()) << f.dialogs().boxes[0].text;
    const auto port = website::local_server_port();
    ASSERT_TRUE(port);
    ASSERT_EQ(f.dialogs().opened_urls.size(), 1u);
    EXPECT_TRUE(handed_out(f.dialogs().opened_urls[0], *port, "#usage"))
        << f.dialogs().opened_urls[0];
    EXPECT_EQ(probe.status_text().toStdString(),
        "Lokale Produktwebseite geöffnet: http://127.0.0.1:" + std::to_string(*port) + "/#usage");
    const auto usage_file = f.program_dir() / "data" / "website" / "usage.json";
    std::string text;
    for (int i = 0; i < 200 && text.find("\"ready\"") == std::string::npos; ++i) {
        QTest::qWait(50);
        if (std::filesystem::exists(usage_file))
            text = read_bytes(usage_file);
    }
    EXPECT_NE(text.find("\"ready\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"total_tokens\":4321"), std::string::npos) << text;
    EXPECT_TRUE(app.close());
}

TEST(WindowWebsite, MissingSiteShowsTheProductWebsiteBox) {
    WindowFixture f("en");
    write_codex_folder(
        f.codex_dir(), { { "0199a000-0000-7000-8000-000000000001", "Eine Aufgabe", "" } });
    f.open();
    auto& probe = f.probe();
    probe.commands().open_website();
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "error");
    EXPECT_EQ(f.dialogs().boxes[0].title, "Produktwebseite");
    EXPECT_EQ(f.dialogs().boxes[0].text, std::string(website::SITE_MISSING_MESSAGE));
    EXPECT_TRUE(f.dialogs().opened_urls.empty());
    EXPECT_FALSE(website::local_server_port());
}

} // namespace
} // namespace tarnwell::testing
