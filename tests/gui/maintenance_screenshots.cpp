// Pictures of the shrink dialog (both tabs) and of the progress area during a compaction:
// maintenance_screenshots OUT_DIR [de|en]. Builds a small Codex folder of its own in a temporary
// directory, so it needs no other data.

#include "compaction/operations.hpp"
#include "gui/tarnwell_app.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "screenshot_support.hpp"

#include <QApplication>
#include <QFrame>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;

using tarnwell::testing::save_picture;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One task of the picture's Codex folder: its session file with a token count.
void add_task(const fs::path& root, std::string& index, const std::string& id,
    const std::string& title, const std::string& workspace, std::int64_t total,
    std::int64_t context, int padding) {
    using nlohmann::json;
    const std::string stamp = "2025-03-01T10:00:00Z";
    index += json { { "id", id }, { "thread_name", title }, { "updated_at", stamp } }.dump() + "\n";
    std::string lines = json { { "timestamp", stamp }, { "type", "session_meta" },
        { "payload", { { "id", id }, { "cwd", workspace } } } }
                            .dump()
        + "\n";
    lines += json { { "timestamp", stamp }, { "type", "event_msg" },
        { "payload",
            { { "type", "token_count" },
                { "info",
                    { { "total_token_usage",
                          { { "input_tokens", total / 2 }, { "output_tokens", total / 2 },
                              { "total_tokens", total } } },
                        { "last_token_usage", { { "total_tokens", context } } },
                        { "model_context_window", 258400 } } } } } }
                 .dump()
        + "\n";
    lines += json { { "timestamp", stamp }, { "type", "response_item" },
        { "payload", { { "type", "message" }, { "text", std::string(padding, 'x') } } } }
                 .dump()
        + "\n";
    write(root / "sessions/2025/03/01" / ("rollout-2025-03-01T10-00-00-" + id + ".jsonl"), lines);
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = tarnwell::testing::screenshot_arguments(
        argc, argv, "maintenance_screenshots OUT_DIR [de|en]");
    const std::string& language = arguments.language;
    const std::string out = arguments.out + "/";
    QApplication application(argc, argv);
    QTemporaryDir temp;
    const fs::path base = temp.path().toStdString();
    const fs::path codex = base / "codex";
    const fs::path project = base / "projekte" / "tarnwell-web";
    fs::create_directories(project);
    std::string index;
    add_task(codex, index, "0199e000-0000-7000-8000-000000000001", "Webseite mit Diagrammen",
        project.string(), 48210577, 226100, 900000);
    add_task(codex, index, "0199e000-0000-7000-8000-000000000002", "Exporte prüfen",
        project.string(), 1200000, 40000, 20000);
    write(codex / "session_index.jsonl", index);
    qputenv("TARNWELL_CODEX_ROOT", tarnwell::runtime::path_to_utf8(codex).c_str());
    qputenv("TARNWELL_CACHE", tarnwell::runtime::path_to_utf8(base / "cache.json").c_str());
    tarnwell::runtime::set_app_root_override(base / "program");

    tarnwell::testing::ScreenshotWindow shown;
    auto& probe = shown.probe;
    QMainWindow& window = shown.window;

    bool ok = true;
    const QModelIndex first = probe.task_model()->index(0, 0);
    probe.task_view()->selectionModel()->select(
        first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    probe.commands().shrink();
    QDialog* dialog
        = probe.shrink_dialogs().empty() ? nullptr : probe.shrink_dialogs().back().data();
    if (!dialog)
        return 1;
    auto* tabs = dialog->findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ok = save_picture(dialog, out + "shrink-" + std::to_string(i + 1) + "-" + language + ".png")
            && ok;
    }
    dialog->close();

    // The progress area as a compaction report shows it.
    probe.set_compaction_running(true);
    probe.report_compaction_progress(tarnwell::compaction::CompactionProgress {
        67.5, tarnwell::compaction::STAGE_SUMMARIZE, 75.0 });
    if (auto* area = window.findChild<QFrame*>("progressArea"))
        ok = save_picture(area, out + "progress-compaction-" + language + ".png") && ok;
    ok = save_picture(&window, out + "window-compaction-" + language + ".png") && ok;
    probe.set_compaction_running(false);
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}
