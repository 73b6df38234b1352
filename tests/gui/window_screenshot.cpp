// Takes a picture of the real window on a Codex folder: window_screenshot OUT.png [de|en] [rows]
// The Codex folder, cache and program folder come from the usual TARNWELL_* variables.
//
// window_screenshot OUT_DIR [de|en] first-start: the first start without Codex data and the sample
// folder opened from its notice, as OUT_DIR/first-start-LANG.png and OUT_DIR/sample-LANG.png. The
// window then reads and writes only a temporary program folder (with a copy of the program's
// assets, so the logo shows as in the other pictures) and an empty Codex folder.

#include "gui/tarnwell_app.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "screenshot_support.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void select_rows(tarnwell::gui::WindowProbe& probe, int rows) {
    for (int row = 0; row < rows && row < probe.task_model()->rowCount(); ++row)
        probe.task_view()->selectionModel()->select(probe.task_model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void set_path_variable(const char* name, const fs::path& path) {
    qputenv(name, QByteArray::fromStdString(tarnwell::runtime::path_to_utf8(path)));
}

// Points the program folder, the caches, the configuration and the Codex folder below `base`;
// the assets are copied from the resources the program has now.
void use_temporary_folders(const fs::path& base) {
    const fs::path assets = tarnwell::runtime::resource_path("assets");
    const fs::path program = base / "program";
    std::error_code ec;
    fs::create_directories(program, ec);
    fs::copy(assets, program / "assets", fs::copy_options::recursive, ec);
    if (ec)
        std::fprintf(stderr, "no assets from %s (%s): the picture has no logo\n",
            tarnwell::runtime::path_to_utf8(assets).c_str(), ec.message().c_str());
    tarnwell::runtime::set_app_root_override(program);
    // A Codex folder as a first start after installing Codex finds it: there, without tasks.
    fs::create_directories(base / ".codex", ec);
    set_path_variable("TARNWELL_CODEX_ROOT", base / ".codex");
    set_path_variable("TARNWELL_CACHE", program / ".cache" / "tarnwell" / "session_summaries.json");
    set_path_variable("TARNWELL_CONFIG_DIR", program / ".config");
}

// The first-start picture, then the sample opened from the notice and its picture.
bool first_start_pictures(tarnwell::testing::ScreenshotWindow& shown, const std::string& out_dir,
    const std::string& language) {
    auto& probe = shown.probe;
    bool ok = tarnwell::testing::save_picture(
        &shown.window, out_dir + "/first-start-" + language + ".png");
    QPointer<QPushButton> button = shown.window.findChild<QPushButton*>("open_sample");
    if (!button) {
        std::fprintf(stderr, "no first-start notice: the Codex folder holds tasks\n");
        return false;
    }
    button->click();
    QElapsedTimer timer;
    timer.start();
    while ((probe.tasks().empty() || probe.scan_running()) && timer.elapsed() < 120000) {
        // A button that is enabled again means the sample could not be written.
        if (button && button->isEnabled())
            break;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (probe.tasks().empty()) {
        std::fprintf(
            stderr, "the sample was not read: %s\n", probe.status_text().toUtf8().constData());
        return false;
    }
    tarnwell::testing::wait_for_first_scan(probe);
    select_rows(probe, 1);
    return tarnwell::testing::save_picture(&shown.window, out_dir + "/sample-" + language + ".png")
        && ok;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = tarnwell::testing::screenshot_arguments(argc, argv,
        "window_screenshot OUT.png [de|en] [rows to select]\n"
        "       window_screenshot OUT_DIR [de|en] first-start");
    const bool first_start = argc > 3 && std::string(argv[3]) == "first-start";
    const int select = argc > 3 && !first_start ? std::atoi(argv[3]) : 1;
    QApplication application(argc, argv);
    std::optional<QTemporaryDir> temp;
    if (first_start) {
        temp.emplace();
        if (!temp->isValid()) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            return 1;
        }
        use_temporary_folders(fs::path(temp->path().toStdU16String()));
    }
    tarnwell::testing::ScreenshotWindow shown;
    bool ok = false;
    if (first_start) {
        ok = first_start_pictures(shown, arguments.out, arguments.language);
        // The process ends without destructors, so the folder goes now, once the update worker
        // no longer writes in it.
        QElapsedTimer timer;
        timer.start();
        while (!shown.probe.update_check_done() && timer.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        temp->remove();
    } else {
        select_rows(shown.probe, select);
        ok = tarnwell::testing::save_picture(&shown.window, arguments.out);
    }
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
