#pragma once
// One connection to the school's database: the encrypted file (SQLCipher; an empty password
// opens a plain SQLite file) or the school's server (PostgreSQL), behind one engine interface
// (Engine.h). Used by one thread at a time: a window's serial worker queue or its own thread.
#include "common/core/Engine.h"

#include <QString>

#include <memory>

struct sqlite3;

namespace orvane {

class DatabaseFileLock;

class Database {
  public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The school's database file. Closes first if open. Never creates a file: a missing file,
    // a directory, a wrong password or a file that is not a database all give false.
    bool open(const QString &path, const QString &password);
    // The school's server: conninfo is a libpq connection string, password the role's
    // password, passed as a parameter of its own. Closes first if open. False when the server
    // cannot be reached or refuses the role; errorText() then tells why (never the password).
    bool openServer(const QString &conninfo, const QString &password);
    // Closes, and fails an open that the caller refused before trying it: errorText() tells
    // why. Always false.
    bool refuseOpen(const QString &why);
    void close();
    bool isOpen() const { return connection_ != nullptr; }
    // Keeps lock held while this connection is open (the school's lock, SchoolDatabase.h);
    // released by close or the next open.
    void holdLock(DatabaseFileLock lock);

    // The engine of the open connection (null when closed).
    Connection *connection() const { return connection_.get(); }
    // The file's own handle, for the file's tools and tests; null on the server or closed.
    sqlite3 *handle() const;
    // Why the last open failed, as the engine told it ("" when it did not say).
    QString errorText() const { return error_; }
    // The cause of the last failure: of the open connection's last failed operation, or of the
    // last open that failed (DbFailure::Other for a file that does not open).
    DbFailure lastFailure() const;
    // Forgets the last failure, before an operation whose own cause is wanted.
    void clearFailure() {
        if (connection_)
            connection_->clearFailure();
    }

    // Milliseconds a busy database is waited for before an operation fails: only a writer
    // waits, and only for another writer (the file's write lock, the server's write lock).
    static constexpr int BusyTimeoutMs = 3000;
    // How long open tries to move a file of the older rollback-journal kind to write-ahead
    // logging while other connections use it; the file is used as it is when that fails.
    static constexpr int JournalSwitchTimeoutMs = 250;

    // Adds the indexes of the layout that a file made before them lacks (schema::indexes).
    // Building one reads its whole table and holds the write lock meanwhile (seconds at a
    // million students), so it is begun only when the write lock is free within lockWaitMs.
    // True when every index is there afterwards (always on a server, made with them).
    bool addMissingIndexes(int lockWaitMs);

    // The file's journal mode ("wal", or "delete" for a file that could not be moved yet);
    // "" when closed or on the server.
    QString journalMode() const;

  private:
    bool adopt(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<DatabaseFileLock> lock_;
    QString error_;
    DbFailure openFailure_ = DbFailure::None;
};

// One write transaction: from its start no other connection can write (the file's BEGIN
// IMMEDIATE; the server's write lock), so a check made inside it still holds when the write
// it guards is stored. Taking the write lock waits at most the busy wait for another writer;
// readers never stop it. Rolled back unless committed. Used on the thread that uses the
// connection.
class WriteTransaction {
  public:
    explicit WriteTransaction(Database *db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    bool active() const { return connection_ != nullptr; }
    // Stores everything written since the start; false (and rolled back) when it cannot.
    bool commit();
    void rollback();

  private:
    Connection *connection_ = nullptr;
};

// One read transaction: every read on the connection while it lives sees the database as it
// stood at the first of them, whatever other connections store meanwhile. A walk made inside
// one visits exactly the rows its record set counts. Inside a transaction the connection
// already has, it is that one, and that one's owner ends it. Nothing may be written inside
// it. Used on the thread that uses the connection.
class ReadTransaction {
  public:
    explicit ReadTransaction(Database *db);
    explicit ReadTransaction(Connection *connection);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

    bool active() const { return active_; }
    void end();

  private:
    Connection *connection_ = nullptr;
    bool active_ = false;
    bool own_ = false;
};

} // namespace orvane
