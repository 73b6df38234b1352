#pragma once
// The task table's model over the filtered tasks (row identifier = task id, reset on every refill)
// and the one-row totals model. Columns are the 15 catalogue columns in catalogue order; the views
// choose which are displayed and in which order.

#include "model/task_record.hpp"
#include "presentation/task_table.hpp"

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

namespace tarnwell::gui {

class TaskTableModel : public QAbstractTableModel {
public:
    explicit TaskTableModel(QObject* parent = nullptr);

    // Replaces every row. Cells are rendered when asked for, with the layout of this refill.
    void set_rows(std::vector<const model::TaskRecord*> rows, presentation::RowLayout layout,
        std::string language);
    void set_headings(const QStringList& headings);

    const model::TaskRecord* task_at(int row) const;
    // The cell as displayed (wrapped text included).
    QString cell_text(int row, int column) const;
    // The row that shows a task id, or -1.
    int row_of(const std::string& task_id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<const model::TaskRecord*> rows_;
    presentation::RowLayout layout_;
    bool wrapping_ = false;
    std::string language_ = "de";
    QStringList headings_;
};

class SummaryModel : public QAbstractTableModel {
public:
    explicit SummaryModel(QObject* parent = nullptr);
    void set_texts(const presentation::RowTexts& texts);
    QString cell_text(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList texts_;
};

// Top right for numbers, top left for texts.
Qt::Alignment column_alignment(int column);

} // namespace tarnwell::gui
