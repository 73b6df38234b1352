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

void TarnwellApp::_connect_exports() {
    hooks.export_menu = [this] { show_export_menu(); };
    hooks.export_all = [this] { export_all(); };
    hooks.daily_report = [this] { create_daily_report(); };
}

void TarnwellApp::show_export_menu() {
    if (!result)
        return;
    // One menu at a time; the entries never open a menu themselves, so deleting here is safe.
    delete export_menu.data();
    auto* menu = new QMenu(root);
    menu->setTearOffEnabled(false);
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction* all = menu->addAction(_t("export_all_formats"));
    QObject::connect(all, &QAction::triggered, root, [this] { export_all(); });
    menu->addSeparator();
    for (const auto& writer : exporters::WRITERS) {
        const std::string name(writer.name);
        QAction* entry = menu->addAction(qs(name).toUpper());
        QObject::connect(
            entry, &QAction::triggered, root, [this, name] { export_formats({ name }); });
    }
    export_menu = menu;
    const QPoint corner = export_button
        ? export_button->mapToGlobal(QPoint(0, export_button->height()))
        : QCursor::pos();
    menu->popup(corner);
}

void TarnwellApp::export_all() {
    export_formats(exporters::all_formats());
}

void TarnwellApp::export_formats(const std::vector<std::string>& formats) {
    if (!result)
        return;
    // The folder dialog runs an event loop; a scan ending meanwhile replaces result, so keep the
    // one the user asked to export.
    const auto exported = result;
    const auto start = presentation::export_start_folder();
    const auto chosen = dialogs->choose_folder(
        root, _t("export_folder_title"), qs(runtime::path_to_utf8(start)));
    if (!chosen || chosen->isEmpty())
        return;
    const std::string basename
        = exporters::timestamped_basename(exporters::DEFAULT_BASENAME, export_clock());
    const auto outcome = presentation::export_to_folder(
        *exported, runtime::path_from_utf8(ss(*chosen)), formats, basename);
    if (!outcome.ok()) {
        status_var.set(qs(presentation::export_failed_status(outcome, language)));
        dialogs->error(
            root, _t("export_failed_title"), qs(presentation::export_failed_text(outcome, language)));
        return;
    }
    status_var.set(
        qs(presentation::export_status_text(outcome.written.size(), ss(*chosen), language)));
    dialogs->information(root, _t("export_done_title"),
        qs(presentation::export_done_text(outcome.written, language)));
}

void TarnwellApp::create_daily_report() {
    if (!result)
        return;
    const auto report = presentation::create_daily_report(*result, export_clock());
    if (!report.outcome.ok()) {
        status_var.set(qs(presentation::daily_failed_status(report.outcome, language)));
        dialogs->error(root, _t("daily_failed_title"),
            qs(presentation::daily_failed_text(report.outcome, report.folder, language)));
        return;
    }
    status_var.set(qs(
        presentation::daily_status_text(report.outcome.written.size(), report.folder, language)));
    dialogs->information(
        root, _t("daily_done_title"), qs(presentation::daily_done_text(report.folder, language)));
}

} // namespace tarnwell::gui
