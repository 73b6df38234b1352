// The first start without Codex data: the empty table says where the program looked, and the
// sample folder fills every view, written below the cache folder and marked as a sample.

#include "sample/sample_folder.hpp"
#include "window_fixture.hpp"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tarnwell::testing {
namespace {

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The notice shown; the one of a layout replaced by a language switch may linger hidden until
// the event loop deletes it.
QFrame* notice_of(WindowFixture& f) {
    for (auto* notice : f.window().findChildren<QFrame*>("no_data_notice"))
        if (notice->isVisibleTo(&f.window()))
            return notice;
    return nullptr;
}

TEST(FirstStart, TheEmptyTableSaysWhereItLookedAndHowToNameAnotherFolder) {
    struct Case {
        std::string language, title, variable;
    };
    for (const Case& c : { Case { "de", "Keine Codex-Daten gefunden", "TARNWELL_CODEX_ROOT" },
             Case { "en", "No Codex data found", "CODEX_HOME" } }) {
        SCOPED_TRACE(c.language);
        // One folder missing, one empty: the same notice.
        for (const bool empty_folder : { false, true }) {
            WindowFixture f(c.language);
            if (!empty_folder)
                fs::remove_all(f.codex_dir());
            f.open();
            QFrame* notice = notice_of(f);
            ASSERT_NE(notice, nullptr);
            EXPECT_FALSE(labels_showing(notice, QString::fromStdString(c.title)).empty());
            const auto* text = notice->findChild<QLabel*>("no_data_text");
            ASSERT_NE(text, nullptr);
            const std::string shown = text->text().toStdString();
            EXPECT_NE(shown.find(f.codex_dir().string()), std::string::npos) << shown;
            EXPECT_NE(shown.find(c.variable), std::string::npos) << shown;
            EXPECT_NE(shown.find("--codex-root"), std::string::npos) << shown;
            EXPECT_TRUE(shows_as_plain_text(text));
            // Another language builds the layout anew; the notice comes back in it.
            f.app().change_language(c.language == "de" ? "en" : "de");
            f.pump();
            ASSERT_NE(notice_of(f), nullptr);
        }
    }
}

TEST(FirstStart, TheSampleFolderFillsTheTableIsMarkedAndLiesBelowTheCacheFolder) {
    WindowFixture f("de");
    f.open();
    QFrame* notice = notice_of(f);
    ASSERT_NE(notice, nullptr);
    auto* button = notice->findChild<QPushButton*>("open_sample");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(wait_for([&] { return !f.probe().tasks().empty() && !f.probe().scan_running(); }))
        << "the sample was not read";
    f.wait_for_background_work();
    EXPECT_EQ(f.probe().tasks().size(), static_cast<std::size_t>(sample::SAMPLE_TASKS));
    EXPECT_EQ(notice_of(f), nullptr);
    EXPECT_NE(f.window().windowTitle().toStdString().find("Beispieldaten"), std::string::npos)
        << f.window().windowTitle().toStdString();
    EXPECT_NE(f.probe().status_text().toStdString().find("Beispieldaten"), std::string::npos);
    // Below the cache folder, marked; nothing written where the Codex folder was looked for.
    const fs::path root = f.program_dir() / "sample" / "codex";
    EXPECT_TRUE(sample::is_sample_folder(root));
    EXPECT_TRUE(fs::is_empty(f.codex_dir()));
    // The real data's cache is not the sample's.
    EXPECT_TRUE(fs::exists(f.program_dir() / "sample" / "session_summaries.json"));
    // The English window marks it too.
    f.app().change_language("en");
    f.pump();
    EXPECT_NE(f.window().windowTitle().toStdString().find("Sample data"), std::string::npos);
}

} // namespace
} // namespace tarnwell::testing
