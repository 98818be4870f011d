#pragma once
// The database file as a whole: the main file and, in write-ahead-log mode, its "-wal" and
// "-shm" files beside it (and a "-journal" after a crash in rollback mode), treated as one.
// - The advisory lock tells a tool replacing the file (Restore) whether any connection of
//   Orvane has it open: every open connection holds a shared lock on the main file; a
//   replacement asks for an exclusive one without waiting.
// - A backup is a consistent copy taken through the engine, safe while a desk writes.
// - A replacement is copied beside the live file, flushed, checked and renamed into place,
//   and never meets a log left by the file it replaces.
// Thread-safe; a lock object belongs to one owner.
#include <QString>
#include <QStringList>

namespace orvane {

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

// True when path is a regular file that opens as a database with password and reads its
// schema. The file is opened read-only as immutable, so the check never writes to it nor
// creates files beside it.
bool databaseOpensWith(const QString &path, const QString &password);

// Copies the live database (keyed with password) into target, a new file, through the
// engine's online backup: a consistent snapshot, even while other connections write. The
// copy is written beside target and renamed into place; an existing target is never
// replaced. False, with *error set, on any failure; no partial target remains.
bool backupDatabase(const QString &live, const QString &password, const QString &target,
                    QString *error = nullptr);

enum class ReplaceResult {
    Replaced,
    SourceUnreadable, // the source is missing or not a regular file, or the copy failed
    NotADatabase,     // the source does not open with the password
    InUse,            // a connection has the live file open
    Failed,           // the live folder cannot be written
};

// Replaces the live database file with a copy of source (a backup), atomically: source is
// copied beside live, flushed and checked to open with password; then, while no connection
// has live open, the log or journal of the old file is first applied to it (or discarded when
// it cannot be) and removed, and the copy is renamed over live. A failure or a kill at any
// point leaves either the old file or the new one whole, and never pairs the new file with an
// old log. Afterwards live is byte for byte equal to source.
ReplaceResult replaceDatabaseFile(const QString &live, const QString &source, const QString &password);

} // namespace orvane
