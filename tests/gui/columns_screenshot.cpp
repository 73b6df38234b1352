// Pictures of the column chooser, the header menu, the heading tooltip and the window after
// "optimise": columns_screenshot OUT_DIR [de|en]. Folders come from the usual TARNWELL_* variables.

#include "gui/column_chooser.hpp"
#include "gui/header_events.hpp"
#include "gui/tarnwell_app.hpp"
#include "presentation/task_table.hpp"
#include "screenshot_support.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <string>

using tarnwell::testing::save_picture;

namespace {

void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (timer.elapsed() < milliseconds);
}

} // namespace

int main(int argc, char** argv) {
    const auto [out, language]
        = tarnwell::testing::screenshot_arguments(argc, argv, "columns_screenshot OUT_DIR [de|en]");
    QApplication application(argc, argv);
    tarnwell::testing::ScreenshotWindow shown;
    auto& probe = shown.probe;

    bool ok = true;
    probe.commands().show_columns();
    pump(100);
    ok &= save_picture(probe.column_choosers().back(), out + "/chooser-" + language + ".png");

    QWidget* heading = probe.task_view()->horizontalHeader()->viewport();
    const int title = tarnwell::presentation::column_index("title");
    const QPoint at(probe.task_view()->horizontalHeader()->sectionViewportPosition(title) + 40, 8);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(at), QPointF(heading->mapToGlobal(at)),
        Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(heading, &right);
    pump(100);
    ok &= save_picture(probe.header_menu(), out + "/header-menu-" + language + ".png");
    probe.header_menu()->close();

    const int row_number = tarnwell::presentation::column_index("row_number");
    const QPoint over(
        probe.task_view()->horizontalHeader()->sectionViewportPosition(row_number) + 20, 8);
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(heading->mapToGlobal(over)),
        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(heading, &move);
    pump(100);
    ok &= save_picture(probe.header_tooltip()->tip(), out + "/tooltip-" + language + ".png");

    probe.commands().optimize_widths();
    pump(200);
    ok &= save_picture(&shown.window, out + "/optimized-" + language + ".png");
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
