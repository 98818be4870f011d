#pragma once
// Rows of texts for a list view in report view that may hold a whole school (100,000 rows):
// a Qt model whose rows a worker builds as plain values and posts to the window in batches,
// instead of one widget item per cell. RowBatch may be filled on any thread and moved to
// another; the model is used on the GUI thread.
#include <QAbstractTableModel>
#include <QCache>
#include <QFont>
#include <QStringList>
#include <QStringView>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <array>
#include <vector>

class QTreeView;

namespace orvane {

struct ColumnSpec {
    QString title;
    int width; // pixels
};

// Rows of texts packed for a large list: the cells of all rows in one buffer, so that a row
// costs no allocation of its own and a million rows fit in little memory. A cell whose
// characters are all Latin-1 (digits, numbers, phone numbers) keeps one byte per character,
// any other cell its UTF-16; a length byte before each cell and the start of each row are
// all the rest. A column whose short values repeat (a sex, a class type, a teacher) keeps
// each of its first few values once and every repeat of one as a single byte. Filled row by
// row: addCell for each column, then endRow.
class RowBatch {
  public:
    explicit RowBatch(int columns = 0) : columns_(columns) {}

    // Room for rows of about charsPerRow characters, to fill without reallocating.
    void reserve(int rows, int charsPerRow);
    // Gives back the room reserve left unused.
    void squeeze();
    // The next cell of the row being filled; cells beyond the batch's columns are ignored.
    void addCell(QStringView text);
    // Ends the row; cells not given are empty.
    void endRow();
    void addRow(const QStringList &cells);

    int columnCount() const { return columns_; }
    int rowCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    // The text of a cell; "" outside the rows or columns.
    QString text(int row, int column) const;
    // Bytes the rows take (without unused room).
    qsizetype packedBytes() const { return bytes_.size() + qsizetype(rows_.size() * sizeof(quint32)); }

    // Appends the rows of other, which must have as many columns.
    void append(const RowBatch &other);

  private:
    struct Cell;
    Cell cellAt(const char *p, int column) const;
    // The column's kept value equal to text, or -1.
    int repeatOf(int column, QStringView text);
    void store(QStringView text);

    // Per column: where its kept values stand in bytes_, and how well they are repeated.
    struct Repeats {
        std::array<quint32, 16> at;
        int kept = 0;
        int looked = 0; // look-ups since every place was taken
        int found = 0;
        bool off = false; // the column's values do not repeat enough to look them up
    };

    int columns_;
    int cellsInRow_ = 0;
    quint32 rowStart_ = 0; // where the row being filled starts in bytes_
    QByteArray bytes_;
    std::vector<quint32> rows_; // where each ended row starts in bytes_
    std::vector<Repeats> repeats_;
};

class RowTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using Row = QStringList;

    explicit RowTableModel(std::vector<ColumnSpec> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces every row (a fresh load); appendRows adds a batch at the end.
    void setRows(std::vector<Row> rows);
    void appendRows(std::vector<Row> rows);
    void setRows(RowBatch rows);
    void appendRows(RowBatch rows);
    void clear();

    // The text of a cell; "" outside the rows or columns.
    QString text(int row, int column) const;
    const std::vector<ColumnSpec> &columns() const { return columns_; }

    // With numbered rows, a batch one column narrower than the model holds the columns after
    // column 0, and column 0 shows each of its rows' position in the list counted from 1: the
    // numbers of a long list need not be kept.
    void setNumberedRows(bool numbered) { numbered_ = numbered; }

    // Orders the rows by the numbers of column (a cell that is no number after every one that
    // is, in their order), ascending or descending; a stable order. The rows stay stored as
    // they came: storedRow gives the place of a shown row among them. A new load shows them
    // in their own order again; rows appended meanwhile come after the sorted ones.
    void sortByNumber(int column, Qt::SortOrder order);
    // The place among the rows as they came of the row shown at row.
    int storedRow(int row) const;
    // The row shown at the place stored among the rows as they came; -1 outside them.
    int shownRow(int stored) const;

  private:
    QString storedText(int row, int column) const;
    std::vector<int> order_; // shown row -> stored row, while sorted; empty otherwise
    RowBatch pack(const std::vector<Row> &rows) const;
    // Stores a batch with the model's column count at the end, without telling the views.
    void store(RowBatch rows);

    struct Chunk {
        int firstRow;
        RowBatch rows;
        bool numbered; // rows holds the columns after column 0
    };
    std::vector<ColumnSpec> columns_;
    bool numbered_ = false;
    std::vector<Chunk> chunks_;
    int rowCount_ = 0;
};

// Draws the one-line texts of a row list with a single text layout per cell: the standard
// delegate measures, elides and lays each text out three times over, which is most of what
// drawing a screenful of rows costs. What it draws is what the standard delegate draws; cells
// it does not cover (several lines, an icon, a check box, a style sheet on the view) are left
// to the standard delegate.
// The texts of the last cells drawn stay laid out: values that repeat down a list (a sex, a
// class type, a teacher, a mark) and the rows drawn again after a reload are not laid out anew.
class RowTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

  private:
    struct Laid {
        QTextLayout layout;
        qreal height = 0;
    };
    // The text laid out in one line of width (elided when longer), kept for the next time.
    const Laid &layOut(const QString &text, int width, const QStyleOptionViewItem &opt) const;

    // What the kept layouts were made with; a change drops them.
    mutable QFont font_;
    mutable Qt::LayoutDirection direction_ = Qt::LeftToRight;
    mutable Qt::Alignment alignment_;
    mutable Qt::TextElideMode elide_ = Qt::ElideRight;
    mutable QCache<QString, Laid> laidOut_{1024};
};

// Gives view (the ListView/TableView control of a form) a new model with columns, draws it
// with a RowTextDelegate and sets the column widths; the view owns the model.
RowTableModel *attachRowTable(QTreeView *view, std::vector<ColumnSpec> columns);

// Frames every cell of a report list on its right and bottom, as a grid; the selected row
// stays in the highlight colours.
void showGridLines(QTreeView *view);

// Widens the column (never narrows it) so that every number up to largest shows whole: a
// position column of a list that may hold a whole school.
void fitNumbers(QTreeView *view, int column, int largest = 1000000);

} // namespace orvane
