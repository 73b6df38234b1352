// The task table: filter, sort, refill and the totals row.

#include "gui/tarnwell_app.hpp"
#include "presentation/task_table.hpp"

#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTableView>
#include <unordered_set>

namespace tarnwell::gui {

void TarnwellApp::_set_tasks(std::vector<model::TaskRecord> new_tasks) {
    // The model points into the old list: keep the selection by id and empty the model first.
    _kept_selection = _selected_ids();
    if (task_model)
        task_model->set_rows({}, _row_layout(), language);
    tasks = std::move(new_tasks);
    task_keys_ = presentation::task_keys(tasks);
    filtered.clear();
}

void TarnwellApp::apply_filter() {
    filtered
        = presentation::filter_tasks(task_keys_, presentation::normalized_query(ss(search_var)));
    _sort_tasks();
    populate_table();
}

void TarnwellApp::_sort_tasks() {
    presentation::sort_tasks(filtered, tasks, task_keys_, sort_column, sort_reverse);
}

void TarnwellApp::sort_by(const std::string& column) {
    if (column == "row_number" || presentation::column_index(column) < 0)
        return;
    if (column == sort_column)
        sort_reverse = !sort_reverse;
    else {
        sort_column = column;
        sort_reverse = presentation::default_sort_reverse(column);
    }
    _sort_tasks();
    populate_table();
}

presentation::RowLayout TarnwellApp::_row_layout() const {
    presentation::RowLayout layout;
    if (tree) {
        for (const auto& name : _displayed_columns())
            layout.displayed.insert(name);
    }
    for (const auto& [name, on] : column_wrap)
        if (on)
            layout.wrapped.insert(name);
    for (const auto& column : COLUMNS)
        layout.widths[column.name] = _column_width(column.name);
    return layout;
}

void TarnwellApp::_apply_row_heights(int task_height, int summary_height) {
    if (tree)
        tree->verticalHeader()->setDefaultSectionSize(task_height);
    if (summary_tree) {
        summary_tree->verticalHeader()->setDefaultSectionSize(summary_height);
        summary_tree->setFixedHeight(summary_height + 2 * summary_tree->frameWidth());
    }
}

void TarnwellApp::_show_sort_indicator() {
    if (!tree)
        return;
    auto* header = tree->horizontalHeader();
    const int section = presentation::column_index(sort_column);
    const auto order = sort_reverse ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (header->sortIndicatorSection() != section || header->sortIndicatorOrder() != order)
        header->setSortIndicator(section, order);
}

void TarnwellApp::populate_table() {
    if (!tree || !task_model)
        return;
    auto remembered_ids = _selected_ids();
    if (_kept_selection) {
        remembered_ids = std::move(*_kept_selection);
        _kept_selection.reset();
    }
    const std::unordered_set<std::string> remembered(remembered_ids.begin(), remembered_ids.end());

    auto layout = _row_layout();
    _apply_row_heights(layout.row_height(), layout.row_height());
    std::vector<const model::TaskRecord*> rows;
    rows.reserve(filtered.size());
    for (std::size_t index : filtered)
        rows.push_back(&tasks[index]);
    task_model->set_rows(rows, layout, language);

    if (!remembered.empty()) {
        QItemSelection selection;
        const int last = task_model->columnCount() - 1;
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            if (remembered.count(rows[static_cast<std::size_t>(row)]->task_id))
                selection.select(task_model->index(row, 0), task_model->index(row, last));
        }
        QSignalBlocker quiet(tree->selectionModel());
        tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    _show_sort_indicator();

    // One summary serves the totals row and the status line.
    const auto summary = presentation::summarize_positions(tasks, task_keys_, filtered);
    _show_summary(summary);
    update_detail();
    status_var.set(
        qs(presentation::visible_status_text(filtered.size(), tasks.size(), summary, language)));
}

void TarnwellApp::update_summary() {
    _show_summary(presentation::summarize_positions(tasks, task_keys_, filtered));
}

void TarnwellApp::_show_summary(const model::TableSummary& summary) {
    if (!summary_model)
        return;
    const auto values = presentation::summary_row_values(summary, language);
    summary_model->set_texts(presentation::table_values(values, _row_layout(), language));
    _sync_summary_columns();
}

} // namespace tarnwell::gui
