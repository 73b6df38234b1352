// Which columns the two tables display, in which order and how wide; headings; the preferences
// file; the detail text's wrapping.

#include "gui/column_chooser.hpp"
#include "gui/header_events.hpp"
#include "gui/tarnwell_app.hpp"
#include "presentation/columns.hpp"
#include "presentation/preferences.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <algorithm>

namespace tarnwell::gui {

int TarnwellApp::_column_width(const std::string& column) const {
    const int logical = presentation::column_index(column);
    if (tree && logical >= 0) {
        // Qt reports a hidden column as 0 wide; its width is the one it had when it was hidden.
        if (!tree->isColumnHidden(logical))
            return tree->columnWidth(logical);
        if (auto it = hidden_widths.find(column); it != hidden_widths.end())
            return it->second;
    }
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
            const int section = static_cast<int>(logical);
            if (view == tree.data() && !shown && !header->isSectionHidden(section))
                hidden_widths[names[logical]] = header->sectionSize(section);
            header->setSectionHidden(section, !shown);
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
    const auto& names = presentation::column_names();
    for (int c = 0; c < static_cast<int>(presentation::COLUMN_COUNT); ++c)
        summary_tree->setColumnWidth(c, _column_width(names[static_cast<std::size_t>(c)]));
}

void TarnwellApp::_apply_heading_layout() {
    if (!tree || !task_model)
        return;
    QStringList headings;
    for (const auto& column : COLUMNS)
        headings << qs(presentation::heading_text(column.label, _column_width(column.name)));
    task_model->set_headings(headings);

    bool two_lines = false;
    for (const auto& name : _displayed_columns()) {
        const int logical = presentation::column_index(name);
        if (logical >= 0 && headings[logical].contains(QLatin1Char('\n')))
            two_lines = true;
    }
    const int bottom
        = two_lines ? presentation::TWO_LINE_HEADING_BOTTOM_PADDING : presentation::HEADING_PADDING;
    if (bottom != heading_bottom_padding || tree->horizontalHeader()->styleSheet().isEmpty()) {
        heading_bottom_padding = bottom;
        const int p = presentation::HEADING_PADDING;
        tree->horizontalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { padding: %1px %2px %3px %4px; }")
                .arg(p)
                .arg(p)
                .arg(bottom)
                .arg(p));
    }
    // The heading row takes the height of its (possibly two-line) texts.
    tree->doItemsLayout();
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
    _sync_column_checks();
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

std::filesystem::path TarnwellApp::_table_preferences_path() const {
    return presentation::table_preferences_path();
}

nlohmann::json TarnwellApp::_load_table_preferences() const {
    return presentation::load_table_preferences(_table_preferences_path());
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
    saved.detail_sash = _detail_sash();
    saved.language = language;
    try {
        presentation::save_table_preferences(_table_preferences_path(), saved);
    } catch (const std::exception&) {
        // A preferences file that cannot be written is not worth interrupting the user for; the
        // layout still applies for this run.
    }
}

void TarnwellApp::_sync_column_checks() {
    auto show = [](auto* check, bool on) {
        if (check && check->isChecked() != on) {
            QSignalBlocker quiet(check);
            check->setChecked(on);
        }
    };
    for (const auto& [name, action] : column_actions)
        show(action.data(), column_visibility[name]);
    column_choosers.erase(std::remove_if(column_choosers.begin(), column_choosers.end(),
                              [](const QPointer<ColumnChooser>& c) { return c.isNull(); }),
        column_choosers.end());
    for (const auto& chooser : column_choosers)
        for (const auto& [name, check] : chooser->checks)
            show(check.data(), column_visibility[name]);
    if (header_menu) {
        for (QAction* action : header_menu->actions()) {
            const std::string name = ss(action->data().toString());
            if (action->isCheckable() && presentation::column_index(name) >= 0)
                show(action, column_visibility[name]);
        }
    }
}

void TarnwellApp::show_all_columns() {
    for (const auto& name : presentation::column_names())
        column_visibility[name] = true;
    apply_column_visibility();
}

void TarnwellApp::set_all_column_wrap(bool enable) {
    presentation::set_all_wrap_flags(column_wrap, _displayed_columns(), enable);
    populate_table();
    _save_table_preferences();
    status_var.set(_t(enable ? "wrap_all_on" : "wrap_all_off"));
}

void TarnwellApp::toggle_column_wrap(const std::string& column) {
    if (presentation::is_numeric_column(column)) {
        column_wrap[column] = false;
        status_var.set(_t("numbers_no_wrap"));
        return;
    }
    if (presentation::column_index(column) < 0)
        return;
    const bool enabled = !column_wrap[column];
    column_wrap[column] = enabled;
    populate_table();
    _save_table_preferences();
    std::string label = column;
    for (const auto& c : COLUMNS)
        if (c.name == column)
            label = c.label;
    status_var.set(qs(presentation::column_wrap_status(label, enabled, language)));
}

void TarnwellApp::reset_columns() {
    const auto& names = presentation::column_names();
    column_order.assign(names.begin(), names.end());
    for (const auto& name : names) {
        column_visibility[name] = true;
        column_wrap[name] = false;
    }
    hidden_widths.clear();
    for (QTableView* view : { tree.data(), summary_tree.data() }) {
        if (!view)
            continue;
        view->horizontalHeader()->setMinimumSectionSize(presentation::MIN_COLUMN_WIDTH);
        view->horizontalHeader()->setStretchLastSection(false);
        for (const auto& column : COLUMNS)
            view->setColumnWidth(presentation::column_index(column.name), column.width);
    }
    _show_displayed_columns(column_order);
    _sync_column_checks();
    _sync_summary_columns();
    _apply_heading_layout();
    populate_table();
    _save_table_preferences();
    status_var.set(_t("columns_reset_done"));
}

void TarnwellApp::optimize_widths() {
    const auto visible = presentation::displayed_columns(column_order, column_visibility);
    if (visible.empty() || !tree)
        return;
    _show_displayed_columns(visible);
    // The table's width must be current before it is shared out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The table's own width without its scroll bar, which stands beside the rows.
    int table_width = tree->width();
    if (tree->verticalScrollBar() && tree->verticalScrollBar()->isVisible())
        table_width -= tree->verticalScrollBar()->width();
    const int available = std::max(200, table_width - 4);

    std::vector<presentation::RowTexts> rows;
    rows.reserve(filtered.size());
    std::size_t number = 1;
    for (std::size_t index : filtered)
        rows.push_back(presentation::task_row_values(tasks[index], number++, language));
    std::map<std::string, std::string> labels;
    for (const auto& column : COLUMNS)
        labels[column.name] = column.label;
    const QFontMetrics metrics(ui_font(9));
    const auto plan = presentation::optimized_widths(
        visible, labels, rows,
        [&metrics](const std::string& text) { return metrics.horizontalAdvance(qs(text)); },
        available);

    for (const auto& [name, width] : plan.widths) {
        const int logical = presentation::column_index(name);
        tree->setColumnWidth(logical, width);
        if (summary_tree)
            summary_tree->setColumnWidth(logical, width);
        if (presentation::is_text_column(name))
            column_wrap[name] = true;
    }
    for (const auto& name : presentation::column_names())
        if (presentation::is_numeric_column(name))
            column_wrap[name] = false;
    _sync_summary_columns();
    _apply_heading_layout();
    populate_table();
    _save_table_preferences();
    status_var.set(_t("widths_done"));
}

// ---------------------------------------------------------------- mouse on the table

std::optional<std::string> TarnwellApp::_column_at(int x) const {
    if (!tree)
        return std::nullopt;
    const auto* header = tree->horizontalHeader();
    const int logical = header->logicalIndexAt(x);
    if (logical < 0 || logical >= static_cast<int>(presentation::COLUMN_COUNT)
        || header->isSectionHidden(logical))
        return std::nullopt;
    return presentation::column_names()[static_cast<std::size_t>(logical)];
}

TableRegion TarnwellApp::_identify_region(int x, bool on_heading) const {
    if (!tree)
        return TableRegion::nothing;
    if (on_heading) {
        if (on_section_edge(tree->horizontalHeader(), x))
            return TableRegion::separator;
        return _column_at(x) ? TableRegion::heading : TableRegion::nothing;
    }
    return _column_at(x) ? TableRegion::cell : TableRegion::nothing;
}

void TarnwellApp::_start_header_drag(TableRegion region, int x) {
    _header_drag.reset();
    if (region != TableRegion::heading)
        return;
    if (auto column = _column_at(x))
        _header_drag = std::make_pair(*column, x);
}

void TarnwellApp::_finish_header_action(int x) {
    if (_header_drag && presentation::is_header_drag(_header_drag->second, x)) {
        if (auto target = _column_at(x)) {
            if (auto moved
                = presentation::moved_columns(_displayed_columns(), _header_drag->first, *target)) {
                column_order = presentation::order_after_save(*moved, column_order);
                _show_displayed_columns(*moved);
            }
        }
    }
    _header_drag.reset();
    _sync_summary_columns();
    _apply_heading_layout();
    _save_table_preferences();
}

bool TarnwellApp::_show_header_context_menu(TableRegion region, int x, const QPoint& global) {
    if (region != TableRegion::heading && region != TableRegion::separator)
        return false;
    const auto current = _column_at(x);
    if (!current)
        return false;
    if (header_menu)
        header_menu->close();
    auto* menu = new QMenu(root);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    std::string current_label = *current;
    for (const auto& name : column_order) {
        std::string label = name;
        for (const auto& c : COLUMNS)
            if (c.name == name)
                label = c.label;
        if (name == *current)
            current_label = label;
        QAction* entry = menu->addAction(qs(label));
        entry->setCheckable(true);
        entry->setChecked(column_visibility[name]);
        entry->setData(qs(name));
        QObject::connect(entry, &QAction::toggled, root, [this, name](bool on) {
            if (column_visibility[name] == on)
                return;
            column_visibility[name] = on;
            apply_column_visibility();
        });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(_t("all_columns")), &QAction::triggered, root,
        [this] { show_all_columns(); });
    QMenu* wrap_all = menu->addMenu(_t("wrap_all"));
    QObject::connect(wrap_all->addAction(_t("wrap_on")), &QAction::triggered, root,
        [this] { set_all_column_wrap(true); });
    QObject::connect(wrap_all->addAction(_t("wrap_off")), &QAction::triggered, root,
        [this] { set_all_column_wrap(false); });
    QAction* wrap_current
        = menu->addAction(qs(presentation::current_column_wrap_label(current_label, language)));
    wrap_current->setEnabled(!presentation::is_numeric_column(*current));
    const std::string column = *current;
    QObject::connect(
        wrap_current, &QAction::triggered, root, [this, column] { toggle_column_wrap(column); });
    QObject::connect(menu->addAction(_t("optimal_distribution")), &QAction::triggered, root,
        [this] { optimize_widths(); });
    QObject::connect(menu->addAction(_t("reset_columns")), &QAction::triggered, root,
        [this] { reset_columns(); });
    header_menu = menu;
    menu->popup(global);
    return true;
}

void TarnwellApp::_connect_columns() {
    hooks.show_columns = [this] { show_columns(); };
    hooks.optimize_widths = [this] { optimize_widths(); };
    hooks.reset_columns = [this] { reset_columns(); };
    hooks.set_all_column_wrap = [this](bool enable) { set_all_column_wrap(enable); };
}

void TarnwellApp::_attach_header_handlers() {
    if (!tree)
        return;
    new TableMouseEvents(*this, tree);
    // QTableView fits a column to its contents on a double click on its edge; here widths change
    // only by dragging an edge, optimising or resetting.
    QObject::disconnect(
        tree->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, tree, nullptr);
    std::map<std::string, std::string> descriptions;
    for (const auto& column : COLUMNS)
        descriptions[column.name] = column.description;
    header_tooltip = new HeaderTooltip(*this, tree, std::move(descriptions), language);
}

void TarnwellApp::show_columns() {
    auto* chooser = new ColumnChooser(*this, root);
    chooser->setWindowFlag(Qt::Dialog);
    chooser->adjustSize();
    // Over the main window, in its middle.
    chooser->move(root->geometry().center() - chooser->rect().center());
    chooser->show();
    column_choosers.push_back(chooser);
}

void TarnwellApp::_close_column_choosers() {
    for (const auto& chooser : column_choosers)
        if (chooser)
            chooser->close();
    column_choosers.clear();
}

} // namespace tarnwell::gui
