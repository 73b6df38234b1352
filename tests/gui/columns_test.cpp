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

QWidget* heading(gui::WindowProbe& probe) {
    return probe.task_view()->horizontalHeader()->viewport();
}

int section_start(gui::WindowProbe& probe, const std::string& column) {
    return probe.task_view()->horizontalHeader()->sectionViewportPosition(
        presentation::column_index(column));
}

int section_middle(gui::WindowProbe& probe, const std::string& column) {
    return section_start(probe, column) + probe.column_width(column) / 2;
}

void mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos,
    Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent event(
        type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A left press at one x and a release at another, on the heading row.
void drag_heading(gui::WindowProbe& probe, int from_x, int to_x) {
    mouse(heading(probe), QEvent::MouseButtonPress, Qt::LeftButton, { from_x, 8 }, Qt::LeftButton);
    mouse(heading(probe), QEvent::MouseMove, Qt::NoButton, { to_x, 8 }, Qt::LeftButton);
    mouse(heading(probe), QEvent::MouseButtonRelease, Qt::LeftButton, { to_x, 8 });
}

void expect_tables_agree(gui::WindowProbe& probe) {
    for (int c = 0; c < static_cast<int>(probe.columns().size()); ++c) {
        EXPECT_EQ(probe.totals_view()->isColumnHidden(c), probe.task_view()->isColumnHidden(c))
            << c;
        EXPECT_EQ(probe.totals_view()->columnWidth(c), probe.task_view()->columnWidth(c)) << c;
        EXPECT_EQ(probe.totals_view()->horizontalHeader()->visualIndex(c),
            probe.task_view()->horizontalHeader()->visualIndex(c))
            << c;
    }
}

// Every check entry and box that shows a visibility flag agrees with it.
void expect_checks_agree(gui::WindowProbe& probe) {
    for (const auto& name : catalogue()) {
        const bool on = probe.column_visible(name);
        EXPECT_EQ(probe.column_action(name)->isChecked(), on) << name;
        for (const auto& chooser : probe.column_choosers()) {
            if (chooser) {
                EXPECT_EQ(chooser->checks[name]->isChecked(), on) << name;
            }
        }
    }
}

TEST(Columns, HiddenColumnComesBackAtTheRightEndFromEveryPlaceAlike) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    probe.columns_button()->click();
    probe.columns_button()->click();
    ASSERT_EQ(probe.column_choosers().size(), 2u);
    EXPECT_FALSE(probe.column_choosers()[0]->isModal());
    EXPECT_EQ(probe.column_choosers()[0]->windowTitle(), probe.text("select_columns"));
    EXPECT_EQ(probe.column_choosers()[0]->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_TRUE(probe.column_choosers()[1]->isVisible());

    // Hidden from the View menu; the choosers follow.
    probe.column_action("storage")->setChecked(false);
    EXPECT_EQ(saved(f)["order"].back(), "storage");
    EXPECT_EQ(saved(f)["visible"].size(), probe.columns().size() - 1);
    EXPECT_EQ(saved(f)["widths"]["storage"], 90); // a hidden column keeps its width
    expect_checks_agree(probe);
    // Shown again from a chooser: it joins at the right end.
    probe.column_choosers()[0]->checks["storage"]->setChecked(true);
    EXPECT_EQ(probe.displayed_columns().back(), "storage");
    EXPECT_EQ(saved(f)["order"].back(), "storage");
    EXPECT_EQ(saved(f)["visible"].back(), "storage");
    expect_checks_agree(probe);
    expect_tables_agree(probe);

    // Hiding everything from the second chooser leaves the title.
    for (const auto& name : catalogue())
        probe.column_choosers()[1]->checks[name]->setChecked(false);
    EXPECT_EQ(probe.displayed_columns(), Names { "title" });
    EXPECT_TRUE(probe.column_visible("title"));
    EXPECT_EQ(saved(f)["visible"], nlohmann::json::array({ "title" }));
    expect_checks_agree(probe);
    expect_tables_agree(probe);

    probe.show_all_columns();
    EXPECT_EQ(probe.displayed_columns().size(), probe.columns().size());
    expect_checks_agree(probe);

    // The close button closes its own chooser only.
    probe.column_choosers()[0]->close_button->click();
    f.pump(20);
    EXPECT_TRUE(probe.column_choosers()[0].isNull());
    EXPECT_TRUE(probe.column_choosers()[1]->isVisible());
}

TEST(Columns, DraggingAHeadingMovesItBeforeTheTarget) {
    struct Case {
        const char* name;
        std::string source;
        std::function<int(gui::WindowProbe&, int)> release_x; // from the press x
        Names first_five;
        bool sorts; // released over the pressed heading: Qt's own click
    };
    const std::vector<Case> cases {
        { "11 px", "title", [](gui::WindowProbe&, int x) { return x + 11; },
            { "row_number", "status", "title", "storage", "tokens" }, true },
        { "12 px onto the next heading", "title",
            [](gui::WindowProbe& probe, int) { return section_start(probe, "storage") + 2; },
            { "row_number", "status", "title", "storage", "tokens" }, false },
        { "onto the heading after that", "title",
            [](gui::WindowProbe& probe, int) { return section_middle(probe, "tokens"); },
            { "row_number", "status", "storage", "title", "tokens" }, false },
        { "to the left onto the first", "tokens",
            [](gui::WindowProbe& probe, int) { return section_middle(probe, "row_number"); },
            { "tokens", "row_number", "status", "title", "storage" }, false },
        { "onto itself", "title", [](gui::WindowProbe&, int x) { return x + 40; },
            { "row_number", "status", "title", "storage", "tokens" }, true },
        { "beyond the last column", "title", [](gui::WindowProbe&, int) { return 5000; },
            { "row_number", "status", "title", "storage", "tokens" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f("de");
        write_codex_folder(f.codex_dir(), three_tasks());
        f.open();
        auto& probe = f.probe();
        const int press = section_middle(probe, c.source);
        const int release = c.release_x(probe, press);
        drag_heading(probe, press, release);
        const auto displayed = probe.displayed_columns();
        EXPECT_EQ(Names(displayed.begin(), displayed.begin() + 5), c.first_five);
        // Every release writes the file, moved or not; only a release over the pressed heading
        // sorts.
        EXPECT_EQ(saved(f)["visible"], displayed);
        EXPECT_EQ(saved(f)["order"], displayed);
        EXPECT_EQ(probe.sort_column(), c.sorts ? c.source : "storage");
        EXPECT_FALSE(probe.header_drag_pending());
        expect_tables_agree(probe);
    }
}

TEST(Columns, ClickOnAHeadingSortsAndAReleaseOverTheRowsSaves) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    const int x = section_middle(probe, "title");
    drag_heading(probe, x, x + 3);
    EXPECT_EQ(probe.sort_column(), "title");
    EXPECT_FALSE(probe.sort_reversed());
    EXPECT_EQ(probe.displayed_columns()[2], "title");

    std::filesystem::remove(f.preferences_path());
    QWidget* rows = probe.task_view()->viewport();
    mouse(rows, QEvent::MouseButtonPress, Qt::LeftButton, { x, 5 }, Qt::LeftButton);
    mouse(rows, QEvent::MouseButtonRelease, Qt::LeftButton, { x, 5 });
    EXPECT_TRUE(std::filesystem::exists(f.preferences_path()));
    EXPECT_EQ(probe.selected_ids().size(), 1u);
    // A press in the rows remembers no drag: dropping "onto" another column moves nothing.
    mouse(rows, QEvent::MouseButtonPress, Qt::LeftButton, { x, 5 }, Qt::LeftButton);
    mouse(rows, QEvent::MouseButtonRelease, Qt::LeftButton, { section_middle(probe, "tokens"), 5 });
    EXPECT_EQ(probe.displayed_columns()[2], "title");
}

TEST(Columns, EdgeDragWidthIsSavedOnReleaseAndClosingSavesNothing) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    auto& app = f.open();
    auto& probe = f.probe();
    f.pump(250); // the divider is placed
    const int edge = section_start(probe, "title") + probe.column_width("title") - 1;
    ASSERT_EQ(probe.region_at(edge, true), gui::TableRegion::separator);
    drag_heading(probe, edge, section_start(probe, "title") + 300 - 1);
    EXPECT_EQ(probe.column_width("title"), 300);
    EXPECT_EQ(probe.totals_view()->columnWidth(presentation::column_index("title")), 300);
    EXPECT_EQ(saved(f)["widths"]["title"], 300);
    EXPECT_EQ(probe.displayed_columns()[2], "title"); // an edge press is no drag
    EXPECT_EQ(probe.sort_column(), "storage"); // nor a click
    const int sash = saved(f)["detail_sash"];
    // A double click on the edge does not fit the column to its contents.
    const int new_edge = section_start(probe, "title") + 300 - 1;
    mouse(heading(probe), QEvent::MouseButtonDblClick, Qt::LeftButton, { new_edge, 8 },
        Qt::LeftButton);
    mouse(heading(probe), QEvent::MouseButtonRelease, Qt::LeftButton, { new_edge, 8 });
    EXPECT_EQ(probe.column_width("title"), 300);

    // The divider moved after the last click is not kept: closing writes nothing.
    const auto sizes = probe.splitter()->sizes();
    probe.splitter()->setSizes({ sizes[0] - 60, sizes[1] + 60 });
    const std::string before = read_bytes(f.preferences_path());
    ASSERT_TRUE(app.close());
    EXPECT_EQ(read_bytes(f.preferences_path()), before);
    EXPECT_EQ(saved(f)["detail_sash"], sash);
}

TEST(Columns, HeadingsWrapWhenNarrowAndPadTheWholeRow) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    auto heading_of = [&](const std::string& column) {
        return probe.task_model()
            ->headerData(presentation::column_index(column), Qt::Horizontal, Qt::DisplayRole)
            .toString()
            .toStdString();
    };
    EXPECT_EQ(heading_of("tokens"), "Tokens gesamt");
    EXPECT_EQ(probe.heading_bottom_padding(), 3);
    const int one_line_height = probe.task_view()->horizontalHeader()->height();

    const int tokens = section_start(probe, "tokens");
    drag_heading(probe, tokens + probe.column_width("tokens") - 1, tokens + 60 - 1);
    EXPECT_EQ(probe.column_width("tokens"), 60);
    EXPECT_EQ(heading_of("tokens"), "Tokens\ngesamt");
    EXPECT_EQ(probe.heading_bottom_padding(), 18);
    EXPECT_TRUE(
        probe.task_view()->horizontalHeader()->styleSheet().contains("padding: 3px 3px 18px 3px"));
    EXPECT_GT(probe.task_view()->horizontalHeader()->height(), one_line_height);

    // A hidden column's two-line heading does not pad the row.
    probe.column_action("tokens")->setChecked(false);
    EXPECT_EQ(heading_of("tokens"), "Tokens\ngesamt");
    EXPECT_EQ(probe.heading_bottom_padding(), 3);
}

TEST(Columns, WrapCommandsAndTheirStatusTexts) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    probe.column_action("workspace")->setChecked(false);
    probe.commands().set_all_column_wrap(true);
    EXPECT_TRUE(probe.column_wrapped("title"));
    EXPECT_TRUE(probe.column_wrapped("status"));
    EXPECT_FALSE(probe.column_wrapped("workspace")); // hidden
    EXPECT_FALSE(probe.column_wrapped("storage"));
    EXPECT_EQ(probe.status_text(), probe.text("wrap_all_on"));
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array({ "status", "title", "activity" }));
    EXPECT_EQ(probe.task_view()->verticalHeader()->defaultSectionSize(), 42);

    probe.toggle_column_wrap("title");
    EXPECT_FALSE(probe.column_wrapped("title"));
    EXPECT_EQ(
        probe.status_text().toStdString(), "Wrapping for column \u201cTask\u201d was disabled");
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array({ "status", "activity" }));

    std::filesystem::remove(f.preferences_path());
    probe.toggle_column_wrap("storage");
    EXPECT_FALSE(probe.column_wrapped("storage"));
    EXPECT_EQ(probe.status_text(), probe.text("numbers_no_wrap"));
    EXPECT_FALSE(std::filesystem::exists(f.preferences_path())); // nothing else happens

    probe.commands().set_all_column_wrap(false);
    EXPECT_EQ(probe.status_text(), probe.text("wrap_all_off"));
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array());
    EXPECT_EQ(probe.task_view()->verticalHeader()->defaultSectionSize(), 24);
}

TEST(Columns, OptimisedWidthsFillTheTableAndWrapTheTextColumns) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    for (const auto& name : catalogue())
        if (name != "title" && name != "storage" && name != "workspace")
            probe.column_action(name)->setChecked(false);
    probe.force_column_wrap(
        "storage", true); // a numeric flag set behind the window's back is cleared
    probe.commands().optimize_widths();
    const int available
        = probe.task_view()->width() - probe.task_view()->verticalScrollBar()->width() - 4;
    // Three columns prefer far less than the table's width: the widths add up to it exactly.
    EXPECT_EQ(probe.column_width("title") + probe.column_width("storage")
            + probe.column_width("workspace"),
        available);
    EXPECT_LE(probe.column_width("storage"), available / 2);
    EXPECT_TRUE(probe.column_wrapped("title"));
    EXPECT_TRUE(probe.column_wrapped("workspace"));
    EXPECT_FALSE(probe.column_wrapped("storage"));
    EXPECT_EQ(probe.status_text(), probe.text("widths_done"));
    EXPECT_EQ(saved(f)["widths"]["title"], probe.column_width("title"));
    EXPECT_EQ(saved(f)["wrapped"], nlohmann::json::array({ "title", "workspace" }));
    expect_tables_agree(probe);
}

TEST(Columns, ResetBringsBackTheCatalogueLayoutButKeepsTheSort) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    probe.sort_by("title");
    probe.column_action("storage")->setChecked(false);
    drag_heading(probe, section_middle(probe, "workspace"), section_middle(probe, "status"));
    probe.commands().set_all_column_wrap(true);
    probe.task_view()->setColumnWidth(presentation::column_index("title"), 480);
    probe.columns_button()->click();

    probe.column_choosers()[0]->reset_button->click();
    EXPECT_EQ(probe.displayed_columns(), catalogue());
    EXPECT_EQ(probe.column_order(), catalogue());
    for (const auto& column : probe.columns()) {
        EXPECT_EQ(probe.column_width(column.name), column.width) << column.name;
        EXPECT_FALSE(probe.column_wrapped(column.name)) << column.name;
    }
    EXPECT_EQ(probe.sort_column(), "title");
    EXPECT_FALSE(probe.sort_reversed());
    EXPECT_EQ(probe.status_text(), probe.text("columns_reset_done"));
    EXPECT_EQ(saved(f)["order"], catalogue());
    expect_checks_agree(probe);
    expect_tables_agree(probe);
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
    f.open();
    auto& probe = f.probe();
    drag_heading(probe, section_middle(probe, "workspace"), section_middle(probe, "row_number"));
    probe.column_action("tokens")->setChecked(false);

    // A right press in the rows passes on.
    mouse(probe.task_view()->viewport(), QEvent::MouseButtonPress, Qt::RightButton,
        { section_middle(probe, "title"), 5 }, Qt::RightButton);
    EXPECT_EQ(probe.header_menu(), nullptr);

    mouse(heading(probe), QEvent::MouseButtonPress, Qt::RightButton,
        { section_middle(probe, "title"), 8 }, Qt::RightButton);
    ASSERT_NE(probe.header_menu(), nullptr);
    EXPECT_EQ(column_entries(probe.header_menu()), probe.column_order());
    EXPECT_EQ(probe.column_order().front(), "workspace");
    EXPECT_EQ(probe.column_order().back(), "tokens");
    const auto actions = probe.header_menu()->actions();
    EXPECT_FALSE(actions[column_entries(probe.header_menu()).size() - 1]->isChecked()); // tokens
    QAction* wrap_current = nullptr;
    for (QAction* action : actions)
        if (action->text().startsWith("Umbruch der aktuellen Spalte"))
            wrap_current = action;
    ASSERT_NE(wrap_current, nullptr);
    EXPECT_EQ(wrap_current->text().toStdString(), "Umbruch der aktuellen Spalte \"Aufgabe\"");
    EXPECT_TRUE(wrap_current->isEnabled());
    wrap_current->trigger();
    EXPECT_TRUE(probe.column_wrapped("title"));
    EXPECT_EQ(
        probe.status_text().toStdString(), "Umbruch der Spalte \"Aufgabe\" wurde eingeschaltet");
    // Showing a column from the header menu shows it in the View menu too.
    actions[column_entries(probe.header_menu()).size() - 1]->setChecked(true);
    EXPECT_TRUE(probe.column_visible("tokens"));
    expect_checks_agree(probe);
    probe.header_menu()->close();
    f.pump(20);

    // On a numeric heading the wrap entry is disabled.
    mouse(heading(probe), QEvent::MouseButtonPress, Qt::RightButton,
        { section_middle(probe, "storage"), 8 }, Qt::RightButton);
    ASSERT_NE(probe.header_menu(), nullptr);
    for (QAction* action : probe.header_menu()->actions()) {
        if (action->text().startsWith("Umbruch der aktuellen Spalte")) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    probe.header_menu()->close();

    // The View menu and the chooser list the catalogue order.
    Names view_order;
    for (const auto& column : probe.columns())
        view_order.push_back(column.name);
    EXPECT_EQ(view_order, catalogue());
    QMenu* view = probe.main_window()->menuBar()->actions()[1]->menu();
    int position = 0;
    for (QAction* action : view->actions()) {
        if (position < static_cast<int>(probe.columns().size())) {
            EXPECT_EQ(action->text().toStdString(), probe.columns()[position].label);
            ++position;
        }
    }
    probe.commands().show_columns();
    auto* chooser = probe.column_choosers().back().data();
    const auto boxes = chooser->findChildren<QCheckBox*>();
    ASSERT_EQ(static_cast<std::size_t>(boxes.size()), probe.columns().size());
    // Check boxes are created top to bottom in catalogue order.
    for (int i = 0; i < static_cast<int>(probe.columns().size()); ++i)
        EXPECT_EQ(boxes[i]->text().toStdString(), probe.columns()[i].label);
}

TEST(Columns, HeadingTooltipExplainsTheColumnUnderThePointer) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    f.open();
    auto& probe = f.probe();
    auto move_to = [&](int x) { mouse(heading(probe), QEvent::MouseMove, Qt::NoButton, { x, 8 }); };
    move_to(section_middle(probe, "row_number"));
    ASSERT_NE(probe.header_tooltip()->tip(), nullptr);
    EXPECT_EQ(probe.header_tooltip()->current_column(), "row_number");
    const auto lines = probe.header_tooltip()->tip()->text().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].toStdString(), "Nr.");
    EXPECT_EQ(lines[2].toStdString(),
        "Die laufende Nummer folgt immer der aktuellen Filterung und Sortierung.");
    EXPECT_EQ(lines[3].toStdString(),
        "Ziehen: Spalte verschieben. Rand ziehen: Breite ändern. Rechtsklick: Spaltenmenü.");
    const QPoint opened = probe.header_tooltip()->tip()->pos();
    move_to(section_middle(probe, "row_number") + 3); // same column: the tip stays put
    EXPECT_EQ(probe.header_tooltip()->tip()->pos(), opened);

    move_to(section_middle(probe, "title"));
    EXPECT_EQ(probe.header_tooltip()->current_column(), "title");
    EXPECT_TRUE(
        probe.header_tooltip()->tip()->text().contains("Klicken: nach dieser Spalte sortieren."));
    EXPECT_EQ(probe.header_tooltip()->tip()->pos(),
        heading(probe)->mapToGlobal(QPoint(section_middle(probe, "title"), 8)) + QPoint(10, 20));

    move_to(section_start(probe, "storage") + 1); // on the edge
    EXPECT_EQ(probe.header_tooltip()->tip(), nullptr);
    EXPECT_EQ(probe.header_tooltip()->current_column(), "");
    move_to(section_middle(probe, "storage"));
    ASSERT_NE(probe.header_tooltip()->tip(), nullptr);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(heading(probe), &leave);
    EXPECT_EQ(probe.header_tooltip()->tip(), nullptr);
}

TEST(Columns, LayoutSurvivesARestartAndALanguageSwitch) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    {
        auto& app = f.open();
        auto& probe = f.probe();
        probe.task_view()->setColumnWidth(presentation::column_index("storage"), 150);
        probe.column_action("storage")->setChecked(false);
        drag_heading(probe, section_middle(probe, "activity"), section_middle(probe, "title"));
        probe.toggle_column_wrap("workspace");
        const int edge = section_start(probe, "tokens") + probe.column_width("tokens") - 1;
        drag_heading(probe, edge, section_start(probe, "tokens") + 200 - 1);
        ASSERT_TRUE(app.close());
    }
    Names expected = { "row_number", "status", "activity", "title", "tokens" };
    auto check = [&](gui::WindowProbe& probe) {
        const auto displayed = probe.displayed_columns();
        EXPECT_EQ(Names(displayed.begin(), displayed.begin() + 5), expected);
        EXPECT_EQ(displayed.size(), probe.columns().size() - 1);
        EXPECT_FALSE(probe.column_visible("storage"));
        EXPECT_FALSE(probe.column_action("storage")->isChecked());
        EXPECT_EQ(probe.column_order().back(), "storage");
        EXPECT_TRUE(probe.column_wrapped("workspace"));
        EXPECT_EQ(probe.column_width("tokens"), 200);
        EXPECT_EQ(probe.column_width("storage"), 150);
        expect_tables_agree(probe);
    };
    auto& app = f.open();
    auto& probe = f.probe();
    check(probe);
    probe.commands().show_columns();
    app.change_language("en");
    EXPECT_TRUE(probe.column_choosers().empty()); // the German chooser went with the old layout
    f.pump(20);
    check(probe);
    EXPECT_EQ(probe.column_action("title")->text().toStdString(), "Task");
    EXPECT_EQ(saved(f)["language"], "en");
    EXPECT_EQ(saved(f)["widths"]["tokens"], 200);
    EXPECT_EQ(saved(f)["order"].back(), "storage");
    probe.show_all_columns();
    EXPECT_EQ(probe.displayed_columns().back(), "storage");
    EXPECT_EQ(probe.task_view()->columnWidth(presentation::column_index("storage")), 150);
    expect_tables_agree(probe);
}

} // namespace
} // namespace tarnwell::testing
