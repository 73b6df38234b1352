// The scan cycle: the "TarnwellScan" worker, its progress and its result or failure.

#include "gui/progress_panel.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "localization/message.hpp"
#include "platform/platform.hpp"
#include "presentation/after_scan.hpp"
#include "presentation/progress.hpp"
#include "sample/sample_folder.hpp"
#include "scanner/scanner.hpp"

#include <QMainWindow>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace tarnwell::gui {

void TarnwellApp::refresh(bool refresh_all) {
    if (updates_mandatory_) {
        show_cached_update_status();
        return;
    }
    if (busy())
        return;
    scan_active_ = true;
    progress_->restart_clock();
    status_text_.set(text("scan_status"));
    set_button_states_for_busy();
    update_detail();

    // A sample's tasks (opened from the notice or named by the user) never replace the user's own
    // current exports; Live and the Codex operations publish where the scan does. The folders are
    // fixed here, so that the scan and where it publishes belong together.
    const auto codex_root = scanner::default_codex_root();
    // The window's own sample stays a sample while its marker is briefly gone (a sample written
    // anew is renamed into place).
    presentation::use_exports_folder(sample_active_ || sample::is_sample_folder(codex_root)
            ? sample::sample_exports_folder(codex_root)
            : std::filesystem::path());
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    scan_cancel_ = cancel;
    std::thread([box = mailbox_, refresh_all, cancel, this_app = this, codex_root,
                    cache = scanner::default_cache_path(),
                    exports_folder = presentation::current_exports_folder()] {
        platform::set_current_thread_name("TarnwellScan");
        auto post_progress = [&box, this_app](const scanner::ScanProgress& progress) {
            box->post([this_app, progress] { this_app->update_scan_progress(progress); });
        };
        try {
            auto result = std::make_shared<const scanner::ScanResult>(
                scanner::scan_tasks(codex_root, cache, refresh_all, post_progress));
            if (cancel->load())
                return;
            // A file that cannot be written (a FIFO or link at an export name, a full disk) is
            // an error of its own; the scan's result is shown all the same.
            std::optional<std::string> publish_error;
            try {
                presentation::publish_result(*result, post_progress, exports_folder);
            } catch (const std::exception& e) {
                publish_error = e.what();
            }
            box->post([this_app, result, publish_error] {
                this_app->receive_result(result);
                if (publish_error)
                    this_app->status_text_.set(qs(presentation::result_with_publish_error_text(
                        *result, *publish_error, this_app->language_)));
            });
        } catch (...) {
            box->post(
                [this_app, error = std::current_exception()] { this_app->receive_error(error); });
        }
    }).detach();
}

void TarnwellApp::update_scan_progress(const scanner::ScanProgress& progress) {
    if (!scan_active_)
        return;
    progress_->show_step(progress.percent, qs(localization::render(progress.message, language_)));
}

void TarnwellApp::receive_result(std::shared_ptr<const scanner::ScanResult> new_result) {
    scan_active_ = false;
    progress_->show_finished(text("scan_complete"), progress_->seconds_running());
    result_ = std::move(new_result);
    table_->replace_tasks(result_->tasks);
    stats_text_.set(qs(presentation::stats_text(*result_, language_)));
    status_text_.set(qs(presentation::result_status_text(*result_, language_)));
    if (reading_sample())
        status_text_.set(status_text_.get() + " · " + text("sample_marker"));
    set_button_states_for_busy();
    update_detail();
    show_data_notice();
    read_limits();
}

void TarnwellApp::receive_error(std::exception_ptr failure) {
    const std::string error = presentation::failure_text(failure, language_);
    scan_active_ = false;
    progress_->show_failed(text("scan_failed"));
    status_text_.set(qs(presentation::error_status_text(error)));
    set_button_states_for_busy();
    update_detail();
    // The box's title is the program's name and its text German in both languages, as the
    // status line's "Fehler: " (presentation/progress.hpp).
    dialogs_->error(
        main_window_, QStringLiteral("Tarnwell"), qs(presentation::scan_error_box_text(error)));
}

} // namespace tarnwell::gui
