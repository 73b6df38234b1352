#pragma once
// What the screenshot tools share: waiting for the window's first scan and saving a picture.

#include "gui/tarnwell_app.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <string>

namespace tarnwell::testing {

// Lets the first scan finish (at most two minutes) and the window settle.
inline void wait_for_first_scan(const gui::TarnwellApp& app) {
    QElapsedTimer timer;
    timer.start();
    while ((app._scan_active || timer.elapsed() < 400) && timer.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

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
