#include "gui/table_models.hpp"

#include "gui/support.hpp"

namespace tarnwell::gui {

using presentation::COLUMN_COUNT;

Qt::Alignment column_alignment(int column) {
    const auto& names = presentation::column_names();
    const bool numeric = column >= 0 && column < static_cast<int>(COLUMN_COUNT)
        && presentation::is_numeric_column(names[column]);
    return Qt::AlignTop | (numeric ? Qt::AlignRight : Qt::AlignLeft);
}

TaskTableModel::TaskTableModel(QObject* parent)
    : QAbstractTableModel(parent) {
    for (const auto& name : presentation::column_names())
        headings_ << qs(name);
}

void TaskTableModel::set_rows(std::vector<const model::TaskRecord*> rows,
    presentation::RowLayout layout, std::string language) {
    beginResetModel();
    rows_ = std::move(rows);
    layout_ = std::move(layout);
    wrapping_ = layout_.wrapping_active();
    language_ = std::move(language);
    endResetModel();
}

void TaskTableModel::set_headings(const QStringList& headings) {
    headings_ = headings;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

const model::TaskRecord* TaskTableModel::task_at(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

QString TaskTableModel::cell_text(int row, int column) const {
    const auto* task = task_at(row);
    if (!task || column < 0 || column >= static_cast<int>(COLUMN_COUNT))
        return {};
    const auto c = static_cast<std::size_t>(column);
    const std::string text
        = presentation::task_cell_text(*task, static_cast<std::size_t>(row) + 1, c, language_);
    return qs(presentation::table_cell(text, c, layout_, wrapping_, language_));
}

int TaskTableModel::row_of(const std::string& task_id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->task_id == task_id)
            return static_cast<int>(i);
    return -1;
}

int TaskTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(COLUMN_COUNT);
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        QString text = cell_text(index.row(), index.column());
        // A one-line row cannot show a line break inside a title or folder: show it as a blank
        // rather than a cut-off second line. The cell's text itself (copied by Ctrl+C) keeps it.
        if (!wrapping_) {
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        }
        return text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column_alignment(index.column()));
    case Qt::UserRole:
        return qs(rows_[static_cast<std::size_t>(index.row())]->task_id);
    default:
        return {};
    }
}

QVariant TaskTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size())
        return {};
    if (role == Qt::DisplayRole)
        return headings_[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column_alignment(section));
    return {};
}

SummaryModel::SummaryModel(QObject* parent)
    : QAbstractTableModel(parent) {
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
        texts_ << QString();
}

void SummaryModel::set_texts(const presentation::RowTexts& texts) {
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
        texts_[static_cast<int>(i)] = qs(texts[i]);
    emit dataChanged(index(0, 0), index(0, static_cast<int>(COLUMN_COUNT) - 1));
}

QString SummaryModel::cell_text(int column) const {
    return column >= 0 && column < texts_.size() ? texts_[column] : QString();
}

int SummaryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

int SummaryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(COLUMN_COUNT);
}

QVariant SummaryModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return texts_[index.column()];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column_alignment(index.column()));
    if (role == Qt::UserRole)
        return QStringLiteral("summary");
    return {};
}

} // namespace tarnwell::gui
