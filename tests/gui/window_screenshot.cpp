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
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_screenshot OUT.png [de|en] [rows to select]\n");
        return 2;
    }
    if (argc > 2)
        qputenv("TARNWELL_LANGUAGE", argv[2]);
    const int select = argc > 3 ? std::atoi(argv[3]) : 1;
    QApplication application(argc, argv);
    QMainWindow window;
    tarnwell::gui::TarnwellApp app(&window);
    window.show();
    tarnwell::testing::wait_for_first_scan(app);
    for (int row = 0; row < select && row < app.task_model->rowCount(); ++row)
        app.tree->selectionModel()->select(
            app.task_model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
