// The shrink dialog: the task's figures, the closing and start prompts with copy buttons, and
// the buttons that prepare the hand-off file, open the working folder or start a compaction.
// The texts come from workflow/ and presentation/shrink.

#include "gui/screen_fit.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "presentation/shrink.hpp"
#include "runtime/text.hpp"
#include "workflow/workflow.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace tarnwell::gui {

namespace {

QString qsv(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* wrapped_label(const QString& text, int wrap_width, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The overview holds the task's title and folder: shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setMaximumWidth(wrap_width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

void TarnwellApp::connect_shrink() {
    hooks_.shrink = [this] { show_shrink_workflow(); };
}

void TarnwellApp::show_shrink_workflow() {
    const auto texts = presentation::shrink_texts(language_);
    const auto ids = table_->selected_ids();
    if (ids.size() != 1) {
        dialogs_->information(main_window_, text("shrink"), qs(texts.no_selection));
        return;
    }
    const model::TaskRecord* found = table_->task(ids.front());
    if (!found)
        return;
    // Built once from the record as it is now; later changes do not reach an open dialog.
    const model::TaskRecord task = *found;

    auto* dialog = new QDialog(main_window_, Qt::Window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName("shrinkDialog");
    dialog->setWindowTitle(qs(texts.window_title));
    dialog->resize(980, 780);
    dialog->setMinimumSize(760, 600);
    // 780 px is taller than a 1366 x 768 screen.
    fit_over_owner(dialog, main_window_);
    auto* box = new QVBoxLayout(dialog);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(0);

    auto* heading = new QLabel(qs(texts.heading), dialog);
    heading->setFont(ui_font(22, QFont::DemiBold));
    heading->setStyleSheet("color: #172554;");
    box->addWidget(heading);
    box->addSpacing(8);
    auto* overview = wrapped_label(qs(workflow::workflow_overview(task, language_)), 920, dialog);
    overview->setObjectName("overview");
    box->addWidget(overview);
    box->addSpacing(12);

    auto* tabs = new QTabWidget(dialog);
    auto add_tab
        = [&](const std::string& title, const std::string& prompt, const std::string& copy_label) {
              auto* page = new QWidget(tabs);
              auto* column = new QVBoxLayout(page);
              column->setContentsMargins(10, 10, 10, 10);
              column->setSpacing(0);
              auto* view = new QPlainTextEdit(qs(prompt), page);
              view->setReadOnly(true);
              view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
              view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
              view->setFont(ui_font(10));
              view->document()->setDocumentMargin(10);
              view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
              column->addWidget(view, 1);
              column->addSpacing(8);
              auto* copy = new QPushButton(qs(copy_label), page);
              copy->setAutoDefault(false);
              QObject::connect(copy, &QPushButton::clicked, dialog,
                  [this, prompt, copy_label] { copy_prompt(prompt, copy_label); });
              column->addWidget(copy, 0, Qt::AlignRight);
              tabs->addTab(page, qs(title));
          };
    add_tab(texts.closing_tab, workflow::closing_prompt(task, language_), texts.copy_closing);
    add_tab(texts.start_tab, workflow::continuation_prompt(task, language_), texts.copy_start);
    box->addWidget(tabs, 1);

    box->addSpacing(10);
    auto* note = wrapped_label(qs(texts.note), 900, dialog);
    note->setObjectName("note");
    note->setStyleSheet("color: #9a3412;");
    box->addWidget(note);
    box->addSpacing(4);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    auto button = [dialog, buttons](const QString& label, const char* name) {
        auto* b = new QPushButton(label, dialog);
        b->setObjectName(name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    bool first = true;
    if (presentation::workspace_available(task)) {
        auto* prepare = button(qs(texts.prepare_handoff), "prepareHandoff");
        QObject::connect(prepare, &QPushButton::clicked, dialog,
            [this, task, dialog] { prepare_handoff(task, dialog); });
        buttons->addSpacing(8);
        auto* open = button(qs(texts.open_workspace), "openWorkspace");
        QObject::connect(open, &QPushButton::clicked, dialog, [this, task] {
            // The program shows nothing when the system cannot open the folder.
            dialogs_->open_path(qs(task.workspace));
        });
        first = false;
    }
    if (!task.archived) {
        if (!first)
            buttons->addSpacing(8);
        auto* compact = button(text("compact_confirm_title"), "compactDirectly");
        QObject::connect(compact, &QPushButton::clicked, dialog,
            [this, task, dialog] { start_compaction(task, dialog); });
    }
    buttons->addStretch(1);
    auto* close = button(text("close"), "closeDialog");
    QObject::connect(close, &QPushButton::clicked, dialog, &QWidget::close);
    box->addLayout(buttons);

    std::erase_if(shrink_dialogs_, [](const QPointer<QDialog>& d) { return d.isNull(); });
    shrink_dialogs_.push_back(dialog);
    dialog->show();
}

// The copy's status line and the hand-off's boxes and status line are German in both languages
// (presentation/shrink.hpp); the dialog itself follows the window's language.
void TarnwellApp::copy_prompt(const std::string& prompt, const std::string& action) {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(prompt));
    status_text_.set(qs(presentation::prompt_copied_status(action)));
}

void TarnwellApp::prepare_handoff(const model::TaskRecord& task, QWidget* parent_in) {
    QPointer<QWidget> parent = parent_in;
    auto over = [&] { return parent ? parent.data() : static_cast<QWidget*>(main_window_); };
    if (!presentation::workspace_available(task)) {
        dialogs_->error(over(), qsv(presentation::HANDOFF_TITLE),
            qsv(presentation::WORKSPACE_UNAVAILABLE_TEXT));
        return;
    }
    presentation::HandoffFile file;
    try {
        file = presentation::ensure_handoff_file(runtime::path_from_utf8(task.workspace),
            workflow::handoff_draft(task, std::nullopt, language_));
        copy_prompt(workflow::closing_prompt(task, language_),
            presentation::closing_prompt_copied_label(language_));
        const QString target = qs(runtime::path_to_utf8(file.target));
        if (!dialogs_->open_path(target))
            throw std::runtime_error(
                ss(target) + " konnte nicht mit der zugeordneten Anwendung geöffnet werden");
    } catch (const std::exception& e) {
        dialogs_->error(over(), qsv(presentation::HANDOFF_TITLE),
            qs(presentation::handoff_failed_text(e.what())));
        return;
    }
    status_text_.set(qs(presentation::handoff_status_text(file)));
    dialogs_->information(
        over(), qsv(presentation::HANDOFF_DONE_TITLE), qs(presentation::handoff_done_text(file)));
}

} // namespace tarnwell::gui
