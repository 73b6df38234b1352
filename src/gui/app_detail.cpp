// The selected task: the four task buttons and the detail pane follow it; Ctrl+C copies the
// selected rows.

#include "gui/detail_pane.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "presentation/detail.hpp"

#include <QApplication>
#include <QPushButton>
#include <algorithm>

namespace tarnwell::gui {

void TarnwellApp::update_detail() {
    const auto ids = table_->selected_ids();
    std::vector<const model::TaskRecord*> blocks;
    const std::size_t wanted = std::min(ids.size(), presentation::MAX_DETAIL_BLOCKS);
    for (std::size_t i = 0; i < wanted; ++i)
        blocks.push_back(table_->task(ids[i]));
    const model::TaskRecord* selected = ids.size() == 1 ? blocks.front() : nullptr;

    const auto buttons = presentation::task_buttons(selected, busy());
    if (shrink_button_)
        shrink_button_->setEnabled(buttons.shrink);
    if (compact_button_)
        compact_button_->setEnabled(buttons.compact);
    if (unarchive_button_)
        unarchive_button_->setEnabled(buttons.unarchive);
    if (archive_button_)
        archive_button_->setEnabled(buttons.archive);
    if (compact_tooltip_)
        compact_tooltip_->set_text(text(buttons.compact_tip_key));

    // What the task consumed of the rate limits, below the task's own lines.
    detail_->show_tasks(blocks, selected ? limits_detail(selected->task_id) : std::string());
}

bool TarnwellApp::copy_selected() {
    if (detail_->is_text(QApplication::focusWidget()))
        return false;
    table_->copy_selected_rows();
    return true;
}

} // namespace tarnwell::gui
