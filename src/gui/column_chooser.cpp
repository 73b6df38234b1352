#include "gui/column_chooser.hpp"

#include "gui/support.hpp"
#include "gui/task_table_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwell::gui {

ColumnChooser::ColumnChooser(TaskTablePanel& table, QWidget* parent)
    : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(table.text("select_columns"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Not resizable: the window keeps the size of its contents.
    box->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(table.text("visible_columns"), this);
    heading->setFont(ui_font(11, QFont::DemiBold));
    heading->setStyleSheet("color: #1d4ed8;");
    heading->setContentsMargins(14, 14, 14, 8);
    box->addWidget(heading);

    for (const auto& column : table.columns()) {
        auto* check = new QCheckBox(qs(column.label), this);
        check->setChecked(table.column_visible(column.name));
        const std::string name = column.name;
        connect(check, &QCheckBox::toggled, this,
            [&table, name](bool on) { table.set_column_visible(name, on); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(18, 2, 18, 2);
        row->addWidget(check);
        row->addStretch(1);
        box->addLayout(row);
        checks[name] = check;
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(14, 14, 14, 14);
    buttons->setSpacing(5);
    auto button = [&](const std::string& key, std::function<void()> action) {
        auto* b = new QPushButton(table.text(key), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b);
        return b;
    };
    wrap_on_button = button("wrap_on", [&table] { table.set_all_column_wrap(true); });
    wrap_off_button = button("wrap_off", [&table] { table.set_all_column_wrap(false); });
    optimize_button = button("optimize", [&table] { table.optimize_widths(); });
    reset_button = button("reset", [&table] { table.reset_columns(); });
    buttons->addStretch(1);
    close_button = button("close", [this] { close(); });
    box->addLayout(buttons);
}

} // namespace tarnwell::gui
