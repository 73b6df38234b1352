#pragma once
// TarnwellApp: the main window object. Its methods are the window's operations; the
// implementation is split by concern (app_layout.cpp, app_scan.cpp, app_table.cpp,
// app_detail.cpp, app_columns.cpp). What a cell, a total, a detail block or a progress text says is
// decided in presentation/, toolkit-free; this class only shows it.

#include "compaction/operations.hpp"
#include "gui/support.hpp"
#include "gui/table_models.hpp"
#include "localization/catalogue.hpp"
#include "model/task_record.hpp"
#include "presentation/task_table.hpp"
#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"
#include "updates/updates.hpp"
#include "usage/limits_report.hpp"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QString>
#include <QTableView>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::gui {

class WindowEvents;
class ColumnChooser;
class HeaderTooltip;
struct LiveState;

// The parts of the task table that a pointer can be over.
enum class TableRegion { heading, separator, cell, nothing };

// Hooks for the commands that other parts of the program attach to the window's menu entries
// and buttons. An empty hook leaves its entry without effect.
struct CommandHooks {
    std::function<void()> export_menu, export_all, daily_report;
    std::function<void()> shrink, compact, archive, unarchive;
    std::function<void()> open_website, stop_website, open_usage, open_limits;
    std::function<void()> show_help, show_about, show_columns;
    std::function<void()> optimize_widths, reset_columns;
    std::function<void(bool)> set_all_column_wrap;
};

class TarnwellApp {
public:
    // dialogs: nullptr for real message boxes; tests pass a recorder.
    TarnwellApp(QMainWindow* root, bool refresh = false, std::shared_ptr<Dialogs> dialogs = {});
    ~TarnwellApp();
    TarnwellApp(const TarnwellApp&) = delete;
    TarnwellApp& operator=(const TarnwellApp&) = delete;

    // Texts in the current language with {name} placeholders filled in.
    QString _t(const std::string& key, const std::map<std::string, std::string>& values = {}) const;

    // ---- start-up and layout (app_layout.cpp)
    void _configure_style();
    void _set_icon();
    void _build_menu();
    void _build_layout();
    void _bind_shortcuts();
    void _restore_detail_sash();
    // The divider's position: the pane's once it is placed, else the remembered one.
    int _detail_sash() const;
    void change_language(const std::string& language);
    // Closes the window unless a compaction or archive operation runs; true when it closes.
    bool close();

    // ---- scan cycle (app_scan.cpp)
    void refresh(bool refresh = false);
    void _update_scan_progress(const scanner::ScanProgress& progress);
    void _receive_result(std::shared_ptr<const scanner::ScanResult> result);
    // A failure without a message of its own is named in the current language.
    void _receive_error(std::exception_ptr error);
    void _update_completed_progress(const QString& message);
    // The time text "duration · end" of a finished operation; the duration is kept for a language
    // switch.
    void _show_duration_end(double seconds);
    static QString _duration_text(double seconds);

    // ---- task table (app_table.cpp)
    void apply_filter();
    void _sort_tasks();
    void sort_by(const std::string& column);
    void populate_table();
    void update_summary();
    void _show_summary(const model::TableSummary& summary);
    presentation::RowLayout _row_layout() const;
    // Replaces the task list (and the filter's keys) without refilling the table.
    void _set_tasks(std::vector<model::TaskRecord> tasks);

    // ---- columns (app_columns.cpp, column_chooser.cpp, header_events.cpp)
    std::vector<std::string> _displayed_columns() const;
    void _show_displayed_columns(const std::vector<std::string>& displayed);
    void _sync_summary_columns();
    void _apply_heading_layout();
    void apply_column_visibility();
    void apply_wrap();
    std::filesystem::path _table_preferences_path() const;
    nlohmann::json _load_table_preferences() const;
    void _save_table_preferences();
    int _column_width(const std::string& column) const;
    void show_columns();
    void show_all_columns();
    void set_all_column_wrap(bool enable);
    void toggle_column_wrap(const std::string& column);
    void reset_columns();
    void optimize_widths();
    // The displayed column under x (task table coordinates), if any.
    std::optional<std::string> _column_at(int x) const;
    // What lies under a point of the task table: x in table coordinates; on_heading tells whether
    // the point is in the heading row.
    TableRegion _identify_region(int x, bool on_heading) const;
    void _start_header_drag(TableRegion region, int x);
    void _finish_header_action(int x);
    // true when the menu was shown (the press is consumed).
    bool _show_header_context_menu(TableRegion region, int x, const QPoint& global);
    // Every check entry and box bound to a visibility flag shows the flag.
    void _sync_column_checks();
    void _connect_columns();
    // Mouse handling and the heading tooltip of a freshly built task table.
    void _attach_header_handlers();
    void _close_column_choosers();
    std::vector<QPointer<ColumnChooser>> column_choosers;
    QPointer<QMenu> header_menu;
    QPointer<HeaderTooltip> header_tooltip;
    int heading_bottom_padding = 3;
    // Widths of the task table's hidden columns (Qt reports them as 0).
    std::map<std::string, int> hidden_widths;

    // ---- details and clipboard (app_detail.cpp)
    void update_detail();
    // true when the key was consumed.
    bool copy_selected();
    std::vector<std::string> _selected_ids() const;
    const model::TaskRecord* _selected_task() const;

    // ---- update check (app_updates.cpp)
    // Start-up: the stored status either starts the first scan or, once the deadline has passed,
    // shows the notice 150 ms later instead; then the "TarnwellUpdate" worker runs the daily check.
    void _start_update_policy(bool refresh_first);
    // The worker's body: the daily check, handing a status worth a notice to the main thread.
    static void _check_updates(const std::shared_ptr<Mailbox>& box, TarnwellApp* app);
    void _show_update_status(const updates::UpdateStatus& status);
    // The scan guard's notice: the stored status, no network.
    void _show_cached_update_status();
    // Set once the update worker has ended (tests wait for it).
    std::shared_ptr<std::atomic<bool>> update_check_done;

    bool busy() const { return _scan_active || _compaction_active || _archive_active; }

    // ---- export commands and daily report (app_exports.cpp)
    void _connect_exports();
    // The format menu under the Export button: "Alle Formate", then the six formats.
    void show_export_menu();
    void export_all();
    // Asks for a folder and writes the formats there, named with the time stamp of this moment.
    void export_formats(const std::vector<std::string>& formats);
    // All six formats into reports/YYYY/MM below the program folder.
    void create_daily_report();
    // The time of the export name and the daily report's date; tests set a fixed one.
    std::function<runtime::DateTime()> export_clock = [] { return runtime::now_utc(); };
    QPointer<QMenu> export_menu;

    // ---- help and About windows (app_help.cpp)
    void _connect_help();
    // A new help window on every call; several may be open.
    void show_help();
    // A new About window on every call.
    void show_about();
    // The licence texts of the included software (THIRD-PARTY-NOTICES) in a read-only window, or
    // a warning when the file is missing.
    void show_licences();
    // Closes every open help and About window (a language switch does).
    void _close_help_windows();
    std::vector<QPointer<QWidget>> help_windows;

    // ---- local website (app_website.cpp)
    void _connect_website();
    // Mirrors the current result, starts the server on first use and opens the browser.
    void open_website();
    void open_usage_view();

    // ---- rate limits and Live (app_live.cpp)
    void _connect_live();
    void _stop_live();
    void open_limits_view();
    // Brings the usage cache up to date on a worker and shows the limits line (after a result).
    void _read_limits();
    void _show_limits(std::shared_ptr<const usage::LimitsReport> report);
    // The detail pane's line of what the task consumed of the rate limits; empty when nothing.
    std::string _limits_detail(const std::string& task_id) const;
    // Live: the watch of the Codex folder and the quiet rescan it starts.
    void set_live(bool on);
    bool live() const;
    // Whether a quiet rescan or a limits reading runs (tests wait for them to end).
    bool background_work() const;
    void refresh_quietly();
    void _receive_quiet_result(
        std::shared_ptr<const scanner::ScanResult> fresh, const std::optional<std::string>& error);
    std::shared_ptr<const usage::LimitsReport> limits;
    QPointer<QLabel> limits_label;
    QPointer<QAction> live_action;
    // Shows a limits notice; empty: the system tray (tests record them here).
    std::function<void(const QString& title, const QString& text)> notify;
    std::shared_ptr<LiveState> live_;

    // ---- archive, unarchive and compaction (app_maintenance.cpp)
    void _connect_maintenance();
    void compact_selected();
    // parent: the shrink dialog that started the compaction (its boxes show over it), or none.
    void _start_compaction(const model::TaskRecord& task, QWidget* parent = nullptr);
    void change_selected_archive_state(bool archived);
    // The receipts, on the window's thread; task is the record as it was before the operation.
    void _update_compaction_status(const compaction::CompactionProgress& progress);
    void _receive_compaction_result(
        const model::TaskRecord& task, const compaction::CompactionResult& result);
    void _receive_compacted_task(const model::TaskRecord& task,
        const compaction::CompactionResult& result, const model::TaskRecord& refreshed);
    void _receive_compaction_refresh_error(const model::TaskRecord& task,
        const compaction::CompactionResult& result, std::exception_ptr error);
    void _receive_compaction_error(std::exception_ptr error);
    void _receive_archive_result(const model::TaskRecord& task,
        const compaction::ArchiveResult& result, const model::TaskRecord& refreshed);
    void _receive_archive_error(std::exception_ptr error);
    // Puts the refreshed record in place of the old one, publishes the new result (snapshot,
    // website data, current exports), clears the operation's flag and rebuilds the rows. Returns
    // the text of a publishing failure; the table shows the new record either way.
    std::optional<std::string> _replace_task(
        const model::TaskRecord& refreshed, bool TarnwellApp::*flag);
    void _set_progress_determinate();
    // The reread of one task after an operation; runs on the workers (tests wrap it).
    std::function<std::optional<model::TaskRecord>(const std::string&)> reread_task;

    // ---- shrink dialog and hand-off (app_shrink.cpp)
    void _connect_shrink();
    void show_shrink_workflow();
    void _copy_prompt(const std::string& prompt, const std::string& action);
    // parent: the dialog the boxes show over (the main window when none).
    void _prepare_handoff(const model::TaskRecord& task, QWidget* parent = nullptr);
    std::vector<QPointer<QDialog>> shrink_dialogs;

    // ---- state (public: the window parts of other subsystems and the tests use it)
    QMainWindow* root;
    std::shared_ptr<Dialogs> dialogs;
    std::shared_ptr<Mailbox> mailbox;
    CommandHooks hooks;

    std::vector<model::TaskRecord> tasks;
    std::vector<std::size_t> filtered; // positions into tasks, in display order
    std::shared_ptr<const scanner::ScanResult> result;
    std::string sort_column = "storage";
    bool sort_reverse = true;
    std::string language;
    std::vector<localization::Column> COLUMNS;
    std::string language_var;
    std::vector<std::string> column_order;
    std::map<std::string, int> stored_widths;
    int stored_detail_sash = 470;
    std::map<std::string, bool> column_visibility;
    std::map<std::string, bool> column_wrap;
    std::optional<std::pair<std::string, int>> _header_drag;
    bool detail_wrap = true;
    QString search_var;
    BoundText status_var, stats_var, progress_message_var, progress_percent_var, progress_time_var;
    double progress_value = 0.0;
    std::chrono::steady_clock::time_point _progress_started;
    bool _scan_active = false;
    bool _compaction_active = false;
    bool _archive_active = false;
    bool _updates_mandatory = false;
    bool _search_trace_bound = false;
    bool _detail_sash_placed = false;
    std::optional<double> _last_duration;

    // Widgets of the current layout (rebuilt on a language switch).
    QPointer<QScrollArea> canvas;
    QPointer<QWidget> body;
    QPointer<QLabel> logo_image;
    QPointer<QLineEdit> search_field;
    QPointer<QPushButton> refresh_button, export_button, daily_button, shrink_button,
        compact_button, site_button, unarchive_button, archive_button, columns_button,
        optimize_button, reset_button;
    Tooltip* compact_tooltip = nullptr;
    QPointer<QProgressBar> progress_bar;
    QPointer<QSplitter> content_pane;
    QPointer<QTableView> tree;
    QPointer<QTableView> summary_tree;
    QPointer<QPlainTextEdit> detail;
    QPointer<QCheckBox> wrap_check;
    QPointer<QLabel> status_label;
    QPointer<TaskTableModel> task_model;
    QPointer<SummaryModel> summary_model;
    std::map<std::string, QPointer<QAction>> column_actions;
    QPointer<QAction> wrap_detail_action;

    // Cancel flag of the running scan worker (tests use it).
    std::shared_ptr<std::atomic<bool>> scan_cancel;

    void _set_progress_value(double value);
    void _set_button_states_for_busy();

private:
    QWidget* _build_header(QWidget* parent);
    QWidget* _build_controls(QWidget* parent);
    QWidget* _build_progress(QWidget* parent);
    QWidget* _build_table(QWidget* parent);
    QWidget* _build_detail(QWidget* parent);
    void _apply_row_heights(int task_height, int summary_height);
    // The heading's arrow shows the real sort column and direction.
    void _show_sort_indicator();

    friend class WindowEvents;
    WindowEvents* events_ = nullptr;
    bool closing_ = false;
    std::vector<presentation::TaskKeys> task_keys_;
    std::optional<std::vector<std::string>> _kept_selection;
};

// The window's process: the guard, the window, the event loop.
int run_gui(int& argc, char** argv, bool refresh = false);
bool acquire_single_instance(const std::string& name = "Local\\BrenholtSoftware.Tarnwell.GUI");

} // namespace tarnwell::gui
