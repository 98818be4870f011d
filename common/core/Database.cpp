#include "common/core/Database.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QFileInfo>

namespace orvane {

Database::~Database() { close(); }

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
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    // Reading the schema fails on a wrong key or a file that is not a database.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Keep the pages of a whole school's Trainee table decrypted in memory (64 MiB).
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    db_ = db;
    fileLock_ = std::move(lock);
    return true;
}

void Database::close() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    fileLock_.release();
}

} // namespace orvane
