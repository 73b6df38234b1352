#pragma once
// The window's event hooks that Qt delivers to QObjects: the close request of the main window and
// the application-wide Ctrl+C.

#include <QObject>

namespace tarnwell::gui {

class TarnwellApp;

class WindowEvents : public QObject {
public:
    explicit WindowEvents(TarnwellApp& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handle_copy_key(QObject* watched);
    TarnwellApp& app_;
};

} // namespace tarnwell::gui
