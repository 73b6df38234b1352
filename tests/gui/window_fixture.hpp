#pragma once
// The real window on a small generated Codex folder, under the offscreen platform.

#include "gui/tarnwell_app.hpp"
#include "gui/window_probe.hpp"
#include "support/test_support.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::testing {

// Records what message boxes would have shown; questions get the prepared answer.
class RecordingDialogs : public gui::Dialogs {
public:
    struct Box {
        std::string kind, title, text;
    };
    std::vector<Box> boxes;
    bool answer = true;
    std::optional<QString> folder;

    void information(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({ "information", t.toStdString(), x.toStdString() });
    }
    void warning(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({ "warning", t.toStdString(), x.toStdString() });
    }
    void error(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({ "error", t.toStdString(), x.toStdString() });
    }
    bool ask_yes_no(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({ "question", t.toStdString(), x.toStdString() });
        return answer;
    }
    std::optional<QString> choose_folder(QWidget*, const QString&, const QString&) override {
        return folder;
    }
    // Web addresses that would have been opened in the browser.
    std::vector<std::string> opened_urls;
    void open_url(const QString& url) override { opened_urls.push_back(url.toStdString()); }
    // Files and folders that would have been opened with their application.
    std::vector<std::string> opened_paths;
    bool open_path_succeeds = true;
    bool open_path(const QString& path) override {
        opened_paths.push_back(path.toStdString());
        return open_path_succeeds;
    }
};

// One task of a hand-made Codex folder.
struct FakeTask {
    std::string id;
    std::string title;
    std::string workspace; // empty: none
    std::int64_t total_tokens = 1000;
    std::int64_t context_tokens = 50000;
    std::int64_t context_window = 200000;
    bool archived = false;
    std::string timestamp = "2025-03-01T10:00:00Z";
    int padding = 0; // extra bytes in the session file (its size orders the table)
};

// Writes a Codex folder with the title index and one session file per task.
void write_codex_folder(const std::filesystem::path& root, const std::vector<FakeTask>& tasks);

// A program folder, a Codex folder and the environment pointing at both; the window is made on
// demand so tests can prepare the preferences file first.
class WindowFixture {
public:
    explicit WindowFixture(std::string language = "de");
    ~WindowFixture();

    std::filesystem::path program_dir() const { return temp_.path() / "program"; }
    std::filesystem::path codex_dir() const { return temp_.path() / "codex"; }
    std::filesystem::path preferences_path() const {
        return program_dir() / ".cache" / "gui-table-layout.json";
    }

    // Builds the window and waits for the first scan to end.
    gui::TarnwellApp& open(bool wait = true);
    // Ends the window and starts the program's window anew, as a second start does.
    gui::TarnwellApp& reopen();
    void wait_for_scan();
    // Waits for the window's update worker to end.
    void wait_for_update_check();
    // Waits for a quiet rescan and the limits reading to end.
    void wait_for_background_work();
    // Runs the event loop for a while.
    static void pump(int milliseconds = 50);

    gui::TarnwellApp& app() { return *app_; }
    // The way into the window that is open.
    gui::WindowProbe& probe() { return *probe_; }
    RecordingDialogs& dialogs() { return *dialogs_; }
    QMainWindow& window() { return *window_; }
    // Selects the rows showing these task ids (in the current display).
    void select_ids(const std::vector<std::string>& ids);
    // The display texts of a column, top to bottom.
    std::vector<std::string> column_texts(const std::string& column);
    void close_window();

private:
    TempDir temp_;
    ScopedEnv root_env_, codex_env_, cache_env_, language_env_;
    std::shared_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<QMainWindow> window_;
    std::unique_ptr<gui::TarnwellApp> app_;
    std::unique_ptr<gui::WindowProbe> probe_;
};

QApplication& application();

// A task title that Qt would take for markup if a label or box let it guess.
inline const std::string MARKUP_TITLE = "Fix <b>bold</b> <div> overflow &amp; more\nzweite Zeile";

// Whether a label shows its text as it is: plain text, or automatic format on a text that Qt's
// guess does not take for markup.
bool shows_as_plain_text(const QLabel* label);

// The labels below a widget that show exactly this text.
std::vector<QLabel*> labels_showing(const QWidget* root, const QString& text);

} // namespace tarnwell::testing
