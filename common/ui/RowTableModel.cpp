#include "common/ui/RowTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>

namespace orvane {

namespace {
// A batch this small joins the chunk before it, so that rows posted one at a time do not
// each become a chunk of their own.
constexpr int SmallChunkRows = 1024;
} // namespace

void RowBatch::reserve(int rows, int charsPerRow) {
    if (rows <= 0)
        return;
    texts_.reserve(texts_.size() + qsizetype(rows) * std::max(charsPerRow, 0));
    ends_.reserve(ends_.size() + size_t(rows) * size_t(std::max(columns_, 0)));
}

void RowBatch::addCell(QStringView text) {
    if (cellsInRow_ >= columns_)
        return;
    texts_.append(text);
    ends_.push_back(quint32(texts_.size()));
    ++cellsInRow_;
}

void RowBatch::endRow() {
    while (cellsInRow_ < columns_)
        addCell({});
    cellsInRow_ = 0;
}

void RowBatch::addRow(const QStringList &cells) {
    for (const QString &c : cells)
        addCell(c);
    endRow();
}

QStringView RowBatch::view(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columns_)
        return {};
    const size_t cell = size_t(row) * size_t(columns_) + size_t(column);
    const quint32 start = cell == 0 ? 0 : ends_[cell - 1];
    return QStringView(texts_).mid(start, ends_[cell] - start);
}

QString RowBatch::text(int row, int column) const { return view(row, column).toString(); }

void RowBatch::append(const RowBatch &other) {
    if (other.columns_ != columns_ || other.isEmpty())
        return;
    const quint32 base = quint32(texts_.size());
    texts_.append(other.texts_);
    ends_.reserve(ends_.size() + other.ends_.size());
    for (quint32 e : other.ends_)
        ends_.push_back(base + e);
}

RowTableModel::RowTableModel(std::vector<ColumnSpec> columns, QObject *parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

int RowTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rowCount_; }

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

RowBatch RowTableModel::pack(const std::vector<Row> &rows) const {
    RowBatch batch(columnCount());
    for (const Row &r : rows)
        batch.addRow(r);
    return batch;
}

void RowTableModel::store(RowBatch rows) {
    if (rows.columnCount() != columnCount()) {
        // Cells beyond the model's columns are dropped, missing ones are empty.
        RowBatch fitted(columnCount());
        for (int r = 0; r < rows.rowCount(); ++r) {
            for (int c = 0; c < rows.columnCount(); ++c)
                fitted.addCell(rows.view(r, c));
            fitted.endRow();
        }
        rows = std::move(fitted);
    }
    const int added = rows.rowCount();
    if (added == 0)
        return;
    if (!chunks_.empty() && chunks_.back().rows.rowCount() < SmallChunkRows && added < SmallChunkRows)
        chunks_.back().rows.append(rows);
    else
        chunks_.push_back({rowCount_, std::move(rows)});
    rowCount_ += added;
}

void RowTableModel::setRows(std::vector<Row> rows) { setRows(pack(rows)); }

void RowTableModel::appendRows(std::vector<Row> rows) {
    if (!rows.empty())
        appendRows(pack(rows));
}

void RowTableModel::setRows(RowBatch rows) {
    beginResetModel();
    chunks_.clear();
    rowCount_ = 0;
    store(std::move(rows));
    endResetModel();
}

void RowTableModel::appendRows(RowBatch rows) {
    const int added = rows.rowCount();
    if (added == 0)
        return;
    beginInsertRows(QModelIndex(), rowCount_, rowCount_ + added - 1);
    store(std::move(rows));
    endInsertRows();
}

void RowTableModel::clear() { setRows(RowBatch(columnCount())); }

QString RowTableModel::text(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0)
        return {};
    // The chunk that holds the row: the last one starting at or before it.
    const auto next = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                       [](int r, const Chunk &c) { return r < c.firstRow; });
    const Chunk &chunk = *(next - 1);
    return chunk.rows.text(row - chunk.firstRow, column);
}

namespace {

// The text's one line laid out in layout; its height.
qreal layOutLine(QTextLayout &layout, const QString &text, int width) {
    layout.setText(text);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    layout.endLayout();
    return line.height();
}

} // namespace

void RowTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const bool plain = opt.features == QStyleOptionViewItem::HasDisplay && (!widget || !widget->testAttribute(Qt::WA_StyleSheet)) &&
                       !opt.text.contains(QChar::LineSeparator);
    if (!plain) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QString text = std::move(opt.text);
    opt.text = QString();
    opt.features = {};
    // Background, selection and focus as the style draws them for an item without a text; a
    // plain cell has none of them.
    constexpr QStyle::State Marked = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
    if ((opt.state & Marked) || opt.backgroundBrush.style() != Qt::NoBrush)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;

    // The text where and as the style places it: inside the cell's margins, elided at the
    // side the view asks for, in the colour of the item's state.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout;
    layout.setCacheEnabled(true); // drawn from the shaping done for the layout
    layout.setFont(opt.font);
    layout.setTextOption(textOption);
    qreal height = layOutLine(layout, text, textRect.width());
    if (layout.lineAt(0).naturalTextWidth() > textRect.width()) {
        text = opt.fontMetrics.elidedText(text, opt.textElideMode, textRect.width());
        height = layOutLine(layout, text, textRect.width());
    }
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                : QPalette::Text));
    painter->setClipRect(textRect, Qt::IntersectClip);
    const QRect at = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                         QSize(textRect.width(), int(height)), textRect);
    layout.draw(painter, at.topLeft());
    painter->restore();
}

RowTableModel *attachRowTable(QTreeView *view, std::vector<ColumnSpec> columns) {
    auto *model = new RowTableModel(std::move(columns), view);
    QAbstractItemModel *old = view->model();
    view->setModel(model);
    if (!qobject_cast<RowTextDelegate *>(view->itemDelegate()))
        view->setItemDelegate(new RowTextDelegate(view));
    if (old && old->parent() == view)
        old->deleteLater();
    // Equal row heights let the view lay out 100,000 rows without measuring each one.
    view->setUniformRowHeights(true);
    for (int i = 0; i < model->columnCount(); ++i)
        view->setColumnWidth(i, model->columns()[static_cast<size_t>(i)].width);
    return model;
}

void showGridLines(QTreeView *view) {
    // A style sheet rule for the items takes their whole drawing over, the selected row's
    // included: the selection is given its colours here, or its text would be drawn in the
    // highlight's text colour (white) on no highlight (white).
    view->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight); "
                                       "border-bottom: 1px solid palette(midlight); }"
                                       "QTreeView::item:selected { background: palette(highlight); "
                                       "color: palette(highlighted-text); }"));
}

void fitNumbers(QTreeView *view, int column, int largest) {
    // The text of the number, the item's margins on both sides and the grid line.
    const int needed = view->fontMetrics().horizontalAdvance(QString::number(largest)) +
                       2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 2;
    view->setColumnWidth(column, std::max(view->columnWidth(column), needed));
}

} // namespace orvane
