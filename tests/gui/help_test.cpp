// The help and About windows of the real window.

#include "help_content/help_content.hpp"
#include "window_fixture.hpp"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace tarnwell::testing {
namespace {

std::vector<QWidget*> open_windows(const char* name) {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            out.push_back(w);
    return out;
}

QString sv(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<FakeTask> one_task() {
    return { { "0199c000-0000-7000-8000-000000000001", "Handbuch", "", 1000, 1000, 200000 } };
}

TEST(HelpWindow, F1ThreeTimesOpensThreeNonModalWindowsAboveTheMainWindow) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), one_task());
    f.open();
    auto& probe = f.probe();
    f.window().activateWindow();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&f.window(), Qt::Key_F1);
        f.pump(10);
    }
    const auto windows = open_windows("helpWindow");
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(probe.help_windows().size(), 3u);
    for (QWidget* w : windows) {
        EXPECT_FALSE(w->isModal());
        EXPECT_EQ(w->parentWidget(), &f.window()); // transient for the main window
        EXPECT_EQ(w->windowTitle(), "Hilfe – Tarnwell");
        EXPECT_EQ(w->size(), QSize(980, 720));
        EXPECT_EQ(w->minimumSize(), QSize(760, 520));
    }
    // The main window stays usable while they are open.
    probe.search_field()->setText("Hand");
    EXPECT_EQ(probe.task_model()->rowCount(), 1);
}

TEST(HelpWindow, TabsAndTextsFollowTheLanguage) {
    struct Case {
        const char* language;
        QStringList labels;
        const char* heading;
    };
    const Case cases[] = {
        { "de", { "Spalten", "Zusammenhänge & Summen", "Aufgabe verkleinern", "Bedienung" },
            "Ausführliche Hilfe" },
        { "en", { "Columns", "Relationships & totals", "Reduce task", "Operation" },
            "Detailed help" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        WindowFixture f(c.language);
        write_codex_folder(f.codex_dir(), one_task());
        f.open();
        auto& probe = f.probe();
        probe.commands().show_help();
        auto* window = probe.help_windows().back().data();
        ASSERT_TRUE(window);
        auto* notebook = window->findChild<QTabWidget*>();
        ASSERT_TRUE(notebook);
        QStringList labels;
        for (int i = 0; i < notebook->count(); ++i)
            labels << notebook->tabText(i).replace("&&", "&"); // "&&" shows as "&"
        EXPECT_EQ(labels, c.labels);
        EXPECT_FALSE(notebook->tabText(1).remove("&&").contains('&')) << "a shortcut letter";
        const auto texts = help_content::help_sections(probe.language());
        for (int i = 0; i < notebook->count(); ++i) {
            auto* view = notebook->widget(i)->findChild<QPlainTextEdit*>();
            ASSERT_TRUE(view);
            EXPECT_EQ(view->toPlainText(), sv(texts[static_cast<std::size_t>(i)]));
        }
        EXPECT_TRUE(notebook->widget(0)->findChild<QPlainTextEdit*>()->toPlainText().startsWith(
            c.language == std::string("en") ? "COLUMNS AND SOURCES" : "SPALTEN UND HERKUNFT"));
        bool heading = false;
        for (auto* label : window->findChildren<QLabel*>())
            heading = heading || label->text() == c.heading;
        EXPECT_TRUE(heading);
        auto* close = window->findChild<QPushButton*>("closeButton");
        ASSERT_TRUE(close);
        EXPECT_EQ(close->text(), probe.text("close"));
        QTest::mouseClick(close, Qt::LeftButton);
        f.pump(20);
        EXPECT_TRUE(probe.help_windows().back().isNull());
    }
}

TEST(HelpWindow, TextCannotBeEdited) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), one_task());
    f.open();
    auto& probe = f.probe();
    probe.commands().show_help();
    auto* window = probe.help_windows().back().data();
    window->activateWindow();
    for (auto* view : window->findChildren<QPlainTextEdit*>()) {
        EXPECT_TRUE(view->isReadOnly());
        const QString before = view->toPlainText();
        view->setFocus();
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view, "xyz");
        QTest::keyClick(view, Qt::Key_Backspace);
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_EQ(view->toPlainText(), before);
    }
}

TEST(HelpWindow, LanguageSwitchClosesHelpAndAboutWindows) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), one_task());
    auto& app = f.open();
    auto& probe = f.probe();
    probe.commands().show_help();
    probe.commands().show_help();
    probe.commands().show_about();
    f.pump(10);
    ASSERT_EQ(open_windows("helpWindow").size(), 2u);
    ASSERT_EQ(open_windows("aboutWindow").size(), 1u);
    app.change_language("en");
    f.pump(20);
    EXPECT_TRUE(open_windows("helpWindow").empty());
    EXPECT_TRUE(open_windows("aboutWindow").empty());
    // The rebuilt Help menu opens the help in the new language.
    probe.commands().show_help();
    auto* window = probe.help_windows().back().data();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Help – Tarnwell");
    EXPECT_EQ(window->findChild<QTabWidget*>()->tabText(0), "Columns");
}

TEST(HelpWindow, ClosingTheMainWindowClosesHelpAndAbout) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), one_task());
    auto& app = f.open();
    auto& probe = f.probe();
    probe.commands().show_help();
    probe.commands().show_about();
    f.pump(10);
    ASSERT_EQ(open_windows("helpWindow").size() + open_windows("aboutWindow").size(), 2u);
    ASSERT_TRUE(app.close());
    f.pump(20);
    EXPECT_TRUE(open_windows("helpWindow").empty());
    EXPECT_TRUE(open_windows("aboutWindow").empty());
}

TEST(AboutWindow, ShowsVersionContactLinkAndPrivacy) {
    for (const char* language : { "de", "en" }) {
        SCOPED_TRACE(language);
        ScopedEnv contact("TARNWELL_CONTACT_ADDRESS", "kontakt@example.org");
        WindowFixture f(language);
        write_codex_folder(f.codex_dir(), one_task());
        f.open();
        auto& probe = f.probe();
        probe.commands().show_about();
        auto* window = probe.help_windows().back().data();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->windowTitle(), probe.text("about"));
        EXPECT_FALSE(window->isModal());
        EXPECT_EQ(window->parentWidget(), &f.window());
        // Not resizable: the layout fixes the size.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->findChild<QLabel*>("versionLabel")->text(), "Version 0.9.3");
        EXPECT_EQ(window->findChild<QLabel*>("contactLabel")->text(),
            std::string(language) == "de" ? "Kontakt: kontakt@example.org"
                                          : "Contact: kontakt@example.org");
        auto* link = window->findChild<QLabel*>("siteLink");
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->text().contains(probe.text("open_site")));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        auto* privacy = window->findChild<QLabel*>("privacyLabel");
        EXPECT_EQ(privacy->text(), probe.text("about_privacy"));
        EXPECT_TRUE(privacy->wordWrap());
        EXPECT_EQ(privacy->width(), 430);
        QTest::mouseClick(window->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        f.pump(20);
        EXPECT_TRUE(probe.help_windows().back().isNull());
    }
}

TEST(AboutWindow, LinkStartsTheWebsiteWithoutAScanResult) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), one_task());
    // A folder where the title index belongs makes the first scan fail: no result.
    std::filesystem::remove(f.codex_dir() / "session_index.jsonl");
    std::filesystem::create_directories(f.codex_dir() / "session_index.jsonl");
    f.open();
    auto& probe = f.probe();
    ASSERT_FALSE(probe.result());
    int opened = 0;
    auto website = probe.commands().open_website;
    probe.commands().open_website = [&] {
        ++opened;
        EXPECT_FALSE(probe.result());
    };
    probe.commands().show_about();
    auto* window = probe.help_windows().back().data();
    window->show();
    f.pump(20);
    auto* link = window->findChild<QLabel*>("siteLink");
    ASSERT_TRUE(link);
    // Click on the link text itself (the label is as wide as its text).
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
    f.pump(20);
    EXPECT_EQ(opened, 1);
    probe.commands().open_website = website;
}

TEST(LicencesWindow, TheHelpMenuEntryShowsTheNoticesBesideTheProgram) {
    for (const char* language : { "de", "en" }) {
        SCOPED_TRACE(language);
        const bool de = std::string(language) == "de";
        WindowFixture f(language);
        write_codex_folder(f.codex_dir(), one_task());
        // Not ASCII and with a form feed, as Debian's copyright texts have.
        write_bytes(f.program_dir() / "THIRD-PARTY-NOTICES", "Qt 6 – LGPL-3\n\fGröße\n");
        auto& app = f.open();
        auto& probe = f.probe();
        QAction* entry = f.window().menuBar()->findChild<QAction*>("show_licences");
        ASSERT_TRUE(entry);
        QMenu* help = nullptr;
        for (QAction* top : f.window().menuBar()->actions())
            if (top->menu() && top->menu()->actions().contains(entry))
                help = top->menu();
        ASSERT_TRUE(help);
        EXPECT_EQ(help->title(), probe.text("help"));
        QStringList entries;
        for (QAction* item : help->actions())
            entries << item->text();
        // After the About entry; the About window itself is unchanged (tests above).
        const int about = static_cast<int>(entries.indexOf(probe.text("about")));
        ASSERT_GE(about, 0);
        ASSERT_LT(about + 1, entries.size());
        EXPECT_EQ(entries[about + 1], de ? "Lizenzen" : "Licences");
        entry->trigger();
        f.pump(20);
        const auto windows = open_windows("licencesWindow");
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0]->windowTitle(), de ? "Lizenzen – Tarnwell" : "Licences – Tarnwell");
        auto* text = windows[0]->findChild<QPlainTextEdit*>("licencesText");
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->toPlainText(), QString::fromUtf8("Qt 6 – LGPL-3\n\fGröße\n"));
        EXPECT_TRUE(f.dialogs().boxes.empty());
        // A language switch closes it with the help windows.
        app.change_language(de ? "en" : "de");
        f.pump(20);
        EXPECT_TRUE(open_windows("licencesWindow").empty());
    }
}

TEST(LicencesWindow, AMissingFileIsSaidInsteadOfAnEmptyWindow) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), one_task());
    f.open();
    auto& probe = f.probe();
    probe.show_licences();
    f.pump(20);
    EXPECT_TRUE(open_windows("licencesWindow").empty());
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "warning");
    EXPECT_EQ(f.dialogs().boxes[0].title, "Licences");
    EXPECT_NE(f.dialogs().boxes[0].text.find("THIRD-PARTY-NOTICES"), std::string::npos);
}

} // namespace
} // namespace tarnwell::testing
