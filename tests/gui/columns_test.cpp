// Column management in the real window: showing and hiding, moving by the heading, widths,
// wrapping, optimising, resetting, the header menu, the heading tooltip and the preferences file.

#include "gui/column_chooser.hpp"
#include "gui/header_events.hpp"
#include "presentation/task_table.hpp"
#include "window_fixture.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwell::testing {
namespace {

using Names = std::vector<std::string>;

std::string uuid(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0199b000-0000-7000-8000-%012d", n);
    return buffer;
}

std::vector<FakeTask> three_tasks() {
    return {
        { uuid(1), "Straßenbau Planung mit einem recht langen Titel", "/work/alpha", 5000, 160000,
            200000, false, "2025-03-01T10:00:00Z", 3000 },
        { uuid(2), "Zebra Export", "/work/beta/tools", 3000, 50000, 200000, true,
            "2025-03-02T10:00:00Z", 2000 },
        { uuid(3), "Ärger mit Tests", "", 2000, 10000, 200000, false, "2025-03-03T10:00:00Z",
            1000 },
    };
}

Names catalogue() {
    const auto& names = presentation::column_names();
    return Names(names.begin(), names.end());
}

nlohmann::json saved(WindowFixture& f) {
    return nlohmann::json::parse(read_bytes(f.preferences_path()));
}

QWidget* heading(gui::TarnwellApp& app) {
    return app.tree->horizontalHeader()->viewport();
}

int section_start(gui::TarnwellApp& app, const std::string& column) {
    return app.tree->horizontalHeader()->sectionViewportPosition(
        presentation::column_index(column));
}

int section_middle(gui::TarnwellApp& app, const std::string& column) {
    return section_start(app, column) + app._column_width(column) / 2;
}

void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos,
    Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent event(
        type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A left press at one x and a release at another, on the heading row.
void drag_heading(gui::TarnwellApp& app, int from_x, int to_x) {
    mouse(heading(app), QEvent::MouseButtonPress, Qt::LeftButton, { from_x, 8 }, Qt::LeftButton);
    mouse(heading(app), QEvent::MouseMove, Qt::NoButton, { to_x, 8 }, Qt::LeftButton);
    mouse(heading(app), QEvent::MouseButtonRelease, Qt::LeftButton, { to_x, 8 });
}

void expect_tables_agree(gui::TarnwellApp& app) {
    for (int c = 0; c < static_cast<int>(app.COLUMNS.size()); ++c) {
        EXPECT_EQ(app.summary_tree->isColumnHidden(c), app.tree->isColumnHidden(c)) << c;
        EXPECT_EQ(app.summary_tree->columnWidth(c), app.tree->columnWidth(c)) << c;
        EXPECT_EQ(app.summary_tree->horizontalHeader()->visualIndex(c),
            app.tree->horizontalHeader()->visualIndex(c))
            << c;
    }
}

// Every check entry and box that shows a visibility flag agrees with it.
void expect_checks_agree(gui::TarnwellApp& app) {
    for (const auto& name : catalogue()) {
        const bool on = app.column_visibility[name];
        EXPECT_EQ(app.column_actions[name]->isChecked(), on) << name;
        for (const auto& chooser : app.column_choosers) {
            if (chooser) {
                EXPECT_EQ(chooser->checks[name]->isChecked(), on) << name;
            }
        }
    }
}

TEST(Columns, HiddenColumnComesBackAtTheRightEndFromEveryPlaceAlike) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    app.columns_button->click();
    app.columns_button->click();
    ASSERT_EQ(app.column_choosers.size(), 2u);
    EXPECT_FALSE(app.column_choosers[0]->isModal());
    EXPECT_EQ(app.column_choosers[0]->windowTitle(), app._t("select_columns"));
    EXPECT_EQ(app.column_choosers[0]->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_TRUE(app.column_choosers[1]->isVisible());

    // Hidden from the View menu; the choosers follow.
    app.column_actions["storage"]->setChecked(false);
    EXPECT_EQ(saved(f)["order"].back(), "storage");
    EXPECT_EQ(saved(f)["visible"].size(), app.COLUMNS.size() - 1);
    EXPECT_EQ(saved(f)["widths"]["storage"], 90); // a hidden column keeps its width
    expect_checks_agree(app);
    // Shown again from a chooser: it joins at the right end.
    app.column_choosers[0]->checks["storage"]->setChecked(true);
    EXPECT_EQ(app._displayed_columns().back(), "storage");
    EXPECT_EQ(saved(f)["order"].back(), "storage");
    EXPECT_EQ(saved(f)["visible"].back(), "storage");
    expect_checks_agree(app);
    expect_tables_agree(app);

    // Hiding everything from the second chooser leaves the title.
    for (const auto& name : catalogue())
        app.column_choosers[1]->checks[name]->setChecked(false);
    EXPECT_EQ(app._displayed_columns(), Names { "title" });
    EXPECT_TRUE(app.column_visibility["title"]);
    EXPECT_EQ(saved(f)["visible"], nlohmann::json::array({ "title" }));
    expect_checks_agree(app);
    expect_tables_agree(app);

    app.show_all_columns();
    EXPECT_EQ(app._displayed_columns().size(), app.COLUMNS.size());
    expect_checks_agree(app);

    // The close button closes its own chooser only.
    app.column_choosers[0]->close_button->click();
    f.pump(20);
    EXPECT_TRUE(app.column_choosers[0].isNull());
    EXPECT_TRUE(app.column_choosers[1]->isVisible());
}

TEST(Columns, DraggingAHeadingMovesItBeforeTheTarget) {
    struct Case {
        const char* name;
        std::string source;
        std::function<int(gui::TarnwellApp&, int)> release_x; // from the press x
        Names first_five;
        bool sorts; // released over the pressed heading: Qt's own click
    };
    const std::vector<Case> cases {
        { "11 px", "title", [](gui::TarnwellApp&, int x) { return x + 11; },
            { "row_number", "status", "title", "storage", "tokens" }, true },
        { "12 px onto the next heading", "title",
            [](gui::TarnwellApp& app, int) { return section_start(app, "storage") + 2; },
            { "row_number", "status", "title", "storage", "tokens" }, false },
        { "onto the heading after that", "title",
            [](gui::TarnwellApp& app, int) { return section_middle(app, "tokens"); },
            { "row_number", "status", "storage", "title", "tokens" }, false },
        { "to the left onto the first", "tokens",
            [](gui::TarnwellApp& app, int) { return section_middle(app, "row_number"); },
            { "tokens", "row_number", "status", "title", "storage" }, false },
        { "onto itself", "title", [](gui::TarnwellApp&, int x) { return x + 40; },
            { "row_number", "status", "title", "storage", "tokens" }, true },
        { "beyond the last column", "title", [](gui::TarnwellApp&, int) { return 5000; },
            { "row_number", "status", "title", "storage", "tokens" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f("de");
        write_codex_folder(f.codex_dir(), three_tasks());
        auto& app = f.open();
        const int press = section_middle(app, c.source);
        const int release = c.release_x(app, press);
        drag_heading(app, press, release);
        const auto displayed = app._displayed_columns();
        EXPECT_EQ(Names(displayed.begin(), displayed.begin() + 5), c.first_five);
        // Every release writes the file, moved or not; only a release over the pressed heading
        // sorts.
        EXPECT_EQ(saved(f)["visible"], displayed);
        EXPECT_EQ(saved(f)["order"], displayed);
        EXPECT_EQ(app.sort_column, c.sorts ? c.source : "storage");
        EXPECT_FALSE(app._header_drag.has_value());
        expect_tables_agree(app);
    }
}

TEST(Columns, ClickOnAHeadingSortsAndAReleaseOverTheRowsSaves) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    const int x = section_middle(app, "title");
    drag_heading(app, x, x + 3);
    EXPECT_EQ(app.sort_column, "title");
    EXPECT_FALSE(app.sort_reverse);
    EXPECT_EQ(app._displayed_columns()[2], "title");

    std::filesystem::remove(f.preferences_path());
    QWidget* rows = app.tree->viewport();
    mouse(rows, QEvent::MouseButtonPress, Qt::LeftButton, { x, 5 }, Qt::LeftButton);
    mouse(rows, QEvent::MouseButtonRelease, Qt::LeftButton, { x, 5 });
    EXPECT_TRUE(std::filesystem::exists(f.preferences_path()));
    EXPECT_EQ(app._selected_ids().size(), 1u);
    // A press in the rows remembers no drag: dropping "onto" another column moves nothing.
    mouse(rows, QEvent::MouseButtonPress, Qt::LeftButton, { x, 5 }, Qt::LeftButton);
    mouse(rows, QEvent::MouseButtonRelease, Qt::LeftButton, { section_middle(app, "tokens"), 5 });
    EXPECT_EQ(app._displayed_columns()[2], "title");
}

TEST(Columns, EdgeDragWidthIsSavedOnReleaseAndClosingSavesNothing) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    f.pump(250); // the divider is placed
    const int edge = section_start(app, "title") + app._column_width("title") - 1;
    ASSERT_EQ(app._identify_region(edge, true), gui::TableRegion::separator);
    drag_heading(app, edge, section_start(app, "title") + 300 - 1);
    EXPECT_EQ(app._column_width("title"), 300);
    EXPECT_EQ(app.summary_tree->columnWidth(presentation::column_index("title")), 300);
    EXPECT_EQ(saved(f)["widths"]["title"], 300);
    EXPECT_EQ(app._displayed_columns()[2], "title"); // an edge press is no drag
    EXPECT_EQ(app.sort_column, "storage"); // nor a click
    const int sash = saved(f)["detail_sash"];
    // A double click on the edge does not fit the column to its contents.
    const int new_edge = section_start(app, "title") + 300 - 1;
    mouse(
        heading(app), QEvent::MouseButtonDblClick, Qt::LeftButton, { new_edge, 8 }, Qt::LeftButton);
    mouse(heading(app), QEvent::MouseButtonRelease, Qt::LeftButton, { new_edge, 8 });
    EXPECT_EQ(app._column_width("title"), 300);

    // The divider moved after the last click is not kept: closing writes nothing.
    const auto sizes = app.content_pane->sizes();
    app.content_pane->setSizes({ sizes[0] - 60, sizes[1] + 60 });
    const std::string before = read_bytes(f.preferences_path());
    ASSERT_TRUE(app.close());
    EXPECT_EQ(read_bytes(f.preferences_path()), before);
    EXPECT_EQ(saved(f)["detail_sash"], sash);
}

TEST(Columns, HeadingsWrapWhenNarrowAndPadTheWholeRow) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    auto heading_of = [&](const std::string& column) {
        return app.task_model
            ->headerData(presentation::column_index(column), Qt::Horizontal, Qt::DisplayRole)
            .toString()
            .toStdString();
    };
    EXPECT_EQ(heading_of("tokens"), "Tokens gesamt");
    EXPECT_EQ(app.heading_bottom_padding, 3);
    const int one_line_height = app.tree->horizontalHeader()->height();

    const int tokens = section_start(app, "tokens");
    drag_heading(app, tokens + app._column_width("tokens") - 1, tokens + 60 - 1);
    EXPECT_EQ(app._column_width("tokens"), 60);
    EXPECT_EQ(heading_of("tokens"), "Tokens\ngesamt");
    EXPECT_EQ(app.heading_bottom_padding, 18);
    EXPECT_TRUE(app.tree->horizontalHeader()->styleSheet().contains("padding: 3px 3px 18px 3px"));
    EXPECT_GT(app.tree->horizontalHeader()->height(), one_line_height);

    // A hidden column's two-line heading does not pad the row.
    app.column_actions["tokens"]->setChecked(false);
    EXPECT_EQ(heading_of("tokens"), "Tokens\ngesamt");
    EXPECT_EQ(app.heading_bottom_padding, 3);
}

TEST(Columns, WrapCommandsAndTheirStatusTexts) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    app.column_actions["workspace"]->setChecked(false);
    app.set_all_column_wrap(true);
    EXPECT_TRUE(app.column_wrap["title"]);
    EXPECT_TRUE(app.column_wrap["status"]);
    EXPECT_FALSE(app.column_wrap["workspace"]); // hidden
    EXPECT_FALSE(app.column_wrap["storage"]);
    EXPECT_EQ(app.status_var.get(), app._t("wrap_all_on"));
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array({ "status", "title", "activity" }));
    EXPECT_EQ(app.tree->verticalHeader()->defaultSectionSize(), 42);

    app.toggle_column_wrap("title");
    EXPECT_FALSE(app.column_wrap["title"]);
    EXPECT_EQ(
        app.status_var.get().toStdString(), "Wrapping for column \u201cTask\u201d was disabled");
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array({ "status", "activity" }));

    std::filesystem::remove(f.preferences_path());
    app.toggle_column_wrap("storage");
    EXPECT_FALSE(app.column_wrap["storage"]);
    EXPECT_EQ(app.status_var.get(), app._t("numbers_no_wrap"));
    EXPECT_FALSE(std::filesystem::exists(f.preferences_path())); // nothing else happens

    app.set_all_column_wrap(false);
    EXPECT_EQ(app.status_var.get(), app._t("wrap_all_off"));
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array());
    EXPECT_EQ(app.tree->verticalHeader()->defaultSectionSize(), 24);
}

TEST(Columns, OptimisedWidthsFillTheTableAndWrapTheTextColumns) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    for (const auto& name : catalogue())
        if (name != "title" && name != "storage" && name != "workspace")
            app.column_actions[name]->setChecked(false);
    app.column_wrap["storage"] = true; // a numeric flag set behind the window's back is cleared
    app.hooks.optimize_widths();
    const int available = app.tree->width() - app.tree->verticalScrollBar()->width() - 4;
    // Three columns prefer far less than the table's width: the widths add up to it exactly.
    EXPECT_EQ(
        app._column_width("title") + app._column_width("storage") + app._column_width("workspace"),
        available);
    EXPECT_LE(app._column_width("storage"), available / 2);
    EXPECT_TRUE(app.column_wrap["title"]);
    EXPECT_TRUE(app.column_wrap["workspace"]);
    EXPECT_FALSE(app.column_wrap["storage"]);
    EXPECT_EQ(app.status_var.get(), app._t("widths_done"));
    EXPECT_EQ(saved(f)["widths"]["title"], app._column_width("title"));
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array({ "title", "workspace" }));
    expect_tables_agree(app);
}

TEST(Columns, ResetBringsBackTheCatalogueLayoutButKeepsTheSort) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    app.sort_by("title");
    app.column_actions["storage"]->setChecked(false);
    drag_heading(app, section_middle(app, "workspace"), section_middle(app, "status"));
    app.set_all_column_wrap(true);
    app.tree->setColumnWidth(presentation::column_index("title"), 480);
    app.columns_button->click();

    app.column_choosers[0]->reset_button->click();
    EXPECT_EQ(app._displayed_columns(), catalogue());
    EXPECT_EQ(app.column_order, catalogue());
    for (const auto& column : app.COLUMNS) {
        EXPECT_EQ(app._column_width(column.name), column.width) << column.name;
        EXPECT_FALSE(app.column_wrap[column.name]) << column.name;
    }
    EXPECT_EQ(app.sort_column, "title");
    EXPECT_FALSE(app.sort_reverse);
    EXPECT_EQ(app.status_var.get(), app._t("columns_reset_done"));
    EXPECT_EQ(saved(f)["order"], catalogue());
    expect_checks_agree(app);
    expect_tables_agree(app);
}

// The check entries of a menu that show columns, as column names.
Names column_entries(QMenu* menu) {
    Names out;
    for (QAction* action : menu->actions())
        if (action->isCheckable()
            && presentation::column_index(action->data().toString().toStdString()) >= 0)
            out.push_back(action->data().toString().toStdString());
    return out;
}

TEST(Columns, HeaderMenuListsTheCurrentOrderAndWrapsTheCurrentColumn) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    drag_heading(app, section_middle(app, "workspace"), section_middle(app, "row_number"));
    app.column_actions["tokens"]->setChecked(false);

    // A right press in the rows passes on.
    mouse(app.tree->viewport(), QEvent::MouseButtonPress, Qt::RightButton,
        { section_middle(app, "title"), 5 }, Qt::RightButton);
    EXPECT_TRUE(app.header_menu.isNull());

    mouse(heading(app), QEvent::MouseButtonPress, Qt::RightButton,
        { section_middle(app, "title"), 8 }, Qt::RightButton);
    ASSERT_FALSE(app.header_menu.isNull());
    EXPECT_EQ(column_entries(app.header_menu), app.column_order);
    EXPECT_EQ(app.column_order.front(), "workspace");
    EXPECT_EQ(app.column_order.back(), "tokens");
    const auto actions = app.header_menu->actions();
    EXPECT_FALSE(actions[column_entries(app.header_menu).size() - 1]->isChecked()); // tokens
    QAction* wrap_current = nullptr;
    for (QAction* action : actions)
        if (action->text().startsWith("Umbruch der aktuellen Spalte"))
            wrap_current = action;
    ASSERT_NE(wrap_current, nullptr);
    EXPECT_EQ(wrap_current->text().toStdString(), "Umbruch der aktuellen Spalte \"Aufgabe\"");
    EXPECT_TRUE(wrap_current->isEnabled());
    wrap_current->trigger();
    EXPECT_TRUE(app.column_wrap["title"]);
    EXPECT_EQ(
        app.status_var.get().toStdString(), "Umbruch der Spalte \"Aufgabe\" wurde eingeschaltet");
    // Showing a column from the header menu shows it in the View menu too.
    actions[column_entries(app.header_menu).size() - 1]->setChecked(true);
    EXPECT_TRUE(app.column_visibility["tokens"]);
    expect_checks_agree(app);
    app.header_menu->close();
    f.pump(20);

    // On a numeric heading the wrap entry is disabled.
    mouse(heading(app), QEvent::MouseButtonPress, Qt::RightButton,
        { section_middle(app, "storage"), 8 }, Qt::RightButton);
    ASSERT_FALSE(app.header_menu.isNull());
    for (QAction* action : app.header_menu->actions()) {
        if (action->text().startsWith("Umbruch der aktuellen Spalte")) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    app.header_menu->close();

    // The View menu and the chooser list the catalogue order.
    Names view_order;
    for (const auto& column : app.COLUMNS)
        view_order.push_back(column.name);
    EXPECT_EQ(view_order, catalogue());
    QMenu* view = app.root->menuBar()->actions()[1]->menu();
    int position = 0;
    for (QAction* action : view->actions()) {
        if (position < static_cast<int>(app.COLUMNS.size())) {
            EXPECT_EQ(action->text().toStdString(), app.COLUMNS[position].label);
            ++position;
        }
    }
    app.show_columns();
    auto* chooser = app.column_choosers.back().data();
    const auto boxes = chooser->findChildren<QCheckBox*>();
    ASSERT_EQ(static_cast<std::size_t>(boxes.size()), app.COLUMNS.size());
    // Check boxes are created top to bottom in catalogue order.
    for (int i = 0; i < static_cast<int>(app.COLUMNS.size()); ++i)
        EXPECT_EQ(boxes[i]->text().toStdString(), app.COLUMNS[i].label);
}

TEST(Columns, HeadingTooltipExplainsTheColumnUnderThePointer) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    auto move_to = [&](int x) { mouse(heading(app), QEvent::MouseMove, Qt::NoButton, { x, 8 }); };
    move_to(section_middle(app, "row_number"));
    ASSERT_NE(app.header_tooltip->tip(), nullptr);
    EXPECT_EQ(app.header_tooltip->current_column(), "row_number");
    const auto lines = app.header_tooltip->tip()->text().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].toStdString(), "Nr.");
    EXPECT_EQ(lines[2].toStdString(),
        "Die laufende Nummer folgt immer der aktuellen Filterung und Sortierung.");
    EXPECT_EQ(lines[3].toStdString(),
        "Ziehen: Spalte verschieben. Rand ziehen: Breite ändern. Rechtsklick: Spaltenmenü.");
    const QPoint opened = app.header_tooltip->tip()->pos();
    move_to(section_middle(app, "row_number") + 3); // same column: the tip stays put
    EXPECT_EQ(app.header_tooltip->tip()->pos(), opened);

    move_to(section_middle(app, "title"));
    EXPECT_EQ(app.header_tooltip->current_column(), "title");
    EXPECT_TRUE(
        app.header_tooltip->tip()->text().contains("Klicken: nach dieser Spalte sortieren."));
    EXPECT_EQ(app.header_tooltip->tip()->pos(),
        heading(app)->mapToGlobal(QPoint(section_middle(app, "title"), 8)) + QPoint(10, 20));

    move_to(section_start(app, "storage") + 1); // on the edge
    EXPECT_EQ(app.header_tooltip->tip(), nullptr);
    EXPECT_EQ(app.header_tooltip->current_column(), "");
    move_to(section_middle(app, "storage"));
    ASSERT_NE(app.header_tooltip->tip(), nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(heading(app), &leave);
    EXPECT_EQ(app.header_tooltip->tip(), nullptr);
}

TEST(Columns, LayoutSurvivesARestartAndALanguageSwitch) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    {
        auto& app = f.open();
        app.tree->setColumnWidth(presentation::column_index("storage"), 150);
        app.column_actions["storage"]->setChecked(false);
        drag_heading(app, section_middle(app, "activity"), section_middle(app, "title"));
        app.toggle_column_wrap("workspace");
        const int edge = section_start(app, "tokens") + app._column_width("tokens") - 1;
        drag_heading(app, edge, section_start(app, "tokens") + 200 - 1);
        ASSERT_TRUE(app.close());
    }
    Names expected = { "row_number", "status", "activity", "title", "tokens" };
    auto check = [&](gui::TarnwellApp& app) {
        const auto displayed = app._displayed_columns();
        EXPECT_EQ(Names(displayed.begin(), displayed.begin() + 5), expected);
        EXPECT_EQ(displayed.size(), app.COLUMNS.size() - 1);
        EXPECT_FALSE(app.column_visibility["storage"]);
        EXPECT_FALSE(app.column_actions["storage"]->isChecked());
        EXPECT_EQ(app.column_order.back(), "storage");
        EXPECT_TRUE(app.column_wrap["workspace"]);
        EXPECT_EQ(app._column_width("tokens"), 200);
        EXPECT_EQ(app._column_width("storage"), 150);
        expect_tables_agree(app);
    };
    auto& app = f.open();
    check(app);
    app.show_columns();
    app.change_language("en");
    EXPECT_TRUE(app.column_choosers.empty()); // the German chooser went with the old layout
    f.pump(20);
    check(app);
    EXPECT_EQ(app.column_actions["title"]->text().toStdString(), "Task");
    EXPECT_EQ(saved(f)["language"], "en");
    EXPECT_EQ(saved(f)["widths"]["tokens"], 200);
    EXPECT_EQ(saved(f)["order"].back(), "storage");
    app.show_all_columns();
    EXPECT_EQ(app._displayed_columns().back(), "storage");
    EXPECT_EQ(app.tree->columnWidth(presentation::column_index("storage")), 150);
    expect_tables_agree(app);
}

} // namespace
} // namespace tarnwell::testing
