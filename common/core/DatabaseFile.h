#pragma once
// The database file as a whole: the advisory lock that tells a tool replacing the file
// (Restore) whether any connection of Orvane has it open. Every open connection holds a
// shared lock on the main file; a replacement asks for an exclusive one without waiting.
// Thread-safe; a lock object belongs to one owner.
#include <QString>
#include <QStringList>

namespace orvane {

// The files that together hold one database in write-ahead-log mode: the main file, its log
// ("-wal") and the log's index ("-shm"). They are copied, moved and removed as one; a main
// file must never meet a log that belongs to another copy of it.
QStringList databaseFiles(const QString &path);
// The files beside a main file that belong to it: "-wal", "-shm" and a rollback journal
// ("-journal", left by a file of the older kind or an interrupted build).
QStringList databaseSideFiles(const QString &path);

class DatabaseFileLock {
public:
    DatabaseFileLock() = default;
    ~DatabaseFileLock();
    DatabaseFileLock(DatabaseFileLock &&other) noexcept;
    DatabaseFileLock &operator=(DatabaseFileLock &&other) noexcept;
    DatabaseFileLock(const DatabaseFileLock &) = delete;
    DatabaseFileLock &operator=(const DatabaseFileLock &) = delete;

    // A shared lock on path, waiting at most timeoutMs while an exclusive holder (a restore
    // in progress) has it; not held when the file cannot be opened or the wait runs out.
    static DatabaseFileLock shared(const QString &path, int timeoutMs);
    // An exclusive lock on path, without waiting: not held while any connection has the
    // file open (or it cannot be opened).
    static DatabaseFileLock exclusive(const QString &path);

    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

} // namespace orvane
