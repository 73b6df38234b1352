#pragma once
// Small pieces the window is built from: the mailbox that workers post into, the message-box
// interface that tests replace, observable texts bound to labels, fonts, and the Tooltip.

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwell::gui {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string ss(const QString& text) {
    return text.toStdString();
}

// Workers post calls here; they run on the main thread in posting order. Once the window closes
// the mailbox, later posts are dropped instead of reaching a dead object.
class Mailbox {
public:
    explicit Mailbox(QObject* context)
        : context_(context) { }
    void post(std::function<void()> call);
    void close();

private:
    std::mutex mutex_;
    bool open_ = true;
    QObject* context_;
};

// Every message box and folder chooser of the window goes through here, so tests can record what
// would have been shown and answer questions.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    virtual void error(QWidget* parent, const QString& title, const QString& text);
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
    virtual std::optional<QString> choose_folder(
        QWidget* parent, const QString& title, const QString& start);
    // Opens a web address in the default browser.
    virtual void open_url(const QString& url);
    // Opens a file or folder with the application the system associates with it; false when
    // that failed.
    virtual bool open_path(const QString& path);
};

// A text value; the label bound to it shows every change at once.
class BoundText {
public:
    explicit BoundText(QString value = {})
        : value_(std::move(value)) { }
    void set(const QString& value);
    const QString& get() const { return value_; }
    void bind(QLabel* label);

private:
    QString value_;
    QPointer<QLabel> label_;
};

// Segoe UI where it exists, else the platform's sans-serif font.
QFont ui_font(double points, int weight = 400);
// Consolas where it exists, else the platform's fixed-width font.
QFont mono_font(double points);
// The subtitle and the progress message.
inline QFont subtitle_font() {
    return ui_font(10);
}
// Figures and the headings of the window's parts.
inline QFont metric_font() {
    return ui_font(11, QFont::DemiBold);
}
// A label in a font and colour of its own.
QLabel* styled_label(const QString& text, const QFont& font, const char* colour, QWidget* parent);

// The yellow tip shown while the pointer is over a widget; its text may change at any time.
class Tooltip : public QObject {
public:
    Tooltip(QWidget* widget, QString text, int wrap_width = 420);
    ~Tooltip() override;
    void set_text(const QString& text) { text_ = text; }
    const QString& text() const { return text_; }
    void show();
    void hide();
    bool shown() const { return tip_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> widget_;
    QString text_;
    int wrap_width_;
    QPointer<QLabel> tip_;
};

// The tip window itself (also used by the header tooltip).
QLabel* make_tip_window(const QString& text, int wrap_width);

} // namespace tarnwell::gui
