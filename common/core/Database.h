#pragma once
// One connection to the school's database file (SQLCipher; an empty password opens a plain
// SQLite file). Used by one thread at a time: a window's serial worker queue or its own thread.
#include "common/core/DatabaseFile.h"

#include <QString>

#include <chrono>

struct sqlite3;

namespace orvane {

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Closes first if open. Never creates a file: a missing file, a directory, a wrong
    // password or a file that is not a database all give false.
    bool open(const QString &path, const QString &password);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3 *handle() const { return db_; }

    // Milliseconds a busy database is waited for before an operation fails. In write-ahead-log
    // mode only a writer waits, and only for another writer.
    static constexpr int BusyTimeoutMs = 3000;
    // How long open tries to move a file of the older rollback-journal kind to write-ahead
    // logging while other connections use it; the file is used as it is when that fails.
    static constexpr int JournalSwitchTimeoutMs = 250;

    // Adds the indexes of the layout that a file made before them lacks (schema::indexes).
    // Building one reads its whole table and holds the write lock meanwhile (seconds at a
    // million students), so it is begun only when the write lock is free within lockWaitMs.
    // True when every index is there afterwards.
    bool addMissingIndexes(int lockWaitMs);

    // The journal mode the connection runs in ("wal", or "delete" for a file that could not
    // be moved yet); "" when closed.
    QString journalMode() const;

private:
    // The bounded wait of this connection for a lock another connection holds.
    struct BusyWait {
        int timeoutMs = BusyTimeoutMs;
        std::chrono::steady_clock::time_point since;
        static int retry(void *context, int attempt);
    };

    sqlite3 *db_ = nullptr;
    BusyWait busyWait_;
    DatabaseFileLock fileLock_; // shared while open: a restore must not replace the file
};

// One write transaction (BEGIN IMMEDIATE): from its start no other connection can write, so a
// check made inside it still holds when the write it guards is stored. Taking the write lock
// waits at most the busy wait for another writer; readers never stop it. Rolled back unless
// committed. Used on the thread that uses the connection.
class WriteTransaction {
public:
    explicit WriteTransaction(Database *db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool active() const { return db_ != nullptr; }
    // Stores everything written since the start; false (and rolled back) when it cannot.
    bool commit();
    void rollback();

private:
    sqlite3 *db_ = nullptr;
};

// One read transaction: every read on the connection while it lives sees the database as it
// stood at the first of them, whatever other connections store meanwhile (the write-ahead log
// keeps that state for it). A walk made inside one visits exactly the rows its record set
// counted at open. Inside a transaction the connection already has, it is that one, and that
// one's owner ends it. Nothing may be written inside it. Used on the thread that uses the
// connection.
class ReadTransaction {
public:
    explicit ReadTransaction(Database *db);
    explicit ReadTransaction(sqlite3 *handle);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

    bool active() const { return active_; }
    void end();

private:
    sqlite3 *db_ = nullptr;
    bool active_ = false;
    bool own_ = false;
};

} // namespace orvane
