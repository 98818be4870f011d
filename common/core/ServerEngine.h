#pragma once
// The school's server: PostgreSQL through libpq. Used through Connection (Engine.h).
//
// The connection string comes from the settings ([Database] Server=); the role's password
// ([Database] Password) travels as a connection parameter of its own, never in the string,
// a message or a log. Every statement is prepared with its parameters bound; the texts the
// data store writes with ?N are sent with the server's $N.
//
// Writers take turns like the file's: a write transaction starts by taking the school's one
// transaction-level advisory lock (WriteLockKey), waiting at most the busy wait for it
// (lock_timeout), so a lookup made inside one still holds when the write it guards commits.
// Reads outside a transaction see every committed row (read committed); a read transaction
// is REPEATABLE READ READ ONLY.
//
// Nothing waits for ever on a server that stops answering: every statement is bounded on the
// server (statement_timeout, lock_timeout) and by the client, which waits at most
// ReplyDeadlineMs with nothing at all from the server while a reply is due (a stopped server,
// a broken network; TCP keepalives and tcp_user_timeout find a dead peer on their own). Past
// the deadline the connection is dropped, which ends its transaction on the server: a write
// that was not committed stays uncommitted, and a COMMIT sent before the deadline carries a
// guard that refuses it when the server reaches it only after the client gave up. The next
// statement outside a transaction connects again (not within ReconnectPauseMs of the drop).
#include "common/core/Engine.h"
#include "common/core/Schema.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>

struct pg_conn;
struct pg_result;

namespace orvane {

class ServerConnection final : public Connection {
  public:
    // Milliseconds a writer waits for another writer's lock before its operation fails.
    static constexpr int BusyTimeoutMs = 3000;
    // Seconds a connection attempt to an unreachable server waits, unless the connection
    // string names its own connect_timeout.
    static constexpr int ConnectTimeoutSeconds = 10;
    // Milliseconds the client waits with nothing from the server while a reply is due, and at
    // most for a connection made again after a drop: twice the busy wait, so that a writer's
    // lock wait on the server (lock_timeout) always ends first.
    static constexpr int ReplyDeadlineMs = 2 * BusyTimeoutMs;
    // The server's own bound on one statement (statement_timeout): it cancels a runaway
    // statement; long enough for the copies of whole tables the tools make.
    static constexpr int StatementTimeoutMs = 20 * BusyTimeoutMs;
    // After a drop or a failed connect, statements fail at once for this long instead of
    // trying again: numbers queued at the desk behind one that hung get the same outcome.
    static constexpr int ReconnectPauseMs = BusyTimeoutMs;
    // The key of the school's write lock (pg_advisory_xact_lock), the same for every desk.
    static constexpr qint64 WriteLockKey = 0x4f7276616e6557; // "OrvaneW"

    // Null when the server cannot be reached, refuses the role or password, or the string
    // is not one; error (when given) gets libpq's reason, which never holds the password.
    static std::unique_ptr<ServerConnection> open(const QString &conninfo, const QString &password,
                                                  QString *error = nullptr, DbFailure *failure = nullptr);
    ~ServerConnection() override;

    pg_conn *handle() const { return conn_; }

    EngineKind kind() const override { return EngineKind::Server; }
    std::unique_ptr<Cursor> query(const QByteArray &sql, const std::vector<SqlValue> &params = {},
                                  const StopCheck &stop = {}) override;
    qint64 execute(const QByteArray &sql, const std::vector<SqlValue> &params = {}) override;
    bool insert(const QString &table, const QByteArray &sql, const std::vector<SqlValue> &params,
                qint64 *key) override;
    bool executeScript(const QByteArray &sql) override;
    bool inTransaction() const override;
    bool beginWrite() override;
    bool beginRead() override;
    bool commit() override;
    void rollback() override;
    TableProbe probeTable(const QString &table) override;
    std::optional<QStringList> columnsOf(const QString &table) override;
    QString addColumnScript(const QString &table, const QString &column) const override {
        return schema::addColumnSql(table, column, true);
    }
    QByteArray keyColumn(const QString &table) const override;
    QByteArray sameAs() const override { return QByteArrayLiteral("IS NOT DISTINCT FROM"); }
    QString tableScript(const QString &table) const override;
    QString schemaScript() const override;
    QByteArray upsertSql(const QString &table, const QString &key, const QStringList &columns) const override;
    // A server's school keeps its photos in its Photo table.
    bool keepsPhotos() const override { return true; }
    int strictIntegerBits(const QString &table, const QString &column) const override;
    bool moveKeysPastRows(const QString &table) override;
    void takeStockOf(const QStringList &tables) override;
    // A server's tables are made with every index of the layout.
    bool addMissingIndexes(int) override { return true; }
    int layoutVersion() override;
    bool setLayoutVersion(int version) override;
    int otherSessions() override;
    QString errorText() const override { return error_; }
    DbFailure lastFailure() const override { return failure_; }
    void clearFailure() override { failure_ = DbFailure::None; }

    // ?N (and a bare ?, the next number) as $N, outside quoted names and texts.
    static QByteArray serverPlaceholders(const QByteArray &sql);

    // Runs sql and gives its result (for PQclear), or null on failure.
    pg_result *run(const QByteArray &sql, const std::vector<SqlValue> &params, const StopCheck &stop,
                   bool *stopped);

  private:
    ServerConnection() = default;
    bool connect(int deadlineMs);
    bool usable();
    bool setUpSession();
    bool simple(const char *sql);
    QByteArray statementName(const QByteArray &sql, int paramCount);
    // Sends with send, waits for every result within the deadline and gives the first failed
    // one, else the last; null when nothing came (failure_ and error_ tell why).
    pg_result *exchange(const std::function<int()> &send, const StopCheck &stop = {},
                        bool *stopped = nullptr);
    bool awaitResult(const StopCheck &stop, bool *stopped, bool *cancelled);
    bool flushed();
    void drop();
    void noteFailure(const pg_result *result);
    bool guardedChange(const std::function<bool()> &change);

    pg_conn *conn_ = nullptr;
    QByteArray conninfo_;
    QByteArray password_; // kept to connect again after a drop, never shown
    DbFailure failure_ = DbFailure::None;
    DbFailure lostBy_ = DbFailure::None; // why the connection is down: Timeout or Unreachable
    qint64 retryAfter_ = 0;              // steady clock, ms: no connect before this
    // The request to cancel a stopped statement, sent from a thread of its own; it must have
    // reached the server before the connection runs another statement, or it would cancel that.
    std::thread cancelThread_;
    std::shared_ptr<std::atomic<bool>> cancelSent_;
    void settleCancel();
    qint64 transactionStart_ = 0;               // steady clock, ms: when BEGIN was answered
    bool writing_ = false;                      // the open transaction is a write transaction
    std::map<QByteArray, QByteArray> prepared_; // statement text -> name on this session
    int nextName_ = 0;
    bool transaction_ = false; // opened by begin*, until commit or rollback
    QString error_;
};

// Where a connection string leads, for showing to a person: its host, hostaddr, port, database
// and role, those it names, as "host=… port=… dbname=… user=…" in that order, whether it is
// written as keywords or as a URI. A password or any other keyword is left out. "" when conninfo is
// not a connection string.
QString serverLocation(const QString &conninfo);

} // namespace orvane
