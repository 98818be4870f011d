#pragma once
// A record set over one of the known tables: a snapshot of the table taken at open, walked
// row by row and read and written by column name; writes are optimistic (a row another
// connection changed or deleted since it was read is never overwritten). Rows added through
// the record set join its walk at the end; rows other connections add stay outside it.
// Used by one thread at a time, like its Database.
//
// Why the interface has this shape: it is the record-set interface the modules were written
// against, kept as they call it, not redesigned. At that boundary values travel as plain ints,
// as they do at the module libraries' exports (int32_t, 1 for done and 0 for not): so open
// takes its mode as the number 1 (an SQL text) or 2 (a table name), and writeBack answers 1 or
// 0 rather than a bool or a failure kind, leaving the message to the module, which shows its own
// (lastFailure on the Database tells why, for those that say more). recordCount is an int that
// a walk runs to, "move first, then move next until the count", so it must hold for the
// snapshot the walk sees; a count that cannot be made is the largest int, so such a walk meets
// the end of the rows before its count and tells the read as short (scanEach does).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace orvane {

class Database;
struct RecordSetData;

class RecordSet {
  public:
    enum Mode { SqlText = 1, TableName = 2 };

    RecordSet();
    ~RecordSet();
    RecordSet(const RecordSet &) = delete;
    RecordSet &operator=(const RecordSet &) = delete;

    // Makes db the connection later opens use; true whenever db is not null.
    bool bind(Database *db);

    // Mode 1: source is exactly "select * from <table>"; mode 2: the bare table name; the
    // table is one of Trainee, Teacher, Project, Shift, Curriculum, CheckinLog. Anything else
    // fails.
    // Closes first (discarding a pending edit). True when rows can be read.
    bool open(const QString &source, int mode);
    // Opens one of the known tables read-only on the named columns alone, walked as mode 2
    // walks it: a count or report that reads a few columns of every row copies no others.
    // Writes, add new and delete fail on it. False when a column is not in the table.
    bool openColumns(const QString &table, const QStringList &columns);

    // Which rows a record set on some columns walks: those whose `column` holds one of
    // `oneOf`, and whose `rangeColumn` lies from `from` up to, not including, `below`; each
    // compared as the engine compares the column's values with a text (for the layout's text
    // columns: byte for byte, so from "x" below "y" holds every text that begins with "x").
    // An empty column name sets no condition. The engine may answer from an index; a caller
    // whose own rule is narrower checks it on each row it reads.
    struct RowFilter {
        QString column;
        QStringList oneOf;
        QString rangeColumn;
        QString from;
        QString below;
    };
    // openColumns on the rows of filter alone; recordCount counts those. False also when a
    // column of the filter is not in the table.
    bool openColumns(const QString &table, const QStringList &columns, const RowFilter &filter);
    void close();
    bool isOpen() const;

    // Rows of the snapshot not deleted through this record set, plus the rows it added.
    // Counted at the first ask, not at open (opening reads a few pages whatever the table's
    // size); inside a read transaction that is the open's state, outside one the rows a walk
    // begun now visits (rows other connections deleted meanwhile are not counted). The
    // largest int when the rows cannot be counted, so that a walk to the count ends short.
    int recordCount() const;
    bool moveFirst();
    bool moveNext();
    // Positions on the first row, in record-set order, whose text column equals value
    // exactly (a null equals ""), as a scan would; the engine does the comparison (and may use
    // an index). False when none does, and the record set is then past the end.
    bool findFirst(const QString &column, const QString &value);
    // True when the last findFirst found nothing because the engine could not answer (a busy
    // or unreadable database), as opposed to no row holding the value.
    bool lookupFailed() const;
    // True when there is no current row (before move first, past the end, or closed).
    bool isEof() const;
    // The key of the current row (the engine's row key: the file's rowid, the server's key
    // column; it never changes and is never reused while the row lives), 0 without a current
    // row. Two rows that share every value
    // still have different keys.
    qint64 rowKey() const;
    // Positions on the row with this key when it is part of the record set's walk and still
    // in the table; false otherwise (lookupFailed tells an engine that could not answer).
    // Later move next goes on in walk order from there.
    bool findKey(qint64 key);

    // Reads of the current row; with no current row, or a value that cannot be read, the
    // empty value of the kind: "", false, 1899-12-30 00:00:00.
    QString readText(const QString &column) const;
    bool readLogical(const QString &column) const;
    QDateTime readDateTime(const QString &column) const;
    // The same by column index (columnIndex), for walks that read many rows.
    QString readText(int columnIndex) const;
    bool readLogical(int columnIndex) const;
    // Exact comparison of a text column with value, without building a text per row.
    bool textEquals(int columnIndex, const QString &value) const;
    bool textEquals(int columnIndex, const QByteArray &utf8) const;
    // True when the text of the column holds utf8 anywhere (a whole character sequence: a
    // piece of UTF-8 that is itself whole UTF-8 only matches at character boundaries).
    bool textContains(int columnIndex, const QByteArray &utf8) const;
    int columnIndex(const QString &column) const; // -1 when the table has no such column
    QStringList columnNames() const;

    // Writes of the current row, or of the row being added; stored only by writeBack.
    bool writeText(const QString &column, const QString &value);
    bool writeLogical(const QString &column, bool value);
    bool writeDateTime(const QString &column, const QDateTime &value);

    // Starts a new row at the end; the columns written next belong to it.
    bool addNew();
    // Stores the pending changes: 1 on success, 0 on failure (nothing pending: 1 when there
    // is a current row that the last delete did not fail on).
    int writeBack();
    // Deletes the current row in the database (optimistically) and in the snapshot.
    bool deleteCurrent();

    QString table() const;
    // The connection bound by bind (null before).
    Database *database() const;

  private:
    bool openTable(const QString &table, const QStringList &columns, const RowFilter *filter = nullptr);

    Database *db_ = nullptr;
    std::unique_ptr<RecordSetData> d_;
};

// The tables (the five of the school and the visit log) and the exact SQL texts that open them.
bool isKnownTable(const QString &table);
QString selectAllFrom(const QString &table); // "select * from " + table

} // namespace orvane
