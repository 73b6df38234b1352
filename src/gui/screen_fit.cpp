#include "gui/screen_fit.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tarnwell::gui {

QRect fitted_window_geometry(QSize preferred, QSize minimum, QMargins frame,
    const std::optional<QRect>& stored, const QList<QRect>& available, qsizetype primary) {
    if (available.isEmpty())
        return stored ? *stored : QRect(QPoint(0, 0), preferred);
    qsizetype screen = -1;
    if (stored) {
        const QRect outer = stored->marginsAdded(frame);
        long long best = 0;
        for (qsizetype i = 0; i < available.size(); ++i) {
            const QRect common = outer.intersected(available[i]);
            const long long area = static_cast<long long>(common.width()) * common.height();
            if (area > best) {
                best = area;
                screen = i;
            }
        }
    }
    const bool keep_place = screen >= 0;
    if (!keep_place)
        screen = primary >= 0 && primary < available.size() ? primary : 0;
    const QRect area = available[screen];
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
        std::max(1, area.height() - frame.top() - frame.bottom()));
    const QSize wanted = stored ? stored->size() : preferred;
    const QSize size = wanted.boundedTo(room).expandedTo(minimum.boundedTo(room));
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    if (keep_place) {
        outer.moveTopLeft(stored->topLeft() - QPoint(frame.left(), frame.top()));
        // Right and bottom first: where the frame is as large as the area, the title bar wins.
        if (outer.right() > area.right())
            outer.moveRight(area.right());
        if (outer.bottom() > area.bottom())
            outer.moveBottom(area.bottom());
        if (outer.left() < area.left())
            outer.moveLeft(area.left());
        if (outer.top() < area.top())
            outer.moveTop(area.top());
    } else {
        outer.moveTopLeft(QPoint(area.left() + (area.width() - outer.width()) / 2,
            area.top() + (area.height() - outer.height()) / 2));
    }
    return outer.marginsRemoved(frame);
}

namespace {
// The window system's frame once it is known; before the window is shown, a typical title bar
// and border.
QMargins frame_margins(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(),
        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    return window->isVisible() && !known.isNull() ? known : QMargins(8, 31, 8, 8);
}
} // namespace

void fit_to_screen(QWidget* window, const std::optional<QRect>& stored) {
    if (!window || window->isMaximized() || window->isFullScreen())
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRect> available;
    for (const QScreen* screen : screens)
        available.append(screen->availableGeometry());
    const QRect target = fitted_window_geometry(window->size(), window->minimumSize(),
        frame_margins(window), stored, available, screens.indexOf(QGuiApplication::primaryScreen()));
    window->setMinimumSize(window->minimumSize().boundedTo(target.size()));
    window->setGeometry(target);
}

void fit_over_owner(QWidget* window, const QWidget* owner) {
    if (!window)
        return;
    if (!owner || !owner->isVisible()) {
        fit_to_screen(window);
        return;
    }
    // Taken as its stored place: it stays on the owner's screen, moved and clamped into it.
    QRect wanted(QPoint(0, 0), window->size());
    wanted.moveCenter(owner->frameGeometry().center());
    fit_to_screen(window, wanted);
}

} // namespace tarnwell::gui
