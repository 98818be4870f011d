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
#include "common/core/Engine.h"

#include <map>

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
    // The key of the school's write lock (pg_advisory_xact_lock), the same for every desk.
    static constexpr qint64 WriteLockKey = 0x4f7276616e6557; // "OrvaneW"

    // Null when the server cannot be reached, refuses the role or password, or the string
    // is not one; error (when given) gets libpq's reason, which never holds the password.
    static std::unique_ptr<ServerConnection> open(const QString &conninfo, const QString &password,
                                                  QString *error = nullptr);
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
    QByteArray keyColumn(const QString &table) const override;
    QByteArray sameAs() const override { return QByteArrayLiteral("IS NOT DISTINCT FROM"); }
    QString errorText() const override { return error_; }

    // ?N (and a bare ?, the next number) as $N, outside quoted names and texts.
    static QByteArray serverPlaceholders(const QByteArray &sql);

    // Runs sql and gives its result (for PQclear), or null on failure.
    pg_result *run(const QByteArray &sql, const std::vector<SqlValue> &params, const StopCheck &stop,
                          bool *stopped);

private:
    ServerConnection() = default;
    bool usable();
    bool setUpSession();
    bool simple(const char *sql);
    QByteArray statementName(const QByteArray &sql, int paramCount);

    pg_conn *conn_ = nullptr;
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
