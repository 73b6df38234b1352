// The window's process: the single-instance guard, the window and the event loop.

#include "gui/run_gui.hpp"

#include "gui/screen_fit.hpp"
#include "gui/tarnwell_app.hpp"
#include "platform/platform.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

namespace tarnwell::gui {

bool acquire_single_instance(const std::string& name) {
    return platform::acquire_named_mutex(name);
}

int run_gui(int& argc, char** argv, bool refresh) {
    if (!acquire_single_instance())
        return 0;
    QApplication application(argc, argv);
    QApplication::setApplicationName("Tarnwell");
    QMainWindow window;
    TarnwellApp app(&window, refresh);
    // 1580 x 860 is wider than a 1366 x 768 screen or 1920 x 1080 at 125 %.
    fit_to_screen(&window);
    window.show();
    // A screen taken away (a laptop leaving its dock) must not leave the window off every screen.
    QObject::connect(&application, &QGuiApplication::screenRemoved, &window, [&window] {
        QTimer::singleShot(0, &window, [&window] { fit_to_screen(&window, window.geometry()); });
    });
    return QApplication::exec();
}

} // namespace tarnwell::gui
