#include "gui/detail_pane.hpp"

#include "gui/support.hpp"
#include "localization/catalogue.hpp"
#include "presentation/detail.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwell::gui {

DetailPane::DetailPane(std::string language)
    : language_(std::move(language)) { }

QString DetailPane::text(const std::string& key) const {
    return qs(localization::tr(language_, key));
}

QWidget* DetailPane::build(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 12, 0, 0);
    box->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* title = styled_label(text("details"), metric_font(), "#1d4ed8", panel);
    new Tooltip(title, text("details_tip"));
    top->addWidget(title);
    top->addStretch(1);
    wrap_box_ = new QCheckBox(text("wrap"), panel);
    wrap_box_->setChecked(wrap_);
    new Tooltip(wrap_box_, text("wrap_tip"));
    QObject::connect(wrap_box_, &QCheckBox::toggled, panel, [this](bool on) { set_wrap(on); });
    top->addWidget(wrap_box_);
    box->addLayout(top);
    text_ = new QPlainTextEdit(panel);
    text_->setReadOnly(true);
    text_->setFont(mono_font(9));
    // A word longer than the line (a long path) breaks anywhere rather than running past the edge.
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setMinimumHeight(text_->fontMetrics().lineSpacing() * 3);
    box->addWidget(text_, 1);
    set_wrap(wrap_);
    return panel;
}

void DetailPane::bind_wrap_entry(QAction* entry) {
    wrap_entry_ = entry;
    entry->setCheckable(true);
    entry->setChecked(wrap_);
    QObject::connect(entry, &QAction::toggled, entry, [this](bool on) { set_wrap(on); });
}

void DetailPane::set_language(const std::string& language) {
    language_ = language;
}

void DetailPane::show_tasks(
    const std::vector<const model::TaskRecord*>& tasks, const std::string& extra_line) {
    if (!text_)
        return;
    std::string shown = presentation::detail_text(tasks, language_);
    if (!extra_line.empty())
        shown += "\n" + extra_line;
    text_->setPlainText(qs(shown));
}

bool DetailPane::is_text(const QWidget* widget) const {
    return text_ && widget == text_.data();
}

void DetailPane::set_wrap(bool on) {
    wrap_ = on;
    if (text_)
        text_->setLineWrapMode(wrap_ ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (wrap_box_ && wrap_box_->isChecked() != wrap_) {
        QSignalBlocker quiet(wrap_box_);
        wrap_box_->setChecked(wrap_);
    }
    if (wrap_entry_ && wrap_entry_->isChecked() != wrap_) {
        QSignalBlocker quiet(wrap_entry_);
        wrap_entry_->setChecked(wrap_);
    }
}

} // namespace tarnwell::gui
