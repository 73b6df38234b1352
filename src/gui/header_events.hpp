#pragma once
// Mouse handling of the task table beyond Qt's own: moving a column by dragging its heading, the
// save after every left release, the header menu, and the heading tooltip.

#include "gui/task_table_panel.hpp"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTableView>
#include <map>
#include <string>

namespace tarnwell::gui {

// Installed on the viewports of the task table and its header. Qt's own section moving stays off;
// a left release on the header is first handled by the header itself (a click sorts), and only
// then does the window move the column, so a moved column cannot turn into a sort click.
class TableMouseEvents : public QObject {
public:
    TableMouseEvents(TaskTablePanel& panel, QTableView* table);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TaskTablePanel& panel_;
    QPointer<QTableView> table_;
    bool resending_ = false;
};

// Is x (header viewport coordinates) on the resize grip between two sections, as QHeaderView
// itself decides it?
bool on_section_edge(const QHeaderView* header, int x);

// The yellow tip over a heading: what the column shows, what a click does, and the mouse actions.
class HeaderTooltip : public QObject {
public:
    HeaderTooltip(TaskTablePanel& panel, QTableView* table,
        std::map<std::string, std::string> descriptions, std::string language);
    ~HeaderTooltip() override;

    const std::string& current_column() const { return current_; }
    QLabel* tip() const { return tip_; }
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void motion(const QPoint& pos, const QPoint& global);

    TaskTablePanel& panel_;
    QPointer<QTableView> table_;
    std::map<std::string, std::string> descriptions_;
    std::string language_;
    std::string current_;
    QPointer<QLabel> tip_;
};

} // namespace tarnwell::gui
