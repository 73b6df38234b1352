#pragma once
// What the screenshot tools share: their arguments, the real window after its first scan, and
// saving a picture.

#include "gui/tarnwell_app.hpp"
#include "gui/window_probe.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnwell::testing {

struct ScreenshotArguments {
    std::string out; // the first argument: a folder or a file, as the tool says
    std::string language;
};

// Every tool takes OUT [de|en]: without OUT the usage goes to standard error and the program
// ends with 2. The language (German unless given) is set as TARNWELL_LANGUAGE before any window
// reads it.
inline ScreenshotArguments screenshot_arguments(int argc, char** argv, const char* usage) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        std::exit(2);
    }
    ScreenshotArguments arguments { argv[1], argc > 2 ? argv[2] : "de" };
    qputenv("TARNWELL_LANGUAGE", arguments.language.c_str());
    return arguments;
}

// Lets the first scan finish (at most two minutes) and the window settle.
inline void wait_for_first_scan(const gui::WindowProbe& probe) {
    QElapsedTimer timer;
    timer.start();
    while ((probe.scan_running() || timer.elapsed() < 400) && timer.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The limits line follows the scan from a reading of its own.
    while (probe.background_work() && timer.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The real window, shown, after its first scan. Made after the QApplication and after the
// folders and the language are set.
struct ScreenshotWindow {
    ScreenshotWindow()
        : app(&window)
        , probe(app) {
        window.show();
        wait_for_first_scan(probe);
    }
    QMainWindow window;
    gui::TarnwellApp app;
    gui::WindowProbe probe;
};

// Saves a picture of the widget and prints its path; false with a message when it cannot.
inline bool save_picture(QWidget* widget, const std::string& path) {
    QApplication::processEvents();
    if (!widget || !widget->grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

} // namespace tarnwell::testing
