// Takes a picture of the real window on a Codex folder: window_screenshot OUT.png [de|en] [rows]
// The Codex folder, cache and program folder come from the usual TARNWELL_* variables.

#include "gui/tarnwell_app.hpp"
#include "screenshot_support.hpp"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const auto arguments = tarnwell::testing::screenshot_arguments(
        argc, argv, "window_screenshot OUT.png [de|en] [rows to select]");
    const int select = argc > 3 ? std::atoi(argv[3]) : 1;
    QApplication application(argc, argv);
    tarnwell::testing::ScreenshotWindow shown;
    auto& probe = shown.probe;
    for (int row = 0; row < select && row < probe.task_model()->rowCount(); ++row)
        probe.task_view()->selectionModel()->select(probe.task_model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const bool ok = tarnwell::testing::save_picture(&shown.window, arguments.out);
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
