#include "gui/header_events.hpp"

#include "gui/support.hpp"
#include "presentation/columns.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>

namespace tarnwell::gui {

bool on_section_edge(const QHeaderView* header, int x) {
    const int visual = header->visualIndexAt(x);
    if (visual < 0)
        return false;
    const int logical = header->logicalIndex(visual);
    if (header->sectionResizeMode(logical) != QHeaderView::Interactive)
        return false;
    const int start = header->sectionViewportPosition(logical);
    const int grip = header->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    if (x < start + grip) {
        // The left grip resizes the displayed section before this one, if there is one.
        for (int before = visual - 1; before >= 0; --before)
            if (!header->isSectionHidden(header->logicalIndex(before)))
                return true;
        return false;
    }
    return x > start + header->sectionSize(logical) - grip;
}

TableMouseEvents::TableMouseEvents(TaskTablePanel& panel, QTableView* table)
    : QObject(table)
    , panel_(panel)
    , table_(table) {
    table->viewport()->installEventFilter(this);
    table->horizontalHeader()->viewport()->installEventFilter(this);
}

bool TableMouseEvents::eventFilter(QObject* watched, QEvent* event) {
    if (!table_ || resending_)
        return false;
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool on_heading = watched == table_->horizontalHeader()->viewport();
    if (!on_heading && watched != table_->viewport())
        return false;
    // The header and the rows share their horizontal coordinates (no horizontal scrolling).
    const int x = mouse->position().toPoint().x();

    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        panel_.start_header_drag(panel_.region_at(x, on_heading), x);
        return false;
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton)
        return panel_.show_header_menu(
            panel_.region_at(x, on_heading), x, mouse->globalPosition().toPoint());
    if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        // Let the table finish its own handling of the release first (a heading click sorts, an
        // edge drag ends), then move, align and save.
        QPointer<QObject> alive(watched);
        resending_ = true;
        QApplication::sendEvent(watched, event);
        resending_ = false;
        if (alive)
            panel_.finish_header_action(x);
        return true;
    }
    return false;
}

HeaderTooltip::HeaderTooltip(TaskTablePanel& panel, QTableView* table,
    std::map<std::string, std::string> descriptions, std::string language)
    : QObject(table)
    , panel_(panel)
    , table_(table)
    , descriptions_(std::move(descriptions))
    , language_(std::move(language)) {
    QWidget* heading = table->horizontalHeader()->viewport();
    heading->setMouseTracking(true);
    heading->installEventFilter(this);
    table->viewport()->installEventFilter(this);
}

HeaderTooltip::~HeaderTooltip() {
    hide();
}

void HeaderTooltip::hide() {
    if (tip_)
        tip_->deleteLater();
    tip_ = nullptr;
    current_.clear();
}

void HeaderTooltip::motion(const QPoint& pos, const QPoint& global) {
    if (panel_.region_at(pos.x(), true) != TableRegion::heading) {
        hide();
        return;
    }
    const auto column = panel_.column_at(pos.x());
    if (!column) {
        hide();
        return;
    }
    if (*column == current_)
        return;
    hide();
    current_ = *column;
    const int logical = presentation::column_index(current_);
    const QString heading
        = table_->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    auto it = descriptions_.find(current_);
    const std::string description = it == descriptions_.end() ? std::string() : it->second;
    tip_ = make_tip_window(
        qs(presentation::header_tooltip_text(ss(heading), description, current_, language_)), 440);
    tip_->move(global + QPoint(10, 20));
    tip_->show();
}

bool HeaderTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (!table_)
        return false;
    const bool on_heading = watched == table_->horizontalHeader()->viewport();
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (on_heading)
            motion(mouse->position().toPoint(), mouse->globalPosition().toPoint());
        else
            hide();
        break;
    }
    case QEvent::Leave:
    case QEvent::Hide:
        if (on_heading)
            hide();
        break;
    default:
        break;
    }
    return false;
}

} // namespace tarnwell::gui
