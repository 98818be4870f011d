#include "common/core/Database.h"

#include "common/core/Schema.h"
#include "common/core/VisitLog.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QFileInfo>

#include <chrono>
#include <thread>

namespace orvane {

namespace {

// The first column of the first row of sql, as text ("" when there is none).
QString queryText(sqlite3 *db, const char *sql) {
    sqlite3_stmt *st = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

// The indexes of the layout that the file lacks.
QList<schema::IndexDef> missingIndexes(sqlite3 *db) {
    QList<schema::IndexDef> missing;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1", -1, &st, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(st);
        return schema::indexes();
    }
    for (const schema::IndexDef &index : schema::indexes()) {
        const QByteArray name = index.name.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW)
            missing << index;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return missing;
}

} // namespace

Database::~Database() { close(); }

// The engine's own busy timeout sleeps up to 100 ms between tries; while other writers keep the
// write lock nearly always taken, a waiter that looks so rarely loses every time and runs out
// of its wait. Looking every few milliseconds gives it its turn; the wait stays bounded.
int Database::BusyWait::retry(void *context, int attempt) {
    auto *wait = static_cast<BusyWait *>(context);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        wait->since = now;
    if (now - wait->since >= std::chrono::milliseconds(wait->timeoutMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 500 : attempt < 100 ? 2000 : 5000));
    return 1;
}

QString Database::journalMode() const { return db_ ? queryText(db_, "PRAGMA journal_mode") : QString(); }

bool Database::open(const QString &path, const QString &password) {
    close();
    // A directory or a missing file never becomes a database: open is read-write without
    // create, and the first read below proves the file and the key.
    const QFileInfo info(path);
    // An empty file would open as an empty database; the school's database never is one.
    if (path.isEmpty() || !info.exists() || !info.isFile() || info.size() == 0)
        return false;
    // Held for the connection's life; a restore replacing the file right now makes the open
    // wait briefly, then fail, rather than read a file half-replaced.
    DatabaseFileLock lock = DatabaseFileLock::shared(path, BusyTimeoutMs);
    if (!lock.held())
        return false;
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    if (!password.isEmpty()) {
        // The key goes through the API, never through SQL text.
        const QByteArray key = password.toUtf8();
        if (sqlite3_key(db, key.constData(), key.size()) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
    }
    busyWait_.timeoutMs = BusyTimeoutMs;
    sqlite3_busy_handler(db, &BusyWait::retry, &busyWait_);
    // Reading the schema fails on a wrong key or a file that is not a database.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Write-ahead logging lets readers go on while a writer writes. New files are created in
    // it and it is kept in the file; a file made before is moved on its first open, which
    // needs a moment when no other connection uses it, and is tried again at the next open.
    if (queryText(db, "PRAGMA journal_mode") != QLatin1String("wal")) {
        busyWait_.timeoutMs = JournalSwitchTimeoutMs;
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        busyWait_.timeoutMs = BusyTimeoutMs;
    }
    // A database made before the visit log gains it here, once; when that cannot be done now
    // (another connection holds the write lock throughout), the next open tries again and a
    // check-in meanwhile fails rather than go unlogged.
    ensureVisitLog(db);
    // Keep the pages of a whole school's Trainee table decrypted in memory (64 MiB).
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    db_ = db;
    fileLock_ = std::move(lock);
    return true;
}

bool Database::addMissingIndexes(int lockWaitMs) {
    if (!db_)
        return false;
    if (missingIndexes(db_).isEmpty())
        return true;
    busyWait_.timeoutMs = lockWaitMs;
    const bool locked = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    busyWait_.timeoutMs = BusyTimeoutMs;
    if (!locked)
        return false;
    // Another connection may have added them while this one waited for the write lock.
    bool ok = true;
    for (const schema::IndexDef &index : missingIndexes(db_)) {
        ok = ok && sqlite3_exec(db_, schema::createIndexSql(index).toUtf8().constData(), nullptr, nullptr,
                                nullptr) == SQLITE_OK;
    }
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

void Database::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    fileLock_.release();
}

WriteTransaction::WriteTransaction(Database *db) {
    if (db && db->isOpen() && sqlite3_get_autocommit(db->handle()) &&
        sqlite3_exec(db->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
        db_ = db->handle();
}

WriteTransaction::~WriteTransaction() { rollback(); }

bool WriteTransaction::commit() {
    if (!db_)
        return false;
    const bool ok = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        rollback();
    db_ = nullptr;
    return ok;
}

void WriteTransaction::rollback() {
    // A failed COMMIT or statement may already have ended the transaction.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    db_ = nullptr;
}

ReadTransaction::ReadTransaction(Database *db) : ReadTransaction(db && db->isOpen() ? db->handle() : nullptr) {}

ReadTransaction::ReadTransaction(sqlite3 *handle) : db_(handle) {
    if (!db_)
        return;
    if (!sqlite3_get_autocommit(db_))
        active_ = true; // inside the caller's transaction, which the caller ends
    else
        active_ = own_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

ReadTransaction::~ReadTransaction() { end(); }

void ReadTransaction::end() {
    if (own_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    own_ = false;
    active_ = false;
}

} // namespace orvane
