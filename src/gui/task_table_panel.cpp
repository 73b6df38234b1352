#include "gui/task_table_panel.hpp"

#include "gui/column_chooser.hpp"
#include "gui/header_events.hpp"
#include "gui/support.hpp"
#include "presentation/columns.hpp"
#include "presentation/detail.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <unordered_set>

namespace tarnwell::gui {

namespace {

// Columns that do not fit are cut off at the right edge: the view never scrolls sideways, neither
// to show a clicked cell of a partly visible column nor for the arrow keys or a sideways wheel, so
// the first columns stay in place and the totals stay under their headings.
void keep_left_edge(QAbstractScrollArea* view) {
    QScrollBar* bar = view->horizontalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, view, [bar](int minimum, int maximum) {
        if (minimum != 0 || maximum != 0)
            bar->setRange(0, 0);
    });
    bar->setRange(0, 0);
}

} // namespace

TaskTablePanel::TaskTablePanel(QWidget* window, std::string language,
    const presentation::TableLayout& layout, Callbacks callbacks)
    : window_(window)
    , callbacks_(std::move(callbacks))
    , language_(std::move(language))
    , columns_(localization::columns(language_))
    , column_order_(layout.order)
    , column_visibility_(layout.visible)
    , column_wrap_(layout.wrapped)
    , stored_widths_(layout.widths) { }

TaskTablePanel::~TaskTablePanel() = default;

QString TaskTablePanel::text(const std::string& key) const {
    return qs(localization::tr(language_, key));
}

QWidget* TaskTablePanel::row_area() const {
    return task_view_ ? task_view_->viewport() : nullptr;
}

QWidget* TaskTablePanel::build(QWidget* parent) {
    auto* frame = new QWidget(parent);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);

    task_view_ = new QTableView(frame);
    task_model_ = new TaskTableModel(task_view_);
    task_view_->setModel(task_model_);
    task_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    task_view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    task_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    task_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    task_view_->setWordWrap(false);
    // Cells and headings are cut off at the edge; the only shortening mark is the wrap's own.
    task_view_->setTextElideMode(Qt::ElideNone);
    task_view_->setShowGrid(false);
    task_view_->setAlternatingRowColors(true);
    task_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    task_view_->verticalHeader()->hide();
    task_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    task_view_->verticalHeader()->setMinimumSectionSize(10);
    auto* header = task_view_->horizontalHeader();
    header->setFont(ui_font(9, QFont::Bold));
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(54);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignTop | Qt::AlignLeft);
    header->setTextElideMode(Qt::ElideNone);

    totals_view_ = new QTableView(frame);
    totals_model_ = new SummaryModel(totals_view_);
    totals_view_->setModel(totals_model_);
    totals_view_->horizontalHeader()->hide();
    totals_view_->verticalHeader()->hide();
    totals_view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    totals_view_->verticalHeader()->setMinimumSectionSize(10);
    totals_view_->horizontalHeader()->setMinimumSectionSize(54);
    totals_view_->horizontalHeader()->setStretchLastSection(false);
    totals_view_->setFocusPolicy(Qt::NoFocus);
    totals_view_->setSelectionMode(QAbstractItemView::NoSelection);
    totals_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    totals_view_->setShowGrid(false);
    totals_view_->setWordWrap(false);
    totals_view_->setTextElideMode(Qt::ElideNone);
    totals_view_->setFont(ui_font(9, QFont::DemiBold));
    totals_view_->setStyleSheet("QTableView { background: #e8eefb; color: #172554; "
                                "border: 1px solid #c7d2fe; }");

    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        const auto& column = columns_[static_cast<std::size_t>(c)];
        const int width = presentation::clamped_width(stored_widths_, column.name, column.width);
        task_view_->setColumnWidth(c, width);
        totals_view_->setColumnWidth(c, width);
    }
    const auto displayed = presentation::displayed_columns(column_order_, column_visibility_);
    if (displayed.size() == 1 && displayed.front() == "title")
        column_visibility_["title"] = true;
    show_displayed_columns(displayed);
    // The menu was built before title may have been switched back on.
    sync_column_checks();
    // Start-up heights until the first refill sets 24 or 42 px.
    apply_row_heights(presentation::START_ROW_HEIGHT, presentation::START_SUMMARY_ROW_HEIGHT);
    keep_left_edge(task_view_);
    keep_left_edge(totals_view_);

    grid->addWidget(task_view_, 0, 0);
    // The totals line ends where the task view's scroll bar begins, so the columns line up.
    auto* totals_row = new QHBoxLayout;
    totals_row->setContentsMargins(0, 0, 0, 0);
    totals_row->addWidget(totals_view_);
    totals_row->addSpacing(task_view_->verticalScrollBar()->sizeHint().width());
    grid->addLayout(totals_row, 1, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    // Qt moves the arrow itself on every heading click, also on "Nr.", which does not sort: the
    // arrow is put back onto the real sort at once.
    show_sort_indicator();
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, window_,
        [this](int, Qt::SortOrder) { show_sort_indicator(); });
    QObject::connect(header, &QHeaderView::sectionClicked, window_, [this](int logical) {
        if (logical < 0 || logical >= static_cast<int>(columns_.size()))
            return;
        const auto& name = columns_[static_cast<std::size_t>(logical)].name;
        if (name != "row_number")
            sort_by(name);
    });
    QObject::connect(
        header, &QHeaderView::sectionResized, window_, [this](int logical, int, int size) {
            if (totals_view_)
                totals_view_->setColumnWidth(logical, size);
        });
    auto selection_changed = [this] {
        if (callbacks_.selection_changed)
            callbacks_.selection_changed();
    };
    QObject::connect(task_view_->selectionModel(), &QItemSelectionModel::selectionChanged, window_,
        selection_changed);
    QObject::connect(task_view_, &QTableView::doubleClicked, window_, selection_changed);

    apply_heading_layout();
    attach_header_handlers();
    new Tooltip(totals_view_, text("summary_tip"));
    return frame;
}

void TaskTablePanel::add_column_entries(QMenu* menu) {
    column_actions_.clear();
    for (const auto& column : columns_) {
        QAction* entry = menu->addAction(qs(column.label));
        entry->setCheckable(true);
        entry->setChecked(column_visibility_[column.name]);
        const std::string name = column.name;
        QObject::connect(entry, &QAction::toggled, window_,
            [this, name](bool on) { set_column_visible(name, on); });
        column_actions_[name] = entry;
    }
}

void TaskTablePanel::set_language(const std::string& language) {
    save_preferences();
    if (task_view_) {
        for (const auto& column : columns_)
            stored_widths_[column.name] = column_width(column.name);
    }
    language_ = language;
    columns_ = localization::columns(language_);
    close_column_choosers();
}

// ---------------------------------------------------------------- rows

void TaskTablePanel::replace_tasks(std::vector<model::TaskRecord> tasks, bool keep_scroll) {
    QScrollBar* bar = task_view_ ? task_view_->verticalScrollBar() : nullptr;
    const int scroll = keep_scroll && bar ? bar->value() : 0;
    // The model points into the old list: keep the selection by id and empty the model first.
    kept_selection_ = selected_ids();
    if (task_model_)
        task_model_->set_rows({}, row_layout(), language_);
    tasks_ = std::move(tasks);
    task_keys_ = presentation::task_keys(tasks_);
    filtered_.clear();
    refilter();
    if (keep_scroll && task_view_ && task_view_->verticalScrollBar())
        task_view_->verticalScrollBar()->setValue(scroll);
}

const model::TaskRecord* TaskTablePanel::task(const std::string& id) const {
    for (const auto& record : tasks_)
        if (record.task_id == id)
            return &record;
    return nullptr;
}

void TaskTablePanel::set_query(const QString& query) {
    query_ = query;
    refilter();
}

void TaskTablePanel::refilter() {
    filtered_ = presentation::filter_tasks(task_keys_, presentation::normalized_query(ss(query_)));
    sort_rows();
    populate();
}

void TaskTablePanel::sort_rows() {
    presentation::sort_tasks(filtered_, tasks_, task_keys_, sort_column_, sort_reverse_);
}

void TaskTablePanel::sort_by(const std::string& column) {
    if (column == "row_number" || presentation::column_index(column) < 0)
        return;
    if (column == sort_column_)
        sort_reverse_ = !sort_reverse_;
    else {
        sort_column_ = column;
        sort_reverse_ = presentation::default_sort_reverse(column);
    }
    sort_rows();
    populate();
}

std::vector<std::string> TaskTablePanel::selected_ids() const {
    std::vector<std::string> ids;
    if (!task_view_ || !task_model_ || !task_view_->selectionModel())
        return ids;
    auto rows = task_view_->selectionModel()->selectedRows();
    std::vector<int> numbers;
    numbers.reserve(static_cast<std::size_t>(rows.size()));
    for (const auto& index : rows)
        numbers.push_back(index.row());
    std::sort(numbers.begin(), numbers.end());
    for (int row : numbers)
        if (const auto* record = task_model_->task_at(row))
            ids.push_back(record->task_id);
    return ids;
}

void TaskTablePanel::select_task(const std::string& id) {
    if (!task_view_ || !task_model_)
        return;
    const int row = task_model_->row_of(id);
    if (row < 0)
        return;
    const QModelIndex index = task_model_->index(row, 0);
    task_view_->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    task_view_->scrollTo(index);
}

void TaskTablePanel::copy_selected_rows() {
    if (!task_view_ || !task_model_)
        return;
    auto rows = task_view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::vector<int> numbers;
    for (const auto& index : rows)
        numbers.push_back(index.row());
    std::sort(numbers.begin(), numbers.end());

    std::vector<std::string> labels;
    std::vector<int> logical;
    for (const auto& name : displayed_columns()) {
        for (const auto& column : columns_)
            if (column.name == name)
                labels.push_back(column.label);
        logical.push_back(presentation::column_index(name));
    }
    std::vector<std::vector<std::string>> lines;
    lines.reserve(numbers.size());
    for (int row : numbers) {
        std::vector<std::string> cells;
        for (int c : logical)
            cells.push_back(ss(task_model_->cell_text(row, c)));
        lines.push_back(std::move(cells));
    }
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(presentation::clipboard_text(labels, lines)));
    // The same German status line in both languages (presentation/detail.hpp).
    if (callbacks_.status)
        callbacks_.status(qs(presentation::copied_status_text(numbers.size())));
}

presentation::RowLayout TaskTablePanel::row_layout() const {
    presentation::RowLayout layout;
    if (task_view_) {
        for (const auto& name : displayed_columns())
            layout.displayed.insert(name);
    }
    for (const auto& [name, on] : column_wrap_)
        if (on)
            layout.wrapped.insert(name);
    for (const auto& column : columns_)
        layout.widths[column.name] = column_width(column.name);
    return layout;
}

void TaskTablePanel::apply_row_heights(int task_height, int totals_height) {
    if (task_view_)
        task_view_->verticalHeader()->setDefaultSectionSize(task_height);
    if (totals_view_) {
        totals_view_->verticalHeader()->setDefaultSectionSize(totals_height);
        totals_view_->setFixedHeight(totals_height + 2 * totals_view_->frameWidth());
    }
}

void TaskTablePanel::show_sort_indicator() {
    if (!task_view_)
        return;
    auto* header = task_view_->horizontalHeader();
    const int section = presentation::column_index(sort_column_);
    const auto order = sort_reverse_ ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (header->sortIndicatorSection() != section || header->sortIndicatorOrder() != order)
        header->setSortIndicator(section, order);
}

void TaskTablePanel::populate() {
    if (!task_view_ || !task_model_)
        return;
    auto remembered_ids = selected_ids();
    if (kept_selection_) {
        remembered_ids = std::move(*kept_selection_);
        kept_selection_.reset();
    }
    const std::unordered_set<std::string> remembered(remembered_ids.begin(), remembered_ids.end());

    auto layout = row_layout();
    apply_row_heights(layout.row_height(), layout.row_height());
    std::vector<const model::TaskRecord*> rows;
    rows.reserve(filtered_.size());
    for (std::size_t index : filtered_)
        rows.push_back(&tasks_[index]);
    task_model_->set_rows(rows, layout, language_);

    if (!remembered.empty()) {
        QItemSelection selection;
        const int last = task_model_->columnCount() - 1;
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            if (remembered.count(rows[static_cast<std::size_t>(row)]->task_id))
                selection.select(task_model_->index(row, 0), task_model_->index(row, last));
        }
        QSignalBlocker quiet(task_view_->selectionModel());
        task_view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    show_sort_indicator();

    // One summary serves the totals row and the status line.
    const auto summary = presentation::summarize_positions(tasks_, task_keys_, filtered_);
    show_totals(summary);
    if (callbacks_.selection_changed)
        callbacks_.selection_changed();
    if (callbacks_.status)
        callbacks_.status(qs(presentation::visible_status_text(
            filtered_.size(), tasks_.size(), summary, language_)));
}

void TaskTablePanel::show_totals(const model::TableSummary& summary) {
    if (!totals_model_)
        return;
    const auto values = presentation::summary_row_values(summary, language_);
    totals_model_->set_texts(presentation::table_values(values, row_layout(), language_));
    sync_totals_columns();
}

// ---------------------------------------------------------------- columns

int TaskTablePanel::column_width(const std::string& column) const {
    const int logical = presentation::column_index(column);
    if (task_view_ && logical >= 0) {
        // Qt reports a hidden column as 0 wide; its width is the one it had when it was hidden.
        if (!task_view_->isColumnHidden(logical))
            return task_view_->columnWidth(logical);
        if (auto it = hidden_widths_.find(column); it != hidden_widths_.end())
            return it->second;
    }
    for (const auto& c : columns_)
        if (c.name == column)
            return presentation::clamped_width(stored_widths_, column, c.width);
    return 0;
}

std::string TaskTablePanel::column_label(const std::string& column) const {
    std::string label = column;
    for (const auto& c : columns_)
        if (c.name == column)
            label = c.label;
    return label;
}

bool TaskTablePanel::column_visible(const std::string& column) const {
    const auto it = column_visibility_.find(column);
    return it != column_visibility_.end() && it->second;
}

std::vector<std::string> TaskTablePanel::displayed_columns() const {
    if (!task_view_)
        return presentation::displayed_columns(column_order_, column_visibility_);
    const auto* header = task_view_->horizontalHeader();
    const auto& names = presentation::column_names();
    std::vector<std::string> out;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !header->isSectionHidden(logical))
            out.push_back(names[static_cast<std::size_t>(logical)]);
    }
    return out;
}

void TaskTablePanel::show_displayed_columns(const std::vector<std::string>& displayed) {
    for (QTableView* view : { task_view_.data(), totals_view_.data() }) {
        if (!view)
            continue;
        auto* header = view->horizontalHeader();
        const auto& names = presentation::column_names();
        for (std::size_t logical = 0; logical < names.size(); ++logical) {
            const bool shown
                = std::find(displayed.begin(), displayed.end(), names[logical]) != displayed.end();
            const int section = static_cast<int>(logical);
            if (view == task_view_.data() && !shown && !header->isSectionHidden(section))
                hidden_widths_[names[logical]] = header->sectionSize(section);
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

void TaskTablePanel::sync_totals_columns() {
    if (!task_view_ || !totals_view_)
        return;
    show_displayed_columns(displayed_columns());
    const auto& names = presentation::column_names();
    for (int c = 0; c < static_cast<int>(presentation::COLUMN_COUNT); ++c)
        totals_view_->setColumnWidth(c, column_width(names[static_cast<std::size_t>(c)]));
}

void TaskTablePanel::apply_heading_layout() {
    if (!task_view_ || !task_model_)
        return;
    QStringList headings;
    for (const auto& column : columns_)
        headings << qs(presentation::heading_text(column.label, column_width(column.name)));
    task_model_->set_headings(headings);

    bool two_lines = false;
    for (const auto& name : displayed_columns()) {
        const int logical = presentation::column_index(name);
        if (logical >= 0 && headings[logical].contains(QLatin1Char('\n')))
            two_lines = true;
    }
    const int bottom
        = two_lines ? presentation::TWO_LINE_HEADING_BOTTOM_PADDING : presentation::HEADING_PADDING;
    auto* header = task_view_->horizontalHeader();
    if (bottom != heading_bottom_padding_ || header->styleSheet().isEmpty()) {
        heading_bottom_padding_ = bottom;
        const int p = presentation::HEADING_PADDING;
        header->setStyleSheet(
            QStringLiteral("QHeaderView::section { padding: %1px %2px %3px %4px; }")
                .arg(p)
                .arg(p)
                .arg(bottom)
                .arg(p));
    }
    // The heading row takes the height of its (possibly two-line) texts.
    task_view_->doItemsLayout();
}

void TaskTablePanel::set_column_visible(const std::string& column, bool visible) {
    if (column_visibility_[column] == visible)
        return;
    column_visibility_[column] = visible;
    apply_column_visibility();
}

void TaskTablePanel::apply_column_visibility() {
    auto displayed = presentation::displayed_columns(column_order_, column_visibility_);
    if (displayed.size() == 1 && displayed.front() == "title" && !column_visibility_["title"]) {
        column_visibility_["title"] = true;
        if (auto it = column_actions_.find("title"); it != column_actions_.end() && it->second) {
            QSignalBlocker quiet(it->second);
            it->second->setChecked(true);
        }
    }
    show_displayed_columns(displayed);
    sync_column_checks();
    sync_totals_columns();
    apply_heading_layout();
    save_preferences();
}

void TaskTablePanel::save_preferences() {
    const auto displayed = displayed_columns();
    column_order_ = presentation::order_after_save(displayed, column_order_);
    presentation::SavedLayout saved;
    saved.order = column_order_;
    saved.visible = displayed;
    for (const auto& column : columns_)
        saved.widths[column.name] = column_width(column.name);
    for (const auto& [name, on] : column_wrap_)
        if (on)
            saved.wrapped.insert(name);
    if (callbacks_.divider_position)
        saved.detail_sash = callbacks_.divider_position();
    saved.language = language_;
    try {
        presentation::save_table_preferences(presentation::table_preferences_path(), saved);
    } catch (const std::exception&) {
        // A preferences file that cannot be written is not worth interrupting the user for; the
        // layout still applies for this run.
    }
}

void TaskTablePanel::sync_column_checks() {
    auto show = [](auto* check, bool on) {
        if (check && check->isChecked() != on) {
            QSignalBlocker quiet(check);
            check->setChecked(on);
        }
    };
    for (const auto& [name, action] : column_actions_)
        show(action.data(), column_visibility_[name]);
    std::erase_if(column_choosers_, [](const QPointer<ColumnChooser>& c) { return c.isNull(); });
    for (const auto& chooser : column_choosers_)
        for (const auto& [name, check] : chooser->checks)
            show(check.data(), column_visibility_[name]);
    if (header_menu_) {
        for (QAction* action : header_menu_->actions()) {
            const std::string name = ss(action->data().toString());
            if (action->isCheckable() && presentation::column_index(name) >= 0)
                show(action, column_visibility_[name]);
        }
    }
}

void TaskTablePanel::show_all_columns() {
    for (const auto& name : presentation::column_names())
        column_visibility_[name] = true;
    apply_column_visibility();
}

void TaskTablePanel::set_all_column_wrap(bool enable) {
    presentation::set_all_wrap_flags(column_wrap_, displayed_columns(), enable);
    populate();
    save_preferences();
    if (callbacks_.status)
        callbacks_.status(text(enable ? "wrap_all_on" : "wrap_all_off"));
}

void TaskTablePanel::toggle_column_wrap(const std::string& column) {
    if (presentation::is_numeric_column(column)) {
        column_wrap_[column] = false;
        if (callbacks_.status)
            callbacks_.status(text("numbers_no_wrap"));
        return;
    }
    if (presentation::column_index(column) < 0)
        return;
    const bool enabled = !column_wrap_[column];
    column_wrap_[column] = enabled;
    populate();
    save_preferences();
    if (callbacks_.status)
        callbacks_.status(
            qs(presentation::column_wrap_status(column_label(column), enabled, language_)));
}

void TaskTablePanel::reset_columns() {
    const auto& names = presentation::column_names();
    column_order_.assign(names.begin(), names.end());
    for (const auto& name : names) {
        column_visibility_[name] = true;
        column_wrap_[name] = false;
    }
    hidden_widths_.clear();
    for (QTableView* view : { task_view_.data(), totals_view_.data() }) {
        if (!view)
            continue;
        view->horizontalHeader()->setMinimumSectionSize(presentation::MIN_COLUMN_WIDTH);
        view->horizontalHeader()->setStretchLastSection(false);
        for (const auto& column : columns_)
            view->setColumnWidth(presentation::column_index(column.name), column.width);
    }
    show_displayed_columns(column_order_);
    sync_column_checks();
    sync_totals_columns();
    apply_heading_layout();
    populate();
    save_preferences();
    if (callbacks_.status)
        callbacks_.status(text("columns_reset_done"));
}

void TaskTablePanel::optimize_widths() {
    const auto visible = presentation::displayed_columns(column_order_, column_visibility_);
    if (visible.empty() || !task_view_)
        return;
    show_displayed_columns(visible);
    // The view's width must be current before it is shared out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The view's own width without its scroll bar, which stands beside the rows.
    int table_width = task_view_->width();
    if (task_view_->verticalScrollBar() && task_view_->verticalScrollBar()->isVisible())
        table_width -= task_view_->verticalScrollBar()->width();
    const int available = std::max(200, table_width - 4);

    std::vector<presentation::RowTexts> rows;
    rows.reserve(filtered_.size());
    std::size_t number = 1;
    for (std::size_t index : filtered_)
        rows.push_back(presentation::task_row_values(tasks_[index], number++, language_));
    std::map<std::string, std::string> labels;
    for (const auto& column : columns_)
        labels[column.name] = column.label;
    const QFontMetrics metrics(ui_font(9));
    const auto plan = presentation::optimized_widths(
        visible, labels, rows,
        [&metrics](const std::string& text) { return metrics.horizontalAdvance(qs(text)); },
        available);

    for (const auto& [name, width] : plan.widths) {
        const int logical = presentation::column_index(name);
        task_view_->setColumnWidth(logical, width);
        if (totals_view_)
            totals_view_->setColumnWidth(logical, width);
        if (presentation::is_text_column(name))
            column_wrap_[name] = true;
    }
    for (const auto& name : presentation::column_names())
        if (presentation::is_numeric_column(name))
            column_wrap_[name] = false;
    sync_totals_columns();
    apply_heading_layout();
    populate();
    save_preferences();
    if (callbacks_.status)
        callbacks_.status(text("widths_done"));
}

void TaskTablePanel::show_columns() {
    auto* chooser = new ColumnChooser(*this, window_);
    chooser->setWindowFlag(Qt::Dialog);
    chooser->adjustSize();
    // Over the main window, in its middle.
    chooser->move(window_->geometry().center() - chooser->rect().center());
    chooser->show();
    column_choosers_.push_back(chooser);
}

void TaskTablePanel::close_column_choosers() {
    for (const auto& chooser : column_choosers_)
        if (chooser)
            chooser->close();
    column_choosers_.clear();
}

// ---------------------------------------------------------------- mouse on the table

void TaskTablePanel::attach_header_handlers() {
    if (!task_view_)
        return;
    new TableMouseEvents(*this, task_view_);
    // QTableView fits a column to its contents on a double click on its edge; here widths change
    // only by dragging an edge, optimising or resetting.
    QObject::disconnect(task_view_->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked,
        task_view_, nullptr);
    std::map<std::string, std::string> descriptions;
    for (const auto& column : columns_)
        descriptions[column.name] = column.description;
    header_tooltip_ = new HeaderTooltip(*this, task_view_, std::move(descriptions), language_);
}

std::optional<std::string> TaskTablePanel::column_at(int x) const {
    if (!task_view_)
        return std::nullopt;
    const auto* header = task_view_->horizontalHeader();
    const int logical = header->logicalIndexAt(x);
    if (logical < 0 || logical >= static_cast<int>(presentation::COLUMN_COUNT)
        || header->isSectionHidden(logical))
        return std::nullopt;
    return presentation::column_names()[static_cast<std::size_t>(logical)];
}

TableRegion TaskTablePanel::region_at(int x, bool on_heading) const {
    if (!task_view_)
        return TableRegion::nothing;
    if (on_heading) {
        if (on_section_edge(task_view_->horizontalHeader(), x))
            return TableRegion::separator;
        return column_at(x) ? TableRegion::heading : TableRegion::nothing;
    }
    return column_at(x) ? TableRegion::cell : TableRegion::nothing;
}

void TaskTablePanel::start_header_drag(TableRegion region, int x) {
    header_drag_.reset();
    if (region != TableRegion::heading)
        return;
    if (auto column = column_at(x))
        header_drag_ = std::make_pair(*column, x);
}

void TaskTablePanel::finish_header_action(int x) {
    if (header_drag_ && presentation::is_header_drag(header_drag_->second, x)) {
        if (auto target = column_at(x)) {
            if (auto moved
                = presentation::moved_columns(displayed_columns(), header_drag_->first, *target)) {
                column_order_ = presentation::order_after_save(*moved, column_order_);
                show_displayed_columns(*moved);
            }
        }
    }
    header_drag_.reset();
    sync_totals_columns();
    apply_heading_layout();
    save_preferences();
}

bool TaskTablePanel::show_header_menu(TableRegion region, int x, const QPoint& global) {
    if (region != TableRegion::heading && region != TableRegion::separator)
        return false;
    const auto current = column_at(x);
    if (!current)
        return false;
    if (header_menu_)
        header_menu_->close();
    auto* menu = new QMenu(window_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    for (const auto& name : column_order_) {
        QAction* entry = menu->addAction(qs(column_label(name)));
        entry->setCheckable(true);
        entry->setChecked(column_visibility_[name]);
        entry->setData(qs(name));
        QObject::connect(entry, &QAction::toggled, window_,
            [this, name](bool on) { set_column_visible(name, on); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(text("all_columns")), &QAction::triggered, window_,
        [this] { show_all_columns(); });
    QMenu* wrap_all = menu->addMenu(text("wrap_all"));
    QObject::connect(wrap_all->addAction(text("wrap_on")), &QAction::triggered, window_,
        [this] { set_all_column_wrap(true); });
    QObject::connect(wrap_all->addAction(text("wrap_off")), &QAction::triggered, window_,
        [this] { set_all_column_wrap(false); });
    QAction* wrap_current = menu->addAction(
        qs(presentation::current_column_wrap_label(column_label(*current), language_)));
    wrap_current->setEnabled(!presentation::is_numeric_column(*current));
    const std::string column = *current;
    QObject::connect(
        wrap_current, &QAction::triggered, window_, [this, column] { toggle_column_wrap(column); });
    QObject::connect(menu->addAction(text("optimal_distribution")), &QAction::triggered, window_,
        [this] { optimize_widths(); });
    QObject::connect(menu->addAction(text("reset_columns")), &QAction::triggered, window_,
        [this] { reset_columns(); });
    header_menu_ = menu;
    menu->popup(global);
    return true;
}

} // namespace tarnwell::gui
