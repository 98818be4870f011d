#pragma once
// The engine under the data store: one connection to the school's database, either the
// encrypted file (SQLCipher) or the school's server (PostgreSQL). The record set, the scans,
// the transactions and the visit log speak only through this interface, so no module knows
// which engine it has.
//
// Statements are fixed SQL texts with numbered parameters (?1, ?2, ...), values always bound,
// never spliced into the text; table and column names come only from the layout, quoted as
// identifiers (schema::quotedName). Both engines keep the statements they ran prepared, keyed
// by their text. Used by one thread at a time.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;

namespace orvane {

enum class EngineKind { File, Server };

// Why an operation on the school's database failed, as far as the engine can tell; each cause
// has its own text for the person at the window (failureText, DbFailure.h).
enum class DbFailure {
    None,        // nothing failed
    Busy,        // another writer held the lock past the busy wait (the file's SQLITE_BUSY,
                 // the server's lock_not_available / lock_timeout)
    Denied,      // the server refused the operation to the role (a missing GRANT)
    BadPassword, // the server refused the role's password at connect
    Unreachable, // the server could not be reached (refused, no route, gone)
    Timeout,     // the server stopped answering within the deadline; the connection was dropped
    Other,       // anything else (a damaged file, a layout the statement does not fit, ...)
};

enum class ValueType : uint8_t { Null = 0, Integer = 1, Real = 2, Text = 3, Blob = 4 };

// A value bound to a statement.
struct SqlValue {
    ValueType type = ValueType::Null;
    qint64 i = 0;
    double r = 0;
    QByteArray bytes; // UTF-8 text or blob bytes

    static SqlValue null() { return {}; }
    static SqlValue integer(qint64 v) { return {ValueType::Integer, v, 0, {}}; }
    static SqlValue real(double v) { return {ValueType::Real, 0, v, {}}; }
    static SqlValue text(const QString &v) { return {ValueType::Text, 0, 0, v.toUtf8()}; }
    static SqlValue utf8(const QByteArray &v) { return {ValueType::Text, 0, 0, v}; }
    static SqlValue blob(const QByteArray &v) { return {ValueType::Blob, 0, 0, v}; }
};

// One value of a cursor's current row: valid until the cursor moves.
struct ValueView {
    ValueType type = ValueType::Null;
    qint64 i = 0;
    double r = 0;
    std::string_view bytes; // text or blob
    // The value as text: a number in decimal, a null or blob as "".
    QString text() const;
};

// What a look for a table found. A look that could not be made (a query that failed, a
// connection lost) is Failed, never Absent: a caller that read it as "no such table" would
// take a school's data for none.
enum class TableProbe { Present, Absent, Failed };

// Polled while a statement runs; returning true stops it.
using StopCheck = std::function<bool()>;

// The rows of one statement, read forward.
class Cursor {
  public:
    virtual ~Cursor() = default;
    // Moves to the next row: false at the end, on a failure and once stopped.
    virtual bool next() = 0;
    // After next() gave false: the statement failed (a stopped one counts as failed too).
    virtual bool failed() const = 0;
    // After next() gave false: the stop check ended it.
    virtual bool stopped() const = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual ValueView value(int column) const = 0;
};

class Connection {
  public:
    virtual ~Connection() = default;
    virtual EngineKind kind() const = 0;

    // Runs one statement that returns rows. Never null: a statement that cannot run gives a
    // cursor that has failed at its first next().
    virtual std::unique_ptr<Cursor> query(const QByteArray &sql, const std::vector<SqlValue> &params = {},
                                          const StopCheck &stop = {}) = 0;
    // Runs one statement without rows: the number of rows it changed, -1 on failure.
    virtual qint64 execute(const QByteArray &sql, const std::vector<SqlValue> &params = {}) = 0;
    // Runs one INSERT of one row; key gets the new row's key (the file's rowid, the server's
    // key column of the table).
    virtual bool insert(const QString &table, const QByteArray &sql, const std::vector<SqlValue> &params,
                        qint64 *key) = 0;
    // Runs several statements without parameters (creating tables and indexes).
    virtual bool executeScript(const QByteArray &sql) = 0;

    // Transactions. A write transaction keeps every other writer out from its start (the
    // file's write lock; the server's write lock of the school) and waits at most the busy
    // wait for one; a read transaction sees one state of the database throughout and writes
    // nothing. Both fail inside a transaction already open.
    virtual bool inTransaction() const = 0;
    // A number that changes whenever another connection has stored a change in the database
    // since this one last asked (the file's data version), so that what was read of small
    // tables can be kept until then; nullopt where the engine keeps no such number: every read
    // is then made afresh.
    virtual std::optional<qint64> changeCounter() { return std::nullopt; }
    virtual bool beginWrite() = 0;
    virtual bool beginRead() = 0;
    // Stores the transaction's writes; false, and rolled back, when it cannot.
    virtual bool commit() = 0;
    virtual void rollback() = 0;

    // Whether the table exists as a table: another kind of object of that name (a view, a
    // virtual table) is not one, and reads as Absent.
    virtual TableProbe probeTable(const QString &table) = 0;
    // The columns of a table as the record set shows them, in stored order; the server's
    // hidden row key is not among them. Nothing when the table is missing or its columns
    // cannot be read, never an empty list.
    virtual std::optional<QStringList> columnsOf(const QString &table) = 0;
    // The SQL name of the table's row key, which never changes and is never reused while
    // the row lives: "rowid" in the file; on the server the table's identity column.
    virtual QByteArray keyColumn(const QString &table) const = 0;
    // The comparison "a is b" where a null equals a null: "IS" in the file, "IS NOT DISTINCT
    // FROM" on the server.
    virtual QByteArray sameAs() const = 0;

    // What the two engines do each in their own way. The callers (the open, the record set,
    // the visit log, the photos, the copy of a school) ask for the deed, never for the engine.

    // The statements that create table (one of the layout, or Photo) with its indexes, for
    // executeScript; "" when this engine makes it only together with the whole layout (a
    // file's tables other than the visit log and Photo: schemaScript).
    virtual QString tableScript(const QString &table) const = 0;
    // The statements that create every table of the layout with its indexes.
    virtual QString schemaScript() const = 0;
    // The statement that adds column, one that joined table later, to a table made before it.
    virtual QString addColumnScript(const QString &table, const QString &column) const = 0;
    // One statement that stores a row of table with the values ?1, ?2, ... for columns, in
    // place of the row of the same key when there is one. It replaces that row whole (the
    // file's engine predates ON CONFLICT), so it suits a table whose rows hold nothing else.
    virtual QByteArray upsertSql(const QString &table, const QString &key,
                                 const QStringList &columns) const = 0;
    // Whether the school's photos live in this database (its Photo table) rather than in the
    // Photos folder beside it.
    virtual bool keepsPhotos() const = 0;
    // The width in bits of column of table when it refuses to be compared with a text that is
    // no integer of that width (32 or 64); 0 when it compares with any text.
    virtual int strictIntegerBits(const QString &table, const QString &column) const = 0;
    // After rows were stored with their keys given (a copy of a school): makes the keys the
    // engine hands out next lie past them. False when it cannot (errorText tells why).
    virtual bool moveKeysPastRows(const QString &table) = 0;
    // After tables were loaded in one go: has the engine take stock of them for planning its
    // reads. Failing leaves that to the engine's own time.
    virtual void takeStockOf(const QStringList &tables) = 0;
    // Adds the indexes of the layout that a database made before them lacks, when the write
    // lock is free within lockWaitMs; true when every index is there afterwards.
    virtual bool addMissingIndexes(int lockWaitMs) = 0;
    // The other sessions connected to the same database (other desks, the office): client
    // connections only, this one left out. -1 when the engine cannot tell.
    virtual int otherSessions() = 0;
    // The file's journal mode ("wal", or "delete" for a file that could not be moved yet);
    // "" where there is none.
    virtual QString journalMode() const { return QString(); }
    // The file's own handle, for the file's tools and tests; null where there is none.
    virtual sqlite3 *fileHandle() const { return nullptr; }

    // The layout version the database records (Layout.h): the file's user_version, the
    // server's one-row table; 0 when it records none, -1 when it cannot be read.
    virtual int layoutVersion() = 0;
    // Records version, inside the caller's write transaction.
    virtual bool setLayoutVersion(int version) = 0;

    // The engine's text of the last failure, for tools and logs. It never holds the password.
    virtual QString errorText() const = 0;
    // The cause of the last failure on this connection since clearFailure() (None when nothing
    // failed); it stays until another failure.
    virtual DbFailure lastFailure() const { return DbFailure::Other; }
    virtual void clearFailure() {}
};

// The first value of the first row of sql as text ("" when there is none or it failed).
QString queryText(Connection &connection, const QByteArray &sql, const std::vector<SqlValue> &params = {});

} // namespace orvane
