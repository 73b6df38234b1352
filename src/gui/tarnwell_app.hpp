#pragma once
// TarnwellApp: the main window. It is given the QMainWindow and owns what is in it: the menus, the
// buttons and the status line, and three parts with state of their own — the task table
// (TaskTablePanel), the progress area (ProgressPanel) and the detail pane (DetailPane). It runs
// the scan cycle and the commands (Codex operations, shrink dialog, exports, help, website, Live).
// Its implementation is split by concern into app_*.cpp. What a cell, a total, a detail block or
// a progress text says is decided in presentation/, toolkit-free; this class only shows it. Tests
// reach the inside through WindowProbe (window_probe.hpp).

#include "compaction/operations.hpp"
#include "gui/support.hpp"
#include "model/task_record.hpp"
#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"
#include "updates/updates.hpp"
#include "usage/limits_report.hpp"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::gui {

class DetailPane;
class ProgressPanel;
class TaskTablePanel;
class WindowEvents;
class WindowProbe;
struct LiveState;

// The commands that the window's menu entries, buttons and links call. Each is set once when the
// window is made; an empty one leaves its entry without effect.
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
    // main_window: the window to fill; refresh: the first scan rereads every session file;
    // dialogs: nullptr for real message boxes, tests pass a recorder.
    TarnwellApp(
        QMainWindow* main_window, bool refresh = false, std::shared_ptr<Dialogs> dialogs = {});
    ~TarnwellApp();
    TarnwellApp(const TarnwellApp&) = delete;
    TarnwellApp& operator=(const TarnwellApp&) = delete;

    // Starts a scan on a worker, unless one or a Codex operation runs; once an update is
    // mandatory it shows the notice instead. refresh_all rereads every session file.
    void refresh(bool refresh_all = false);
    // Rebuilds the window in another language ("de", "en"; regional forms allowed).
    void change_language(const std::string& language);
    // Closes the window unless a compaction or archive operation runs; true when it closes.
    bool close();
    // A scan, a compaction or an archive operation runs.
    bool busy() const { return scan_active_ || compaction_active_ || archive_active_; }

private:
    friend class WindowEvents;
    friend class WindowProbe;

    // Texts in the current language with {name} placeholders filled in.
    QString text(
        const std::string& key, const std::map<std::string, std::string>& values = {}) const;

    // ---- start-up and layout (app_layout.cpp)
    void configure_style();
    void set_icon();
    void build_menu();
    void build_layout();
    QWidget* build_header(QWidget* parent);
    QWidget* build_controls(QWidget* parent);
    void bind_shortcuts();
    // Puts the divider between table and detail pane where it was last left.
    void restore_divider();
    // The divider's position: the splitter's once it is placed, else the remembered one.
    int divider_position() const;
    void set_button_states_for_busy();

    // ---- scan cycle (app_scan.cpp)
    void update_scan_progress(const scanner::ScanProgress& progress);
    void receive_result(std::shared_ptr<const scanner::ScanResult> result);
    // A failure without a message of its own is named in the current language.
    void receive_error(std::exception_ptr error);

    // ---- the selected task (app_detail.cpp)
    // The task buttons and the detail pane follow the selection.
    void update_detail();
    // Ctrl+C outside a text selection; true when the key was consumed.
    bool copy_selected();

    // ---- update check (app_updates.cpp)
    // Start-up: the stored status either starts the first scan or, once the deadline has passed,
    // shows the notice 150 ms later instead; then the "TarnwellUpdate" worker runs the daily check.
    void start_update_policy(bool refresh_first);
    // The worker's body: the daily check, handing a status worth a notice to the main thread.
    static void check_updates(const std::shared_ptr<Mailbox>& box, TarnwellApp* app);
    void show_update_status(const updates::UpdateStatus& status);
    // The scan guard's notice: the stored status, no network.
    void show_cached_update_status();

    // ---- export commands and daily report (app_exports.cpp)
    void connect_exports();
    // The format menu under the Export button: "Alle Formate", then the six formats.
    void show_export_menu();
    void export_all();
    // Asks for a folder and writes the formats there, named with the time stamp of this moment.
    void export_formats(const std::vector<std::string>& formats);
    // All six formats into reports/YYYY/MM below the program folder.
    void create_daily_report();

    // ---- help and About windows (app_help.cpp)
    void connect_help();
    // A new help window on every call; several may be open.
    void show_help();
    // A new About window on every call.
    void show_about();
    // The licence texts of the included software (THIRD-PARTY-NOTICES) in a read-only window, or
    // a warning when the file is missing.
    void show_licences();
    // Closes every open help and About window (a language switch does).
    void close_help_windows();

    // ---- local website (app_website.cpp)
    void connect_website();
    // Mirrors the current result, starts the server on first use and opens the browser.
    void open_website();
    void open_usage_view();

    // ---- rate limits and Live (app_live.cpp)
    void connect_live();
    void stop_live();
    void open_limits_view();
    // Brings the usage cache up to date on a worker and shows the limits line (after a result).
    void read_limits();
    void show_limits(std::shared_ptr<const usage::LimitsReport> report);
    // The detail pane's line of what the task consumed of the rate limits; empty when nothing.
    std::string limits_detail(const std::string& task_id) const;
    // The 80/90/100 % notices, once per window period; announce false only records the state.
    void follow_limit_alerts(bool announce);
    // Reads the limits again at the earliest reset time ahead, so the line turns to "reset".
    void arm_limits_reset();
    // Live: the watch of the Codex folder and the quiet rescan it starts.
    void set_live(bool on);
    bool live() const;
    // Whether a quiet rescan, a limits reading or a deferred write of the exports runs.
    bool background_work() const;
    void refresh_quietly();
    // exports_written: whether the rescan wrote the current exports, which it does at most once
    // per live_exports_interval_.
    void receive_quiet_result(std::shared_ptr<const scanner::ScanResult> fresh,
        const std::optional<std::string>& error, bool exports_written);
    // The exports a rescan left within the interval are written once it is over.
    void schedule_live_exports();
    void write_live_exports();

    // ---- first start without Codex data (app_sample.cpp)
    // Over an empty table: which folder was read, how to name another, and the sample folder.
    // Shown while the result has no task and no sample is open; made anew with the layout.
    void show_data_notice();
    // Writes the sample folder below the cache folder on a worker, then reads it instead of the
    // Codex folder for the rest of the run.
    void open_sample();
    // Whether the folder read is a sample (opened here, or named by the user).
    bool reading_sample() const;
    // The program's name and version, and the sample's mark while a sample is read.
    QString window_title() const;

    // ---- archive, unarchive and compaction (app_maintenance.cpp)
    void connect_maintenance();
    void compact_selected();
    // parent: the shrink dialog that started the compaction (its boxes show over it), or none.
    void start_compaction(const model::TaskRecord& task, QWidget* parent = nullptr);
    void change_selected_archive_state(bool archived);
    // The receipts, on the window's thread; task is the record as it was before the operation.
    void update_compaction_status(const compaction::CompactionProgress& progress);
    void receive_compaction_result(
        const model::TaskRecord& task, const compaction::CompactionResult& result);
    void receive_compacted_task(const model::TaskRecord& task,
        const compaction::CompactionResult& result, const model::TaskRecord& refreshed);
    void receive_compaction_refresh_error(const model::TaskRecord& task,
        const compaction::CompactionResult& result, std::exception_ptr error);
    void receive_compaction_error(std::exception_ptr error);
    void receive_archive_result(const model::TaskRecord& task,
        const compaction::ArchiveResult& result, const model::TaskRecord& refreshed);
    void receive_archive_error(std::exception_ptr error);
    // Puts the refreshed record in place of the old one, publishes the new result (snapshot,
    // website data, current exports), clears the operation's flag and rebuilds the rows. Returns
    // the text of a publishing failure; the table shows the new record either way.
    std::optional<std::string> replace_task(
        const model::TaskRecord& refreshed, bool TarnwellApp::*flag);

    // ---- shrink dialog and hand-off (app_shrink.cpp)
    void connect_shrink();
    void show_shrink_workflow();
    void copy_prompt(const std::string& prompt, const std::string& action);
    // parent: the dialog the boxes show over (the main window when none).
    void prepare_handoff(const model::TaskRecord& task, QWidget* parent = nullptr);

    QMainWindow* main_window_;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<Mailbox> mailbox_;
    CommandHooks hooks_;
    WindowEvents* events_ = nullptr;
    bool closing_ = false;

    std::string language_;
    std::shared_ptr<const scanner::ScanResult> result_;
    bool scan_active_ = false;
    bool compaction_active_ = false;
    bool archive_active_ = false;
    bool updates_mandatory_ = false;
    // Cancel flag of the running scan worker.
    std::shared_ptr<std::atomic<bool>> scan_cancel_;
    // Set once the update worker has ended.
    std::shared_ptr<std::atomic<bool>> update_check_done_;
    // The time of the export name and the daily report's date.
    std::function<runtime::DateTime()> export_clock_ = [] { return runtime::now_utc(); };
    // The reread of one task after an operation; runs on the workers.
    std::function<std::optional<model::TaskRecord>(const std::string&)> reread_task_;
    // Shows a limits notice; empty: the system tray.
    std::function<void(const QString& title, const QString& text)> notify_;
    std::shared_ptr<const usage::LimitsReport> limits_;
    std::shared_ptr<LiveState> live_;
    // The shortest time between two writes of the current exports by Live's rescans.
    std::chrono::milliseconds live_exports_interval_ = std::chrono::minutes(1);

    // The three parts; each keeps its state across a rebuilt layout.
    std::unique_ptr<TaskTablePanel> table_;
    std::unique_ptr<ProgressPanel> progress_;
    std::unique_ptr<DetailPane> detail_;

    // The status line under the panes and the figures at the top right.
    BoundText status_text_, stats_text_;
    int stored_divider_ = 470;
    bool divider_placed_ = false;

    // Widgets of the current layout (rebuilt on a language switch).
    QPointer<QLineEdit> search_field_;
    QPointer<QPushButton> refresh_button_, export_button_, daily_button_, shrink_button_,
        compact_button_, site_button_, unarchive_button_, archive_button_, columns_button_;
    Tooltip* compact_tooltip_ = nullptr;
    QPointer<QSplitter> splitter_;
    QPointer<QLabel> limits_label_;
    QPointer<QAction> live_action_;
    QPointer<QMenu> export_menu_;
    QPointer<QWidget> data_notice_;
    // A sample folder is read instead of the Codex folder; one is being written.
    bool sample_active_ = false;
    bool sample_writing_ = false;
    std::vector<QPointer<QWidget>> help_windows_;
    std::vector<QPointer<QDialog>> shrink_dialogs_;
};

} // namespace tarnwell::gui
