// The export commands and the daily report: the format menu under the Export button, the export
// to a folder of the user's choice and the dated report below the program folder. What they
// write and say is decided in presentation/export_commands.

#include "exporters/exports.hpp"
#include "gui/tarnwell_app.hpp"
#include "presentation/export_commands.hpp"
#include "runtime/text.hpp"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPushButton>

namespace tarnwell::gui {

void TarnwellApp::connect_exports() {
    hooks_.export_menu = [this] { show_export_menu(); };
    hooks_.export_all = [this] { export_all(); };
    hooks_.daily_report = [this] { create_daily_report(); };
}

void TarnwellApp::show_export_menu() {
    if (!result_)
        return;
    // One menu at a time; the entries never open a menu themselves, so deleting here is safe.
    delete export_menu_.data();
    auto* menu = new QMenu(main_window_);
    menu->setTearOffEnabled(false);
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction* all = menu->addAction(text("export_all_formats"));
    QObject::connect(all, &QAction::triggered, main_window_, [this] { export_all(); });
    menu->addSeparator();
    for (const auto& writer : exporters::WRITERS) {
        const std::string name(writer.name);
        QAction* entry = menu->addAction(qs(name).toUpper());
        QObject::connect(
            entry, &QAction::triggered, main_window_, [this, name] { export_formats({ name }); });
    }
    export_menu_ = menu;
    const QPoint corner = export_button_
        ? export_button_->mapToGlobal(QPoint(0, export_button_->height()))
        : QCursor::pos();
    menu->popup(corner);
}

void TarnwellApp::export_all() {
    export_formats(exporters::all_formats());
}

void TarnwellApp::export_formats(const std::vector<std::string>& formats) {
    if (!result_)
        return;
    // The folder dialog runs an event loop; a scan ending meanwhile replaces result, so keep the
    // one the user asked to export.
    const auto exported = result_;
    const auto start = presentation::export_start_folder();
    const auto chosen = dialogs_->choose_folder(
        main_window_, text("export_folder_title"), qs(runtime::path_to_utf8(start)));
    if (!chosen || chosen->isEmpty())
        return;
    const std::string basename
        = exporters::timestamped_basename(exporters::DEFAULT_BASENAME, export_clock_());
    const auto outcome = presentation::export_to_folder(
        *exported, runtime::path_from_utf8(ss(*chosen)), formats, basename);
    if (!outcome.ok()) {
        status_text_.set(qs(presentation::export_failed_status(outcome, language_)));
        dialogs_->error(
            main_window_, text("export_failed_title"), qs(presentation::export_failed_text(outcome, language_)));
        return;
    }
    status_text_.set(
        qs(presentation::export_status_text(outcome.written.size(), ss(*chosen), language_)));
    dialogs_->information(main_window_, text("export_done_title"),
        qs(presentation::export_done_text(outcome.written, language_)));
}

void TarnwellApp::create_daily_report() {
    if (!result_)
        return;
    const auto report = presentation::create_daily_report(*result_, export_clock_());
    if (!report.outcome.ok()) {
        status_text_.set(qs(presentation::daily_failed_status(report.outcome, language_)));
        dialogs_->error(main_window_, text("daily_failed_title"),
            qs(presentation::daily_failed_text(report.outcome, report.folder, language_)));
        return;
    }
    status_text_.set(qs(
        presentation::daily_status_text(report.outcome.written.size(), report.folder, language_)));
    dialogs_->information(
        main_window_, text("daily_done_title"), qs(presentation::daily_done_text(report.folder, language_)));
}

} // namespace tarnwell::gui
