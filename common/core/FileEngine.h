#pragma once
// The embedded engine: the school's database file, encrypted by SQLCipher (an empty password
// opens a plain SQLite file), in write-ahead-log mode. Used through Connection (Engine.h);
// the raw handle is there for the file's own tools (backup, checks) and tests.
#include "common/core/DatabaseFile.h"
#include "common/core/Engine.h"
#include "common/core/Schema.h"

#include <chrono>
#include <map>

struct sqlite3;
struct sqlite3_stmt;

namespace orvane {

class FileConnection final : public Connection {
  public:
    // Milliseconds a busy file is waited for before an operation fails. In write-ahead-log
    // mode only a writer waits, and only for another writer.
    static constexpr int BusyTimeoutMs = 3000;
    // How long open tries to move a file of the older rollback-journal kind to write-ahead
    // logging while other connections use it; the file is used as it is when that fails.
    static constexpr int JournalSwitchTimeoutMs = 250;

    // Never creates a file: a missing file, a directory, a wrong password or a file that is
    // not a database all give null.
    static std::unique_ptr<FileConnection> open(const QString &path, const QString &password);
    ~FileConnection() override;

    sqlite3 *handle() const { return db_; }
    sqlite3 *fileHandle() const override { return db_; }
    // The journal mode the file runs in ("wal", or "delete" for a file that could not be
    // moved yet).
    QString journalMode() const override;
    // Adds the indexes of the layout that a file made before them lacks, when the write lock
    // is free within lockWaitMs; true when every index is there afterwards.
    bool addMissingIndexes(int lockWaitMs) override;

    EngineKind kind() const override { return EngineKind::File; }
    std::unique_ptr<Cursor> query(const QByteArray &sql, const std::vector<SqlValue> &params = {},
                                  const StopCheck &stop = {}) override;
    qint64 execute(const QByteArray &sql, const std::vector<SqlValue> &params = {}) override;
    bool insert(const QString &table, const QByteArray &sql, const std::vector<SqlValue> &params,
                qint64 *key) override;
    bool executeScript(const QByteArray &sql) override;
    bool inTransaction() const override;
    std::optional<qint64> changeCounter() override;
    bool beginWrite() override;
    bool beginRead() override;
    bool commit() override;
    void rollback() override;
    TableProbe probeTable(const QString &table) override;
    std::optional<QStringList> columnsOf(const QString &table) override;
    QString addColumnScript(const QString &table, const QString &column) const override {
        return schema::addColumnSql(table, column, false);
    }
    QByteArray keyColumn(const QString &) const override { return QByteArrayLiteral("rowid"); }
    QByteArray sameAs() const override { return QByteArrayLiteral("IS"); }
    // The file makes its tables at once (createSchemaSql), save the visit log and Photo,
    // which a file made before them gains on its own.
    QString tableScript(const QString &table) const override;
    QString schemaScript() const override { return schema::createSchemaSql(); }
    QByteArray upsertSql(const QString &table, const QString &key, const QStringList &columns) const override;
    // A file's school keeps its photos in the Photos folder.
    bool keepsPhotos() const override { return false; }
    // The file compares any column with any text.
    int strictIntegerBits(const QString &, const QString &) const override { return 0; }
    // A rowid given stays below the next one the file hands out.
    bool moveKeysPastRows(const QString &) override { return true; }
    // The file plans without statistics.
    void takeStockOf(const QStringList &) override {}
    // Other connections of a file cannot be counted: its own lock tells whether there are any.
    int layoutVersion() override;
    bool setLayoutVersion(int version) override;
    int otherSessions() override { return -1; }
    QString errorText() const override;
    DbFailure lastFailure() const override { return failure_; }
    void clearFailure() override { failure_ = DbFailure::None; }
    // Notes the cause of a failed call that gave the result code rc.
    void noteFailure(int rc);

    // A prepared statement of the cache, or a new one when the cached one is in use; null
    // when sql does not prepare. Given back with release.
    sqlite3_stmt *acquire(const QByteArray &sql);
    void release(sqlite3_stmt *st);

  private:
    FileConnection() = default;
    bool run(const char *sql);
    std::optional<QList<schema::IndexDef>> missingIndexes();

    // The bounded wait of this connection for a lock another connection holds.
    struct BusyWait {
        int timeoutMs = BusyTimeoutMs;
        std::chrono::steady_clock::time_point since;
        static int retry(void *context, int attempt);
    };

    struct Cached {
        sqlite3_stmt *st = nullptr;
        bool inUse = false;
    };

    sqlite3 *db_ = nullptr;
    BusyWait busyWait_;
    DatabaseFileLock fileLock_; // shared while open: a restore must not replace the file
    std::map<QByteArray, Cached> cache_;
    DbFailure failure_ = DbFailure::None;
};

} // namespace orvane
