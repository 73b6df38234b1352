// Archive, unarchive and compaction of one selected task: the checks and the question before an
// operation, the "TarnwellArchive", "TarnwellCompact" and "TarnwellTaskRefresh" workers, the
// progress area while they run and the receipts, which put exactly the one reread record into
// the table. What the boxes and lines say is decided in presentation/maintenance.

#include "gui/progress_panel.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "localization/catalogue.hpp"
#include "platform/platform.hpp"
#include "presentation/after_scan.hpp"
#include "presentation/maintenance.hpp"
#include "presentation/progress.hpp"
#include "scanner/scanner.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tarnwell::gui {

namespace {

// The reread did not show the task (or not in its new state). Its text is chosen on the window's
// thread, in the language of that moment.
struct RereadFailed : std::runtime_error {
    explicit RereadFailed(bool after_archive)
        : std::runtime_error(after_archive ? presentation::changed_task_reread_failed_text("de")
                                           : presentation::task_reread_failed_text("de"))
        , after_archive(after_archive) { }
    bool after_archive;
};

struct Failure {
    std::string text;
    bool compaction_error = false;
};

Failure describe(std::exception_ptr error, std::string_view language) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RereadFailed& e) {
        return { e.after_archive ? presentation::changed_task_reread_failed_text(language)
                                 : presentation::task_reread_failed_text(language),
            false };
    } catch (const compaction::CompactionError& e) {
        return { presentation::compaction_error_text(e, language), true };
    } catch (const std::exception& e) {
        return { e.what(), false };
    } catch (...) { }
    return { localization::tr(language, "unknown_error"), false };
}

} // namespace

void TarnwellApp::connect_maintenance() {
    hooks_.compact = [this] { compact_selected(); };
    hooks_.archive = [this] { change_selected_archive_state(true); };
    hooks_.unarchive = [this] { change_selected_archive_state(false); };
    reread_task_ = [](const std::string& id) { return scanner::scan_task(id); };
}

// ---------------------------------------------------------------- compaction

void TarnwellApp::compact_selected() {
    const auto ids = table_->selected_ids();
    if (ids.size() != 1) {
        dialogs_->information(
            main_window_, text("compact"), qs(presentation::select_one_active_text(language_)));
        return;
    }
    const auto* task = table_->task(ids.front());
    if (!task)
        return;
    start_compaction(model::TaskRecord(*task));
}

void TarnwellApp::start_compaction(const model::TaskRecord& task_in, QWidget* parent_in) {
    const model::TaskRecord task = task_in; // the caller's record may be replaced meanwhile
    QPointer<QWidget> parent = parent_in;
    auto over = [&] { return parent ? parent.data() : static_cast<QWidget*>(main_window_); };
    if (busy()) {
        dialogs_->information(
            over(), text("compact"), qs(presentation::wait_for_operation_text(language_)));
        return;
    }
    if (task.archived) {
        dialogs_->information(over(), text("compact"), text("compact_archived"));
        return;
    }
    status_text_.set(text("compact_preflight"));
    if (!dialogs_->ask_yes_no(over(), text("compact_confirm_title"),
            text("compact_confirm", { { "title", task.title } })))
        return;
    // The question ran an event loop; another operation may have started in it.
    if (busy()) {
        dialogs_->information(
            over(), text("compact"), qs(presentation::wait_for_operation_text(language_)));
        return;
    }
    if (parent)
        parent->close();

    compaction_active_ = true;
    set_button_states_for_busy();
    update_detail();
    progress_->show_start(0, text("compact_preflight"));
    status_text_.set(text("compact_running", { { "title", task.title } }));

    std::thread([box = mailbox_, task, this_app = this] {
        platform::set_current_thread_name("TarnwellCompact");
        try {
            const auto result = compaction::compact_task(
                task.task_id, [&box, this_app](const compaction::CompactionProgress& progress) {
                    box->post(
                        [this_app, progress] { this_app->update_compaction_status(progress); });
                });
            box->post(
                [this_app, task, result] { this_app->receive_compaction_result(task, result); });
        } catch (...) {
            box->post([this_app, error = std::current_exception()] {
                this_app->receive_compaction_error(error);
            });
        }
    }).detach();
}

void TarnwellApp::update_compaction_status(const compaction::CompactionProgress& progress) {
    if (!compaction_active_)
        return;
    const auto view = presentation::compaction_view(progress, runtime::now_local(), language_);
    progress_->show(view.value, qs(view.percent_text), qs(view.message), qs(view.time_text));
}

void TarnwellApp::receive_compaction_result(
    const model::TaskRecord& task, const compaction::CompactionResult& result) {
    progress_->show(98, QStringLiteral("98 %"), text("compact_refresh"),
        qs(presentation::estimated_eta_text(2, runtime::now_local(), language_)));

    std::thread([box = mailbox_, task, result, reread = reread_task_, this_app = this] {
        platform::set_current_thread_name("TarnwellTaskRefresh");
        try {
            auto refreshed = reread(task.task_id);
            if (!refreshed)
                throw RereadFailed(false);
            box->post([this_app, task, result, record = std::move(*refreshed)] {
                this_app->receive_compacted_task(task, result, record);
            });
        } catch (...) {
            box->post([this_app, task, result, error = std::current_exception()] {
                this_app->receive_compaction_refresh_error(task, result, error);
            });
        }
    }).detach();
}

void TarnwellApp::receive_compacted_task(const model::TaskRecord& task,
    const compaction::CompactionResult& result, const model::TaskRecord& refreshed) {
    const auto publish_failure = replace_task(refreshed, &TarnwellApp::compaction_active_);
    progress_->show_finished(text("compact_success"), result.duration_seconds);
    status_text_.set(text("compact_done_status", { { "title", task.title } }));
    set_button_states_for_busy();
    update_detail();
    dialogs_->information(
        main_window_, text("compact_success"), qs(presentation::compact_success_text(language_)));
    if (publish_failure)
        dialogs_->warning(main_window_, text("compact"),
            qs(presentation::publish_failed_text(*publish_failure, language_)));
}

void TarnwellApp::receive_compaction_refresh_error(const model::TaskRecord&,
    const compaction::CompactionResult& result, std::exception_ptr error) {
    compaction_active_ = false;
    progress_->show_finished(text("compact_success"), result.duration_seconds);
    set_button_states_for_busy();
    update_detail();
    const std::string warning
        = presentation::compaction_refresh_error_text(describe(error, language_).text, language_);
    status_text_.set(qs(presentation::one_line(warning)));
    dialogs_->warning(main_window_, text("compact"), qs(warning));
}

void TarnwellApp::receive_compaction_error(std::exception_ptr error) {
    compaction_active_ = false;
    progress_->set_value(0);
    progress_->show_failed(text("compact_failed"));
    set_button_states_for_busy();
    update_detail();
    const auto failure = describe(error, language_);
    const std::string detail = presentation::compaction_failure_detail(
        failure.text, failure.compaction_error, language_);
    status_text_.set(qs(presentation::compaction_failed_status(detail, language_)));
    dialogs_->error(
        main_window_, text("compact"), qs(presentation::compaction_failed_box(detail, language_)));
}

// ---------------------------------------------------------------- archive and unarchive

void TarnwellApp::change_selected_archive_state(bool archived) {
    const QString title = text(archived ? "archive_action" : "unarchive");
    const auto ids = table_->selected_ids();
    if (ids.size() != 1) {
        dialogs_->information(main_window_, title, qs(presentation::select_one_text(language_)));
        return;
    }
    const auto* found = table_->task(ids.front());
    if (!found)
        return;
    const model::TaskRecord task = *found;
    if (task.archived == archived) {
        dialogs_->information(
            main_window_, title, qs(presentation::same_archive_state_text(language_)));
        return;
    }
    if (busy()) {
        dialogs_->information(
            main_window_, title, qs(presentation::wait_for_operation_text(language_)));
        return;
    }
    const bool yes = archived ? dialogs_->ask_yes_no(main_window_, text("archive_confirm_title"),
                         text("archive_confirm", { { "title", task.title } }))
                              : dialogs_->ask_yes_no(main_window_, text("unarchive_confirm_title"),
                                  text("unarchive_confirm", { { "title", task.title } }));
    if (!yes)
        return;
    if (busy()) {
        dialogs_->information(
            main_window_, title, qs(presentation::wait_for_operation_text(language_)));
        return;
    }

    archive_active_ = true;
    set_button_states_for_busy();
    const QString running = text("archive_running", { { "title", task.title } });
    progress_->show_start(10, running);
    status_text_.set(running);
    update_detail();

    std::thread([box = mailbox_, task, archived, reread = reread_task_, this_app = this] {
        platform::set_current_thread_name("TarnwellArchive");
        try {
            const auto result = compaction::set_task_archived(task.task_id, archived);
            std::optional<model::TaskRecord> refreshed;
            for (int attempt = 1; attempt <= 5; ++attempt) {
                auto record = reread(task.task_id);
                if (record && record->archived == archived) {
                    refreshed = std::move(record);
                    break;
                }
                if (attempt < 5)
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            if (!refreshed)
                throw RereadFailed(true);
            box->post([this_app, task, result, record = std::move(*refreshed)] {
                this_app->receive_archive_result(task, result, record);
            });
        } catch (...) {
            box->post([this_app, error = std::current_exception()] {
                this_app->receive_archive_error(error);
            });
        }
    }).detach();
}

void TarnwellApp::receive_archive_result(const model::TaskRecord& task,
    const compaction::ArchiveResult& result, const model::TaskRecord& refreshed) {
    const auto publish_failure = replace_task(refreshed, &TarnwellApp::archive_active_);
    const QString done
        = text(result.archived ? "archive_done" : "unarchive_done", { { "title", task.title } });
    progress_->show_finished(done, result.duration_seconds);
    status_text_.set(done);
    set_button_states_for_busy();
    update_detail();
    const QString title = text(result.archived ? "archive_action" : "unarchive");
    dialogs_->information(main_window_, title, done);
    if (publish_failure)
        dialogs_->warning(main_window_, title,
            qs(presentation::publish_failed_text(*publish_failure, language_)));
}

void TarnwellApp::receive_archive_error(std::exception_ptr error) {
    archive_active_ = false;
    progress_->set_value(0);
    progress_->show_failed(text("archive_failed"));
    set_button_states_for_busy();
    update_detail();
    const std::string detail = describe(error, language_).text;
    status_text_.set(qs(presentation::archive_failed_status(detail, language_)));
    dialogs_->error(main_window_, text("archive_failed"),
        qs(presentation::archive_failed_box(detail, language_)));
}

// ---------------------------------------------------------------- the one changed record

std::optional<std::string> TarnwellApp::replace_task(
    const model::TaskRecord& refreshed, bool TarnwellApp::*flag) {
    auto new_tasks = presentation::replace_task(table_->tasks(), refreshed);
    auto new_result = std::make_shared<const scanner::ScanResult>(
        presentation::replaced_result(new_tasks, result_.get(), runtime::now_local()));
    result_ = new_result;
    // A failed write must not keep the flag set: it would block closing and every operation.
    std::optional<std::string> failure;
    try {
        presentation::publish_result(*new_result);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = localization::tr(language_, "unknown_error");
    }
    this->*flag = false;
    table_->replace_tasks(std::move(new_tasks));
    stats_text_.set(qs(presentation::stats_text(*new_result, language_)));
    table_->select_task(refreshed.task_id);
    return failure;
}

} // namespace tarnwell::gui
