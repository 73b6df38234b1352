// The real main window under the offscreen platform, on hand-made Codex folders.

#include "localization/message.hpp"
#include "presentation/task_table.hpp"
#include "window_fixture.hpp"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace tarnwell::testing {
namespace {

std::string uuid(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0199a000-0000-7000-8000-%012d", n);
    return buffer;
}

// Four tasks: sizes decrease with the number, so the table starts in this order. Their working
// folders exist below base (when given), so they are measured.
std::vector<FakeTask> four_tasks(const std::filesystem::path& base = "/nonexistent") {
    for (const char* folder : { "work/alpha", "work/beta/tools", "work/gamma" })
        if (base != "/nonexistent")
            write_bytes(base / folder / "file.txt", std::string(100, 'w'));
    const std::string w = (base / "work").string();
    return {
        { uuid(1), "Straßenbau Planung", w + "/alpha", 5000, 160000, 200000, false,
            "2025-03-01T10:00:00Z", 4000 },
        { uuid(2), "Zebra Export", w + "/beta/tools", 3000, 50000, 200000, true,
            "2025-03-02T10:00:00Z", 3000 },
        { uuid(3), "Ärger mit Tests", "", 2000, 10000, 200000, false, "2025-03-03T10:00:00Z",
            2000 },
        { uuid(4), "alpha Beta", w + "/gamma", 1000, 0, 200000, false, "2025-03-04T10:00:00Z",
            1000 },
    };
}

std::vector<std::string> shown_ids(gui::WindowProbe& probe) {
    std::vector<std::string> ids;
    for (int row = 0; row < probe.task_model()->rowCount(); ++row)
        ids.push_back(probe.task_model()->task_at(row)->task_id);
    return ids;
}

void type_search(WindowFixture& f, const QString& text) {
    f.probe().search_field()->setText(text);
}

TEST(Window, FirstScanFillsTableTotalsMetricAndStatus) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    QAbstractItemModelTester tester(
        probe.task_model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(shown_ids(probe), (std::vector<std::string> { uuid(1), uuid(2), uuid(3), uuid(4) }));
    EXPECT_EQ(f.column_texts("row_number"), (std::vector<std::string> { "1", "2", "3", "4" }));
    EXPECT_EQ(f.column_texts("status")[1], "Archiv");
    EXPECT_EQ(f.column_texts("percent")[0], "80,0 % · hoch");
    EXPECT_EQ(f.column_texts("workspace_size")[2], "—");
    EXPECT_EQ(probe.totals_model()->cell_text(presentation::column_index("title")).toStdString(),
        "Σ 4 Aufgaben");
    EXPECT_EQ(probe.totals_model()->cell_text(presentation::column_index("status")).toStdString(),
        "Live 3 · Archiv 1");
    EXPECT_EQ(probe.totals_model()->cell_text(presentation::column_index("tokens")).toStdString(),
        "11.000");
    EXPECT_EQ(probe.stats_text().toStdString().substr(0, 11), "4 Aufgaben\n");
    EXPECT_TRUE(probe.status_text().startsWith("Stand ")) << probe.status_text().toStdString();
    EXPECT_TRUE(probe.status_text().contains(" geändert, "));
    EXPECT_EQ(probe.progress_percent().toStdString(), "100 %");
    EXPECT_EQ(probe.progress_value(), 100.0);
    EXPECT_TRUE(probe.progress_time().startsWith("Dauer "));
    // The steps after the scan wrote the current exports and the website data.
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "codex-aufgaben-aktuell.json"));
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "codex-aufgaben-aktuell.csv"));
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "website" / "tasks.json"));
    // Typing replaces the scan's status line with the visible count.
    type_search(f, "a");
    EXPECT_TRUE(probe.status_text().contains("von 4 Aufgaben sichtbar"));
}

TEST(Window, FilterByTitleFolderFoldedCaseAndBlanks) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases {
        { "zebra", { uuid(2) } },
        { "beta/TOOLS", { uuid(2) } }, // working-folder fragment only
        { "STRASSEN", { uuid(1) } }, // ß against SS
        { "  alpha  ", { uuid(1), uuid(4) } }, // blanks around ignored; title or folder
        { "alpha beta", { uuid(4) } }, // inner blank is part of the query
        { "nothing like this", {} },
        { "", { uuid(1), uuid(2), uuid(3), uuid(4) } },
    };
    for (const auto& c : cases) {
        type_search(f, QString::fromUtf8(c.query));
        EXPECT_EQ(shown_ids(probe), c.ids) << c.query;
        EXPECT_EQ(
            probe.totals_model()->cell_text(presentation::column_index("title")).toStdString(),
            "Σ " + std::to_string(c.ids.size()) + " Aufgaben")
            << c.query;
        EXPECT_EQ(
            probe.status_text().toStdString().substr(0, 2 + std::to_string(c.ids.size()).size()),
            std::to_string(c.ids.size()) + " v")
            << c.query;
    }
}

TEST(Window, SortDirectionsStabilityAndRowNumbers) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks(f.program_dir()));
    f.open();
    auto& probe = f.probe();
    auto click = [&](const char* column) {
        const int logical = presentation::column_index(column);
        emit probe.task_view()->horizontalHeader()->sectionClicked(logical);
    };
    click("title"); // first click on a text column: ascending, code point order ("Ä" after "Z")
    EXPECT_EQ(shown_ids(probe), (std::vector<std::string> { uuid(4), uuid(1), uuid(2), uuid(3) }));
    EXPECT_EQ(f.column_texts("row_number"), (std::vector<std::string> { "1", "2", "3", "4" }));
    click("title");
    EXPECT_EQ(shown_ids(probe), (std::vector<std::string> { uuid(3), uuid(2), uuid(1), uuid(4) }));
    click("tokens"); // other columns start descending
    EXPECT_EQ(shown_ids(probe), (std::vector<std::string> { uuid(1), uuid(2), uuid(3), uuid(4) }));
    click("status"); // live first; ties keep the previous order
    EXPECT_EQ(shown_ids(probe), (std::vector<std::string> { uuid(1), uuid(3), uuid(4), uuid(2) }));
    click("status"); // descending does not reverse ties
    EXPECT_EQ(shown_ids(probe), (std::vector<std::string> { uuid(2), uuid(1), uuid(3), uuid(4) }));
    const auto before = shown_ids(probe);
    click("row_number");
    EXPECT_EQ(shown_ids(probe), before);
    EXPECT_EQ(probe.sort_column(), "status");
    // An unmeasured folder sorts below every measured one when descending.
    click("workspace_size");
    EXPECT_EQ(shown_ids(probe).back(), uuid(3));
}

TEST(Window, WrappedRowsAreTwoLinesAt42Pixels) {
    WindowFixture f("de");
    auto tasks = four_tasks();
    tasks[0].title = "Ein sehr langer Titel der sicher umgebrochen werden muss";
    write_codex_folder(f.codex_dir(), tasks);
    f.open();
    auto& probe = f.probe();
    EXPECT_EQ(probe.task_view()->verticalHeader()->defaultSectionSize(), 24);
    probe.force_column_wrap("title", true);
    probe.task_view()->setColumnWidth(presentation::column_index("title"), 140);
    probe.refill_table();
    EXPECT_EQ(probe.task_view()->verticalHeader()->defaultSectionSize(), 42);
    EXPECT_EQ(probe.totals_view()->verticalHeader()->defaultSectionSize(), 42);
    EXPECT_EQ(f.column_texts("title")[0], "Ein sehr langer\nTitel der sicher…");
    EXPECT_EQ(f.column_texts("storage")[0].back(), '\n'); // every cell carries two lines
    EXPECT_NE(
        probe.totals_model()->cell_text(presentation::column_index("tokens")).indexOf('\n'), -1);
}

TEST(Window, LineBreakInATitleShowsAsABlankInOneLineRows) {
    WindowFixture f("de");
    auto tasks = four_tasks();
    tasks[0].title = "Erste Zeile\nzweite Zeile";
    write_codex_folder(f.codex_dir(), tasks);
    f.open();
    auto& probe = f.probe();
    const auto cell = probe.task_model()->index(0, presentation::column_index("title"));
    EXPECT_EQ(cell.data().toString().toStdString(), "Erste Zeile zweite Zeile");
    EXPECT_EQ(f.column_texts("title")[0], "Erste Zeile\nzweite Zeile"); // what Ctrl+C copies
}

TEST(Window, SelectionSurvivesRefillAndIsLostWhenFilteredOut) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    f.select_ids({ uuid(2), uuid(4) });
    probe.sort_by("title");
    EXPECT_EQ(probe.selected_ids(), (std::vector<std::string> { uuid(4), uuid(2) }));
    type_search(f, "zebra");
    EXPECT_EQ(probe.selected_ids(), (std::vector<std::string> { uuid(2) }));
    type_search(f, "");
    EXPECT_EQ(probe.selected_ids(), (std::vector<std::string> { uuid(2) }));
}

TEST(Window, TwentyFiveSelectedRowsShowTwentyBlocksAndDisableTaskButtons) {
    WindowFixture f("de");
    std::vector<FakeTask> many;
    for (int i = 1; i <= 25; ++i)
        many.push_back({ uuid(i), "Aufgabe " + std::to_string(i), "", 100, 100, 1000, false,
            "2025-03-01T10:00:00Z", 100 * (30 - i) });
    write_codex_folder(f.codex_dir(), many);
    f.open();
    auto& probe = f.probe();
    std::vector<std::string> ids;
    for (int i = 1; i <= 25; ++i)
        ids.push_back(uuid(i));
    f.select_ids(ids);
    const QString text = probe.detail_text()->toPlainText();
    EXPECT_EQ(text.count("Aufgabe: "), 20);
    EXPECT_EQ(text.count("\n\n"), 19);
    for (auto* b : { probe.shrink_button(), probe.compact_button(), probe.archive_button(),
             probe.unarchive_button() })
        EXPECT_FALSE(b->isEnabled());
}

TEST(Window, TaskButtonsFollowTheSelectedTaskAndTheScan) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    struct Case {
        std::string id;
        bool shrink, compact, unarchive, archive;
        const char* tip;
    };
    for (const Case& c : { Case { uuid(1), true, true, false, true, "compact_tip" },
             Case { uuid(2), true, true, true, false, "compact_archived_tip" } }) {
        f.select_ids({ c.id });
        EXPECT_EQ(probe.shrink_button()->isEnabled(), c.shrink) << c.id;
        EXPECT_EQ(probe.compact_button()->isEnabled(), c.compact) << c.id;
        EXPECT_EQ(probe.unarchive_button()->isEnabled(), c.unarchive) << c.id;
        EXPECT_EQ(probe.archive_button()->isEnabled(), c.archive) << c.id;
        EXPECT_EQ(probe.compact_tooltip()->text(), probe.text(c.tip)) << c.id;
    }
    EXPECT_TRUE(probe.detail_text()->toPlainText().contains("Status: Archiv"));
    // While a scan runs nothing may start; the result enables the buttons without a new click.
    app.refresh(true);
    ASSERT_TRUE(probe.scan_running());
    EXPECT_FALSE(probe.refresh_button()->isEnabled());
    EXPECT_FALSE(probe.export_button()->isEnabled());
    f.select_ids({ uuid(1) });
    EXPECT_FALSE(probe.archive_button()->isEnabled());
    EXPECT_FALSE(probe.shrink_button()->isEnabled());
    f.wait_for_scan();
    EXPECT_TRUE(probe.archive_button()->isEnabled());
    EXPECT_TRUE(probe.refresh_button()->isEnabled());
}

TEST(Window, CtrlCCopiesDisplayedColumnsOfSelectedRows) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    const std::set<std::string> two { "title", "storage" };
    std::vector<std::string> storage_first { "storage" };
    for (const auto& name : presentation::column_names())
        if (name != "storage")
            storage_first.push_back(name);
    probe.arrange_columns(storage_first, two);
    EXPECT_EQ(probe.displayed_columns(), (std::vector<std::string> { "storage", "title" }));
    std::vector<std::string> title_first { "title", "storage" };
    for (const auto& name : presentation::column_names())
        if (name != "title" && name != "storage")
            title_first.push_back(name);
    probe.arrange_columns(title_first, two);
    f.select_ids({ uuid(1), uuid(3) });
    probe.task_view()->setFocus();
    QGuiApplication::clipboard()->setText("unchanged");
    QTest::keyClick(probe.task_view(), Qt::Key_C, Qt::ControlModifier);
    const auto copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied,
        "Aufgabe\tGröße\n" + f.column_texts("title")[0] + "\t" + f.column_texts("storage")[0] + "\n"
            + f.column_texts("title")[2] + "\t" + f.column_texts("storage")[2]);
    EXPECT_EQ(probe.status_text().toStdString(), "2 Aufgabe(n) in die Zwischenablage kopiert");
}

TEST(Window, CtrlCInTextWidgetsCopiesTheirSelection) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    f.select_ids({ uuid(1) });

    // Inside the detail text the text area copies its own selection.
    probe.detail_text()->setFocus();
    QTextCursor cursor = probe.detail_text()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    probe.detail_text()->setTextCursor(cursor);
    QTest::keyClick(probe.detail_text(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Aufgabe");

    // The search field with a selection copies that selection.
    probe.search_field()->setFocus();
    probe.search_field()->setText("Straße");
    f.pump(10);
    probe.search_field()->selectAll();
    QTest::keyClick(probe.search_field(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Straße");

    // Without a selection in the field the rows are copied.
    probe.search_field()->deselect();
    QTest::keyClick(probe.search_field(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QString::fromStdString(probe.columns()[0].label + "\t")));

    // No selected row: the key changes nothing, not even the status line.
    probe.task_view()->selectionModel()->clearSelection();
    probe.task_view()->setFocus();
    QGuiApplication::clipboard()->setText("kept");
    const QString status = probe.status_text();
    QTest::keyClick(probe.task_view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
    EXPECT_EQ(probe.status_text(), status);
}

TEST(Window, ScanFailureShowsErrorBoxAndKeepsTheTable) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    ASSERT_EQ(probe.task_model()->rowCount(), 4);
    // A folder where the title index belongs cannot be read.
    std::filesystem::remove(f.codex_dir() / "session_index.jsonl");
    std::filesystem::create_directories(f.codex_dir() / "session_index.jsonl");
    probe.set_progress_value(37.0);
    app.refresh(true);
    f.wait_for_scan();
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "error");
    EXPECT_EQ(f.dialogs().boxes[0].title, "Tarnwell");
    EXPECT_EQ(f.dialogs().boxes[0].text.rfind(
                  "Die lokalen Daten konnten nicht eingelesen werden:\n\n", 0),
        0u);
    EXPECT_EQ(probe.task_model()->rowCount(), 4);
    EXPECT_EQ(probe.progress_percent().toStdString(), "—");
    EXPECT_EQ(probe.progress_message().toStdString(), "Refresh failed");
    EXPECT_TRUE(probe.progress_time().startsWith("Ended "));
    EXPECT_TRUE(probe.status_text().startsWith("Fehler: "));
    EXPECT_LT(probe.progress_value(), 100.0); // the bar stays where the failed scan left it
    EXPECT_TRUE(probe.refresh_button()->isEnabled());
}

TEST(Window, ExportFailureAfterScanShowsTheTableAndNamesTheFile) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    // A folder where the current JSON export belongs makes that file fail, not the scan.
    std::filesystem::create_directories(f.program_dir() / "data" / "codex-aufgaben-aktuell.json");
    f.open();
    auto& probe = f.probe();
    EXPECT_TRUE(f.dialogs().boxes.empty());
    EXPECT_EQ(probe.task_model()->rowCount(), 4);
    const std::string status = probe.status_text().toStdString();
    EXPECT_NE(status.find("Fehler: "), std::string::npos) << status;
    EXPECT_NE(status.find("codex-aufgaben-aktuell.json"), std::string::npos) << status;
    EXPECT_TRUE(probe.refresh_button()->isEnabled());
}

TEST(Window, EnglishProgressMessagesAndScanReports) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    const localization::Message one_of_two { "progress_session_files",
        { { "done", "1" }, { "total", "2" } } };
    // Late reports after the scan are dropped.
    probe.report_scan_progress({ 12.0, one_of_two });
    EXPECT_EQ(probe.progress_percent().toStdString(), "100 %");
    probe.set_scan_running(true);
    probe.set_progress_started({});
    probe.report_scan_progress({ 0.0, one_of_two });
    EXPECT_EQ(probe.progress_message().toStdString(), "Session files: 1 of 2");
    EXPECT_EQ(probe.progress_time().toStdString(), "Calculating ETA · Calculating finish time");
    // The working folder is shown as it is, German words in its name included.
    probe.report_scan_progress({ 80.0,
        { "progress_workspaces",
            { { "done", "2" }, { "total", "3" }, { "folder", "/home/a/Notizen von Anna" } } } });
    EXPECT_EQ(
        probe.progress_message().toStdString(), "Workspaces: 2 of 3 · /home/a/Notizen von Anna");
    probe.report_scan_progress({ 98.5, { "progress_website_data" } });
    EXPECT_EQ(probe.progress_percent().toStdString(), "98 %");
    EXPECT_EQ(probe.progress_message().toStdString(), "Preparing website data");
    probe.set_scan_running(false);
}

TEST(Window, ClosingDuringScanClosesAndOperationsRefuse) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    probe.set_compaction_running(true);
    EXPECT_FALSE(app.close());
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "warning");
    EXPECT_TRUE(f.window().isVisible());
    probe.set_compaction_running(false);
    app.refresh(true);
    ASSERT_TRUE(probe.scan_running());
    EXPECT_TRUE(app.close());
    EXPECT_FALSE(f.window().isVisible());
}

struct StartCase {
    const char* name;
    nlohmann::json preferences; // null: no file
    const char* system_language;
    std::vector<std::string> expected_first_columns;
    std::string expected_language;
    int title_width;
    int storage_width;
    std::vector<std::string> displayed; // empty: all 15
};

TEST(Window, StartUpRestoresThePreferencesFile) {
    const auto& names = presentation::column_names();
    std::vector<std::string> fourteen(names.begin(), names.end() - 1);
    std::vector<std::string> status_last;
    for (const auto& n : names)
        if (n != "status")
            status_last.push_back(n);
    status_last.push_back("status");
    std::vector<std::string> reversed(names.rbegin(), names.rend());

    const std::vector<StartCase> cases {
        { "no file", nullptr, "en", { "row_number", "status", "title" }, "en", 0, 0, {} },
        { "14 names", { { "order", fourteen } }, "de", { "row_number", "status", "title" }, "de", 0,
            0, {} },
        { "status last", { { "order", status_last } }, "de", { "row_number", "status", "title" },
            "de", 0, 0, {} },
        { "reversed", { { "order", reversed } }, "de",
            { "workspace_files", "status", "workspace_size" }, "de", 0, 0, {} },
        { "widths", { { "widths", { { "title", 20 }, { "storage", 900 } } } }, "de", {}, "de", 60,
            520, {} },
        { "odd widths", { { "widths", { { "title", "wide" }, { "storage", 95.7 } } } }, "de", {},
            "de", 0, 95, {} },
        { "empty visible", { { "visible", nlohmann::json::array() } }, "de", {}, "de", 0, 0,
            { "title" } },
        { "regional German", { { "language", "De_at" } }, "en", {}, "de", 0, 0, {} },
        { "other language", { { "language", "fr-FR" } }, "de", {}, "en", 0, 0, {} },
        { "empty language", { { "language", "" } }, "en", {}, "en", 0, 0, {} },
        { "not an object", nlohmann::json::array({ 1, 2 }), "de", {}, "de", 0, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f(c.system_language);
        write_codex_folder(f.codex_dir(), four_tasks());
        if (!c.preferences.is_null())
            write_bytes(f.preferences_path(), c.preferences.dump());
        f.open();
        auto& probe = f.probe();
        EXPECT_EQ(probe.language(), c.expected_language);
        const auto displayed = probe.displayed_columns();
        for (std::size_t i = 0; i < c.expected_first_columns.size(); ++i)
            EXPECT_EQ(displayed.at(i), c.expected_first_columns[i]);
        if (c.title_width) {
            EXPECT_EQ(probe.column_width("title"), c.title_width);
        }
        if (c.storage_width) {
            EXPECT_EQ(probe.column_width("storage"), c.storage_width);
        }
        if (c.displayed.empty()) {
            EXPECT_EQ(displayed.size(), 15u);
        } else {
            EXPECT_EQ(displayed, c.displayed);
            EXPECT_TRUE(probe.column_visible("title"));
        }
        // The totals table shows the same columns at the same widths.
        for (int col = 0; col < 15; ++col) {
            EXPECT_EQ(
                probe.totals_view()->isColumnHidden(col), probe.task_view()->isColumnHidden(col));
            EXPECT_EQ(probe.totals_view()->columnWidth(col), probe.task_view()->columnWidth(col));
        }
        // Every View entry shows its column's flag.
        for (const auto& name : names)
            EXPECT_EQ(probe.column_action(name)->isChecked(), probe.column_visible(name)) << name;
        // Starting writes nothing.
        EXPECT_EQ(std::filesystem::exists(f.preferences_path()), !c.preferences.is_null());
    }
}

TEST(Window, LanguageSwitchKeepsStateAndWritesThePreferencesTwice) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    type_search(f, "a");
    probe.sort_by("title");
    probe.task_view()->setColumnWidth(presentation::column_index("title"), 900);
    f.select_ids({ uuid(1) });
    const auto order_before = shown_ids(probe);

    app.change_language("de-DE"); // already active: nothing, no file
    EXPECT_FALSE(std::filesystem::exists(f.preferences_path()));

    app.change_language("en");
    f.pump(50);
    EXPECT_EQ(probe.language(), "en");
    EXPECT_EQ(probe.search_field()->text().toStdString(), "a");
    EXPECT_EQ(shown_ids(probe), order_before);
    EXPECT_EQ(probe.column_width("title"), 520);
    EXPECT_TRUE(probe.selected_ids().empty());
    EXPECT_EQ(probe.detail_text()->toPlainText(), probe.text("none_selected"));
    EXPECT_EQ(probe.refresh_button()->text().toStdString(), "Refresh");
    EXPECT_EQ(f.window().windowTitle().toStdString(), "Tarnwell 0.9.3");
    EXPECT_EQ(probe.progress_message().toStdString(), "Refresh completed");
    EXPECT_EQ(
        probe.stats_text().toStdString().substr(0, 11), "4 Aufgaben\n"); // until the next scan
    const auto saved = nlohmann::json::parse(read_bytes(f.preferences_path()));
    EXPECT_EQ(saved["language"], "en");
    EXPECT_EQ(saved["widths"]["title"], 520);
    const std::string text = read_bytes(f.preferences_path());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.rfind("{\n  \"order\": [", 0), 0u);
}

TEST(Window, TableNeverScrollsSidewaysAndTheTotalsStayUnderTheirHeadings) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    f.pump(100);
    auto* header = probe.task_view()->horizontalHeader();
    const int viewport = probe.task_view()->viewport()->width();
    // The default widths do not fit: find the column cut off at the right edge. Where the fonts
    // make them fit after all (Wine), the last visible column is widened past the edge.
    int partly = -1, last = -1;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const int left = header->sectionViewportPosition(logical);
        if (header->isSectionHidden(logical) || left >= viewport)
            continue;
        last = logical;
        if (left + header->sectionSize(logical) > viewport)
            partly = logical;
    }
    if (partly < 0 && last >= 0) {
        header->resizeSection(last, viewport - header->sectionViewportPosition(last) + 120);
        f.pump(50);
        partly = last;
    }
    ASSERT_GE(partly, 0) << "no column is cut off at the right edge";
    const QPoint in_partly(header->sectionViewportPosition(partly) + 5, 5);
    auto wheel_sideways = [](QWidget* target) {
        QWheelEvent wheel(QPointF(20, 10), target->mapToGlobal(QPointF(20, 10)), QPoint(),
            QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps {
        { "click on a cell of the cut-off column",
            [&] {
                QTest::mouseClick(probe.task_view()->viewport(), Qt::LeftButton, {}, in_partly);
            } },
        { "arrow keys to the right",
            [&] {
                for (int i = 0; i < 6; ++i)
                    QTest::keyClick(probe.task_view(), Qt::Key_Right);
            } },
        { "sideways wheel over the rows", [&] { wheel_sideways(probe.task_view()->viewport()); } },
        { "sideways wheel over the totals",
            [&] { wheel_sideways(probe.totals_view()->viewport()); } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        f.pump(50);
        EXPECT_EQ(header->offset(), 0);
        EXPECT_EQ(probe.totals_view()->horizontalHeader()->offset(), 0);
        for (int c = 0; c < 15; ++c)
            EXPECT_EQ(probe.totals_view()->horizontalHeader()->sectionViewportPosition(c),
                header->sectionViewportPosition(c))
                << c;
    }
    EXPECT_EQ(header->sectionViewportPosition(presentation::column_index("row_number")), 0);
}

TEST(Window, SortArrowAlwaysShowsTheRealSort) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    f.open();
    auto& probe = f.probe();
    auto* header = probe.task_view()->horizontalHeader();
    auto click_heading = [&](const char* column) {
        const int logical = presentation::column_index(column);
        const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        f.pump(20);
    };
    struct Case {
        const char* click;
        const char* column;
        bool reverse;
    };
    const std::vector<Case> cases {
        { "row_number", "storage", true },
        { "title", "title", false },
        { "row_number", "title", false },
        { "title", "title", true },
        { "row_number", "title", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.click) + " then " + c.column);
        click_heading(c.click);
        EXPECT_EQ(probe.sort_column(), c.column);
        EXPECT_EQ(probe.sort_reversed(), c.reverse);
        EXPECT_EQ(header->sortIndicatorSection(), presentation::column_index(c.column));
        EXPECT_EQ(
            header->sortIndicatorOrder(), c.reverse ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

TEST(Window, LanguageSwitchKeepsTheDividerInThePreferences) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    write_bytes(f.preferences_path(), nlohmann::json { { "detail_sash", 300 } }.dump());
    auto& app = f.open();
    auto& probe = f.probe();
    f.pump(300);
    ASSERT_EQ(probe.splitter()->sizes().front(), 300);
    app.change_language("en");
    EXPECT_EQ(nlohmann::json::parse(read_bytes(f.preferences_path()))["detail_sash"], 300);
    f.pump(300);
    EXPECT_EQ(probe.splitter()->sizes().front(), 300);
    app.change_language("de");
    EXPECT_EQ(nlohmann::json::parse(read_bytes(f.preferences_path()))["detail_sash"], 300);
}

TEST(Window, LanguageSwitchKeepsTheDurationLastShown) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    const QString shown = probe.progress_time();
    ASSERT_TRUE(shown.startsWith("Dauer ")) << shown.toStdString();
    probe.set_progress_started(std::chrono::hours(1)); // as if the scan had begun an hour ago
    app.change_language("en");
    const QString after = probe.progress_time();
    ASSERT_TRUE(after.startsWith("Duration ")) << after.toStdString();
    EXPECT_EQ(after.mid(9, 8), shown.mid(6, 8));
}

// The wrap box over the detail text and the View menu's entry are one setting, which a language
// switch keeps although both are built anew.
TEST(Window, DetailWrapIsOneSettingOfBoxAndMenuAcrossALanguageSwitch) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    // The layout a switch replaces is hidden until Qt deletes it.
    auto box = [&]() -> QCheckBox* {
        for (auto* check : f.window().findChildren<QCheckBox*>())
            if (check->isVisible() && check->text() == probe.text("wrap"))
                return check;
        return nullptr;
    };
    auto entry = [&]() -> QAction* {
        for (auto* action : f.window().menuBar()->findChildren<QAction*>())
            if (action->text() == probe.text("wrap_detail"))
                return action;
        return nullptr;
    };
    auto wraps = [&] { return probe.detail_text()->lineWrapMode() == QPlainTextEdit::WidgetWidth; };
    ASSERT_TRUE(box() && entry());
    EXPECT_TRUE(box()->isChecked());
    EXPECT_TRUE(entry()->isChecked());
    EXPECT_TRUE(wraps());

    box()->setChecked(false);
    EXPECT_FALSE(entry()->isChecked());
    EXPECT_FALSE(wraps());

    app.change_language("en");
    f.pump(20);
    ASSERT_TRUE(box() && entry()) << "the English box and entry";
    EXPECT_FALSE(box()->isChecked());
    EXPECT_FALSE(entry()->isChecked());
    EXPECT_FALSE(wraps());

    entry()->setChecked(true);
    EXPECT_TRUE(box()->isChecked());
    EXPECT_TRUE(wraps());
}

TEST(Window, MessageBoxesShowTheirTextAsItIs) {
    WindowFixture f("de");
    f.open(false);
    const QString text = QString::fromStdString(MARKUP_TITLE);
    gui::Dialogs real;
    struct Case {
        const char* kind;
        std::function<void()> call;
        QMessageBox::StandardButton answer;
    };
    bool answered_yes = false;
    const std::vector<Case> cases {
        { "information", [&] { real.information(&f.window(), "T", text); }, QMessageBox::Ok },
        { "warning", [&] { real.warning(&f.window(), "T", text); }, QMessageBox::Ok },
        { "error", [&] { real.error(&f.window(), "T", text); }, QMessageBox::Ok },
        { "question", [&] { answered_yes = real.ask_yes_no(&f.window(), "T", text); },
            QMessageBox::Yes },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        bool seen = false;
        QString shown;
        bool plain = false;
        // Looks at the box while it runs, then answers it.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || seen)
                return;
            seen = true;
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                shown = label->text();
                plain = shows_as_plain_text(label);
            }
            box->button(c.answer)->click();
        });
        watcher.start(10);
        c.call();
        watcher.stop();
        ASSERT_TRUE(seen);
        EXPECT_EQ(shown, text);
        EXPECT_TRUE(plain);
    }
    EXPECT_TRUE(answered_yes);
}

TEST(Window, AScanFailureIsNamedInTheWindowsLanguage) {
    struct Case {
        const char* language;
        std::exception_ptr failure;
        std::string text;
    };
    const std::vector<Case> cases {
        { "de", std::make_exception_ptr(42), "Unbekannter Fehler" },
        { "en", std::make_exception_ptr(42), "Unknown error" },
        { "de", std::make_exception_ptr(std::runtime_error("Platte voll")), "Platte voll" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WindowFixture f(c.language);
        f.open();
        auto& probe = f.probe();
        probe.receive_scan_error(c.failure);
        EXPECT_EQ(probe.status_text().toStdString(), "Fehler: " + c.text);
        ASSERT_FALSE(f.dialogs().boxes.empty());
        EXPECT_EQ(f.dialogs().boxes.back().text,
            "Die lokalen Daten konnten nicht eingelesen werden:\n\n" + c.text);
    }
}

} // namespace
} // namespace tarnwell::testing
