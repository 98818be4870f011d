#include "common/core/RecordSet.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace orvane {

namespace {

constexpr int BlockRows = 256;
// A record set on a few columns holds small rows: longer blocks, fewer trips to the engine.
constexpr int ColumnBlockRows = 4096;

enum ValueType : uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

// A value to bind: a pending write or an original value of the row being written.
struct BoundValue {
    ValueType type = Null;
    qint64 i = 0;
    double r = 0;
    QByteArray bytes;
};

void bindValue(sqlite3_stmt *st, int index, const BoundValue &v) {
    switch (v.type) {
    case Null: sqlite3_bind_null(st, index); break;
    case Integer: sqlite3_bind_int64(st, index, v.i); break;
    case Real: sqlite3_bind_double(st, index, v.r); break;
    case Text: sqlite3_bind_text(st, index, v.bytes.constData(), v.bytes.size(), SQLITE_TRANSIENT); break;
    case Blob: sqlite3_bind_blob(st, index, v.bytes.constData(), v.bytes.size(), SQLITE_TRANSIENT); break;
    }
}

// Binds the pending values from parameter 1 on, in column order; returns the next index.
int bindPending(sqlite3_stmt *st, const std::map<int, BoundValue> &pending) {
    int i = 1;
    for (const auto &[c, v] : pending)
        bindValue(st, i++, v);
    return i;
}

struct Statement {
    sqlite3_stmt *st = nullptr;
    Statement(sqlite3 *db, const QString &sql) {
        const QByteArray s = sql.toUtf8();
        if (sqlite3_prepare_v2(db, s.constData(), s.size(), &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(st); }
    explicit operator bool() const { return st != nullptr; }
};

} // namespace

// Rows of the table are fetched in blocks of consecutive rowids as the walk reaches them;
// a block keeps every column's value as read, which is what write back compares against.
struct Block {
    std::vector<qint64> rowids;
    std::vector<uint8_t> deleted;
    std::vector<uint8_t> types;   // rows × columns
    std::vector<uint32_t> starts; // rows × columns + 1 offsets into data
    std::string data;
    qint64 after = 0;  // the block was fetched as the rows after this rowid ...
    qint64 upper = 0;  // ... up to this one, ...
    int limit = 0;     // ... at most this many
    qint64 resume = 0; // the walk goes on with the rows after this rowid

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
    sqlite3 *db = nullptr;
    QString table;
    QStringList columns;
    sqlite3_stmt *fetch = nullptr; // rowid > ?1 and rowid <= ?2, in rowid order
    qint64 maxRowid = 0;
    // Rows added through this record set above maxRowid, ascending: the walk visits them
    // after the snapshot's rows, while rows that other connections add stay outside.
    std::vector<qint64> added;
    // The record count, taken at its first ask; adds and deletes through the record set keep
    // it from then on (before, the table itself holds them when it is counted).
    int count = 0;
    bool counted = false;
    Block block;
    int pos = -1; // index in block; -1 before move first
    bool eof = true;
    bool adding = false;
    bool lastDeleteFailed = false;
    bool justDeleted = false;
    bool lookupFailed = false; // the last findFirst could not ask the engine (busy, I/O)
    bool readOnly = false;     // opened on some columns only: nothing can be written
    std::map<int, BoundValue> pending;

    ~RecordSetData() { sqlite3_finalize(fetch); }

    int ncols() const { return int(columns.size()); }

    // Reads the rows after `after` up to `upper`, at most `limit` of them.
    bool fetchRange(qint64 after, qint64 upper, int limit = BlockRows) {
        block.clear();
        block.after = after;
        block.upper = upper;
        block.limit = limit;
        block.resume = AfterLastRow;
        if (!fetch)
            return false;
        const int n = ncols();
        // One hold of the connection's lock for the whole block instead of one per value.
        sqlite3_mutex *mutex = sqlite3_db_mutex(db);
        sqlite3_mutex_enter(mutex);
        sqlite3_reset(fetch);
        sqlite3_bind_int64(fetch, 1, after);
        sqlite3_bind_int64(fetch, 2, upper);
        sqlite3_bind_int(fetch, 3, limit);
        block.starts.push_back(0);
        int rc;
        while ((rc = sqlite3_step(fetch)) == SQLITE_ROW) {
            block.rowids.push_back(sqlite3_column_int64(fetch, 0));
            block.deleted.push_back(0);
            for (int c = 0; c < n; ++c) {
                // The statement's own value: valid until the next step, read without copies.
                sqlite3_value *v = sqlite3_column_value(fetch, c + 1);
                switch (sqlite3_value_type(v)) {
                case SQLITE_INTEGER: {
                    const qint64 i = sqlite3_value_int64(v);
                    block.types.push_back(Integer);
                    block.data.append(reinterpret_cast<const char *>(&i), sizeof i);
                    break;
                }
                case SQLITE_FLOAT: {
                    const double r = sqlite3_value_double(v);
                    block.types.push_back(Real);
                    block.data.append(reinterpret_cast<const char *>(&r), sizeof r);
                    break;
                }
                case SQLITE_TEXT: {
                    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
                    block.types.push_back(Text);
                    block.data.append(p, size_t(sqlite3_value_bytes(v)));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto *p = static_cast<const char *>(sqlite3_value_blob(v));
                    const int len = sqlite3_value_bytes(v);
                    block.types.push_back(Blob);
                    if (len > 0)
                        block.data.append(p, size_t(len));
                    break;
                }
                default: block.types.push_back(Null); break;
                }
                block.starts.push_back(uint32_t(block.data.size()));
            }
        }
        sqlite3_reset(fetch);
        sqlite3_mutex_leave(mutex);
        if (rc != SQLITE_DONE)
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
        const QString qt = schema::quotedName(table);
        Statement all(db, "SELECT count(*) FROM " + qt);
        Statement above(db, "SELECT rowid FROM " + qt + " WHERE rowid > ?1");
        if (!all || !above || sqlite3_step(all.st) != SQLITE_ROW)
            return false;
        qint64 n = sqlite3_column_int64(all.st, 0);
        sqlite3_bind_int64(above.st, 1, maxRowid);
        int rc;
        while ((rc = sqlite3_step(above.st)) == SQLITE_ROW)
            if (!std::binary_search(added.begin(), added.end(), sqlite3_column_int64(above.st, 0)))
                --n;
        if (rc != SQLITE_DONE)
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

    BoundValue original(int c) const {
        BoundValue v;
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

    // Makes the row with this rowid current (or the next row of the walk when it is gone).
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
    static const QStringList tables{"Trainee", "Teacher", "Project", "Shift", "Curriculum", "CheckinLog"};
    return tables.contains(table);
}

QString selectAllFrom(const QString &table) { return "select * from " + table; }

RecordSet::RecordSet() = default;
RecordSet::~RecordSet() { close(); }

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

bool RecordSet::openTable(const QString &table, const QStringList &columns) {
    auto d = std::make_unique<RecordSetData>();
    d->db = db_->handle();
    d->table = table;
    const QString qt = schema::quotedName(table);
    // The upper rowid: the rows this record set walks (a few pages read, whatever the size of
    // the table). The rows are counted only when the count is asked for.
    ReadTransaction read(d->db);
    if (!read.active())
        return false;
    bool ok = false;
    {
        Statement max(d->db, "SELECT coalesce(max(rowid), 0) FROM " + qt);
        if (max && sqlite3_step(max.st) == SQLITE_ROW) {
            d->maxRowid = sqlite3_column_int64(max.st, 0);
            ok = true;
        }
    }
    read.end();
    if (!ok)
        return false;
    QString selected = QStringLiteral("*");
    if (!columns.isEmpty()) {
        // Only names of the table's own columns: a quoted name that is none would be read
        // by the engine as a text constant.
        Statement all(d->db, "SELECT * FROM " + qt + " LIMIT 0");
        if (!all)
            return false;
        QStringList known, quoted;
        for (int c = 0; c < sqlite3_column_count(all.st); ++c)
            known << QString::fromUtf8(sqlite3_column_name(all.st, c));
        for (const QString &column : columns) {
            if (!known.contains(column))
                return false;
            quoted << schema::quotedName(column);
        }
        selected = quoted.join(',');
        d->readOnly = true;
    }
    const QString sql =
        QString("SELECT rowid, %2 FROM %1 WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid LIMIT ?3").arg(qt, selected);
    const QByteArray s = sql.toUtf8();
    if (sqlite3_prepare_v2(d->db, s.constData(), s.size(), &d->fetch, nullptr) != SQLITE_OK)
        return false;
    const int n = sqlite3_column_count(d->fetch);
    for (int c = 1; c < n; ++c)
        d->columns << QString::fromUtf8(sqlite3_column_name(d->fetch, c));
    d_ = std::move(d);
    return true;
}

void RecordSet::close() { d_.reset(); }
bool RecordSet::isOpen() const { return d_ != nullptr; }
QString RecordSet::table() const { return d_ ? d_->table : QString(); }
Database *RecordSet::database() const { return db_; }

int RecordSet::recordCount() const {
    if (!d_)
        return 0;
    // A count that cannot be read is one no walk reaches: the walk ends at its last row and so
    // reports the read short, as it does when the file cannot be read to its end.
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
    // A null reads as the empty text, so it equals "" as it does in a scan.
    const QString col = schema::quotedName(d.columns[c]);
    const QString equal = value.isEmpty() ? col + " = ?1 OR " + col + " IS NULL" : col + " = ?1";
    const QString qt = schema::quotedName(d.table);
    const QString lookup = QString("SELECT rowid FROM %1 WHERE (%2) AND ").arg(qt, equal);
    Statement inSnapshot(d.db, lookup + "rowid <= ?2 ORDER BY rowid LIMIT 1");
    Statement inAdded(d.db, lookup + "rowid > ?2 ORDER BY rowid");
    if (!inSnapshot || !inAdded)
        return false;
    const QByteArray v = value.toUtf8();
    // The lookup and the read of the found row's block see the same state of the table, so
    // the row found is the row read.
    ReadTransaction read(d.db);
    if (!read.active())
        return false;
    qint64 found = 0;
    bool hit = false;
    sqlite3_bind_text(inSnapshot.st, 1, v.constData(), int(v.size()), SQLITE_STATIC);
    sqlite3_bind_int64(inSnapshot.st, 2, d.maxRowid);
    int rc = sqlite3_step(inSnapshot.st);
    if (rc == SQLITE_ROW) {
        found = sqlite3_column_int64(inSnapshot.st, 0);
        hit = true;
    } else if (rc == SQLITE_DONE && !d.added.empty()) {
        sqlite3_bind_text(inAdded.st, 1, v.constData(), int(v.size()), SQLITE_STATIC);
        sqlite3_bind_int64(inAdded.st, 2, d.maxRowid);
        while (!hit && (rc = sqlite3_step(inAdded.st)) == SQLITE_ROW) {
            found = sqlite3_column_int64(inAdded.st, 0);
            hit = std::binary_search(d.added.begin(), d.added.end(), found);
        }
    }
    d.lookupFailed = !hit && rc != SQLITE_DONE;
    sqlite3_reset(inSnapshot.st);
    sqlite3_reset(inAdded.st);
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

qint64 RecordSet::rowKey() const { return d_ && d_->hasRow() ? d_->block.rowids[size_t(d_->pos)] : 0; }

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

bool RecordSet::lookupFailed() const { return !d_ || d_->lookupFailed; }

bool RecordSet::isEof() const { return !d_ || !d_->hasRow(); }

int RecordSet::columnIndex(const QString &column) const { return d_ ? int(d_->columns.indexOf(column)) : -1; }
QStringList RecordSet::columnNames() const { return d_ ? d_->columns : QStringList(); }

QString RecordSet::readText(const QString &column) const { return readText(columnIndex(column)); }

QString RecordSet::readText(int columnIndex) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex, t, p, len))
        return QString();
    switch (t) {
    case Text: return QString::fromUtf8(p, len);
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
    default: return QString();
    }
}

bool RecordSet::readLogical(const QString &column) const { return readLogical(columnIndex(column)); }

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
    default: return false;
    }
}

QDateTime RecordSet::readDateTime(const QString &column) const {
    uint8_t t;
    const char *p;
    int len;
    if (!d_ || !d_->value(columnIndex(column), t, p, len) || t != Text)
        return zeroDateTime();
    // What the system writes, "yyyy-MM-dd HH:mm:ss", is read without building texts: a report
    // reads it for every row. Anything else goes through the general reading below.
    if (len == 19 && p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':') {
        auto number = [p](int at, int digits) {
            int v = 0;
            for (int i = at; i < at + digits; ++i) {
                if (p[i] < '0' || p[i] > '9')
                    return -1;
                v = v * 10 + (p[i] - '0');
            }
            return v;
        };
        const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
        const int h = number(11, 2), mi = number(14, 2), s = number(17, 2);
        if (y > 0 && QDate::isValid(y, mo, d) && h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60)
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    }
    // Date and time are read apart: a stored clock time is never checked against the local
    // time zone, where it may fall into a daylight-saving gap.
    const QString s = QString::fromLatin1(p, len);
    const qsizetype blank = s.indexOf(' ');
    const QDate date = QDate::fromString(blank < 0 ? s : s.left(blank), "yyyy-MM-dd");
    const QTime time = blank < 0 ? QTime(0, 0) : QTime::fromString(s.mid(blank + 1), "HH:mm:ss");
    if (!date.isValid() || !time.isValid())
        return zeroDateTime();
    return QDateTime(date, time, Qt::UTC);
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

bool RecordSet::textEquals(int columnIndex, const QString &value) const {
    return textEquals(columnIndex, value.toUtf8());
}

namespace {
// Keeps v as the pending value of column c, when the record set has a row to write to.
bool setPending(RecordSetData *d, int c, BoundValue v) {
    if (!d || d->readOnly || c < 0 || !(d->adding || d->hasRow()))
        return false;
    d->pending[c] = std::move(v);
    return true;
}
} // namespace

bool RecordSet::writeText(const QString &column, const QString &value) {
    BoundValue v;
    v.type = Text;
    v.bytes = value.toUtf8();
    return setPending(d_.get(), columnIndex(column), std::move(v));
}

bool RecordSet::writeLogical(const QString &column, bool value) {
    BoundValue v;
    v.type = Integer;
    v.i = value ? 1 : 0;
    return setPending(d_.get(), columnIndex(column), std::move(v));
}

bool RecordSet::writeDateTime(const QString &column, const QDateTime &value) {
    BoundValue v;
    v.type = Text;
    v.bytes = storedDateTime(value).toLatin1();
    return setPending(d_.get(), columnIndex(column), std::move(v));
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
    const QString qt = schema::quotedName(d.table);
    if (d.adding) {
        QStringList names, marks;
        for (const auto &[c, v] : d.pending) {
            names << schema::quotedName(d.columns[c]);
            marks << "?";
        }
        const QString sql = names.isEmpty()
                                ? "INSERT INTO " + qt + " DEFAULT VALUES"
                                : QString("INSERT INTO %1 (%2) VALUES (%3)").arg(qt, names.join(','), marks.join(','));
        Statement st(d.db, sql);
        if (!st)
            return 0;
        bindPending(st.st, d.pending);
        if (sqlite3_step(st.st) != SQLITE_DONE)
            return 0;
        const qint64 rowid = sqlite3_last_insert_rowid(d.db);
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
    QStringList sets, checks;
    for (const auto &[c, v] : d.pending)
        sets << schema::quotedName(d.columns[c]) + "=?";
    for (int c = 0; c < d.ncols(); ++c)
        checks << schema::quotedName(d.columns[c]) + " IS ?";
    const QString sql =
        QString("UPDATE %1 SET %2 WHERE rowid=? AND %3").arg(qt, sets.join(','), checks.join(" AND "));
    Statement st(d.db, sql);
    if (!st)
        return 0;
    int i = bindPending(st.st, d.pending);
    const qint64 rowid = d.block.rowids[size_t(d.pos)];
    sqlite3_bind_int64(st.st, i++, rowid);
    for (int c = 0; c < d.ncols(); ++c)
        bindValue(st.st, i++, d.original(c));
    if (sqlite3_step(st.st) != SQLITE_DONE || sqlite3_changes(d.db) != 1)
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
    QStringList checks;
    for (int c = 0; c < d.ncols(); ++c)
        checks << schema::quotedName(d.columns[c]) + " IS ?";
    Statement st(d.db, QString("DELETE FROM %1 WHERE rowid=? AND %2")
                           .arg(schema::quotedName(d.table), checks.join(" AND ")));
    bool ok = false;
    if (st) {
        sqlite3_bind_int64(st.st, 1, d.block.rowids[size_t(d.pos)]);
        for (int c = 0; c < d.ncols(); ++c)
            bindValue(st.st, c + 2, d.original(c));
        ok = sqlite3_step(st.st) == SQLITE_DONE && sqlite3_changes(d.db) == 1;
    }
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
