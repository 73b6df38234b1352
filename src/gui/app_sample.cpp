// The first start without Codex data: the notice over the empty table and the sample folder.

#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "platform/platform.hpp"
#include "presentation/after_scan.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"
#include "sample/sample_folder.hpp"
#include "scanner/scanner.hpp"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <thread>

namespace tarnwell::gui {

namespace {

// Lines of about 90 characters, which read well; on a narrower table area the notice takes its
// width.
constexpr int NOTICE_MAX_WIDTH = 760;

} // namespace

bool TarnwellApp::reading_sample() const {
    return sample_active_ || sample::is_sample_folder(scanner::default_codex_root());
}

QString TarnwellApp::window_title() const {
    QString title = text("app_title") + " " + qs(std::string(runtime::PROGRAM_VERSION));
    if (reading_sample())
        title += " \u2014 " + text("sample_marker");
    return title;
}

void TarnwellApp::show_data_notice() {
    const bool wanted = result_ && result_->tasks.empty() && !sample_active_;
    QWidget* area = table_->row_area();
    if (!wanted || !area) {
        if (data_notice_)
            data_notice_->deleteLater();
        return;
    }
    if (data_notice_ && data_notice_->parentWidget() == area)
        return;
    // The one over the views of the layout before (another language) goes with them.
    if (data_notice_)
        data_notice_->deleteLater();
    // Laid over the rows so that the window's layout stays as it is.
    if (!area->layout())
        new QVBoxLayout(area);
    // A row of its own, so the notice takes the area's width up to its maximum and stays centred.
    auto* holder = new QWidget(area);
    holder->setObjectName("no_data_holder");
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* notice = new QFrame(holder);
    notice->setObjectName("no_data_notice");
    notice->setMaximumWidth(NOTICE_MAX_WIDTH);
    auto* column = new QVBoxLayout(notice);
    auto* title = new QLabel(text("no_data_title"), notice);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    auto* explanation
        = new QLabel(text("no_data_text",
                         { { "folder", runtime::path_to_utf8(scanner::default_codex_root()) } }),
            notice);
    explanation->setObjectName("no_data_text");
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* button = new QPushButton(text("open_sample"), notice);
    button->setObjectName("open_sample");
    button->setEnabled(!sample_writing_);
    QObject::connect(button, &QPushButton::clicked, notice, [this] { open_sample(); });
    column->addWidget(title);
    column->addWidget(explanation);
    column->addWidget(button, 0, Qt::AlignLeft);
    row->addStretch(1);
    row->addWidget(notice, 100);
    row->addStretch(1);
    area->layout()->addWidget(holder);
    area->layout()->setAlignment(holder, Qt::AlignVCenter);
    holder->show();
    data_notice_ = holder;
}

void TarnwellApp::open_sample() {
    if (sample_writing_ || busy())
        return;
    sample_writing_ = true;
    if (data_notice_)
        if (auto* button = data_notice_->findChild<QPushButton*>("open_sample"))
            button->setEnabled(false);
    // Where the real data's cache lies and which Codex folder is read, fixed before the sample
    // takes its place; the titles are in the language the window has now.
    const auto cache_folder = scanner::default_cache_path().parent_path();
    sample::SampleSettings settings;
    settings.language = language_;
    settings.codex_root = scanner::default_codex_root();
    std::thread([box = mailbox_, this_app = this, cache_folder, settings] {
        platform::set_current_thread_name("TarnwellSample");
        try {
            const auto root = sample::write_sample_folder(cache_folder, settings);
            const auto cache = sample::sample_folder(cache_folder) / "session_summaries.json";
            box->post([this_app, root, cache] {
                this_app->sample_writing_ = false;
                scanner::use_folders(root, cache);
                // Before anything publishes the sample: Live may rescan it before the scan starts.
                presentation::use_exports_folder(sample::sample_exports_folder(root));
                this_app->sample_active_ = true;
                this_app->main_window_->setWindowTitle(this_app->window_title());
                this_app->show_data_notice();
                // The watch follows the folder now read.
                if (this_app->live()) {
                    this_app->set_live(false);
                    this_app->set_live(true);
                }
                this_app->refresh();
            });
        } catch (const std::exception& e) {
            box->post([this_app, reason = std::string(e.what())] {
                this_app->sample_writing_ = false;
                this_app->status_text_.set(
                    this_app->text("sample_failed", { { "reason", reason } }));
                this_app->show_data_notice();
                if (this_app->data_notice_)
                    if (auto* button
                        = this_app->data_notice_->findChild<QPushButton*>("open_sample"))
                        button->setEnabled(true);
            });
        }
    }).detach();
}

} // namespace tarnwell::gui
