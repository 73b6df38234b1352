// The first start without Codex data: the empty table says where the program looked, in lines of
// a readable width, and the sample folder fills every view, written below the cache folder (never
// in or around the Codex folder read), marked as a sample, titled in the window's language and
// never published over the user's own current exports.

#include "presentation/after_scan.hpp"
#include "sample/sample_folder.hpp"
#include "scanner/scanner.hpp"
#include "window_fixture.hpp"

#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <utility>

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

// The process keeps the folders that an opened sample chose; each window here reads the folders its
// case names (the fixture's unless given).
void read_folders(
    const WindowFixture& f, const fs::path& codex_root = {}, const fs::path& cache = {}) {
    scanner::use_folders(codex_root.empty() ? f.codex_dir() : codex_root,
        cache.empty() ? f.program_dir() / "cache.json" : cache);
}

// Clicks the notice's button and waits until the sample is read (or its writing failed).
void open_sample_from_notice(WindowFixture& f, QFrame* notice) {
    // The notice goes once the sample is open.
    QPointer<QPushButton> button = notice->findChild<QPushButton*>("open_sample");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(wait_for([&] {
        return (!f.probe().tasks().empty() || (button && button->isEnabled()))
            && !f.probe().scan_running();
    })) << "the sample was neither read nor refused";
    f.wait_for_background_work();
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The task titles of an export or of the website's tasks.json.
std::vector<std::string> titles_in(const fs::path& file) {
    std::vector<std::string> titles;
    const auto document = nlohmann::json::parse(read_bytes(file));
    for (const auto& task : document.at("tasks"))
        titles.push_back(task.at("title").get<std::string>());
    return sorted(titles);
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
            read_folders(f);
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
    read_folders(f);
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

TEST(FirstStart, TheNoticeReadsInLinesOfASensibleWidthCentredInTheTableArea) {
    WindowFixture f("de");
    read_folders(f);
    f.open();
    // The smallest window, the one it opens with and a wide one.
    for (const int width : { 980, 1580, 2400 }) {
        SCOPED_TRACE(width);
        f.window().resize(width, 860);
        f.pump(100);
        QFrame* notice = notice_of(f);
        ASSERT_NE(notice, nullptr);
        const QWidget* area = notice->parentWidget();
        const auto* text = notice->findChild<QLabel*>("no_data_text");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(area->rect().contains(notice->geometry()));
        const int left = notice->geometry().left();
        const int right = area->width() - 1 - notice->geometry().right();
        EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
        // Neither a narrow column nor lines across a wide table.
        EXPECT_GE(text->width(), std::min(560, area->width() - 40)) << area->width();
        EXPECT_LE(notice->width(), 800);
        // Every line of the text shown.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    }
}

TEST(FirstStart, TheSamplesTasksNeverReplaceTheUsersOwnCurrentExports) {
    struct Case {
        const char* name;
        const char* language;
        // The user named a sample's Codex folder instead of opening one from the notice.
        bool named_by_user;
    };
    for (const Case c :
        { Case { "named by the user", "de", true }, Case { "opened from the notice", "de", false },
            Case { "opened from the notice in English", "en", false } }) {
        SCOPED_TRACE(c.name);
        WindowFixture f(c.language);
        const fs::path own = f.program_dir() / "data";
        const auto mark_own_exports = [&] {
            for (const char* ext : { "json", "csv" })
                write_bytes(own / (std::string("codex-aufgaben-aktuell.") + ext),
                    std::string("the user's own ") + ext);
        };
        fs::path root = f.program_dir() / "sample" / "codex";
        if (c.named_by_user) {
            sample::SampleSettings settings;
            settings.language = c.language;
            root = sample::write_sample_folder(f.program_dir() / "elsewhere", settings);
            read_folders(f, root);
            mark_own_exports();
            f.open();
        } else {
            read_folders(f);
            f.open();
            // The first scan read the user's own, empty folder and wrote that; then the sample.
            mark_own_exports();
            QFrame* notice = notice_of(f);
            ASSERT_NE(notice, nullptr);
            open_sample_from_notice(f, notice);
        }
        ASSERT_EQ(f.probe().tasks().size(), static_cast<std::size_t>(sample::SAMPLE_TASKS));
        std::vector<std::string> shown;
        for (const auto& task : f.probe().tasks())
            shown.push_back(task.title);
        EXPECT_EQ(sorted(shown), sorted(sample::sample_titles(c.language)));

        // Every way the window publishes on its own: a scan, Live's rescan, another scan.
        f.probe().set_live(true);
        f.wait_for_background_work();
        f.probe().set_live(false);
        f.app().refresh();
        f.wait_for_scan();
        f.wait_for_background_work();

        for (const char* ext : { "json", "csv" })
            EXPECT_EQ(read_bytes(own / (std::string("codex-aufgaben-aktuell.") + ext)),
                std::string("the user's own ") + ext);
        // The sample's own exports lie below the sample folder, beside its Codex folder.
        const fs::path exports = sample::sample_exports_folder(root);
        EXPECT_EQ(exports, root.parent_path() / "data");
        EXPECT_EQ(presentation::current_exports_folder(), exports);
        EXPECT_EQ(titles_in(exports / "codex-aufgaben-aktuell.json"), sorted(shown));
        EXPECT_TRUE(fs::exists(exports / "codex-aufgaben-aktuell.csv"));
        // A newcomer finds the website filled with the sample too.
        EXPECT_EQ(titles_in(own / "website" / "tasks.json"), sorted(shown));
    }
}

TEST(FirstStart, TheSampleIsNeverWrittenInOrAroundTheCodexFolderRead) {
    struct Case {
        const char* name;
        // The Codex folder read and the summary cache file beside which the sample would go.
        std::function<std::pair<fs::path, fs::path>(const WindowFixture&)> folders;
    };
    const std::vector<Case> cases {
        { "the cache inside the empty Codex folder read",
            [](const WindowFixture& f) {
                return std::pair { f.codex_dir(), f.codex_dir() / "cache" / "summaries.json" };
            } },
        { "the Codex folder read where the sample would go",
            [](const WindowFixture& f) {
                fs::create_directories(f.program_dir() / "sample");
                return std::pair { f.program_dir() / "sample", f.program_dir() / "cache.json" };
            } },
    };
    // What lies in the Codex folder read, but the files of the caches, which the limits reading
    // may save late.
    const auto entries_below = [](const fs::path& folder, const fs::path& cache_folder) {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (!(entry.is_regular_file() && entry.path().parent_path() == cache_folder))
                entries.push_back(entry.path().string());
        return sorted(entries);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f("de");
        const auto [codex_root, cache] = c.folders(f);
        read_folders(f, codex_root, cache);
        f.open();
        f.wait_for_background_work();
        QFrame* notice = notice_of(f);
        ASSERT_NE(notice, nullptr);
        const auto before = entries_below(codex_root, cache.parent_path());
        open_sample_from_notice(f, notice);
        EXPECT_TRUE(f.probe().tasks().empty());
        const std::string status = f.probe().status_text().toStdString();
        EXPECT_NE(
            status.find("Der Beispielordner konnte nicht angelegt werden: "), std::string::npos)
            << status;
        EXPECT_EQ(entries_below(codex_root, cache.parent_path()), before);
        // The notice stays, its button ready for another try.
        ASSERT_NE(notice_of(f), nullptr);
        EXPECT_TRUE(notice_of(f)->findChild<QPushButton*>("open_sample")->isEnabled());
        EXPECT_EQ(f.window().windowTitle().toStdString().find("Beispieldaten"), std::string::npos);
    }
}

} // namespace
} // namespace tarnwell::testing
