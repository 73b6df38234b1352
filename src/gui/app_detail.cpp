// The detail pane, the four task buttons and the copy of the selected rows.

#include "gui/tarnwell_app.hpp"
#include "presentation/detail.hpp"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace tarnwell::gui {

std::vector<std::string> TarnwellApp::_selected_ids() const {
    std::vector<std::string> ids;
    if (!tree || !task_model || !tree->selectionModel())
        return ids;
    auto rows = tree->selectionModel()->selectedRows();
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(rows.size()));
    for (const auto& index : rows)
        numbers.push_back(index.row());
    std::sort(numbers.begin(), numbers.end());
    for (int row : numbers)
        if (const auto* task = task_model->task_at(row))
            ids.push_back(task->task_id);
    return ids;
}

const model::TaskRecord* TarnwellApp::_selected_task() const {
    const auto ids = _selected_ids();
    if (ids.size() != 1)
        return nullptr;
    for (const auto& task : tasks)
        if (task.task_id == ids.front())
            return &task;
    return nullptr;
}

void TarnwellApp::update_detail() {
    const auto ids = _selected_ids();
    const model::TaskRecord* selected = nullptr;
    std::vector<const model::TaskRecord*> blocks;
    const std::size_t wanted = std::min(ids.size(), presentation::MAX_DETAIL_BLOCKS);
    for (std::size_t i = 0; i < wanted; ++i) {
        const model::TaskRecord* found = nullptr;
        for (const auto& task : tasks)
            if (task.task_id == ids[i]) {
                found = &task;
                break;
            }
        blocks.push_back(found);
    }
    if (ids.size() == 1)
        selected = blocks.front();

    const auto buttons = presentation::task_buttons(selected, busy());
    if (shrink_button)
        shrink_button->setEnabled(buttons.shrink);
    if (compact_button)
        compact_button->setEnabled(buttons.compact);
    if (unarchive_button)
        unarchive_button->setEnabled(buttons.unarchive);
    if (archive_button)
        archive_button->setEnabled(buttons.archive);
    if (compact_tooltip)
        compact_tooltip->set_text(_t(buttons.compact_tip_key));

    if (detail) {
        std::string text = presentation::detail_text(blocks, language);
        // What the task consumed of the rate limits, below the task's own lines.
        if (selected)
            if (const std::string consumed = _limits_detail(selected->task_id); !consumed.empty())
                text += "\n" + consumed;
        detail->setPlainText(qs(text));
    }
}

bool TarnwellApp::copy_selected() {
    if (detail && QApplication::focusWidget() == detail)
        return false;
    if (!tree || !task_model)
        return true;
    auto rows = tree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return true;
    std::vector<int> numbers;
    for (const auto& index : rows)
        numbers.push_back(index.row());
    std::sort(numbers.begin(), numbers.end());

    const auto displayed = _displayed_columns();
    std::vector<std::string> labels;
    std::vector<int> logical;
    for (const auto& name : displayed) {
        for (const auto& column : COLUMNS)
            if (column.name == name)
                labels.push_back(column.label);
        logical.push_back(presentation::column_index(name));
    }
    std::vector<std::vector<std::string>> lines;
    lines.reserve(numbers.size());
    for (int row : numbers) {
        std::vector<std::string> cells;
        for (int c : logical)
            cells.push_back(ss(task_model->cell_text(row, c)));
        lines.push_back(std::move(cells));
    }
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(presentation::clipboard_text(labels, lines)));
    status_var.set(qs(presentation::copied_status_text(numbers.size())));
    return true;
}

} // namespace tarnwell::gui
