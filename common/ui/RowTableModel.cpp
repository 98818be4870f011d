#include "common/ui/RowTableModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvane {

namespace {
// A batch this small joins the chunk before it, so that rows posted one at a time do not
// each become a chunk of their own.
constexpr int SmallChunkRows = 1024;
} // namespace

namespace {

// A cell's length byte: below Utf16 a Latin-1 text of that many bytes; from Utf16 a UTF-16
// text of (byte - Utf16) characters; from Repeat the column's kept value (byte - Repeat);
// LongLatin1 and LongUtf16 are followed by the length as four bytes.
constexpr quint8 Utf16 = 0x80;
constexpr quint8 Repeat = 0xEE;
constexpr quint8 LongLatin1 = 0xFE;
constexpr quint8 LongUtf16 = 0xFF;
constexpr qsizetype ShortLatin1 = Utf16;         // Latin-1 lengths held in the byte
constexpr qsizetype ShortUtf16 = Repeat - Utf16; // UTF-16 lengths held in the byte
constexpr int KeptValues = LongLatin1 - Repeat;  // 16
// Values longer than this are not looked for among a column's kept values.
constexpr qsizetype RepeatChars = 24;
// Once a column has kept all its values: after this many look-ups, whether it stays on.
constexpr int TrialLookups = 64;

bool isLatin1(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

// A cell read at some place: whether it is Latin-1, its length in characters, where its text
// starts, and where the next cell of the row starts.
struct RowBatch::Cell {
    bool latin1;
    qsizetype length;
    const char *text;
    const char *next;

    bool equals(QStringView s) const {
        if (s.size() != length)
            return false;
        if (!latin1)
            return std::memcmp(text, s.data(), size_t(2 * length)) == 0;
        for (qsizetype i = 0; i < length; ++i) {
            if (s[i].unicode() != quint8(text[i]))
                return false;
        }
        return true;
    }
};

RowBatch::Cell RowBatch::cellAt(const char *p, int column) const {
    const quint8 head = quint8(*p);
    if (head < Utf16)
        return {true, head, p + 1, p + 1 + head};
    if (head < Repeat)
        return {false, head - Utf16, p + 1, p + 1 + 2 * (head - Utf16)};
    if (head < LongLatin1) {
        const Cell kept = cellAt(bytes_.constData() + repeats_[size_t(column)].at[head - Repeat], column);
        return {kept.latin1, kept.length, kept.text, p + 1};
    }
    quint32 length;
    std::memcpy(&length, p + 1, sizeof length);
    const char *text = p + 1 + sizeof length;
    const bool latin1 = head == LongLatin1;
    return {latin1, qsizetype(length), text, text + (latin1 ? length : 2 * qsizetype(length))};
}

int RowBatch::repeatOf(int column, QStringView text) {
    if (text.isEmpty() || text.size() > RepeatChars)
        return -1;
    if (repeats_.empty())
        repeats_.resize(size_t(columns_));
    Repeats &r = repeats_[size_t(column)];
    if (r.off)
        return -1;
    for (int k = 0; k < r.kept; ++k) {
        if (cellAt(bytes_.constData() + r.at[size_t(k)], column).equals(text)) {
            r.found += r.kept == KeptValues;
            return k;
        }
    }
    if (r.kept < KeptValues) {
        r.at[size_t(r.kept++)] = quint32(bytes_.size()); // kept where it is stored next
    } else if (++r.looked >= TrialLookups && r.found * 2 < r.looked) {
        r.off = true; // mostly new values (names, numbers): not worth looking up
    }
    return -1;
}

void RowBatch::reserve(int rows, int charsPerRow) {
    if (rows <= 0)
        return;
    // A length byte per cell and, for most texts here, two bytes a character.
    bytes_.reserve(bytes_.size() + qsizetype(rows) * (std::max(columns_, 0) + 2 * std::max(charsPerRow, 0)));
    rows_.reserve(rows_.size() + size_t(rows));
}

void RowBatch::squeeze() {
    bytes_.squeeze();
    rows_.shrink_to_fit();
}

void RowBatch::addCell(QStringView text) {
    if (cellsInRow_ >= columns_)
        return;
    if (cellsInRow_ == 0)
        rowStart_ = quint32(bytes_.size());
    const int kept = repeatOf(cellsInRow_, text);
    if (kept >= 0)
        bytes_.append(char(Repeat + kept));
    else
        store(text);
    ++cellsInRow_;
}

void RowBatch::store(QStringView text) {
    const qsizetype n = text.size();
    const bool latin1 = isLatin1(text);
    if (latin1 ? n < ShortLatin1 : n < ShortUtf16) {
        bytes_.append(char(latin1 ? quint8(n) : quint8(Utf16 + n)));
    } else {
        bytes_.append(char(latin1 ? LongLatin1 : LongUtf16));
        const quint32 length = quint32(n);
        bytes_.append(reinterpret_cast<const char *>(&length), sizeof length);
    }
    if (latin1) {
        const qsizetype at = bytes_.size();
        bytes_.resize(at + n);
        char *out = bytes_.data() + at;
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(text[i].unicode());
    } else {
        bytes_.append(reinterpret_cast<const char *>(text.data()), 2 * n);
    }
}

void RowBatch::endRow() {
    while (cellsInRow_ < columns_)
        addCell({});
    if (columns_ > 0)
        rows_.push_back(rowStart_);
    cellsInRow_ = 0;
}

void RowBatch::addRow(const QStringList &cells) {
    for (const QString &c : cells)
        addCell(c);
    endRow();
}

QString RowBatch::text(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columns_)
        return {};
    const char *p = bytes_.constData() + rows_[size_t(row)];
    for (int c = 0; c < column; ++c)
        p = cellAt(p, c).next;
    const Cell cell = cellAt(p, column);
    if (cell.latin1)
        return QString::fromLatin1(cell.text, cell.length);
    QString out(cell.length, Qt::Uninitialized);
    std::memcpy(out.data(), cell.text, size_t(2 * cell.length));
    return out;
}

void RowBatch::append(const RowBatch &other) {
    if (other.columns_ != columns_ || other.isEmpty())
        return;
    // Cell by cell: the other's repeats name its own kept values.
    for (int r = 0; r < other.rowCount(); ++r) {
        for (int c = 0; c < columns_; ++c)
            addCell(other.text(r, c));
        endRow();
    }
}

RowTableModel::RowTableModel(std::vector<ColumnSpec> columns, QObject *parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

int RowTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rowCount_;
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

RowBatch RowTableModel::pack(const std::vector<Row> &rows) const {
    RowBatch batch(columnCount());
    for (const Row &r : rows)
        batch.addRow(r);
    return batch;
}

void RowTableModel::store(RowBatch rows) {
    const bool numbered = numbered_ && columnCount() > 0 && rows.columnCount() == columnCount() - 1;
    if (!numbered && rows.columnCount() != columnCount()) {
        // Cells beyond the model's columns are dropped, missing ones are empty.
        RowBatch fitted(columnCount());
        for (int r = 0; r < rows.rowCount(); ++r) {
            for (int c = 0; c < rows.columnCount(); ++c)
                fitted.addCell(rows.text(r, c));
            fitted.endRow();
        }
        rows = std::move(fitted);
    }
    rows.squeeze(); // kept as long as the list shows it: no unused room
    const int added = rows.rowCount();
    if (added == 0)
        return;
    if (!chunks_.empty() && chunks_.back().numbered == numbered &&
        chunks_.back().rows.rowCount() < SmallChunkRows && added < SmallChunkRows)
        chunks_.back().rows.append(rows);
    else
        chunks_.push_back({rowCount_, std::move(rows), numbered});
    rowCount_ += added;
}

void RowTableModel::setRows(std::vector<Row> rows) {
    setRows(pack(rows));
}

void RowTableModel::appendRows(std::vector<Row> rows) {
    if (!rows.empty())
        appendRows(pack(rows));
}

void RowTableModel::setRows(RowBatch rows) {
    beginResetModel();
    order_.clear();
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
    for (int i = 0; !order_.empty() && i < added; ++i)
        order_.push_back(rowCount_ + i);
    store(std::move(rows));
    endInsertRows();
}

void RowTableModel::clear() {
    setRows(RowBatch(columnCount()));
}

QString RowTableModel::text(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0)
        return {};
    const QString stored = storedText(storedRow(row), column);
    // The numbers of a numbered list count the rows as shown.
    return numbered_ && column == 0 && !order_.empty() ? QString::number(row + 1) : stored;
}

int RowTableModel::storedRow(int row) const {
    return order_.empty() || row < 0 || size_t(row) >= order_.size() ? row : order_[size_t(row)];
}

int RowTableModel::shownRow(int stored) const {
    if (stored < 0 || stored >= rowCount_)
        return -1;
    if (order_.empty())
        return stored;
    const auto at = std::find(order_.begin(), order_.end(), stored);
    return at == order_.end() ? -1 : int(at - order_.begin());
}

void RowTableModel::sortByNumber(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    std::vector<std::pair<double, int>> keyed;
    keyed.reserve(size_t(rowCount_));
    const double none = order == Qt::AscendingOrder ? std::numeric_limits<double>::infinity()
                                                    : -std::numeric_limits<double>::infinity();
    for (int r = 0; r < rowCount_; ++r) {
        bool ok = false;
        const double v = storedText(r, column).toDouble(&ok);
        keyed.emplace_back(ok ? v : none, r);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto &a, const auto &b) {
        return order == Qt::AscendingOrder ? a.first < b.first : a.first > b.first;
    });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row stay on the rows they were on, wherever those go.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> stored;
    stored.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        stored.push_back(storedRow(index.row()));
    order_.resize(keyed.size());
    std::vector<int> shownAt(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) {
        order_[i] = keyed[i].second;
        shownAt[size_t(keyed[i].second)] = int(i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(shownAt[size_t(stored[size_t(i)])], before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString RowTableModel::storedText(int row, int column) const {
    if (row < 0 || row >= rowCount_ || column < 0)
        return {};
    // The chunk that holds the row: the last one starting at or before it.
    const auto next = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                                       [](int r, const Chunk &c) { return r < c.firstRow; });
    const Chunk &chunk = *(next - 1);
    if (!chunk.numbered)
        return chunk.rows.text(row - chunk.firstRow, column);
    if (column == 0)
        return QString::number(row + 1);
    return chunk.rows.text(row - chunk.firstRow, column - 1);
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

void RowTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const bool plain = opt.features == QStyleOptionViewItem::HasDisplay &&
                       (!widget || !widget->testAttribute(Qt::WA_StyleSheet)) &&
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
    constexpr QStyle::State Marked =
        QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
    if ((opt.state & Marked) || opt.backgroundBrush.style() != Qt::NoBrush)
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;

    // The text where and as the style places it: inside the cell's margins, elided at the
    // side the view asks for, in the colour of the item's state.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const Laid &laid = layOut(text, textRect.width(), opt);
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                : QPalette::Text));
    painter->setClipRect(textRect, Qt::IntersectClip);
    const QRect at = QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                         QSize(textRect.width(), int(laid.height)), textRect);
    laid.layout.draw(painter, at.topLeft());
    painter->restore();
}

const RowTextDelegate::Laid &RowTextDelegate::layOut(const QString &text, int width,
                                                     const QStyleOptionViewItem &opt) const {
    if (opt.font != font_ || opt.direction != direction_ || opt.displayAlignment != alignment_ ||
        opt.textElideMode != elide_) {
        laidOut_.clear();
        font_ = opt.font;
        direction_ = opt.direction;
        alignment_ = opt.displayAlignment;
        elide_ = opt.textElideMode;
    }
    const QString key = text + QChar(u'\x1f') + QString::number(width);
    if (const Laid *laid = laidOut_.object(key))
        return *laid;
    auto *laid = new Laid;
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    laid->layout.setCacheEnabled(true); // drawn from the shaping done for the layout
    laid->layout.setFont(opt.font);
    laid->layout.setTextOption(textOption);
    laid->height = layOutLine(laid->layout, text, width);
    if (laid->layout.lineAt(0).naturalTextWidth() > width)
        laid->height =
            layOutLine(laid->layout, opt.fontMetrics.elidedText(text, opt.textElideMode, width), width);
    laidOut_.insert(key, laid);
    return *laid;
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
