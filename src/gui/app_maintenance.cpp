// Archive, unarchive and compaction of one selected task: the checks and the question before an
// operation, the "TarnwellArchive", "TarnwellCompact" and "TarnwellTaskRefresh" workers, the
// progress area while they run and the receipts, which put exactly the one reread record into
// the table. What the boxes and lines say is decided in presentation/maintenance.

#include "gui/tarnwell_app.hpp"
#include "localization/catalogue.hpp"
#include "platform/platform.hpp"
#include "presentation/after_scan.hpp"
#include "presentation/maintenance.hpp"
#include "presentation/progress.hpp"
#include "scanner/scanner.hpp"

#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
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

const model::TaskRecord* find_task(
    const std::vector<model::TaskRecord>& tasks, const std::string& id) {
    for (const auto& task : tasks)
        if (task.task_id == id)
            return &task;
    return nullptr;
}

} // namespace

void TarnwellApp::_connect_maintenance() {
    hooks.compact = [this] { compact_selected(); };
    hooks.archive = [this] { change_selected_archive_state(true); };
    hooks.unarchive = [this] { change_selected_archive_state(false); };
    reread_task = [](const std::string& id) { return scanner::scan_task(id); };
}

void TarnwellApp::_set_progress_determinate() {
    if (progress_bar && progress_bar->maximum() != 1000)
        progress_bar->setRange(0, 1000);
}

// ---------------------------------------------------------------- compaction

void TarnwellApp::compact_selected() {
    const auto ids = _selected_ids();
    if (ids.size() != 1) {
        dialogs->information(
            root, _t("compact"), qs(presentation::select_one_active_text(language)));
        return;
    }
    const auto* task = find_task(tasks, ids.front());
    if (!task)
        return;
    _start_compaction(model::TaskRecord(*task));
}

void TarnwellApp::_start_compaction(const model::TaskRecord& task_in, QWidget* parent_in) {
    const model::TaskRecord task = task_in; // the caller's record may be replaced meanwhile
    QPointer<QWidget> parent = parent_in;
    auto over = [&] { return parent ? parent.data() : static_cast<QWidget*>(root); };
    if (busy()) {
        dialogs->information(
            over(), _t("compact"), qs(presentation::wait_for_operation_text(language)));
        return;
    }
    if (task.archived) {
        dialogs->information(over(), _t("compact"), _t("compact_archived"));
        return;
    }
    status_var.set(_t("compact_preflight"));
    if (!dialogs->ask_yes_no(over(), _t("compact_confirm_title"),
            _t("compact_confirm", { { "title", task.title } })))
        return;
    // The question ran an event loop; another operation may have started in it.
    if (busy()) {
        dialogs->information(
            over(), _t("compact"), qs(presentation::wait_for_operation_text(language)));
        return;
    }
    if (parent)
        parent->close();

    _compaction_active = true;
    _set_button_states_for_busy();
    update_detail();
    _set_progress_determinate();
    _set_progress_value(0);
    progress_message_var.set(_t("compact_preflight"));
    progress_percent_var.set(QStringLiteral("0 %"));
    progress_time_var.set(_t("eta_pending"));
    status_var.set(_t("compact_running", { { "title", task.title } }));

    std::thread([box = mailbox, task, this_app = this] {
        platform::set_current_thread_name("TarnwellCompact");
        try {
            const auto result = compaction::compact_task(
                task.task_id, [&box, this_app](const compaction::CompactionProgress& progress) {
                    box->post(
                        [this_app, progress] { this_app->_update_compaction_status(progress); });
                });
            box->post(
                [this_app, task, result] { this_app->_receive_compaction_result(task, result); });
        } catch (...) {
            box->post([this_app, error = std::current_exception()] {
                this_app->_receive_compaction_error(error);
            });
        }
    }).detach();
}

void TarnwellApp::_update_compaction_status(const compaction::CompactionProgress& progress) {
    if (!_compaction_active)
        return;
    _set_progress_determinate();
    const auto view = presentation::compaction_view(progress, runtime::now_local(), language);
    _set_progress_value(view.value);
    progress_percent_var.set(qs(view.percent_text));
    progress_message_var.set(qs(view.message));
    progress_time_var.set(qs(view.time_text));
}

void TarnwellApp::_receive_compaction_result(
    const model::TaskRecord& task, const compaction::CompactionResult& result) {
    _set_progress_determinate();
    _set_progress_value(98);
    progress_message_var.set(_t("compact_refresh"));
    progress_percent_var.set(QStringLiteral("98 %"));
    progress_time_var.set(qs(presentation::estimated_eta_text(2, runtime::now_local(), language)));

    std::thread([box = mailbox, task, result, reread = reread_task, this_app = this] {
        platform::set_current_thread_name("TarnwellTaskRefresh");
        try {
            auto refreshed = reread(task.task_id);
            if (!refreshed)
                throw RereadFailed(false);
            box->post([this_app, task, result, record = std::move(*refreshed)] {
                this_app->_receive_compacted_task(task, result, record);
            });
        } catch (...) {
            box->post([this_app, task, result, error = std::current_exception()] {
                this_app->_receive_compaction_refresh_error(task, result, error);
            });
        }
    }).detach();
}

void TarnwellApp::_receive_compacted_task(const model::TaskRecord& task,
    const compaction::CompactionResult& result, const model::TaskRecord& refreshed) {
    const auto publish_failure = _replace_task(refreshed, &TarnwellApp::_compaction_active);
    _set_progress_value(100);
    progress_message_var.set(_t("compact_success"));
    progress_percent_var.set(QStringLiteral("100 %"));
    _show_duration_end(result.duration_seconds);
    status_var.set(_t("compact_done_status", { { "title", task.title } }));
    _set_button_states_for_busy();
    update_detail();
    dialogs->information(
        root, _t("compact_success"), qs(presentation::compact_success_text(language)));
    if (publish_failure)
        dialogs->warning(
            root, _t("compact"), qs(presentation::publish_failed_text(*publish_failure, language)));
}

void TarnwellApp::_receive_compaction_refresh_error(const model::TaskRecord&,
    const compaction::CompactionResult& result, std::exception_ptr error) {
    _compaction_active = false;
    _set_progress_determinate();
    _set_progress_value(100);
    progress_message_var.set(_t("compact_success"));
    progress_percent_var.set(QStringLiteral("100 %"));
    _show_duration_end(result.duration_seconds);
    _set_button_states_for_busy();
    update_detail();
    const std::string text
        = presentation::compaction_refresh_error_text(describe(error, language).text, language);
    status_var.set(qs(presentation::one_line(text)));
    dialogs->warning(root, _t("compact"), qs(text));
}

void TarnwellApp::_receive_compaction_error(std::exception_ptr error) {
    _compaction_active = false;
    _set_progress_determinate();
    _set_progress_value(0);
    progress_message_var.set(_t("compact_failed"));
    progress_percent_var.set(QStringLiteral("—"));
    progress_time_var.set(qs(presentation::ended_text(runtime::now_local(), language)));
    _set_button_states_for_busy();
    update_detail();
    const auto failure = describe(error, language);
    const std::string detail
        = presentation::compaction_failure_detail(failure.text, failure.compaction_error, language);
    status_var.set(qs(presentation::compaction_failed_status(detail, language)));
    dialogs->error(root, _t("compact"), qs(presentation::compaction_failed_box(detail, language)));
}

// ---------------------------------------------------------------- archive and unarchive

void TarnwellApp::change_selected_archive_state(bool archived) {
    const QString title = _t(archived ? "archive_action" : "unarchive");
    const auto ids = _selected_ids();
    if (ids.size() != 1) {
        dialogs->information(root, title, qs(presentation::select_one_text(language)));
        return;
    }
    const auto* found = find_task(tasks, ids.front());
    if (!found)
        return;
    const model::TaskRecord task = *found;
    if (task.archived == archived) {
        dialogs->information(root, title, qs(presentation::same_archive_state_text(language)));
        return;
    }
    if (busy()) {
        dialogs->information(root, title, qs(presentation::wait_for_operation_text(language)));
        return;
    }
    const bool yes = archived ? dialogs->ask_yes_no(root, _t("archive_confirm_title"),
                         _t("archive_confirm", { { "title", task.title } }))
                              : dialogs->ask_yes_no(root, _t("unarchive_confirm_title"),
                                  _t("unarchive_confirm", { { "title", task.title } }));
    if (!yes)
        return;
    if (busy()) {
        dialogs->information(root, title, qs(presentation::wait_for_operation_text(language)));
        return;
    }

    _archive_active = true;
    _set_button_states_for_busy();
    _set_progress_determinate();
    _set_progress_value(10);
    progress_percent_var.set(QStringLiteral("10 %"));
    const QString running = _t("archive_running", { { "title", task.title } });
    progress_message_var.set(running);
    status_var.set(running);
    progress_time_var.set(_t("eta_pending"));
    update_detail();

    std::thread([box = mailbox, task, archived, reread = reread_task, this_app = this] {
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
                this_app->_receive_archive_result(task, result, record);
            });
        } catch (...) {
            box->post([this_app, error = std::current_exception()] {
                this_app->_receive_archive_error(error);
            });
        }
    }).detach();
}

void TarnwellApp::_receive_archive_result(const model::TaskRecord& task,
    const compaction::ArchiveResult& result, const model::TaskRecord& refreshed) {
    const auto publish_failure = _replace_task(refreshed, &TarnwellApp::_archive_active);
    const QString done
        = _t(result.archived ? "archive_done" : "unarchive_done", { { "title", task.title } });
    _set_progress_value(100);
    progress_percent_var.set(QStringLiteral("100 %"));
    progress_message_var.set(done);
    _show_duration_end(result.duration_seconds);
    status_var.set(done);
    _set_button_states_for_busy();
    update_detail();
    const QString title = _t(result.archived ? "archive_action" : "unarchive");
    dialogs->information(root, title, done);
    if (publish_failure)
        dialogs->warning(
            root, title, qs(presentation::publish_failed_text(*publish_failure, language)));
}

void TarnwellApp::_receive_archive_error(std::exception_ptr error) {
    _archive_active = false;
    _set_progress_determinate();
    _set_progress_value(0);
    progress_percent_var.set(QStringLiteral("—"));
    progress_message_var.set(_t("archive_failed"));
    progress_time_var.set(qs(presentation::ended_text(runtime::now_local(), language)));
    _set_button_states_for_busy();
    update_detail();
    const std::string detail = describe(error, language).text;
    status_var.set(qs(presentation::archive_failed_status(detail, language)));
    dialogs->error(
        root, _t("archive_failed"), qs(presentation::archive_failed_box(detail, language)));
}

// ---------------------------------------------------------------- the one changed record

std::optional<std::string> TarnwellApp::_replace_task(
    const model::TaskRecord& refreshed, bool TarnwellApp::*flag) {
    auto new_tasks = presentation::replace_task(tasks, refreshed);
    auto new_result = std::make_shared<const scanner::ScanResult>(
        presentation::replaced_result(new_tasks, result.get(), runtime::now_local()));
    result = new_result;
    // A failed write must not keep the flag set: it would block closing and every operation.
    std::optional<std::string> failure;
    try {
        presentation::publish_result(*new_result);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = localization::tr(language, "unknown_error");
    }
    this->*flag = false;
    _set_tasks(std::move(new_tasks));
    apply_filter();
    stats_var.set(qs(presentation::stats_text(*new_result, language)));
    if (tree && task_model) {
        const int row = task_model->row_of(refreshed.task_id);
        if (row >= 0) {
            const QModelIndex index = task_model->index(row, 0);
            tree->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            tree->scrollTo(index);
        }
    }
    return failure;
}

} // namespace tarnwell::gui
