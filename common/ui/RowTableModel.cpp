#include "common/ui/RowTableModel.h"

#include <QHeaderView>
#include <QTreeView>

namespace orvane {

RowTableModel::RowTableModel(std::vector<ColumnSpec> columns, QObject *parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

int RowTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    if (!index.isValid())
        return {};
    return text(index.row(), index.column());
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns_.size()))
        return columns_[static_cast<size_t>(section)].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

void RowTableModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void RowTableModel::appendRows(std::vector<Row> rows) {
    if (rows.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    if (rows_.empty()) {
        rows_ = std::move(rows);
    } else {
        rows_.reserve(rows_.size() + rows.size());
        for (Row &r : rows)
            rows_.push_back(std::move(r));
    }
    endInsertRows();
}

void RowTableModel::clear() { setRows({}); }

QString RowTableModel::text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0)
        return {};
    const Row &r = rows_[static_cast<size_t>(row)];
    return column < r.size() ? r.at(column) : QString();
}

RowTableModel *attachRowTable(QTreeView *view, std::vector<ColumnSpec> columns) {
    auto *model = new RowTableModel(std::move(columns), view);
    QAbstractItemModel *old = view->model();
    view->setModel(model);
    if (old && old->parent() == view)
        old->deleteLater();
    // Equal row heights let the view lay out 100,000 rows without measuring each one.
    view->setUniformRowHeights(true);
    for (int i = 0; i < model->columnCount(); ++i)
        view->setColumnWidth(i, model->columns()[static_cast<size_t>(i)].width);
    return model;
}

} // namespace orvane
