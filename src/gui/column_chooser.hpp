#pragma once
// The column chooser: a small window with one check box per column and the wrap, optimise and
// reset commands. Not modal; every click on the columns button opens one more.

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <map>
#include <string>

namespace tarnwell::gui {

class TaskTablePanel;

class ColumnChooser : public QDialog {
public:
    ColumnChooser(TaskTablePanel& table, QWidget* parent);

    // The check boxes by column name, in catalogue order on screen.
    std::map<std::string, QPointer<QCheckBox>> checks;
    QPointer<QPushButton> wrap_on_button, wrap_off_button, optimize_button, reset_button,
        close_button;
};

} // namespace tarnwell::gui
