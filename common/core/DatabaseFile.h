#pragma once
// The database file as a whole: the main file and, in write-ahead-log mode, its "-wal" and
// "-shm" files beside it (and a "-journal" after a crash in rollback mode), treated as one.
// - The advisory lock tells a tool replacing the file (Restore) whether any connection of
//   Orvane has it open: every open connection holds a shared lock on the main file; a
//   replacement asks for an exclusive one without waiting. The same lock on a folder is the
//   school's lock (SchoolDatabase.h).
// - A backup is a consistent copy taken through the engine, safe while a desk writes.
// - A replacement is copied beside the live file, flushed, checked and renamed into place,
//   and never meets a log left by the file it replaces.
// Thread-safe; a lock object belongs to one owner.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace orvane {

class Database;

// The files beside a main file that belong to it: "-wal", "-shm" and a rollback journal
// ("-journal", left by a file of the older kind or an interrupted build).
QStringList databaseSideFiles(const QString &path);

// A key change killed between putting the file under its new key in place and recording
// that key leaves live under a key nobody knows and the file as it was, under the recorded
// key, as "<live>.rekey-old-<pid>". For each such file of a process that is gone: when live
// opens with key (the key was recorded), the old file goes; when only the old file does, it is
// renamed back over live; when neither does, both stay. Nothing is done while another
// connection has live open. Returns the paths removed or put back.
QStringList recoverInterruptedRekey(const QString &live, const QString &key);

class DatabaseFileLock {
  public:
    DatabaseFileLock() = default;
    ~DatabaseFileLock();
    DatabaseFileLock(DatabaseFileLock &&other) noexcept;
    DatabaseFileLock &operator=(DatabaseFileLock &&other) noexcept;
    DatabaseFileLock(const DatabaseFileLock &) = delete;
    DatabaseFileLock &operator=(const DatabaseFileLock &) = delete;

    // A shared lock on path, waiting at most timeoutMs while an exclusive holder (a restore
    // in progress) has it; not held when the file cannot be opened or the wait runs out
    // (*busy, when given, tells the second: the file opened but the wait ran out).
    static DatabaseFileLock shared(const QString &path, int timeoutMs, bool *busy = nullptr);
    // Whether the connections of the process holding an exclusive lock may open under it.
    enum class OwnConnections { Refused, Shared };
    // An exclusive lock on path, without waiting: not held while any connection has the
    // file open (or it cannot be opened). With OwnConnections::Shared the process holding it
    // opens its own connections under it (a tool moving the school): a shared lock this
    // process asks for on the same file is then a share of this one, which keeps the file
    // locked exclusively until it is released too, so those connections close first.
    static DatabaseFileLock exclusive(const QString &path, OwnConnections own = OwnConnections::Refused);

    bool held() const { return fd_ >= 0; }
    void release();

  private:
    int fd_ = -1;
};

// The processes other than this one that hold (or wait for) an advisory lock on path, as
// "process PID: COMMAND LINE", from the system's table of locks. Empty when none can be
// told (a holder on another computer, or processes hidden from this user).
QStringList lockHolders(const QString &path);

// True when path is a regular file that opens as a database with password, holds the layout
// and is as long as its pages (checkDatabaseFile's first steps, without reading the data). The file is opened
// read-only as immutable, so the check never writes to it nor creates files beside it.
bool databaseOpensWith(const QString &path, const QString &password);

enum class DatabaseCheck {
    Sound,
    NotADatabase, // not a database that opens with the password, or not holding the layout
    Damaged,      // opens, but a page is missing or fails the engine's integrity check
    Cancelled,
};

// The full check of a database file before it may become the live one: it must open with
// password, hold the layout (every table of it as a table of its own, not a view, with every
// column, and the layout's indexes on it; those added later only when present), be exactly as
// long as the pages its header counts, and pass the engine's integrity check, which reads every
// page (and, in an encrypted file, verifies each page's authentication code). Read-only, as
// databaseOpensWith. cancel, when set, is polled while the file is read.
DatabaseCheck checkDatabaseFile(const QString &path, const QString &password,
                                const std::atomic<bool> *cancel = nullptr);

// The stamp of a backup taken at t, as its file name carries it: sorts by time and holds
// neither "data" nor ".bak".
QString backupStamp(const QDateTime &t);

// A name for a new backup in folder: folder + "/data" + base + ".bak", or, when that exists,
// with "-2", "-3", ... after base. "" when 99 such names are taken.
QString newBackupPath(const QString &folder, const QString &base);

// Removes what backups killed part way left in folder (the ".partial-<pid>" files of a
// process that is gone, with their journals); those of a backup still running stay.
// Returns the names removed.
QStringList removeDeadPartials(const QString &folder);

// Copies the live database (keyed with password) into target, a new file, through the
// engine's online backup: a consistent snapshot, even while other connections write. The
// copy is written beside target and renamed into place; an existing target is never
// replaced. Leftovers of killed backups in target's folder are removed first. False, with
// *error set, on any failure; no partial target remains.
// addToCopy, when set, then writes into the copy (a connection of the data store on it) before
// it is published: what a backup carries besides the live file (a school's photos).
bool backupDatabase(const QString &live, const QString &password, const QString &target,
                    QString *error = nullptr,
                    const std::function<bool(Database &copy, QString *why)> &addToCopy = {});

// Writes into the database file at path, keyed with password, through a connection of the
// data store handed to fill; the file is then a single file again (rollback journal) and
// flushed. Only for a file nobody else has open (a copy being built, one a restore just kept).
// False, with *error set (fill's why among it), on any failure.
bool addToDatabaseFile(const QString &path, const QString &password,
                       const std::function<bool(Database &file, QString *why)> &fill,
                       QString *error = nullptr);

enum class ReplaceResult {
    Replaced,
    SourceUnreadable, // the source is missing, a link or not a regular file, or cannot be read
    NotADatabase,     // the source does not open with the password or lacks the layout
    Damaged,          // the source opens but fails the integrity check
    NoSpace,          // not enough free space for the copy (and the kept old file)
    Cancelled,        // cancel was set before the switch
    InUse,            // a connection has the live file open
    Failed,           // the live folder cannot be written, or the old file cannot be kept
};

struct ReplaceOptions {
    // Where the database being replaced is kept, through the online backup, as a new file
    // ("" keeps nothing). A live file that no longer opens is kept as its bytes.
    QString keepOldAs;
    // The key the source opens with, when it is not the password of the live database (a
    // backup made before the key was changed, or before the school moved to a server). The
    // source is read with it; the copy that goes live is changed to the password first.
    std::optional<QString> sourcePassword;
    // Told how far the replacement is, 0 to 100, on the replacing thread.
    std::function<void(int percent)> progress;
    // Set from any thread to stop the replacement; polled up to the switch.
    const std::atomic<bool> *cancel = nullptr;
    // Bytes free for new files in a folder; the file system's own count when unset.
    std::function<qint64(const QString &folder)> freeSpace;
};

// Replaces the live database file with a copy of source (a backup), atomically: after a check
// of the free space, source is copied beside live, flushed, given the password as its key when
// options.sourcePassword names another one, and must pass checkDatabaseFile;
// then, while no connection has live open, the log or journal of the old file is first
// applied to it (or discarded when it cannot be), the old file is kept as options.keepOldAs,
// its logs are removed, and the copy is renamed over live. A failure, a cancel or a kill at
// any point leaves either the old file or the new one whole, and never pairs the new file
// with an old log. Afterwards live is byte for byte equal to source (when its key was kept).
ReplaceResult replaceDatabaseFile(const QString &live, const QString &source, const QString &password,
                                  const ReplaceOptions &options = {});

// Builds target, a new database file keyed with password that holds the file's tables, empty,
// and has fill write into it through a connection of the data store; the file is then made a
// single file again (rollback journal), flushed, checked to open, and renamed into place as
// backupDatabase's copy is (leftovers of killed builds in target's folder removed first; an
// existing target is never replaced). False, with *error set (fill's why among it), on any
// failure; no partial target remains.
bool writeDatabaseFile(const QString &target, const QString &password,
                       const std::function<bool(Database &file, QString *why)> &fill,
                       QString *error = nullptr);

// A backup to be read through the data store, never written: a copy of it beside it, made
// after the checks replaceDatabaseFile makes of a source, and removed when the object goes.
class BackupCopy {
  public:
    BackupCopy() = default;
    ~BackupCopy();
    BackupCopy(const BackupCopy &) = delete;
    BackupCopy &operator=(const BackupCopy &) = delete;

    // Checks that source opens with key and holds the layout, that its folder has room for
    // the copy and for a copy of the school kept before a load, copies it beside itself, and
    // runs the full check (checkDatabaseFile) on the copy's bytes. Replaced when the copy is
    // ready to be read at path(); else what replaceDatabaseFile gives for such a source.
    // options.progress is told 10 and 30 on the way; options.cancel is polled by the checks.
    ReplaceResult make(const QString &source, const QString &key, const ReplaceOptions &options);
    const QString &path() const { return path_; }

  private:
    QString path_;
};

// The database key of a file.

// The first of keys that opens the database file at path (its schema reads), nullopt when
// none does or the file cannot be read. A plain file opens with "" only. Read-only, as
// databaseOpensWith; the layout is not looked at.
std::optional<QString> keyOpening(const QString &path, const QStringList &keys);

// True when path may be a database encrypted with a key not known here: a regular file of at
// least one page whose first bytes are not the header of a plain database (an encrypted file
// begins with its random salt). False for a plain database and for what is surely none.
bool mayBeEncrypted(const QString &path);

// Changes the key of the database file at path from oldKey to newKey ("" = plain). Only for a
// file nobody else has open (a copy being built): PRAGMA rekey when both keys are set; to or
// from a plain file the engine exports the database into a new file keyed so, which then
// takes path's name. The file ends in rollback-journal mode. False on any failure: the file
// is then not to be used (nothing else is left beside it).
bool changeFileKey(const QString &path, const QString &oldKey, const QString &newKey);

enum class RekeyResult {
    Rekeyed,
    InUse,     // a connection has the live file open: nothing was changed
    WrongKey,  // the live file does not open with the old key: nothing was changed
    Failed,    // the copy under the new key could not be made or checked: nothing was changed
    NotStored, // storeKey failed: the old file was put back, nothing was changed
    Broken,    // storeKey failed and the old file could not be put back (see error)
};

// Changes the key of the live database file from oldKey to newKey, while no connection has it
// open (the exclusive lock is held throughout):
// 1. the old file is brought up to date with its log, then copied beside live under the new
//    key (the online backup, then changeFileKey) and the copy must pass checkDatabaseFile;
// 2. the old file stays reachable under a second name while the copy is renamed over live;
// 3. storeKey is called to record newKey where the school's key is kept (the settings);
//    when it fails, the old file is renamed back over live: the school opens with the key it
//    had, as before;
// 4. the second name of the old file goes.
// Before step 2 nothing is changed; a failure at any step leaves live opening with the key
// storeKey recorded (or, when storeKey failed, with oldKey). A process killed between the
// rename of step 2 and the end of step 3 leaves live under the new key and the old file as
// "<live>.rekey-old-<pid>". *error, when given, says what failed.
RekeyResult rekeyDatabaseFile(const QString &live, const QString &oldKey, const QString &newKey,
                              const std::function<bool()> &storeKey, QString *error = nullptr);

} // namespace orvane
