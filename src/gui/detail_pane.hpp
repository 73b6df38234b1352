#pragma once
// The detail pane under the task table: its heading, the wrap box and the read-only text about the
// selected tasks. The wrap setting lives here, so a layout rebuilt for another language and the
// View menu's entry show it.

#include "model/task_record.hpp"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

namespace tarnwell::gui {

class WindowProbe;

class DetailPane {
public:
    explicit DetailPane(std::string language);
    DetailPane(const DetailPane&) = delete;
    DetailPane& operator=(const DetailPane&) = delete;

    // The pane below parent; the window's layout builds it once per language.
    QWidget* build(QWidget* parent);
    // The View menu's entry for wrapping: checked as the box is, and kept in step with it.
    void bind_wrap_entry(QAction* entry);
    void set_language(const std::string& language);

    // The blocks of these tasks (none: the hint to select one), then extra_line when not empty.
    void show_tasks(
        const std::vector<const model::TaskRecord*>& tasks, const std::string& extra_line);
    // Whether widget is the detail text, which copies its own selection on Ctrl+C.
    bool is_text(const QWidget* widget) const;

private:
    friend class WindowProbe;

    QString text(const std::string& key) const;
    void set_wrap(bool on);

    std::string language_;
    bool wrap_ = true;
    QPointer<QPlainTextEdit> text_;
    QPointer<QCheckBox> wrap_box_;
    QPointer<QAction> wrap_entry_;
};

} // namespace tarnwell::gui
