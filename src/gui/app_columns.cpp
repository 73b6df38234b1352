// Which columns the two tables display, in which order and how wide; headings; the preferences
// file; the detail text's wrapping.

#include "gui/tarnwell_app.hpp"
#include "presentation/preferences.hpp"
#include "text_layout/text_layout.hpp"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <algorithm>

namespace tarnwell::gui {

int TarnwellApp::_column_width(const std::string& column) const {
    const int logical = presentation::column_index(column);
    if (tree && logical >= 0)
        return tree->columnWidth(logical);
    for (const auto& c : COLUMNS)
        if (c.name == column)
            return presentation::clamped_width(stored_widths, column, c.width);
    return 0;
}

std::vector<std::string> TarnwellApp::_displayed_columns() const {
    if (!tree)
        return presentation::displayed_columns(column_order, column_visibility);
    const auto* header = tree->horizontalHeader();
    const auto& names = presentation::column_names();
    std::vector<std::string> out;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !header->isSectionHidden(logical))
            out.push_back(names[static_cast<std::size_t>(logical)]);
    }
    return out;
}

void TarnwellApp::_show_displayed_columns(const std::vector<std::string>& displayed) {
    for (QTableView* view : { tree.data(), summary_tree.data() }) {
        if (!view)
            continue;
        auto* header = view->horizontalHeader();
        const auto& names = presentation::column_names();
        for (std::size_t logical = 0; logical < names.size(); ++logical) {
            const bool shown
                = std::find(displayed.begin(), displayed.end(), names[logical]) != displayed.end();
            header->setSectionHidden(static_cast<int>(logical), !shown);
        }
        for (std::size_t position = 0; position < displayed.size(); ++position) {
            const int logical = presentation::column_index(displayed[position]);
            if (logical < 0)
                continue;
            const int from = header->visualIndex(logical);
            if (from != static_cast<int>(position))
                header->moveSection(from, static_cast<int>(position));
        }
    }
}

void TarnwellApp::_sync_summary_columns() {
    if (!tree || !summary_tree)
        return;
    _show_displayed_columns(_displayed_columns());
    for (int c = 0; c < static_cast<int>(presentation::COLUMN_COUNT); ++c)
        summary_tree->setColumnWidth(c, tree->columnWidth(c));
}

void TarnwellApp::_apply_heading_layout() {
    if (!tree || !task_model)
        return;
    QStringList headings;
    for (const auto& column : COLUMNS) {
        const int width = _column_width(column.name);
        headings << qs(text_layout::wrap_text(column.label, std::max(7, width / 8), language, 2));
    }
    task_model->set_headings(headings);
}

void TarnwellApp::apply_column_visibility() {
    auto displayed = presentation::displayed_columns(column_order, column_visibility);
    if (displayed.size() == 1 && displayed.front() == "title" && !column_visibility["title"]) {
        column_visibility["title"] = true;
        if (auto it = column_actions.find("title"); it != column_actions.end() && it->second) {
            QSignalBlocker quiet(it->second);
            it->second->setChecked(true);
        }
    }
    _show_displayed_columns(displayed);
    _sync_summary_columns();
    _apply_heading_layout();
    _save_table_preferences();
}

void TarnwellApp::apply_wrap() {
    if (detail)
        detail->setLineWrapMode(detail_wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (wrap_check && wrap_check->isChecked() != detail_wrap) {
        QSignalBlocker quiet(wrap_check);
        wrap_check->setChecked(detail_wrap);
    }
    if (wrap_detail_action && wrap_detail_action->isChecked() != detail_wrap) {
        QSignalBlocker quiet(wrap_detail_action);
        wrap_detail_action->setChecked(detail_wrap);
    }
}

void TarnwellApp::_save_table_preferences() {
    const auto displayed = _displayed_columns();
    column_order = presentation::order_after_save(displayed, column_order);
    presentation::SavedLayout saved;
    saved.order = column_order;
    saved.visible = displayed;
    for (const auto& column : COLUMNS)
        saved.widths[column.name] = _column_width(column.name);
    for (const auto& [name, on] : column_wrap)
        if (on)
            saved.wrapped.insert(name);
    saved.detail_sash = content_pane && !content_pane->sizes().isEmpty()
        ? content_pane->sizes().front()
        : stored_detail_sash;
    saved.language = language;
    try {
        presentation::save_table_preferences(presentation::table_preferences_path(), saved);
    } catch (const std::exception&) {
        // A preferences file that cannot be written is not worth interrupting the user for; the
        // layout still applies for this run.
    }
}

} // namespace tarnwell::gui
