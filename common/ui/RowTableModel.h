#pragma once
// Rows of texts for a list view in report view that may hold a whole school (100,000 rows):
// a Qt model whose rows a worker builds as plain values and posts to the window in batches,
// instead of one widget item per cell. Used on the GUI thread.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class QTreeView;

namespace orvane {

struct ColumnSpec {
    QString title;
    int width; // pixels
};

class RowTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Row = QStringList;

    explicit RowTableModel(std::vector<ColumnSpec> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces every row (a fresh load); appendRows adds a batch at the end.
    void setRows(std::vector<Row> rows);
    void appendRows(std::vector<Row> rows);
    void clear();

    // The text of a cell; "" outside the rows or columns.
    QString text(int row, int column) const;
    const std::vector<ColumnSpec> &columns() const { return columns_; }

private:
    std::vector<ColumnSpec> columns_;
    std::vector<Row> rows_;
};

// Gives view (the ListView/TableView control of a form) a new model with columns and sets
// the column widths; the view owns the model.
RowTableModel *attachRowTable(QTreeView *view, std::vector<ColumnSpec> columns);

} // namespace orvane
