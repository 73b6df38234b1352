// Pictures of the export menu, the help window (every tab) and the About window:
// dialog_screenshots OUT_DIR [de|en]. The Codex folder, cache and program folder come from the
// usual TARNWELL_* variables.

#include "gui/tarnwell_app.hpp"
#include "screenshot_support.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

using tarnwell::testing::save_picture;

int main(int argc, char** argv) {
    const auto arguments
        = tarnwell::testing::screenshot_arguments(argc, argv, "dialog_screenshots OUT_DIR [de|en]");
    const std::string& language = arguments.language;
    const std::string out = arguments.out + "/";
    QApplication application(argc, argv);
    tarnwell::testing::ScreenshotWindow shown;
    auto& probe = shown.probe;

    bool ok = true;
    probe.commands().export_menu();
    if (probe.export_menu())
        ok = save_picture(probe.export_menu(), out + "export-menu-" + language + ".png") && ok;

    probe.commands().show_help();
    QWidget* help = probe.help_windows().back();
    auto* tabs = help->findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ok = save_picture(help, out + "help-" + std::to_string(i + 1) + "-" + language + ".png")
            && ok;
    }
    probe.commands().show_about();
    ok = save_picture(probe.help_windows().back(), out + "about-" + language + ".png") && ok;
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
