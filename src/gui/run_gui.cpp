// The window's process: the single-instance guard, the window and the event loop.

#include "gui/tarnwell_app.hpp"
#include "platform/platform.hpp"

#include <QApplication>
#include <QMainWindow>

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
    window.show();
    return QApplication::exec();
}

} // namespace tarnwell::gui
