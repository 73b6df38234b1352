#pragma once
// The task table and the totals line under it: the two views and their models, filter and sort,
// the columns (order, visibility, wrapping, widths), the heading's mouse actions, menu and tooltip,
// the column choosers and the preferences file. The window places the panel in its layout and
// hears from it through the callbacks.

#include "gui/table_models.hpp"
#include "localization/catalogue.hpp"
#include "model/task_record.hpp"
#include "presentation/preferences.hpp"
#include "presentation/task_table.hpp"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPoint;

namespace tarnwell::gui {

class ColumnChooser;
class HeaderTooltip;
class TableMouseEvents;
class WindowProbe;

// The parts of the task table that a pointer can be over.
enum class TableRegion { heading, separator, cell, nothing };

class TaskTablePanel {
public:
    struct Callbacks {
        // The selected rows changed, or the rows were refilled.
        std::function<void()> selection_changed;
        // A text for the window's status line.
        std::function<void(const QString&)> status;
        // The detail divider's position, which the preferences file keeps beside the columns.
        std::function<int()> divider_position;
    };

    // window: the parent of the header menu and the column choosers. layout: as the preferences
    // file restored it.
    TaskTablePanel(QWidget* window, std::string language, const presentation::TableLayout& layout,
        Callbacks callbacks);
    ~TaskTablePanel();
    TaskTablePanel(const TaskTablePanel&) = delete;
    TaskTablePanel& operator=(const TaskTablePanel&) = delete;

    // The two views in a new widget below parent; the window's layout builds it once per language.
    QWidget* build(QWidget* parent);
    // The View menu's check entries of the columns, in catalogue order.
    void add_column_entries(QMenu* menu);
    // Before the window is rebuilt in another language: the layout is saved in the old one, the
    // widths are kept for the new views, and the column choosers close.
    void set_language(const std::string& language);
    const std::vector<localization::Column>& columns() const { return columns_; }
    // The area the task rows are drawn in, for a notice laid over it; null before build.
    QWidget* row_area() const;

    // ---- rows
    // A new task list (a scan's result, a reread task): filtered, sorted and shown; the selection
    // is kept by task id. keep_scroll leaves the view where it was (a quiet rescan).
    void replace_tasks(std::vector<model::TaskRecord> tasks, bool keep_scroll = false);
    const std::vector<model::TaskRecord>& tasks() const { return tasks_; }
    const model::TaskRecord* task(const std::string& id) const;
    // The search field's text; the rows follow it at once.
    void set_query(const QString& query);
    const QString& query() const { return query_; }
    // Filters, sorts and refills with the current query.
    void refilter();
    // A click on a heading: that column, or the other direction of the current one.
    void sort_by(const std::string& column);
    // The ids of the selected rows, top to bottom.
    std::vector<std::string> selected_ids() const;
    // Selects the row of the task and scrolls to it, when it is shown.
    void select_task(const std::string& id);
    // Ctrl+C: the displayed columns of the selected rows go to the clipboard.
    void copy_selected_rows();

    // ---- columns: the commands of the menus, buttons and choosers
    bool column_visible(const std::string& column) const;
    void set_column_visible(const std::string& column, bool visible);
    // Shows the columns as order and visibility say (title when nothing else) and saves.
    void apply_column_visibility();
    // A new column chooser over the window; every call opens one more.
    void show_columns();
    void show_all_columns();
    void set_all_column_wrap(bool enable);
    void toggle_column_wrap(const std::string& column);
    void reset_columns();
    void optimize_widths();
    // Writes the preferences file; a file that cannot be written is passed over.
    void save_preferences();

private:
    friend class ColumnChooser;
    friend class TableMouseEvents;
    friend class HeaderTooltip;
    friend class WindowProbe;

    QString text(const std::string& key) const;
    void sort_rows();
    void populate();
    presentation::RowLayout row_layout() const;
    void apply_row_heights(int task_height, int totals_height);
    // The heading's arrow shows the real sort column and direction.
    void show_sort_indicator();
    void show_totals(const model::TableSummary& summary);

    int column_width(const std::string& column) const;
    std::string column_label(const std::string& column) const;
    std::vector<std::string> displayed_columns() const;
    void show_displayed_columns(const std::vector<std::string>& displayed);
    void sync_totals_columns();
    void apply_heading_layout();
    // Every check entry and box bound to a visibility flag shows the flag.
    void sync_column_checks();
    void close_column_choosers();
    // Mouse handling and the heading tooltip of a freshly built task view.
    void attach_header_handlers();

    // The displayed column under x (task view coordinates), if any.
    std::optional<std::string> column_at(int x) const;
    // What lies under a point of the task view: x in view coordinates; on_heading tells whether
    // the point is in the heading row.
    TableRegion region_at(int x, bool on_heading) const;
    void start_header_drag(TableRegion region, int x);
    void finish_header_action(int x);
    // true when the menu was shown (the press is consumed).
    bool show_header_menu(TableRegion region, int x, const QPoint& global);

    QWidget* window_;
    Callbacks callbacks_;
    std::string language_;
    std::vector<localization::Column> columns_;

    std::vector<model::TaskRecord> tasks_;
    std::vector<presentation::TaskKeys> task_keys_;
    std::vector<std::size_t> filtered_; // positions into tasks_, in display order
    std::optional<std::vector<std::string>> kept_selection_;
    QString query_;
    std::string sort_column_ = "storage";
    bool sort_reverse_ = true;

    std::vector<std::string> column_order_;
    std::map<std::string, bool> column_visibility_;
    std::map<std::string, bool> column_wrap_;
    std::map<std::string, int> stored_widths_;
    // Widths of the task view's hidden columns (Qt reports them as 0).
    std::map<std::string, int> hidden_widths_;
    int heading_bottom_padding_ = 3;
    // The column whose heading the left button went down on, and where.
    std::optional<std::pair<std::string, int>> header_drag_;

    // Widgets of the current layout (rebuilt on a language switch).
    QPointer<QTableView> task_view_;
    QPointer<QTableView> totals_view_;
    QPointer<TaskTableModel> task_model_;
    QPointer<SummaryModel> totals_model_;
    QPointer<HeaderTooltip> header_tooltip_;
    QPointer<QMenu> header_menu_;
    std::map<std::string, QPointer<QAction>> column_actions_;
    std::vector<QPointer<ColumnChooser>> column_choosers_;
};

} // namespace tarnwell::gui
