#pragma once
// Where a top-level window goes so that all of it, title bar and buttons included, is on a screen.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

namespace tarnwell::gui {

// The window's geometry (without its frame) for screens with these available areas. Without a
// stored geometry: the preferred size where it fits the primary area with the frame, else clamped
// to that area, never below the minimum unless the area is smaller still; centred. A stored
// geometry keeps its size (clamped alike) and its place on the screen it mostly lies on, moved
// inside that screen; one off every screen is centred on the primary area.
QRect fitted_window_geometry(QSize preferred, QSize minimum, QMargins frame,
    const std::optional<QRect>& stored, const QList<QRect>& available, qsizetype primary = 0);

// Places a top-level window by fitted_window_geometry on the screens of the moment, its current
// size as the preferred one; lowers its minimum size where a screen is smaller than that.
void fit_to_screen(QWidget* window, const std::optional<QRect>& stored = std::nullopt);

// Places a window not shown yet (a dialog, the help) centred over its owner, as large as it asks
// for where the owner's screen has the room, else clamped to that screen; without a visible owner
// on the primary screen.
void fit_over_owner(QWidget* window, const QWidget* owner);

} // namespace tarnwell::gui
