// The scan cycle: the "TarnwellScan" worker, its progress and its result or failure.

#include "gui/tarnwell_app.hpp"
#include "localization/message.hpp"
#include "localization/progress_text.hpp"
#include "platform/platform.hpp"
#include "presentation/after_scan.hpp"
#include "presentation/progress.hpp"
#include "scanner/scanner.hpp"

#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <exception>
#include <optional>
#include <string>
#include <thread>

namespace tarnwell::gui {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void TarnwellApp::_set_progress_value(double value) {
    progress_value = value;
    if (progress_bar)
        progress_bar->setValue(static_cast<int>(value * 10.0 + 0.5));
}

void TarnwellApp::_set_button_states_for_busy() {
    const bool idle = !busy();
    if (refresh_button)
        refresh_button->setEnabled(idle);
    if (export_button)
        export_button->setEnabled(idle);
}

void TarnwellApp::refresh(bool refresh_all) {
    if (_updates_mandatory) {
        _show_cached_update_status();
        return;
    }
    if (busy())
        return;
    _scan_active = true;
    _progress_started = std::chrono::steady_clock::now();
    status_var.set(_t("scan_status"));
    _set_button_states_for_busy();
    update_detail();

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    scan_cancel = cancel;
    std::thread([box = mailbox, refresh_all, cancel, this_app = this] {
        platform::set_current_thread_name("TarnwellScan");
        auto post_progress = [&box, this_app](const scanner::ScanProgress& progress) {
            box->post([this_app, progress] { this_app->_update_scan_progress(progress); });
        };
        try {
            auto result = std::make_shared<const scanner::ScanResult>(
                scanner::scan_tasks(std::nullopt, std::nullopt, refresh_all, post_progress));
            if (cancel->load())
                return;
            // A file that cannot be written (a FIFO or link at an export name, a full disk) is
            // an error of its own; the scan's result is shown all the same.
            std::optional<std::string> publish_error;
            try {
                presentation::publish_result(*result, post_progress);
            } catch (const std::exception& e) {
                publish_error = e.what();
            }
            box->post([this_app, result, publish_error] {
                this_app->_receive_result(result);
                if (publish_error)
                    this_app->status_var.set(qs(presentation::result_with_publish_error_text(
                        *result, *publish_error, this_app->language)));
            });
        } catch (...) {
            box->post(
                [this_app, error = std::current_exception()] { this_app->_receive_error(error); });
        }
    }).detach();
}

QString TarnwellApp::_duration_text(double seconds) {
    return qs(localization::duration_text(seconds));
}

void TarnwellApp::_update_scan_progress(const scanner::ScanProgress& progress) {
    if (!_scan_active)
        return;
    const double percent = presentation::clamp_percent(progress.percent);
    _set_progress_value(percent);
    progress_message_var.set(qs(localization::render(progress.message, language)));
    progress_percent_var.set(qs(presentation::percent_text(percent)));
    progress_time_var.set(qs(presentation::eta_text(
        percent, seconds_since(_progress_started), runtime::now_local(), language)));
}

void TarnwellApp::_update_completed_progress(const QString& message) {
    _set_progress_value(100.0);
    progress_message_var.set(message);
    progress_percent_var.set("100 %");
    _show_duration_end(seconds_since(_progress_started));
}

void TarnwellApp::_show_duration_end(double seconds) {
    _last_duration = seconds;
    progress_time_var.set(
        qs(presentation::duration_end_text(seconds, runtime::now_local(), language)));
}

void TarnwellApp::_receive_result(std::shared_ptr<const scanner::ScanResult> new_result) {
    _scan_active = false;
    _update_completed_progress(_t("scan_complete"));
    result = std::move(new_result);
    _set_tasks(result->tasks);
    apply_filter();
    stats_var.set(qs(presentation::stats_text(*result, language)));
    status_var.set(qs(presentation::result_status_text(*result, language)));
    _set_button_states_for_busy();
    update_detail();
    _read_limits();
}

void TarnwellApp::_receive_error(std::exception_ptr failure) {
    const std::string error = presentation::failure_text(failure, language);
    _scan_active = false;
    progress_message_var.set(_t("scan_failed"));
    progress_percent_var.set(QStringLiteral("—"));
    progress_time_var.set(qs(presentation::ended_text(runtime::now_local(), language)));
    status_var.set(qs(presentation::error_status_text(error)));
    _set_button_states_for_busy();
    update_detail();
    dialogs->error(root, QStringLiteral("Tarnwell"), qs(presentation::scan_error_box_text(error)));
}

} // namespace tarnwell::gui
