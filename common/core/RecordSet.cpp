#include "common/core/RecordSet.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Schema.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace orvane {

namespace {

constexpr int BlockRows = 256;
// A record set on a few columns holds small rows: longer blocks, fewer trips to the engine.
constexpr int ColumnBlockRows = 4096;

constexpr uint8_t Null = uint8_t(ValueType::Null);
constexpr uint8_t Integer = uint8_t(ValueType::Integer);
constexpr uint8_t Real = uint8_t(ValueType::Real);
constexpr uint8_t Text = uint8_t(ValueType::Text);
constexpr uint8_t Blob = uint8_t(ValueType::Blob);

QByteArray quoted(const QString &name) {
    return schema::quotedName(name).toUtf8();
}

// The fetch statement binds ?1 to ?3; a row filter's values follow.
constexpr int FirstFilterParameter = 4;

} // namespace

// Rows of the table are fetched in blocks of consecutive keys as the walk reaches them;
// a block keeps every column's value as read, which is what write back compares against.
struct Block {
    std::vector<qint64> rowids;
    std::vector<uint8_t> deleted;
    std::vector<uint8_t> types;   // rows × columns
    std::vector<uint32_t> starts; // rows × columns + 1 offsets into data
    std::string data;
    qint64 after = 0;  // the block was fetched as the rows after this key ...
    qint64 upper = 0;  // ... up to this one, ...
    int limit = 0;     // ... at most this many
    qint64 resume = 0; // the walk goes on with the rows after this key

    int size() const { return int(rowids.size()); }
    // Empties the block but keeps its memory for the next one.
    void clear() {
        rowids.clear();
        deleted.clear();
        types.clear();
        starts.clear();
        data.clear();
    }
};

constexpr qint64 BeforeFirstRow = std::numeric_limits<qint64>::min();
constexpr qint64 AfterLastRow = std::numeric_limits<qint64>::max();

struct RecordSetData {
    Connection *db = nullptr;
    QString table;
    QStringList columns;
    QByteArray qt;    // the table's quoted name
    QByteArray key;   // the SQL name of its row key
    QByteArray fetch; // rows with key > ?1 and key <= ?2, in key order, at most ?3
    qint64 maxRowid = 0;
    // Rows added through this record set above maxRowid, ascending: the walk visits them
    // after the snapshot's rows, while rows that other connections add stay outside.
    std::vector<qint64> added;
    // The record count, taken at its first ask; adds and deletes through the record set keep
    // it from then on (before, the table itself holds them when it is counted).
    int count = 0;
    bool counted = false;
    // The rows of a filter alone (openColumns with a filter), and the fetch's values of it.
    std::optional<RecordSet::RowFilter> filter;
    std::vector<SqlValue> fetchFilterValues;
    Block block;
    int pos = -1; // index in block; -1 before move first
    bool eof = true;
    bool adding = false;
    bool lastDeleteFailed = false;
    bool justDeleted = false;
    bool lookupFailed = false; // the last findFirst could not ask the engine (busy, I/O)
    bool readOnly = false;     // opened on some columns only: nothing can be written
    std::map<int, SqlValue> pending;

    int ncols() const { return int(columns.size()); }

    // The filter's conditions as " AND ..." with numbered parameters from first on, their
    // values added to values; "" without a filter. Its columns were checked at open.
    QByteArray filterSql(int first, std::vector<SqlValue> &values) const {
        if (!filter)
            return {};
        QByteArray sql;
        auto parameter = [&](const QString &value) {
            values.push_back(SqlValue::text(value));
            return "?" + QByteArray::number(first++);
        };
        if (!filter->column.isEmpty()) {
            QByteArrayList list;
            for (const QString &v : filter->oneOf)
                list << parameter(v);
            // An empty list holds no row.
            sql += list.isEmpty() ? QByteArray(" AND 1 = 0")
                                  : " AND " + quoted(filter->column) + " IN (" + list.join(',') + ')';
        }
        if (!filter->rangeColumn.isEmpty()) {
            const QByteArray c = quoted(filter->rangeColumn);
            sql += " AND " + c + " >= " + parameter(filter->from);
            sql += " AND " + c + " < " + parameter(filter->below);
        }
        return sql;
    }

    // Reads the rows after `after` up to `upper`, at most `limit` of them.
    bool fetchRange(qint64 after, qint64 upper, int limit = BlockRows) {
        block.clear();
        block.after = after;
        block.upper = upper;
        block.limit = limit;
        block.resume = AfterLastRow;
        const int n = ncols();
        std::vector<SqlValue> values{SqlValue::integer(after), SqlValue::integer(upper),
                                     SqlValue::integer(limit)};
        values.insert(values.end(), fetchFilterValues.begin(), fetchFilterValues.end());
        std::unique_ptr<Cursor> rows = db->query(fetch, values);
        block.starts.push_back(0);
        while (rows->next()) {
            block.rowids.push_back(rows->value(0).i);
            block.deleted.push_back(0);
            for (int c = 0; c < n; ++c) {
                // The cursor's own value: valid until the next row, read without copies.
                const ValueView v = rows->value(c + 1);
                block.types.push_back(uint8_t(v.type));
                switch (v.type) {
                case ValueType::Integer:
                    block.data.append(reinterpret_cast<const char *>(&v.i), sizeof v.i);
                    break;
                case ValueType::Real:
                    block.data.append(reinterpret_cast<const char *>(&v.r), sizeof v.r);
                    break;
                case ValueType::Text:
                case ValueType::Blob:
                    block.data.append(v.bytes.data(), v.bytes.size());
                    break;
                case ValueType::Null:
                    break;
                }
                block.starts.push_back(uint32_t(block.data.size()));
            }
        }
        if (rows->failed())
            return false; // the walk ends with the rows read so far
        block.resume = block.size() == limit ? block.rowids.back() : upper;
        return true;
    }

    // Counts the rows the walk visits: the table's rows up to maxRowid and those it added
    // above it that are still there. The engine's whole-table count is the quick one; the
    // rows other connections added since the open, few, are taken off it one by one.
    bool countRows() {
        ReadTransaction read(db);
        if (!read.active())
            return false;
        // Without a filter, the plain count(*) that the engine answers from the table's pages.
        std::vector<SqlValue> allValues;
        const QByteArray allFilter = filterSql(1, allValues);
        std::unique_ptr<Cursor> all = db->query(
            "SELECT count(*) FROM " + qt + (filter ? " WHERE 1 = 1" + allFilter : QByteArray()), allValues);
        if (!all->next())
            return false;
        qint64 n = all->value(0).i;
        std::vector<SqlValue> aboveValues{SqlValue::integer(maxRowid)};
        const QByteArray aboveFilter = filterSql(2, aboveValues);
        std::unique_ptr<Cursor> above =
            db->query("SELECT " + key + " FROM " + qt + " WHERE " + key + " > ?1" + aboveFilter, aboveValues);
        while (above->next())
            if (!std::binary_search(added.begin(), added.end(), above->value(0).i))
                --n;
        if (above->failed())
            return false;
        count = int(n);
        counted = true;
        return true;
    }

    bool hasMoreAfter(qint64 rowid) const {
        return rowid < maxRowid || (!added.empty() && added.back() > rowid);
    }

    // Reads the next rows of the walk after rowid: the snapshot's rows up to maxRowid, then
    // the added ones, one at a time.
    bool fetchAfter(qint64 rowid) {
        if (rowid < maxRowid)
            return fetchRange(rowid, maxRowid, readOnly ? ColumnBlockRows : BlockRows);
        const auto next = std::upper_bound(added.begin(), added.end(), rowid);
        if (next == added.end()) {
            block.clear();
            block.after = block.upper = block.resume = rowid;
            return true;
        }
        return fetchRange(*next - 1, *next);
    }

    bool hasRow() const { return !eof && pos >= 0 && pos < block.size() && !block.deleted[pos]; }

    // The current row's value of column c as read; false when there is none.
    bool value(int c, uint8_t &type, const char *&p, int &len) const {
        if (!hasRow() || c < 0 || c >= ncols())
            return false;
        const size_t i = size_t(pos) * size_t(ncols()) + size_t(c);
        type = block.types[i];
        p = block.data.data() + block.starts[i];
        len = int(block.starts[i + 1] - block.starts[i]);
        return true;
    }

    SqlValue original(int c) const {
        SqlValue v;
        uint8_t t;
        const char *p;
        int len;
        if (!value(c, t, p, len))
            return v;
        v.type = ValueType(t);
        if (t == Integer)
            std::memcpy(&v.i, p, sizeof v.i);
        else if (t == Real)
            std::memcpy(&v.r, p, sizeof v.r);
        else if (t == Text || t == Blob)
            v.bytes = QByteArray(p, len);
        return v;
    }

    // "c1 IS ?n AND c2 IS ?n+1 ...": every column still holds what was read (a null equals a
    // null), with parameters numbered from first on.
    QByteArray unchanged(int first) const {
        QByteArray sql;
        for (int c = 0; c < ncols(); ++c) {
            if (c > 0)
                sql += " AND ";
            sql += quoted(columns[c]) + ' ' + db->sameAs() + " ?" + QByteArray::number(first + c);
        }
        return sql;
    }

    // Moves to the first live row at or after pos, fetching further blocks as needed.
    void settle() {
        for (;;) {
            while (pos < block.size() && block.deleted[pos])
                ++pos;
            if (pos < block.size()) {
                eof = false;
                return;
            }
            if (!hasMoreAfter(block.resume)) {
                eof = true;
                return;
            }
            fetchAfter(block.resume);
            pos = 0;
        }
    }

    // Makes the row with this key current (or the next row of the walk when it is gone).
    // Only that row is read now: a lookup mostly stops there, and a walk that goes on reads
    // the next block when it gets to it.
    void positionAt(qint64 rowid) {
        fetchRange(rowid - 1, rowid <= maxRowid ? maxRowid : rowid, 1);
        pos = 0;
        settle();
    }

    void forgetEdit() {
        pending.clear();
        adding = false;
        lastDeleteFailed = false;
        justDeleted = false;
    }
};

bool isKnownTable(const QString &table) {
    // The tables of the school's layout, and no other name.
    const QList<schema::TableDef> &tables = schema::layout();
    return std::any_of(tables.begin(), tables.end(),
                       [&table](const schema::TableDef &t) { return t.name == table; });
}

QString selectAllFrom(const QString &table) {
    return "select * from " + table;
}

RecordSet::RecordSet() = default;
RecordSet::~RecordSet() {
    close();
}

bool RecordSet::bind(Database *db) {
    db_ = db;
    return db != nullptr;
}

bool RecordSet::open(const QString &source, int mode) {
    close();
    if (!db_ || !db_->isOpen())
        return false;
    QString table;
    if (mode == SqlText) {
        static const QRegularExpression re("^\\s*select\\s+\\*\\s+from\\s+(\\S+)\\s*$",
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(source);
        if (!m.hasMatch())
            return false;
        table = m.captured(1);
    } else if (mode == TableName) {
        table = source;
    } else {
        return false;
    }
    if (!isKnownTable(table))
        return false;
    return openTable(table, QStringList());
}

bool RecordSet::openColumns(const QString &table, const QStringList &columns) {
    close();
    if (!db_ || !db_->isOpen() || !isKnownTable(table) || columns.isEmpty())
        return false;
    return openTable(table, columns);
}

bool RecordSet::openColumns(const QString &table, const QStringList &columns, const RowFilter &filter) {
    close();
    if (!db_ || !db_->isOpen() || !isKnownTable(table) || columns.isEmpty())
        return false;
    return openTable(table, columns, &filter);
}

bool RecordSet::openTable(const QString &table, const QStringList &columns, const RowFilter *filter) {
    auto d = std::make_unique<RecordSetData>();
    d->db = db_->connection();
    d->table = table;
    d->qt = schema::tableName(table).toUtf8();
    d->key = d->db->keyColumn(table);
    const std::optional<QStringList> columnsHeld = d->db->columnsOf(table);
    if (!columnsHeld)
        return false;
    const QStringList &all = *columnsHeld;
    if (filter) {
        if ((!filter->column.isEmpty() && !all.contains(filter->column)) ||
            (!filter->rangeColumn.isEmpty() && !all.contains(filter->rangeColumn)))
            return false;
        d->filter = *filter;
    }
    // The upper key: the rows this record set walks (a few pages read, whatever the size of
    // the table). The rows are counted only when the count is asked for.
    std::unique_ptr<Cursor> max = d->db->query("SELECT coalesce(max(" + d->key + "), 0) FROM " + d->qt);
    if (!max->next())
        return false;
    d->maxRowid = max->value(0).i;
    max.reset();
    // Only names of the table's own columns: a quoted name that is none would be read by the
    // engine as a text constant.
    for (const QString &column : columns)
        if (!all.contains(column))
            return false;
    d->columns = columns.isEmpty() ? all : columns;
    d->readOnly = !columns.isEmpty();
    QByteArray selected;
    for (const QString &column : d->columns)
        selected += ", " + quoted(column);
    d->fetch = "SELECT " + d->key + selected + " FROM " + d->qt + " WHERE " + d->key + " > ?1 AND " + d->key +
               " <= ?2" + d->filterSql(FirstFilterParameter, d->fetchFilterValues) + " ORDER BY " + d->key +
               " LIMIT ?3";
    d_ = std::move(d);
    return true;
}

void RecordSet::close() {
    d_.reset();
}
bool RecordSet::isOpen() const {
    return d_ != nullptr;
}
QString RecordSet::table() const {
    return d_ ? d_->table : QString();
}
Database *RecordSet::database() const {
    return db_;
}

int RecordSet::recordCount() const {
    if (!d_)
        return 0;
    // A count that cannot be read is one no walk reaches: the walk ends at its last row and so
    // reports the read short, as it does when the database cannot be read to its end.
    if (!d_->counted && !d_->countRows())
        return std::numeric_limits<int>::max();
    return d_->count;
}

bool RecordSet::moveFirst() {
    if (!d_)
        return false;
    d_->forgetEdit();
    d_->fetchAfter(BeforeFirstRow);
    d_->pos = 0;
    d_->settle();
    return !d_->eof;
}

bool RecordSet::moveNext() {
    if (!d_ || d_->eof)
        return false;
    d_->forgetEdit();
    ++d_->pos;
    d_->settle();
    return !d_->eof;
}

bool RecordSet::findFirst(const QString &column, const QString &value) {
    const int c = columnIndex(column);
    if (!d_)
        return false;
    RecordSetData &d = *d_;
    d.lookupFailed = true; // until the engine has answered
    if (c < 0)
        return false;
    d.forgetEdit();
    d.block.clear();
    d.block.resume = AfterLastRow;
    d.pos = 0;
    d.eof = true;
    // A server's integer column refuses to be compared with a text that is no integer of its
    // width. Read as text, as the lookup compares, such a column equals only an integer's own
    // digits (never "", "01" or "abc"): anything else is no row's value, as in the file.
    if (const int bits = d.db->strictIntegerBits(d.table, d.columns[c])) {
        bool integer = false;
        const qlonglong n = value.toLongLong(&integer);
        const bool fits = bits == 64 || (n >= std::numeric_limits<qint32>::min() &&
                                         n <= std::numeric_limits<qint32>::max());
        if (!integer || !fits || QString::number(n) != value) {
            d.lookupFailed = false;
            return false;
        }
    }
    // A null reads as the empty text, so it equals "" as it does in a scan.
    const QByteArray col = quoted(d.columns[c]);
    const QByteArray equal = value.isEmpty() ? col + " = ?1 OR " + col + " IS NULL" : col + " = ?1";
    const QByteArray lookup = "SELECT " + d.key + " FROM " + d.qt + " WHERE (" + equal + ") AND " + d.key;
    const QByteArray v = value.toUtf8();
    const std::vector<SqlValue> params{SqlValue::utf8(v), SqlValue::integer(d.maxRowid)};
    // The lookup and the read of the found row's block see the same state of the table, so
    // the row found is the row read.
    ReadTransaction read(d.db);
    if (!read.active())
        return false;
    qint64 found = 0;
    bool hit = false;
    bool failed = false;
    {
        std::unique_ptr<Cursor> inSnapshot =
            d.db->query(lookup + " <= ?2 ORDER BY " + d.key + " LIMIT 1", params);
        if (inSnapshot->next()) {
            found = inSnapshot->value(0).i;
            hit = true;
        }
        failed = inSnapshot->failed();
    }
    if (!hit && !failed && !d.added.empty()) {
        std::unique_ptr<Cursor> inAdded = d.db->query(lookup + " > ?2 ORDER BY " + d.key, params);
        while (!hit && inAdded->next()) {
            found = inAdded->value(0).i;
            hit = std::binary_search(d.added.begin(), d.added.end(), found);
        }
        failed = !hit && inAdded->failed();
    }
    d.lookupFailed = !hit && failed;
    if (hit)
        d.positionAt(found);
    read.end();
    if (!hit)
        return false;
    // The engine compares text columns exactly; a row it finds on a column of another kind is
    // confirmed in code, and the walk goes on where it is not.
    while (!d.eof && !textEquals(c, v))
        moveNext();
    return !d.eof;
}

qint64 RecordSet::rowKey() const {
    return d_ && d_->hasRow() ? d_->block.rowids[size_t(d_->pos)] : 0;
}

bool RecordSet::findKey(qint64 key) {
    if (!d_)
        return false;
    RecordSetData &d = *d_;
    d.forgetEdit();
    d.lookupFailed = false;
    const bool inWalk =
        key > 0 && (key <= d.maxRowid || std::binary_search(d.added.begin(), d.added.end(), key));
    if (inWalk && !d.fetchRange(key - 1, key, 1))
        d.lookupFailed = true;
    d.pos = 0;
    d.eof = !inWalk || d.block.size() != 1 || d.block.rowids[0] != key;
    if (d.eof) {
        d.block.clear();
        d.block.resume = AfterLastRow;
    }
    return !d.eof;
}

bool RecordSet::lookupFailed() const {
    return !d_ || d_->lookupFailed;
}

bool RecordSet::isEof() const {
    return !d_ || !d_->hasRow();
}

int RecordSet::columnIndex(const QString &column) const {
    return d_ ? int(d_->columns.indexOf(column)) : -1;
}
QStringList RecordSet::columnNames() const {
    return d_ ? d_->columns : QStringList();
}

QString RecordSet::readText(const QString &column) const {
    return readText(columnIndex(column));
}

QString RecordSet::readText(int columnIndex) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex, t, p, len))
        return QString();
    switch (t) {
    case Text:
        return QString::fromUtf8(p, len);
    case Integer: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        return QString::number(v);
    }
    case Real: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return QString::number(v, 'g', 15);
    }
    default:
        return QString();
    }
}

bool RecordSet::readLogical(const QString &column) const {
    return readLogical(columnIndex(column));
}

bool RecordSet::readLogical(int columnIndex) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex, t, p, len))
        return false;
    switch (t) {
    case Integer: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        return v != 0;
    }
    case Real: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v != 0;
    }
    case Text: {
        const QByteArray s = QByteArray(p, len).trimmed().toLower();
        return s == "true" || s == "yes" || s.toLongLong() != 0;
    }
    default:
        return false;
    }
}

QDateTime RecordSet::readDateTime(const QString &column) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex(column), t, p, len) || t != Text)
        return zeroDateTime();
    return readStoredDateTime(p, len);
}

bool RecordSet::textEquals(int columnIndex, const QByteArray &utf8) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex, t, p, len))
        return false;
    if (t == Null)
        return utf8.isEmpty();
    if (t != Text)
        return readText(d_->columns[columnIndex]).toUtf8() == utf8;
    return len == utf8.size() && std::memcmp(p, utf8.constData(), size_t(len)) == 0;
}

bool RecordSet::textContains(int columnIndex, const QByteArray &utf8) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex, t, p, len))
        return false;
    if (t == Null)
        return utf8.isEmpty();
    if (t != Text)
        return readText(d_->columns[columnIndex]).toUtf8().contains(utf8);
    return QByteArrayView(p, len).indexOf(utf8) >= 0;
}

bool RecordSet::textEquals(int columnIndex, const QString &value) const {
    return textEquals(columnIndex, value.toUtf8());
}

namespace {
// Keeps v as the pending value of column c, when the record set has a row to write to.
bool setPending(RecordSetData *d, int c, SqlValue v) {
    if (!d || d->readOnly || c < 0 || !(d->adding || d->hasRow()))
        return false;
    d->pending[c] = std::move(v);
    return true;
}
} // namespace

bool RecordSet::writeText(const QString &column, const QString &value) {
    return setPending(d_.get(), columnIndex(column), SqlValue::text(value));
}

bool RecordSet::writeLogical(const QString &column, bool value) {
    return setPending(d_.get(), columnIndex(column), SqlValue::integer(value ? 1 : 0));
}

bool RecordSet::writeDateTime(const QString &column, const QDateTime &value) {
    return setPending(d_.get(), columnIndex(column), SqlValue::utf8(storedDateTime(value).toLatin1()));
}

bool RecordSet::addNew() {
    if (!d_ || d_->readOnly)
        return false;
    d_->forgetEdit();
    d_->adding = true;
    return true;
}

int RecordSet::writeBack() {
    if (!d_)
        return 0;
    RecordSetData &d = *d_;
    if (d.adding) {
        QByteArray names, marks;
        std::vector<SqlValue> values;
        for (const auto &[c, v] : d.pending) {
            names += (names.isEmpty() ? "" : ",") + quoted(d.columns[c]);
            values.push_back(v);
            marks += (marks.isEmpty() ? "?" : ",?") + QByteArray::number(qsizetype(values.size()));
        }
        const QByteArray sql = names.isEmpty()
                                   ? "INSERT INTO " + d.qt + " DEFAULT VALUES"
                                   : "INSERT INTO " + d.qt + " (" + names + ") VALUES (" + marks + ")";
        qint64 rowid = 0;
        if (!d.db->insert(d.table, sql, values, &rowid))
            return 0;
        d.forgetEdit();
        if (d.counted)
            ++d.count;
        if (rowid > d.maxRowid)
            d.added.insert(std::upper_bound(d.added.begin(), d.added.end(), rowid), rowid);
        // The new row becomes the current row.
        d.positionAt(rowid);
        return 1;
    }
    if (d.pending.empty())
        return d.lastDeleteFailed ? 0 : (d.hasRow() || d.justDeleted) ? 1 : 0;
    if (!d.hasRow())
        return 0;
    // Optimistic: the row is updated only while every column still holds what was read.
    QByteArray sets;
    std::vector<SqlValue> values;
    for (const auto &[c, v] : d.pending) {
        values.push_back(v);
        sets += (sets.isEmpty() ? "" : ",") + quoted(d.columns[c]) + "=?" +
                QByteArray::number(qsizetype(values.size()));
    }
    const qint64 rowid = d.block.rowids[size_t(d.pos)];
    values.push_back(SqlValue::integer(rowid));
    const int keyIndex = int(values.size());
    for (int c = 0; c < d.ncols(); ++c)
        values.push_back(d.original(c));
    const QByteArray sql = "UPDATE " + d.qt + " SET " + sets + " WHERE " + d.key + "=?" +
                           QByteArray::number(keyIndex) + " AND " + d.unchanged(keyIndex + 1);
    if (d.db->execute(sql, values) != 1)
        return 0;
    d.pending.clear();
    // Re-read the block so the row's stored values become what later writes compare with
    // (rows deleted through this record set are gone from the table, so none come back).
    d.fetchRange(d.block.after, d.block.upper, d.block.limit);
    d.pos = int(std::find(d.block.rowids.begin(), d.block.rowids.end(), rowid) - d.block.rowids.begin());
    d.settle();
    return 1;
}

bool RecordSet::deleteCurrent() {
    if (!d_ || d_->readOnly || !d_->hasRow())
        return false;
    RecordSetData &d = *d_;
    d.pending.clear();
    std::vector<SqlValue> values{SqlValue::integer(d.block.rowids[size_t(d.pos)])};
    for (int c = 0; c < d.ncols(); ++c)
        values.push_back(d.original(c));
    const bool ok =
        d.db->execute("DELETE FROM " + d.qt + " WHERE " + d.key + "=?1 AND " + d.unchanged(2), values) == 1;
    d.lastDeleteFailed = !ok;
    d.justDeleted = ok;
    if (ok) {
        d.block.deleted[size_t(d.pos)] = 1;
        if (d.counted)
            --d.count;
    }
    return ok;
}

} // namespace orvane
