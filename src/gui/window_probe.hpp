#pragma once
// WindowProbe: the one way into the main window for the tests, the screenshot tools and the
// window benchmark. It reads the window's widgets, texts and states, calls the commands a user
// would, and puts the window into the few states a test cannot reach from outside (an operation
// running, a worker's report arriving). The program itself never uses it.

#include "compaction/operations.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "localization/catalogue.hpp"
#include "model/task_record.hpp"
#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QString>
#include <QTableView>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwell::gui {

class ColumnChooser;
class HeaderTooltip;

class WindowProbe {
public:
    explicit WindowProbe(TarnwellApp& window);

    // ---- the window
    QMainWindow* main_window() const;
    const std::string& language() const;
    // A text of the catalogue in the window's language.
    QString text(const std::string& key) const;
    // The commands of the menus, buttons and links; a test may call or wrap one.
    CommandHooks& commands();
    QString status_text() const;
    // The figures at the top right.
    QString stats_text() const;
    QLineEdit* search_field() const;
    QPushButton* refresh_button() const;
    QPushButton* export_button() const;
    QPushButton* daily_button() const;
    QPushButton* shrink_button() const;
    QPushButton* compact_button() const;
    QPushButton* site_button() const;
    QPushButton* unarchive_button() const;
    QPushButton* archive_button() const;
    QPushButton* columns_button() const;
    const Tooltip* compact_tooltip() const;
    // Between the task table and the detail pane.
    QSplitter* splitter() const;
    QMenu* export_menu() const;
    QAction* live_action() const;
    const std::vector<QPointer<QWidget>>& help_windows() const;
    const std::vector<QPointer<QDialog>>& shrink_dialogs() const;
    std::shared_ptr<const scanner::ScanResult> result() const;
    bool scan_running() const;
    bool compaction_running() const;
    bool archive_running() const;
    bool updates_mandatory() const;
    // The update worker has ended (or none was started).
    bool update_check_done() const;
    // A quiet rescan or a limits reading runs.
    bool background_work() const;
    bool live() const;

    // ---- the progress area and the detail pane
    QString progress_message() const;
    QString progress_percent() const;
    QString progress_time() const;
    double progress_value() const;
    QProgressBar* progress_bar() const;
    QPlainTextEdit* detail_text() const;

    // ---- the task table
    QTableView* task_view() const;
    QTableView* totals_view() const;
    TaskTableModel* task_model() const;
    SummaryModel* totals_model() const;
    const std::vector<model::TaskRecord>& tasks() const;
    std::vector<std::string> selected_ids() const;
    const std::vector<localization::Column>& columns() const;
    std::vector<std::string> displayed_columns() const;
    const std::vector<std::string>& column_order() const;
    bool column_visible(const std::string& column) const;
    bool column_wrapped(const std::string& column) const;
    int column_width(const std::string& column) const;
    // The View menu's entry of the column.
    QAction* column_action(const std::string& column) const;
    const std::vector<QPointer<ColumnChooser>>& column_choosers() const;
    QMenu* header_menu() const;
    HeaderTooltip* header_tooltip() const;
    int heading_bottom_padding() const;
    const std::string& sort_column() const;
    bool sort_reversed() const;
    // A left press on a heading that its release has not ended yet.
    bool header_drag_pending() const;
    TableRegion region_at(int x, bool on_heading) const;

    // ---- commands that no hook carries
    void sort_by(const std::string& column);
    void toggle_column_wrap(const std::string& column);
    void show_all_columns();
    void export_formats(const std::vector<std::string>& formats);
    void show_licences();
    void set_live(bool on);
    // Filters, sorts and refills the task table with the layout as it is.
    void refill_table();

    // ---- states and stand-ins
    // The shortest time between two writes of the current exports by Live's rescans (a minute).
    void set_live_exports_interval(std::chrono::milliseconds interval);
    // The flag of a running compaction, with the buttons and the detail pane following it, as
    // after the question; no worker runs.
    void set_compaction_running(bool running);
    // The flag of a running scan; no worker runs.
    void set_scan_running(bool running);
    // The clock of the operation shown in the progress area started this long ago.
    void set_progress_started(std::chrono::steady_clock::duration ago);
    void set_progress_value(double value);
    // These columns in this order shown, the others hidden, as the menus would leave them.
    void arrange_columns(
        const std::vector<std::string>& order, const std::set<std::string>& visible);
    // A column's wrap flag set without a refill, as an old preferences file could leave it.
    void force_column_wrap(const std::string& column, bool on);
    void set_export_clock(std::function<runtime::DateTime()> clock);
    // Limits notices go here instead of the system tray.
    void set_notify(std::function<void(const QString& title, const QString& text)> notify);
    // The reread of one task after an operation (it runs on the workers).
    void set_task_reread(
        std::function<std::optional<model::TaskRecord>(const std::string&)> reread);

    // ---- what the workers post, delivered at once
    void report_scan_progress(const scanner::ScanProgress& progress);
    void receive_result(std::shared_ptr<const scanner::ScanResult> result);
    void receive_scan_error(std::exception_ptr error);
    void report_compaction_progress(const compaction::CompactionProgress& progress);
    void receive_compaction_result(
        const model::TaskRecord& task, const compaction::CompactionResult& result);

private:
    TarnwellApp& window_;
};

} // namespace tarnwell::gui
