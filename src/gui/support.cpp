#include "gui/support.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QUrl>
#include <QWidget>

namespace tarnwell::gui {

void Mailbox::post(std::function<void()> call) {
    std::lock_guard lock(mutex_);
    if (!open_)
        return;
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
}

void Mailbox::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

namespace {

// Task titles, paths and Codex's messages are shown as they are: never read as markup, so a title
// such as "Fix <div> overflow" keeps its tag and its line breaks.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void Dialogs::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text);
}
void Dialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text);
}
void Dialogs::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text);
}
bool Dialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}
std::optional<QString> Dialogs::choose_folder(
    QWidget* parent, const QString& title, const QString& start) {
    QString folder = QFileDialog::getExistingDirectory(parent, title, start);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void Dialogs::open_url(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

bool Dialogs::open_path(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void BoundText::set(const QString& value) {
    value_ = value;
    if (label_)
        label_->setText(value_);
}

void BoundText::bind(QLabel* label) {
    label_ = label;
    if (label_) {
        // The values carry task titles, paths and Codex's messages: plain text, never markup.
        label_->setTextFormat(Qt::PlainText);
        label_->setText(value_);
    }
}

QFont ui_font(double points, int weight) {
    QFont font;
    font.setFamilies({ "Segoe UI", "Noto Sans", "DejaVu Sans", "Liberation Sans" });
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont mono_font(double points) {
    QFont font;
    font.setFamilies({ "Consolas", "DejaVu Sans Mono", "Liberation Mono" });
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    return font;
}

QLabel* styled_label(const QString& text, const QFont& font, const char* colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return label;
}

QLabel* make_tip_window(const QString& text, int wrap_width) {
    auto* tip = new QLabel(text, nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->setAttribute(Qt::WA_ShowWithoutActivating);
    tip->setStyleSheet("QLabel { background: #fff8d8; color: #14213d; border: 1px solid #14213d; "
                       "padding: 4px 7px; }");
    tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tip->setWordWrap(true);
    tip->setTextFormat(Qt::PlainText);
    // Wrap at the given width, but let short texts stay narrow.
    tip->setMaximumWidth(wrap_width + 16);
    tip->adjustSize();
    return tip;
}

Tooltip::Tooltip(QWidget* widget, QString text, int wrap_width)
    : QObject(widget)
    , widget_(widget)
    , text_(std::move(text))
    , wrap_width_(wrap_width) {
    widget->installEventFilter(this);
}

Tooltip::~Tooltip() {
    hide();
}

void Tooltip::show() {
    if (tip_ || text_.isEmpty() || !widget_)
        return;
    tip_ = make_tip_window(text_, wrap_width_);
    tip_->move(widget_->mapToGlobal(QPoint(12, widget_->height() + 5)));
    tip_->show();
}

void Tooltip::hide() {
    if (tip_)
        tip_->deleteLater();
    tip_ = nullptr;
}

bool Tooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_) {
        if (event->type() == QEvent::Enter)
            show();
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            hide();
    }
    return false;
}

} // namespace tarnwell::gui
