// The window's website command against the real local server.

#include "website/website_server.hpp"
#include "window_fixture.hpp"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tarnwell::testing {
namespace {

TEST(WindowWebsite, OpensTheServerWithTheCurrentDataAndStopsItOnClose) {
    WindowFixture f("de");
    write_codex_folder(
        f.codex_dir(), { { "0199a000-0000-7000-8000-000000000001", "Eine Aufgabe", "" } });
    // The built site, as a packaged program carries it beside the executable.
    write_bytes(
        f.program_dir() / "website" / "static" / "index.html", "<!doctype html><title>t</title>");
    auto& app = f.open();
    QTest::mouseClick(app.site_button, Qt::LeftButton);
    ASSERT_TRUE(f.dialogs().boxes.empty()) << f.dialogs().boxes[0].text;
    const auto port = website::local_server_port();
    ASSERT_TRUE(port);
    const std::string url = "http://localhost:" + std::to_string(*port) + "/";
    EXPECT_EQ(f.dialogs().opened_urls, std::vector<std::string> { url });
    EXPECT_EQ(app.status_var.get().toStdString(), "Lokale Produktwebseite geöffnet: " + url);
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "website" / "tasks.json"));
    // A second command opens a second tab on the same server.
    app.open_website();
    EXPECT_EQ(f.dialogs().opened_urls.size(), 2u);
    EXPECT_EQ(website::local_server_port(), port);
    EXPECT_TRUE(app.close());
    EXPECT_FALSE(website::local_server_port());
}

TEST(WindowWebsite, MissingSiteShowsTheProductWebsiteBox) {
    WindowFixture f("en");
    write_codex_folder(
        f.codex_dir(), { { "0199a000-0000-7000-8000-000000000001", "Eine Aufgabe", "" } });
    auto& app = f.open();
    app.open_website();
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "error");
    EXPECT_EQ(f.dialogs().boxes[0].title, "Produktwebseite");
    EXPECT_EQ(f.dialogs().boxes[0].text, std::string(website::SITE_MISSING_MESSAGE));
    EXPECT_TRUE(f.dialogs().opened_urls.empty());
    EXPECT_FALSE(website::local_server_port());
}

} // namespace
} // namespace tarnwell::testing
