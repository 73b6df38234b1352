// The main window on screens smaller than its 1580 x 860: its own program, since the screens of
// the offscreen platform are fixed when the application starts. Four screens side by side and
// below: 1366 x 768 (primary), 1536 x 864 (1920 x 1080 at 125 %), 1920 x 1080, and 800 x 600,
// smaller than the window's minimum.

#include "gui/screen_fit.hpp"
#include "window_fixture.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tarnwell::testing {
namespace {

const QRect SMALL(0, 0, 1366, 768);
const QRect LAPTOP(1366, 0, 1536, 864);
const QRect LARGE(2902, 0, 1920, 1080);
const QRect TINY(0, 768, 800, 600);

// Set before the shared test main's QApplication exists: the screens come from a configuration
// file, named relative to the working folder (a colon of a Windows drive would end the platform's
// argument).
class Screens : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string name
            = "screens-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
        // The platform adds the screens in the order of their names; the first is the primary.
        std::ofstream(name) << R"({"windowFrameMargins": true, "screens": [
            {"name": "1-small", "x": 0, "y": 0, "width": 1366, "height": 768},
            {"name": "2-laptop", "x": 1366, "y": 0, "width": 1536, "height": 864},
            {"name": "3-large", "x": 2902, "y": 0, "width": 1920, "height": 1080},
            {"name": "4-tiny", "x": 0, "y": 768, "width": 800, "height": 600}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + name.c_str());
        application();
        std::filesystem::remove(name);
    }
};
[[maybe_unused]] const auto* const screens_environment = ::testing::AddGlobalTestEnvironment(new Screens);

const QSize PREFERRED(1580, 860);
const QSize MINIMUM(980, 650);
const QMargins FRAME(8, 31, 8, 8);
using gui::fitted_window_geometry;

TEST(SmallScreens, TheOffscreenPlatformHasTheFourScreens) {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    ASSERT_EQ(areas, (QList<QRect> { SMALL, LAPTOP, LARGE, TINY }));
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), SMALL);
}

TEST(SmallScreens, TheSizeIsKeptWhereItFitsElseClampedAndCentred) {
    const QList<QRect> areas { SMALL, LAPTOP, LARGE, TINY };
    struct Case {
        qsizetype primary;
        QRect want;
    } cases[] = {
        // The whole frame is the screen: 1366 - 16 wide, 768 - 39 high.
        { 0, QRect(8, 31, 1350, 729) },
        { 1, QRect(1374, 31, 1520, 825) },
        // Fits with its frame (1596 x 899): kept, centred.
        { 2, QRect(2902 + 162 + 8, 90 + 31, 1580, 860) },
        // Smaller than the minimum: as large as the screen allows.
        { 3, QRect(8, 768 + 31, 784, 561) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.primary);
        EXPECT_EQ(fitted_window_geometry(PREFERRED, MINIMUM, FRAME, std::nullopt, areas, c.primary),
            c.want);
    }
    // A minimum that the room allows is kept even where the preferred size is smaller.
    EXPECT_EQ(fitted_window_geometry(QSize(500, 300), MINIMUM, FRAME, std::nullopt, areas, 0).size(),
        MINIMUM);
}

TEST(SmallScreens, AStoredGeometryComesBackOnScreen) {
    const QList<QRect> areas { SMALL, LAPTOP, LARGE, TINY };
    // Off every screen (a monitor that is gone): centred on the primary screen, size kept.
    EXPECT_EQ(fitted_window_geometry(PREFERRED, MINIMUM, FRAME, QRect(6000, 3000, 1200, 700), areas),
        QRect(75 + 8, 14 + 31, 1200, 700));
    // Hanging off the bottom of the laptop screen: moved up, left edge and size kept.
    EXPECT_EQ(fitted_window_geometry(PREFERRED, MINIMUM, FRAME, QRect(1500, 500, 1000, 700), areas),
        QRect(1500, 864 - 8 - 700, 1000, 700));
    // The title bar above the top: moved down until it can be grabbed.
    EXPECT_EQ(fitted_window_geometry(PREFERRED, MINIMUM, FRAME, QRect(100, -20, 1000, 700), areas),
        QRect(100, 31, 1000, 700));
    // A stored size below the minimum grows to it.
    EXPECT_EQ(fitted_window_geometry(PREFERRED, MINIMUM, FRAME, QRect(100, 100, 600, 400), areas),
        QRect(100, 100, 980, 650));
    // Larger than the screen it lies on: clamped to it, the title bar inside.
    EXPECT_EQ(fitted_window_geometry(PREFERRED, MINIMUM, FRAME, QRect(1400, 10, 1580, 860), areas),
        QRect(1374, 31, 1520, 825));
}

TEST(SmallScreens, TheMainWindowFitsTheSmallPrimaryScreen) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), {});
    f.open(false);
    QMainWindow& window = f.window();
    gui::fit_to_screen(&window);
    f.pump(50);
    const QRect outer = window.frameGeometry();
    EXPECT_TRUE(SMALL.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width()
                                       << "x" << outer.height();
    // As large as the screen allows, above the minimum, centred.
    EXPECT_GE(window.width(), MINIMUM.width());
    EXPECT_GE(window.height(), MINIMUM.height());
    EXPECT_LE(std::abs((outer.left() - SMALL.left()) - (SMALL.right() - outer.right())), 1);
    EXPECT_LE(std::abs((outer.top() - SMALL.top()) - (SMALL.bottom() - outer.bottom())), 1);
    EXPECT_EQ(window.minimumSize(), MINIMUM);
    f.wait_for_scan();
}

TEST(SmallScreens, OnAScreenBelowTheMinimumTheWholeWindowStaysVisible) {
    WindowFixture f("en");
    write_codex_folder(f.codex_dir(), {});
    f.open(false);
    QMainWindow& window = f.window();
    // The window was last on the 800 x 600 screen.
    gui::fit_to_screen(&window, QRect(TINY.left() + 50, TINY.top() + 50, 1580, 860));
    f.pump(50);
    EXPECT_TRUE(TINY.contains(window.frameGeometry()));
    EXPECT_LT(window.width(), MINIMUM.width());
    EXPECT_LT(window.height(), MINIMUM.height());
    EXPECT_EQ(window.minimumSize(), window.size());
    f.wait_for_scan();
}

// The shrink dialog, the help and the licences as the commands open them: over the main window, on
// its screen, as large as they ask for where that screen has the room.
TEST(SmallScreens, TheWindowsTheMainWindowOpensFitItsScreen) {
    const std::string id = "0199b000-0000-7000-8000-000000000001";
    const QSize HELP(980, 720), SHRINK(980, 780), LICENCES(900, 680);
    struct Case {
        const char* name;
        QRect screen;
        std::optional<QRect> main_window; // where it was last; none: a first start
        QSize help, shrink, licences;
    } cases[] = {
        // 768 - 39 high at most.
        { "1366 x 768", SMALL, std::nullopt, HELP, QSize(980, 729), LICENCES },
        { "1920 x 1080", LARGE, QRect(LARGE.left() + 100, 100, 1580, 860), HELP, SHRINK, LICENCES },
        // 800 - 16 by 600 - 39 for each.
        { "800 x 600", TINY, QRect(TINY.left() + 50, TINY.top() + 50, 1580, 860), QSize(784, 561),
            QSize(784, 561), QSize(784, 561) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f("de");
        write_codex_folder(f.codex_dir(), { { id, "Aufgabe", "" } });
        write_bytes(f.program_dir() / "THIRD-PARTY-NOTICES", "Qt 6\n");
        f.open();
        auto& probe = f.probe();
        QMainWindow& window = f.window();
        // As the program's start places it.
        gui::fit_to_screen(&window, c.main_window);
        f.pump(50);
        ASSERT_TRUE(c.screen.contains(window.frameGeometry()));

        const auto check = [&](QWidget* opened, QSize size, QSize declared_minimum) {
            ASSERT_TRUE(opened);
            f.pump(50);
            const QRect outer = opened->frameGeometry();
            EXPECT_TRUE(c.screen.contains(outer))
                << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
            EXPECT_EQ(opened->size(), size);
            // Lowered only where the screen is smaller, so the window can be made as small as it.
            EXPECT_EQ(opened->minimumSize(), declared_minimum.boundedTo(size));
            // Centred over the main window where the screen leaves it room at the sides.
            if (size.width() + 16 < c.screen.width()) {
                EXPECT_LE(std::abs(outer.center().x() - window.frameGeometry().center().x()), 1);
            }
        };
        probe.commands().show_help();
        {
            SCOPED_TRACE("help");
            check(probe.help_windows().back(), c.help, QSize(760, 520));
        }
        probe.show_licences();
        {
            SCOPED_TRACE("licences");
            EXPECT_TRUE(f.dialogs().boxes.empty());
            check(probe.help_windows().back(), c.licences, QSize(600, 400));
        }
        f.select_ids({ id });
        probe.commands().shrink();
        {
            SCOPED_TRACE("shrink");
            ASSERT_FALSE(probe.shrink_dialogs().empty());
            check(probe.shrink_dialogs().back(), c.shrink, QSize(760, 600));
        }
    }
}

} // namespace
} // namespace tarnwell::testing
