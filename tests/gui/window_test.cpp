// The real main window under the offscreen platform, on hand-made Codex folders.

#include "localization/message.hpp"
#include "presentation/task_table.hpp"
#include "window_fixture.hpp"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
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

std::vector<std::string> shown_ids(gui::TarnwellApp& app) {
    std::vector<std::string> ids;
    for (int row = 0; row < app.task_model->rowCount(); ++row)
        ids.push_back(app.task_model->task_at(row)->task_id);
    return ids;
}

void type_search(WindowFixture& f, const QString& text) {
    f.app().search_field->setText(text);
}

TEST(Window, FirstScanFillsTableTotalsMetricAndStatus) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    QAbstractItemModelTester tester(
        app.task_model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(shown_ids(app), (std::vector<std::string> { uuid(1), uuid(2), uuid(3), uuid(4) }));
    EXPECT_EQ(f.column_texts("row_number"), (std::vector<std::string> { "1", "2", "3", "4" }));
    EXPECT_EQ(f.column_texts("status")[1], "Archiv");
    EXPECT_EQ(f.column_texts("percent")[0], "80,0 % · hoch");
    EXPECT_EQ(f.column_texts("workspace_size")[2], "—");
    EXPECT_EQ(app.summary_model->cell_text(presentation::column_index("title")).toStdString(),
        "Σ 4 Aufgaben");
    EXPECT_EQ(app.summary_model->cell_text(presentation::column_index("status")).toStdString(),
        "Live 3 · Archiv 1");
    EXPECT_EQ(
        app.summary_model->cell_text(presentation::column_index("tokens")).toStdString(), "11.000");
    EXPECT_EQ(app.stats_var.get().toStdString().substr(0, 11), "4 Aufgaben\n");
    EXPECT_TRUE(app.status_var.get().startsWith("Stand ")) << app.status_var.get().toStdString();
    EXPECT_TRUE(app.status_var.get().contains(" geändert, "));
    EXPECT_EQ(app.progress_percent_var.get().toStdString(), "100 %");
    EXPECT_EQ(app.progress_value, 100.0);
    EXPECT_TRUE(app.progress_time_var.get().startsWith("Dauer "));
    // The steps after the scan wrote the current exports and the website data.
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "codex-aufgaben-aktuell.json"));
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "codex-aufgaben-aktuell.csv"));
    EXPECT_TRUE(std::filesystem::exists(f.program_dir() / "data" / "website" / "tasks.json"));
    // Typing replaces the scan's status line with the visible count.
    type_search(f, "a");
    EXPECT_TRUE(app.status_var.get().contains("von 4 Aufgaben sichtbar"));
}

TEST(Window, FilterByTitleFolderFoldedCaseAndBlanks) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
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
        EXPECT_EQ(shown_ids(app), c.ids) << c.query;
        EXPECT_EQ(app.summary_model->cell_text(presentation::column_index("title")).toStdString(),
            "Σ " + std::to_string(c.ids.size()) + " Aufgaben")
            << c.query;
        EXPECT_EQ(
            app.status_var.get().toStdString().substr(0, 2 + std::to_string(c.ids.size()).size()),
            std::to_string(c.ids.size()) + " v")
            << c.query;
    }
}

TEST(Window, SortDirectionsStabilityAndRowNumbers) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks(f.program_dir()));
    auto& app = f.open();
    auto click = [&](const char* column) {
        const int logical = presentation::column_index(column);
        emit app.tree->horizontalHeader()->sectionClicked(logical);
    };
    click("title"); // first click on a text column: ascending, code point order ("Ä" after "Z")
    EXPECT_EQ(shown_ids(app), (std::vector<std::string> { uuid(4), uuid(1), uuid(2), uuid(3) }));
    EXPECT_EQ(f.column_texts("row_number"), (std::vector<std::string> { "1", "2", "3", "4" }));
    click("title");
    EXPECT_EQ(shown_ids(app), (std::vector<std::string> { uuid(3), uuid(2), uuid(1), uuid(4) }));
    click("tokens"); // other columns start descending
    EXPECT_EQ(shown_ids(app), (std::vector<std::string> { uuid(1), uuid(2), uuid(3), uuid(4) }));
    click("status"); // live first; ties keep the previous order
    EXPECT_EQ(shown_ids(app), (std::vector<std::string> { uuid(1), uuid(3), uuid(4), uuid(2) }));
    click("status"); // descending does not reverse ties
    EXPECT_EQ(shown_ids(app), (std::vector<std::string> { uuid(2), uuid(1), uuid(3), uuid(4) }));
    const auto before = shown_ids(app);
    click("row_number");
    EXPECT_EQ(shown_ids(app), before);
    EXPECT_EQ(app.sort_column, "status");
    // An unmeasured folder sorts below every measured one when descending.
    click("workspace_size");
    EXPECT_EQ(shown_ids(app).back(), uuid(3));
}

TEST(Window, WrappedRowsAreTwoLinesAt42Pixels) {
    WindowFixture f("de");
    auto tasks = four_tasks();
    tasks[0].title = "Ein sehr langer Titel der sicher umgebrochen werden muss";
    write_codex_folder(f.codex_dir(), tasks);
    auto& app = f.open();
    EXPECT_EQ(app.tree->verticalHeader()->defaultSectionSize(), 24);
    app.column_wrap["title"] = true;
    app.tree->setColumnWidth(presentation::column_index("title"), 140);
    app.populate_table();
    EXPECT_EQ(app.tree->verticalHeader()->defaultSectionSize(), 42);
    EXPECT_EQ(app.summary_tree->verticalHeader()->defaultSectionSize(), 42);
    EXPECT_EQ(f.column_texts("title")[0], "Ein sehr langer\nTitel der sicher…");
    EXPECT_EQ(f.column_texts("storage")[0].back(), '\n'); // every cell carries two lines
    EXPECT_NE(app.summary_model->cell_text(presentation::column_index("tokens")).indexOf('\n'), -1);
}

TEST(Window, LineBreakInATitleShowsAsABlankInOneLineRows) {
    WindowFixture f("de");
    auto tasks = four_tasks();
    tasks[0].title = "Erste Zeile\nzweite Zeile";
    write_codex_folder(f.codex_dir(), tasks);
    auto& app = f.open();
    const auto cell = app.task_model->index(0, presentation::column_index("title"));
    EXPECT_EQ(cell.data().toString().toStdString(), "Erste Zeile zweite Zeile");
    EXPECT_EQ(f.column_texts("title")[0], "Erste Zeile\nzweite Zeile"); // what Ctrl+C copies
}

TEST(Window, SelectionSurvivesRefillAndIsLostWhenFilteredOut) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    f.select_ids({ uuid(2), uuid(4) });
    app.sort_by("title");
    EXPECT_EQ(app._selected_ids(), (std::vector<std::string> { uuid(4), uuid(2) }));
    type_search(f, "zebra");
    EXPECT_EQ(app._selected_ids(), (std::vector<std::string> { uuid(2) }));
    type_search(f, "");
    EXPECT_EQ(app._selected_ids(), (std::vector<std::string> { uuid(2) }));
}

TEST(Window, TwentyFiveSelectedRowsShowTwentyBlocksAndDisableTaskButtons) {
    WindowFixture f("de");
    std::vector<FakeTask> many;
    for (int i = 1; i <= 25; ++i)
        many.push_back({ uuid(i), "Aufgabe " + std::to_string(i), "", 100, 100, 1000, false,
            "2025-03-01T10:00:00Z", 100 * (30 - i) });
    write_codex_folder(f.codex_dir(), many);
    auto& app = f.open();
    std::vector<std::string> ids;
    for (int i = 1; i <= 25; ++i)
        ids.push_back(uuid(i));
    f.select_ids(ids);
    const QString text = app.detail->toPlainText();
    EXPECT_EQ(text.count("Aufgabe: "), 20);
    EXPECT_EQ(text.count("\n\n"), 19);
    for (auto* b : { app.shrink_button.data(), app.compact_button.data(), app.archive_button.data(),
             app.unarchive_button.data() })
        EXPECT_FALSE(b->isEnabled());
}

TEST(Window, TaskButtonsFollowTheSelectedTaskAndTheScan) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    struct Case {
        std::string id;
        bool shrink, compact, unarchive, archive;
        const char* tip;
    };
    for (const Case& c : { Case { uuid(1), true, true, false, true, "compact_tip" },
             Case { uuid(2), true, true, true, false, "compact_archived_tip" } }) {
        f.select_ids({ c.id });
        EXPECT_EQ(app.shrink_button->isEnabled(), c.shrink) << c.id;
        EXPECT_EQ(app.compact_button->isEnabled(), c.compact) << c.id;
        EXPECT_EQ(app.unarchive_button->isEnabled(), c.unarchive) << c.id;
        EXPECT_EQ(app.archive_button->isEnabled(), c.archive) << c.id;
        EXPECT_EQ(app.compact_tooltip->text(), app._t(c.tip)) << c.id;
    }
    EXPECT_TRUE(app.detail->toPlainText().contains("Status: Archiv"));
    // While a scan runs nothing may start; the result enables the buttons without a new click.
    app.refresh(true);
    ASSERT_TRUE(app._scan_active);
    EXPECT_FALSE(app.refresh_button->isEnabled());
    EXPECT_FALSE(app.export_button->isEnabled());
    f.select_ids({ uuid(1) });
    EXPECT_FALSE(app.archive_button->isEnabled());
    EXPECT_FALSE(app.shrink_button->isEnabled());
    f.wait_for_scan();
    EXPECT_TRUE(app.archive_button->isEnabled());
    EXPECT_TRUE(app.refresh_button->isEnabled());
}

TEST(Window, CtrlCCopiesDisplayedColumnsOfSelectedRows) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    for (auto& [name, on] : app.column_visibility)
        on = name == "title" || name == "storage";
    app.column_order.erase(std::find(app.column_order.begin(), app.column_order.end(), "storage"));
    app.column_order.insert(app.column_order.begin(), "storage");
    app.apply_column_visibility();
    EXPECT_EQ(app._displayed_columns(), (std::vector<std::string> { "storage", "title" }));
    app.column_order = { "title", "storage" };
    for (const auto& name : presentation::column_names())
        if (name != "title" && name != "storage")
            app.column_order.push_back(name);
    app.apply_column_visibility();
    f.select_ids({ uuid(1), uuid(3) });
    app.tree->setFocus();
    QGuiApplication::clipboard()->setText("unchanged");
    QTest::keyClick(app.tree, Qt::Key_C, Qt::ControlModifier);
    const auto copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied,
        "Aufgabe\tGröße\n" + f.column_texts("title")[0] + "\t" + f.column_texts("storage")[0] + "\n"
            + f.column_texts("title")[2] + "\t" + f.column_texts("storage")[2]);
    EXPECT_EQ(app.status_var.get().toStdString(), "2 Aufgabe(n) in die Zwischenablage kopiert");
}

TEST(Window, CtrlCInTextWidgetsCopiesTheirSelection) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    f.select_ids({ uuid(1) });

    // Inside the detail text the text area copies its own selection.
    app.detail->setFocus();
    QTextCursor cursor = app.detail->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    app.detail->setTextCursor(cursor);
    QTest::keyClick(app.detail, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Aufgabe");

    // The search field with a selection copies that selection.
    app.search_field->setFocus();
    app.search_field->setText("Straße");
    f.pump(10);
    app.search_field->selectAll();
    QTest::keyClick(app.search_field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Straße");

    // Without a selection in the field the rows are copied.
    app.search_field->deselect();
    QTest::keyClick(app.search_field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QString::fromStdString(app.COLUMNS[0].label + "\t")));

    // No selected row: the key changes nothing, not even the status line.
    app.tree->selectionModel()->clearSelection();
    app.tree->setFocus();
    QGuiApplication::clipboard()->setText("kept");
    const QString status = app.status_var.get();
    QTest::keyClick(app.tree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kept");
    EXPECT_EQ(app.status_var.get(), status);
}

TEST(Window, ScanFailureShowsErrorBoxAndKeepsTheTable) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    ASSERT_EQ(app.task_model->rowCount(), 4);
    // A folder where the title index belongs cannot be read.
    std::filesystem::remove(f.codex_dir() / "session_index.jsonl");
    std::filesystem::create_directories(f.codex_dir() / "session_index.jsonl");
    app._set_progress_value(37.0);
    app.refresh(true);
    f.wait_for_scan();
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "error");
    EXPECT_EQ(f.dialogs().boxes[0].title, "Tarnwell");
    EXPECT_EQ(f.dialogs().boxes[0].text.rfind(
                  "Die lokalen Daten konnten nicht eingelesen werden:\n\n", 0),
        0u);
    EXPECT_EQ(app.task_model->rowCount(), 4);
    EXPECT_EQ(app.progress_percent_var.get().toStdString(), "—");
    EXPECT_EQ(app.progress_message_var.get().toStdString(), "Refresh failed");
    EXPECT_TRUE(app.progress_time_var.get().startsWith("Ended "));
    EXPECT_TRUE(app.status_var.get().startsWith("Fehler: "));
    EXPECT_LT(app.progress_value, 100.0); // the bar stays where the failed scan left it
    EXPECT_TRUE(app.refresh_button->isEnabled());
}

TEST(Window, ExportFailureAfterScanShowsTheTableAndNamesTheFile) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    // A folder where the current JSON export belongs makes that file fail, not the scan.
    std::filesystem::create_directories(f.program_dir() / "data" / "codex-aufgaben-aktuell.json");
    auto& app = f.open();
    EXPECT_TRUE(f.dialogs().boxes.empty());
    EXPECT_EQ(app.task_model->rowCount(), 4);
    const std::string status = app.status_var.get().toStdString();
    EXPECT_NE(status.find("Fehler: "), std::string::npos) << status;
    EXPECT_NE(status.find("codex-aufgaben-aktuell.json"), std::string::npos) << status;
    EXPECT_TRUE(app.refresh_button->isEnabled());
}

TEST(Window, EnglishProgressMessagesAndScanReports) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    const localization::Message one_of_two { "progress_session_files",
        { { "done", "1" }, { "total", "2" } } };
    // Late reports after the scan are dropped.
    app._update_scan_progress({ 12.0, one_of_two });
    EXPECT_EQ(app.progress_percent_var.get().toStdString(), "100 %");
    app._scan_active = true;
    app._progress_started = std::chrono::steady_clock::now();
    app._update_scan_progress({ 0.0, one_of_two });
    EXPECT_EQ(app.progress_message_var.get().toStdString(), "Session files: 1 of 2");
    EXPECT_EQ(
        app.progress_time_var.get().toStdString(), "Calculating ETA · Calculating finish time");
    // The working folder is shown as it is, German words in its name included.
    app._update_scan_progress({ 80.0,
        { "progress_workspaces",
            { { "done", "2" }, { "total", "3" }, { "folder", "/home/a/Notizen von Anna" } } } });
    EXPECT_EQ(app.progress_message_var.get().toStdString(),
        "Workspaces: 2 of 3 · /home/a/Notizen von Anna");
    app._update_scan_progress({ 98.5, { "progress_website_data" } });
    EXPECT_EQ(app.progress_percent_var.get().toStdString(), "98 %");
    EXPECT_EQ(app.progress_message_var.get().toStdString(), "Preparing website data");
    app._scan_active = false;
}

TEST(Window, ClosingDuringScanClosesAndOperationsRefuse) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    app._compaction_active = true;
    EXPECT_FALSE(app.close());
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "warning");
    EXPECT_TRUE(f.window().isVisible());
    app._compaction_active = false;
    app.refresh(true);
    ASSERT_TRUE(app._scan_active);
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
        auto& app = f.open();
        EXPECT_EQ(app.language, c.expected_language);
        const auto displayed = app._displayed_columns();
        for (std::size_t i = 0; i < c.expected_first_columns.size(); ++i)
            EXPECT_EQ(displayed.at(i), c.expected_first_columns[i]);
        if (c.title_width) {
            EXPECT_EQ(app._column_width("title"), c.title_width);
        }
        if (c.storage_width) {
            EXPECT_EQ(app._column_width("storage"), c.storage_width);
        }
        if (c.displayed.empty()) {
            EXPECT_EQ(displayed.size(), 15u);
        } else {
            EXPECT_EQ(displayed, c.displayed);
            EXPECT_TRUE(app.column_visibility["title"]);
        }
        // The totals table shows the same columns at the same widths.
        for (int col = 0; col < 15; ++col) {
            EXPECT_EQ(app.summary_tree->isColumnHidden(col), app.tree->isColumnHidden(col));
            EXPECT_EQ(app.summary_tree->columnWidth(col), app.tree->columnWidth(col));
        }
        // Every View entry shows its column's flag.
        for (const auto& name : names)
            EXPECT_EQ(app.column_actions.at(name)->isChecked(), app.column_visibility[name])
                << name;
        // Starting writes nothing.
        EXPECT_EQ(std::filesystem::exists(f.preferences_path()), !c.preferences.is_null());
    }
}

TEST(Window, LanguageSwitchKeepsStateAndWritesThePreferencesTwice) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    type_search(f, "a");
    app.sort_by("title");
    app.tree->setColumnWidth(presentation::column_index("title"), 900);
    f.select_ids({ uuid(1) });
    const auto order_before = shown_ids(app);

    app.change_language("de-DE"); // already active: nothing, no file
    EXPECT_FALSE(std::filesystem::exists(f.preferences_path()));

    app.change_language("en");
    f.pump(50);
    EXPECT_EQ(app.language, "en");
    EXPECT_EQ(app.search_field->text().toStdString(), "a");
    EXPECT_EQ(shown_ids(app), order_before);
    EXPECT_EQ(app._column_width("title"), 520);
    EXPECT_TRUE(app._selected_ids().empty());
    EXPECT_EQ(app.detail->toPlainText(), app._t("none_selected"));
    EXPECT_EQ(app.refresh_button->text().toStdString(), "Refresh");
    EXPECT_EQ(f.window().windowTitle().toStdString(), "Tarnwell 0.9.3");
    EXPECT_EQ(app.progress_message_var.get().toStdString(), "Refresh completed");
    EXPECT_EQ(
        app.stats_var.get().toStdString().substr(0, 11), "4 Aufgaben\n"); // until the next scan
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
    auto& app = f.open();
    f.pump(100);
    auto* header = app.tree->horizontalHeader();
    const int viewport = app.tree->viewport()->width();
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
            [&] { QTest::mouseClick(app.tree->viewport(), Qt::LeftButton, {}, in_partly); } },
        { "arrow keys to the right",
            [&] {
                for (int i = 0; i < 6; ++i)
                    QTest::keyClick(app.tree, Qt::Key_Right);
            } },
        { "sideways wheel over the rows", [&] { wheel_sideways(app.tree->viewport()); } },
        { "sideways wheel over the totals", [&] { wheel_sideways(app.summary_tree->viewport()); } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        f.pump(50);
        EXPECT_EQ(header->offset(), 0);
        EXPECT_EQ(app.summary_tree->horizontalHeader()->offset(), 0);
        for (int c = 0; c < 15; ++c)
            EXPECT_EQ(app.summary_tree->horizontalHeader()->sectionViewportPosition(c),
                header->sectionViewportPosition(c))
                << c;
    }
    EXPECT_EQ(header->sectionViewportPosition(presentation::column_index("row_number")), 0);
}

TEST(Window, SortArrowAlwaysShowsTheRealSort) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    auto* header = app.tree->horizontalHeader();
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
        EXPECT_EQ(app.sort_column, c.column);
        EXPECT_EQ(app.sort_reverse, c.reverse);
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
    f.pump(300);
    ASSERT_EQ(app.content_pane->sizes().front(), 300);
    app.change_language("en");
    EXPECT_EQ(nlohmann::json::parse(read_bytes(f.preferences_path()))["detail_sash"], 300);
    f.pump(300);
    EXPECT_EQ(app.content_pane->sizes().front(), 300);
    app.change_language("de");
    EXPECT_EQ(nlohmann::json::parse(read_bytes(f.preferences_path()))["detail_sash"], 300);
}

TEST(Window, LanguageSwitchKeepsTheDurationLastShown) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), four_tasks());
    auto& app = f.open();
    const QString shown = app.progress_time_var.get();
    ASSERT_TRUE(shown.startsWith("Dauer ")) << shown.toStdString();
    app._progress_started -= std::chrono::hours(1); // an hour later
    app.change_language("en");
    const QString after = app.progress_time_var.get();
    ASSERT_TRUE(after.startsWith("Duration ")) << after.toStdString();
    EXPECT_EQ(after.mid(9, 8), shown.mid(6, 8));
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
        auto& app = f.open();
        app._receive_error(c.failure);
        EXPECT_EQ(app.status_var.get().toStdString(), "Fehler: " + c.text);
        ASSERT_FALSE(f.dialogs().boxes.empty());
        EXPECT_EQ(f.dialogs().boxes.back().text,
            "Die lokalen Daten konnten nicht eingelesen werden:\n\n" + c.text);
    }
}

} // namespace
} // namespace tarnwell::testing
