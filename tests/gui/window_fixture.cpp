#include "window_fixture.hpp"

#include "runtime/app_paths.hpp"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwell::testing {

QApplication& application() {
    // The offscreen platform's own screen is 800 px wide, narrower than the windows' sizes, which
    // are fitted to the screen: the tests get a common desktop screen instead. The file is named
    // relative to the working folder (a drive's colon would end the platform's argument).
    static const bool screen_named = [] {
        if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
            return false;
        const std::string name
            = "screen-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
        std::ofstream(name) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, )"
                               R"("width": 1920, "height": 1080}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + name.c_str());
        return true;
    }();
    static int argc = 1;
    static char name[] = "tests_gui";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    if (screen_named) {
        std::error_code ec;
        std::filesystem::remove(
            "screen-" + std::to_string(QCoreApplication::applicationPid()) + ".json", ec);
    }
    return *app;
}

namespace {

std::string line(const nlohmann::json& value) {
    return value.dump() + "\n";
}

std::string session_lines(const FakeTask& t) {
    nlohmann::json meta = { { "id", t.id } };
    if (!t.workspace.empty())
        meta["cwd"] = t.workspace;
    std::string lines
        = line({ { "timestamp", t.timestamp }, { "type", "session_meta" }, { "payload", meta } });
    const std::int64_t input = t.total_tokens / 2;
    nlohmann::json info = { { "total_token_usage",
                                { { "input_tokens", input }, { "cached_input_tokens", input / 2 },
                                    { "output_tokens", t.total_tokens - input },
                                    { "reasoning_output_tokens", input / 4 },
                                    { "total_tokens", t.total_tokens } } },
        { "last_token_usage", { { "total_tokens", t.context_tokens } } },
        { "model_context_window", t.context_window } };
    lines += line({ { "timestamp", t.timestamp }, { "type", "event_msg" },
        { "payload", { { "type", "token_count" }, { "info", info } } } });
    if (t.padding > 0)
        lines += line({ { "timestamp", t.timestamp }, { "type", "response_item" },
            { "payload",
                { { "type", "message" }, { "role", "assistant" },
                    { "content",
                        nlohmann::json::array({ { { "type", "output_text" },
                            { "text",
                                std::string(
                                    static_cast<std::size_t>(t.padding), 'x') } } }) } } } });
    return lines;
}

} // namespace

void write_codex_folder(const std::filesystem::path& root, const std::vector<FakeTask>& tasks) {
    std::string index;
    for (const auto& t : tasks) {
        index
            += line({ { "id", t.id }, { "thread_name", t.title }, { "updated_at", t.timestamp } });
        const auto folder = root / (t.archived ? "archived_sessions" : "sessions/2025/03/01");
        write_bytes(folder / ("rollout-2025-03-01T10-00-00-" + t.id + ".jsonl"), session_lines(t));
    }
    write_bytes(root / "session_index.jsonl", index);
}

WindowFixture::WindowFixture(std::string language)
    : root_env_("TARNWELL_PROGRAM_DIR", (temp_.path() / "program").string())
    , codex_env_("TARNWELL_CODEX_ROOT", (temp_.path() / "codex").string())
    , cache_env_("TARNWELL_CACHE", (temp_.path() / "program" / "cache.json").string())
    , language_env_("TARNWELL_LANGUAGE", language)
    , dialogs_(std::make_shared<RecordingDialogs>()) {
    application();
    std::filesystem::create_directories(program_dir());
    std::filesystem::create_directories(codex_dir());
    runtime::set_app_root_override(program_dir());
}

WindowFixture::~WindowFixture() {
    // The update worker writes below the program folder; it must end before that goes away.
    if (app_) {
        wait_for_update_check();
        wait_for_background_work();
    }
    probe_.reset();
    app_.reset();
    window_.reset();
    pump(10);
    runtime::set_app_root_override(std::nullopt);
}

gui::TarnwellApp& WindowFixture::open(bool wait) {
    window_ = std::make_unique<QMainWindow>();
    app_ = std::make_unique<gui::TarnwellApp>(window_.get(), false, dialogs_);
    probe_ = std::make_unique<gui::WindowProbe>(*app_);
    window_->show();
    if (wait)
        wait_for_scan();
    return *app_;
}

gui::TarnwellApp& WindowFixture::reopen() {
    wait_for_update_check();
    wait_for_background_work();
    probe_.reset();
    app_.reset();
    window_.reset();
    pump(10);
    return open();
}

void WindowFixture::wait_for_scan() {
    QElapsedTimer timer;
    timer.start();
    while (probe_->scan_running() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(probe_->scan_running()) << "the scan did not end within a minute";
    pump(20);
}

void WindowFixture::wait_for_update_check() {
    QElapsedTimer timer;
    timer.start();
    while (!probe_->update_check_done() && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(probe_->update_check_done()) << "the update check did not end within 30 s";
}

void WindowFixture::wait_for_background_work() {
    QElapsedTimer timer;
    timer.start();
    while (probe_->background_work() && timer.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void WindowFixture::pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    while (timer.elapsed() < milliseconds);
}

void WindowFixture::select_ids(const std::vector<std::string>& ids) {
    auto* selection = probe_->task_view()->selectionModel();
    auto* model = probe_->task_model();
    selection->clearSelection();
    for (const auto& id : ids) {
        const int row = model->row_of(id);
        ASSERT_GE(row, 0) << id << " is not shown";
        selection->select(
            model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

std::vector<std::string> WindowFixture::column_texts(const std::string& column) {
    std::vector<std::string> out;
    const int c = presentation::column_index(column);
    auto* model = probe_->task_model();
    for (int row = 0; row < model->rowCount(); ++row)
        out.push_back(model->cell_text(row, c).toStdString());
    return out;
}

bool shows_as_plain_text(const QLabel* label) {
    return label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

std::vector<QLabel*> labels_showing(const QWidget* root, const QString& text) {
    std::vector<QLabel*> out;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text() == text)
            out.push_back(label);
    return out;
}

void WindowFixture::close_window() {
    app_->close();
}

} // namespace tarnwell::testing
