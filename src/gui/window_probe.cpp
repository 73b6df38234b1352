#include "gui/window_probe.hpp"

#include "gui/column_chooser.hpp"
#include "gui/detail_pane.hpp"
#include "gui/header_events.hpp"
#include "gui/progress_panel.hpp"
#include "gui/table_models.hpp"

namespace tarnwell::gui {

WindowProbe::WindowProbe(TarnwellApp& window)
    : window_(window) { }

QMainWindow* WindowProbe::main_window() const {
    return window_.main_window_;
}
const std::string& WindowProbe::language() const {
    return window_.language_;
}
QString WindowProbe::text(const std::string& key) const {
    return window_.text(key);
}
CommandHooks& WindowProbe::commands() {
    return window_.hooks_;
}
QString WindowProbe::status_text() const {
    return window_.status_text_.get();
}
QString WindowProbe::stats_text() const {
    return window_.stats_text_.get();
}
QLineEdit* WindowProbe::search_field() const {
    return window_.search_field_;
}
QPushButton* WindowProbe::refresh_button() const {
    return window_.refresh_button_;
}
QPushButton* WindowProbe::export_button() const {
    return window_.export_button_;
}
QPushButton* WindowProbe::daily_button() const {
    return window_.daily_button_;
}
QPushButton* WindowProbe::shrink_button() const {
    return window_.shrink_button_;
}
QPushButton* WindowProbe::compact_button() const {
    return window_.compact_button_;
}
QPushButton* WindowProbe::site_button() const {
    return window_.site_button_;
}
QPushButton* WindowProbe::unarchive_button() const {
    return window_.unarchive_button_;
}
QPushButton* WindowProbe::archive_button() const {
    return window_.archive_button_;
}
QPushButton* WindowProbe::columns_button() const {
    return window_.columns_button_;
}
const Tooltip* WindowProbe::compact_tooltip() const {
    return window_.compact_tooltip_;
}
QSplitter* WindowProbe::splitter() const {
    return window_.splitter_;
}
QMenu* WindowProbe::export_menu() const {
    return window_.export_menu_;
}
QAction* WindowProbe::live_action() const {
    return window_.live_action_;
}
const std::vector<QPointer<QWidget>>& WindowProbe::help_windows() const {
    return window_.help_windows_;
}
const std::vector<QPointer<QDialog>>& WindowProbe::shrink_dialogs() const {
    return window_.shrink_dialogs_;
}
std::shared_ptr<const scanner::ScanResult> WindowProbe::result() const {
    return window_.result_;
}
bool WindowProbe::scan_running() const {
    return window_.scan_active_;
}
bool WindowProbe::compaction_running() const {
    return window_.compaction_active_;
}
bool WindowProbe::archive_running() const {
    return window_.archive_active_;
}
bool WindowProbe::updates_mandatory() const {
    return window_.updates_mandatory_;
}
bool WindowProbe::update_check_done() const {
    return !window_.update_check_done_ || window_.update_check_done_->load();
}
bool WindowProbe::background_work() const {
    return window_.background_work();
}
bool WindowProbe::live() const {
    return window_.live();
}

// ---------------------------------------------------------------- progress area, detail pane

QString WindowProbe::progress_message() const {
    return window_.progress_->message_.get();
}
QString WindowProbe::progress_percent() const {
    return window_.progress_->percent_.get();
}
QString WindowProbe::progress_time() const {
    return window_.progress_->time_.get();
}
double WindowProbe::progress_value() const {
    return window_.progress_->value_;
}
QProgressBar* WindowProbe::progress_bar() const {
    return window_.progress_->bar_;
}
QPlainTextEdit* WindowProbe::detail_text() const {
    return window_.detail_->text_;
}

// ---------------------------------------------------------------- task table

QTableView* WindowProbe::task_view() const {
    return window_.table_->task_view_;
}
QTableView* WindowProbe::totals_view() const {
    return window_.table_->totals_view_;
}
TaskTableModel* WindowProbe::task_model() const {
    return window_.table_->task_model_;
}
SummaryModel* WindowProbe::totals_model() const {
    return window_.table_->totals_model_;
}
const std::vector<model::TaskRecord>& WindowProbe::tasks() const {
    return window_.table_->tasks();
}
std::vector<std::string> WindowProbe::selected_ids() const {
    return window_.table_->selected_ids();
}
const std::vector<localization::Column>& WindowProbe::columns() const {
    return window_.table_->columns();
}
std::vector<std::string> WindowProbe::displayed_columns() const {
    return window_.table_->displayed_columns();
}
const std::vector<std::string>& WindowProbe::column_order() const {
    return window_.table_->column_order_;
}
bool WindowProbe::column_visible(const std::string& column) const {
    return window_.table_->column_visible(column);
}
bool WindowProbe::column_wrapped(const std::string& column) const {
    const auto& wrap = window_.table_->column_wrap_;
    const auto it = wrap.find(column);
    return it != wrap.end() && it->second;
}
int WindowProbe::column_width(const std::string& column) const {
    return window_.table_->column_width(column);
}
QAction* WindowProbe::column_action(const std::string& column) const {
    const auto& actions = window_.table_->column_actions_;
    const auto it = actions.find(column);
    return it == actions.end() ? nullptr : it->second.data();
}
const std::vector<QPointer<ColumnChooser>>& WindowProbe::column_choosers() const {
    return window_.table_->column_choosers_;
}
QMenu* WindowProbe::header_menu() const {
    return window_.table_->header_menu_;
}
HeaderTooltip* WindowProbe::header_tooltip() const {
    return window_.table_->header_tooltip_;
}
int WindowProbe::heading_bottom_padding() const {
    return window_.table_->heading_bottom_padding_;
}
const std::string& WindowProbe::sort_column() const {
    return window_.table_->sort_column_;
}
bool WindowProbe::sort_reversed() const {
    return window_.table_->sort_reverse_;
}
bool WindowProbe::header_drag_pending() const {
    return window_.table_->header_drag_.has_value();
}
TableRegion WindowProbe::region_at(int x, bool on_heading) const {
    return window_.table_->region_at(x, on_heading);
}

// ---------------------------------------------------------------- commands

void WindowProbe::sort_by(const std::string& column) {
    window_.table_->sort_by(column);
}
void WindowProbe::toggle_column_wrap(const std::string& column) {
    window_.table_->toggle_column_wrap(column);
}
void WindowProbe::show_all_columns() {
    window_.table_->show_all_columns();
}
void WindowProbe::export_formats(const std::vector<std::string>& formats) {
    window_.export_formats(formats);
}
void WindowProbe::show_licences() {
    window_.show_licences();
}
void WindowProbe::set_live(bool on) {
    window_.set_live(on);
}
void WindowProbe::refill_table() {
    window_.table_->populate();
}

// ---------------------------------------------------------------- states and stand-ins

void WindowProbe::set_compaction_running(bool running) {
    window_.compaction_active_ = running;
    window_.set_button_states_for_busy();
    window_.update_detail();
}
void WindowProbe::set_scan_running(bool running) {
    window_.scan_active_ = running;
}
void WindowProbe::set_progress_started(std::chrono::steady_clock::duration ago) {
    window_.progress_->started_ = std::chrono::steady_clock::now() - ago;
}
void WindowProbe::set_progress_value(double value) {
    window_.progress_->set_value(value);
}
void WindowProbe::arrange_columns(
    const std::vector<std::string>& order, const std::set<std::string>& visible) {
    auto& table = *window_.table_;
    table.column_order_ = order;
    for (auto& [name, on] : table.column_visibility_)
        on = visible.count(name) > 0;
    table.apply_column_visibility();
}
void WindowProbe::force_column_wrap(const std::string& column, bool on) {
    window_.table_->column_wrap_[column] = on;
}
void WindowProbe::set_export_clock(std::function<runtime::DateTime()> clock) {
    window_.export_clock_ = std::move(clock);
}
void WindowProbe::set_notify(
    std::function<void(const QString& title, const QString& text)> notify) {
    window_.notify_ = std::move(notify);
}
void WindowProbe::set_task_reread(
    std::function<std::optional<model::TaskRecord>(const std::string&)> reread) {
    window_.reread_task_ = std::move(reread);
}

// ---------------------------------------------------------------- worker posts

void WindowProbe::report_scan_progress(const scanner::ScanProgress& progress) {
    window_.update_scan_progress(progress);
}
void WindowProbe::receive_result(std::shared_ptr<const scanner::ScanResult> result) {
    window_.receive_result(std::move(result));
}
void WindowProbe::receive_scan_error(std::exception_ptr error) {
    window_.receive_error(std::move(error));
}
void WindowProbe::report_compaction_progress(const compaction::CompactionProgress& progress) {
    window_.update_compaction_status(progress);
}
void WindowProbe::receive_compaction_result(
    const model::TaskRecord& task, const compaction::CompactionResult& result) {
    window_.receive_compaction_result(task, result);
}

void WindowProbe::set_live_exports_interval(std::chrono::milliseconds interval) {
    window_.live_exports_interval_ = interval;
}

} // namespace tarnwell::gui
