#include "common/core/DatabaseFile.h"

#include "common/core/Layout.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/Engine.h"
#include "common/core/SchoolFiles.h"

#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// flock() locks are independent of the POSIX record locks SQLite takes on the same file,
// so the two never interfere.
int openForLock(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return -1;
    return ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The exclusive locks this process holds, by file: its own connections share them.
struct HeldExclusively {
    dev_t dev;
    ino_t ino;
    int fd;
};
std::mutex heldMutex;
std::vector<HeldExclusively> heldExclusively;

// A descriptor sharing this process's exclusive lock on the file fd is open on; -1 when it
// holds none there.
int shareOfExclusive(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    const std::lock_guard<std::mutex> guard(heldMutex);
    for (const HeldExclusively &h : heldExclusively)
        if (h.dev == st.st_dev && h.ino == st.st_ino)
            return ::fcntl(h.fd, F_DUPFD_CLOEXEC, 0); // one open file: one lock
    return -1;
}

} // namespace

QStringList databaseSideFiles(const QString &path) {
    return {path + "-wal", path + "-shm", path + "-journal"};
}

DatabaseFileLock::~DatabaseFileLock() {
    release();
}

DatabaseFileLock::DatabaseFileLock(DatabaseFileLock &&other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

DatabaseFileLock &DatabaseFileLock::operator=(DatabaseFileLock &&other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void DatabaseFileLock::release() {
    if (fd_ >= 0) {
        {
            const std::lock_guard<std::mutex> guard(heldMutex);
            std::erase_if(heldExclusively, [this](const HeldExclusively &h) { return h.fd == fd_; });
        }
        ::close(fd_); // closing the descriptor drops its lock
        fd_ = -1;
    }
}

DatabaseFileLock DatabaseFileLock::shared(const QString &path, int timeoutMs, bool *busy) {
    DatabaseFileLock lock;
    if (busy)
        *busy = false;
    const int fd = openForLock(path);
    if (fd < 0)
        return lock;
    if (const int share = shareOfExclusive(fd); share >= 0) {
        ::close(fd);
        lock.fd_ = share;
        return lock;
    }
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // A restore may have renamed a new file into place while this waited: the lock
            // must sit on the file the name leads to now.
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                lock.fd_ = fd;
                return lock;
            }
            ::close(fd);
            if (timer.elapsed() >= timeoutMs)
                return lock;
            return shared(path, static_cast<int>(timeoutMs - timer.elapsed()), busy);
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (timer.elapsed() >= timeoutMs) {
            if (busy)
                *busy = true;
            break;
        }
        QThread::msleep(10);
    }
    ::close(fd);
    return lock;
}

DatabaseFileLock DatabaseFileLock::exclusive(const QString &path, OwnConnections own) {
    DatabaseFileLock lock;
    const int fd = openForLock(path);
    if (fd < 0)
        return lock;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        return lock;
    }
    lock.fd_ = fd;
    if (own == OwnConnections::Shared) {
        const std::lock_guard<std::mutex> guard(heldMutex);
        heldExclusively.push_back({st.st_dev, st.st_ino, fd});
    }
    return lock;
}

QStringList lockHolders(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // "1: FLOCK  ADVISORY  READ 4242 fe:00:10953075 0 EOF", a waiter's id followed by "->";
    // the device is major:minor in hex. A file system that lends its files another device
    // (an overlay) is matched by the inode alone.
    QList<qint64> onDevice, onInode;
    const QByteArray text = table.readAll();
    for (const QByteArray &line : text.split('\n')) {
        QList<QByteArray> f = line.simplified().split(' ');
        f.removeAll("->");
        if (f.size() < 6)
            continue;
        const QList<QByteArray> id = f[5].split(':');
        bool pidOk = false, inoOk = false, majOk = false, minOk = false;
        const qint64 pid = f[4].toLongLong(&pidOk);
        if (id.size() != 3 || id[2].toULongLong(&inoOk) != st.st_ino || !pidOk || !inoOk || pid == ::getpid())
            continue;
        const bool sameDevice =
            id[0].toUInt(&majOk, 16) == major(st.st_dev) && id[1].toUInt(&minOk, 16) == minor(st.st_dev);
        QList<qint64> &into = majOk && minOk && sameDevice ? onDevice : onInode;
        if (!into.contains(pid))
            into << pid;
    }
    QStringList holders;
    for (const qint64 pid : onDevice.isEmpty() ? onInode : onDevice) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QByteArray args = cmdline.open(QIODevice::ReadOnly) ? cmdline.read(4096) : QByteArray();
        while (args.endsWith('\0'))
            args.chop(1);
        args.replace('\0', ' ');
        holders << (args.isEmpty()
                        ? QStringLiteral("process %1").arg(pid)
                        : QStringLiteral("process %1: %2").arg(pid).arg(QString::fromLocal8Bit(args)));
    }
    return holders;
}

namespace {

bool isRegularFile(const QString &path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    return !native.isEmpty() && ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool applyKey(sqlite3 *db, const QString &password) {
    if (password.isEmpty())
        return true;
    const QByteArray key = password.toUtf8();
    return sqlite3_key(db, key.constData(), key.size()) == SQLITE_OK;
}

// A file URI for sqlite3_open_v2 with SQLITE_OPEN_URI: the path percent-encoded.
QByteArray fileUri(const QString &path, const char *query) {
    QByteArray uri = "file:" + QFile::encodeName(path).toPercentEncoding("/");
    if (query)
        uri += QByteArray("?") + query;
    return uri;
}

bool fsyncPath(const QString &path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString directoryOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

// A name beside path for a file being built: never the name of the database or of its logs.
QString besideName(const QString &path, const char *what) {
    return path + QStringLiteral(".%1-%2").arg(QLatin1String(what)).arg(::getpid());
}

// Copies that a restore killed part way left beside path ("<path>.restore-<pid>" of a process
// that is gone) are removed; a copy of a restore still running is left alone.
void removeStaleCopies(const QString &path) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".restore-");
    const QDir dir = info.absoluteDir();
    for (const QString &name : dir.entryList({prefix + '*'}, QDir::Files | QDir::Hidden)) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(name.mid(prefix.size()).toLongLong(&ok));
        if (ok && processIsGone(pid))
            QFile::remove(dir.filePath(name));
    }
}

bool cancelled(const std::atomic<bool> *cancel) {
    return cancel && cancel->load();
}

enum class CopyResult { Copied, Failed, Cancelled };

// Copies the open regular file in (size bytes) to a new file dest, flushed to disk, telling
// done bytes to progress. dest is removed unless the copy is whole.
CopyResult copyFlushed(int in, qint64 size, const QString &dest, const std::function<void(qint64)> &progress,
                       const std::atomic<bool> *cancel) {
    // The school's database is its owner's only, whatever the umask.
    const int out =
        ::open(QFile::encodeName(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return CopyResult::Failed;
    if (::fchmod(out, 0600) != 0) {
        ::close(out);
        QFile::remove(dest);
        return CopyResult::Failed;
    }
    CopyResult result = CopyResult::Copied;
    std::vector<char> buffer(1 << 20);
    qint64 done = 0;
    for (;;) {
        if (cancelled(cancel)) {
            result = CopyResult::Cancelled;
            break;
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                result = CopyResult::Failed;
            break;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                result = CopyResult::Failed;
                break;
            }
            written += w;
        }
        if (result != CopyResult::Copied)
            break;
        done += n;
        if (progress)
            progress(std::min(done, size));
    }
    if (result == CopyResult::Copied && ::fsync(out) != 0)
        result = CopyResult::Failed;
    if (::close(out) != 0 && result == CopyResult::Copied)
        result = CopyResult::Failed;
    if (result != CopyResult::Copied)
        QFile::remove(dest);
    return result;
}

// Opens path for reading only when it is a regular file reached without a link.
int openRegularNoLink(const QString &path, qint64 *size) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (size)
        *size = st.st_size;
    return fd;
}

// Moves a finished file built at temp to target: link() never replaces an existing name;
// the temporary name (and any journal beside it) then goes.
bool publish(const QString &temp, const QString &target) {
    const bool ok = ::link(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    QFile::remove(temp);
    for (const QString &f : databaseSideFiles(temp))
        QFile::remove(f);
    if (ok)
        fsyncPath(directoryOf(target), true);
    return ok;
}

bool opensAt(sqlite3 *db) {
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// How path opens with password: SQLITE_OK when its schema reads; SQLITE_NOTADB when the key is
// wrong (or it is no database); another code when the key is right but the file is damaged.
int openResult(const QString &path, const QString &password) {
    if (!isRegularFile(path))
        return SQLITE_CANTOPEN;
    sqlite3 *db = nullptr;
    const QByteArray uri = fileUri(path, "immutable=1");
    int rc = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK)
        rc = applyKey(db, password)
                 ? sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr)
                 : SQLITE_ERROR;
    sqlite3_close(db);
    return rc;
}

// True when path opens with password and its schema reads.
bool opensWith(const QString &path, const QString &password) {
    if (!isRegularFile(path))
        return false;
    sqlite3 *db = nullptr;
    const QByteArray uri = fileUri(path, "immutable=1");
    const bool ok =
        sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        applyKey(db, password) && opensAt(db);
    sqlite3_close(db);
    return ok;
}

// Copies the open database src into target (a new file, keyed with password) through the
// online backup; see backupDatabase.
bool engineCopy(sqlite3 *src, const QString &password, const QString &target, QString *why,
                const std::function<bool(Database &file, QString *why)> &addToCopy = {}) {
    removeDeadPartials(directoryOf(target));
    const QString temp = besideName(target, "partial");
    QFile::remove(temp);
    sqlite3 *dst = nullptr;
    bool ok = createOwnerOnlyFile(temp) &&
              sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              applyKey(dst, password);
    if (ok) {
        // One step copies every page inside one read transaction of the source: a snapshot.
        sqlite3_backup *b = sqlite3_backup_init(dst, "main", src, "main");
        ok = b != nullptr;
        if (b) {
            int rc;
            do {
                rc = sqlite3_backup_step(b, -1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(20);
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            ok = rc == SQLITE_DONE;
            ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
        }
        // A backup is a single file: keep it in rollback mode so no log is needed beside it.
        ok = ok && sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (why)
        *why = dst ? QString::fromUtf8(sqlite3_errmsg(dst)) : QString();
    ok = sqlite3_close(dst) == SQLITE_OK && ok;
    // What the copy carries besides the live file's pages goes in before it is published.
    if (ok && addToCopy)
        ok = addToDatabaseFile(temp, password, addToCopy, why);
    ok = ok && fsyncPath(temp, false) && opensWith(temp, password);
    if (ok)
        return publish(temp, target);
    QFile::remove(temp);
    for (const QString &f : databaseSideFiles(temp))
        QFile::remove(f);
    return false;
}

// Copies the bytes of the file at path into target, a new file (built beside it).
bool byteCopy(const QString &path, const QString &target) {
    removeDeadPartials(directoryOf(target));
    qint64 size = 0;
    const int in = openRegularNoLink(path, &size);
    if (in < 0)
        return false;
    const QString temp = besideName(target, "partial");
    QFile::remove(temp);
    const bool ok = copyFlushed(in, size, temp, {}, nullptr) == CopyResult::Copied && publish(temp, target);
    ::close(in);
    QFile::remove(temp);
    return ok;
}

// Brings the old live file up to date with its own leftover log before the log is removed:
// opening it recovers a hot journal, and a checkpoint moves a leftover write-ahead log into
// it. Then, when keepAs is set, keeps it there: through the engine when it opens with the
// password, as its bytes when it does not. False only when it could not be kept.
bool settleAndKeepOldFile(const QString &live, const QString &password, const QString &keepAs) {
    if (!isRegularFile(live))
        return keepAs.isEmpty();
    sqlite3 *db = nullptr;
    bool kept = keepAs.isEmpty();
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
            SQLITE_OK &&
        applyKey(db, password) && opensAt(db)) {
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        if (!kept)
            kept = engineCopy(db, password, keepAs, nullptr);
        sqlite3_close(db);
        return kept;
    }
    sqlite3_close(db);
    return kept || byteCopy(live, keepAs);
}

int stopWhenCancelled(void *flag) {
    return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
}

// Every row of sql, with bound as ?1, ?2, ..., each as its columns' texts. On a failure
// *result tells it: a statement that cannot be prepared (a name that is no table, a wrong key)
// NotADatabase, one whose rows cannot be read Damaged, an interrupted one Cancelled.
QList<QStringList> rowsOf(sqlite3 *db, const QByteArray &sql, const QStringList &bound,
                          DatabaseCheck *result) {
    QList<QStringList> rows;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(db);
        sqlite3_finalize(st);
        *result = code == SQLITE_CORRUPT     ? DatabaseCheck::Damaged
                  : code == SQLITE_INTERRUPT ? DatabaseCheck::Cancelled
                                             : DatabaseCheck::NotADatabase;
        return rows;
    }
    for (int i = 0; i < bound.size(); ++i) {
        const QByteArray value = bound[i].toUtf8();
        sqlite3_bind_text(st, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
        rows << row;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        *result = rc == SQLITE_INTERRUPT ? DatabaseCheck::Cancelled
                  : rc == SQLITE_NOTADB  ? DatabaseCheck::NotADatabase
                                         : DatabaseCheck::Damaged;
    return rows;
}

// Column column of every row.
QStringList columnOf(const QList<QStringList> &rows, int column) {
    QStringList values;
    for (const QStringList &row : rows)
        values << row.value(column);
    return values;
}

// The layout in db: every table of it (those added later only when present) a table of its
// own, not a view or a virtual table, with row keys and every column of the layout; every
// index of the layout on a table present (those added later only when present) an index of
// that name on that table's columns in order, neither unique nor partial, as the data store
// makes it. Another kind of object under a layout name fails it: the school could not write
// there.
DatabaseCheck checkLayout(sqlite3 *db) {
    DatabaseCheck result = DatabaseCheck::Sound;
    // A database of a later layout than this program's would be refused by every open once in
    // place (Layout.h): it is no database this program can put in place.
    const QList<QStringList> version = rowsOf(db, "PRAGMA user_version", {}, &result);
    if (result != DatabaseCheck::Sound)
        return result;
    if (version.isEmpty() || version[0].isEmpty() || version[0][0].toInt() > layout::currentVersion())
        return DatabaseCheck::NotADatabase;
    // Names compare as the engine resolves them: without regard to ASCII case. The kind of the
    // object, its table and the start of its SQL.
    const QByteArray objectOf =
        "SELECT type, lower(tbl_name), upper(substr(ltrim(coalesce(sql, '')), 1, 14)) "
        "FROM sqlite_master WHERE name = ?1 COLLATE NOCASE";
    for (const schema::TableDef &t : schema::layout()) {
        const QList<QStringList> object = rowsOf(db, objectOf, {t.name}, &result);
        if (result != DatabaseCheck::Sound)
            return result;
        if (object.isEmpty()) {
            if (t.addedLater)
                continue;
            return DatabaseCheck::NotADatabase;
        }
        if (object[0].value(0) != QLatin1String("table") ||
            object[0].value(2).startsWith(QLatin1String("CREATE VIRTUAL")))
            return DatabaseCheck::NotADatabase;
        const QByteArray table = schema::quotedName(t.name).toUtf8();
        // A table without row keys (WITHOUT ROWID) cannot be walked by them.
        rowsOf(db, "SELECT rowid FROM " + table + " LIMIT 0", {}, &result);
        const QStringList columns = columnOf(rowsOf(db, "PRAGMA table_info(" + table + ")", {}, &result), 1);
        // Each index of the table: seq, name, unique, origin, partial.
        const QList<QStringList> indexList = rowsOf(db, "PRAGMA index_list(" + table + ")", {}, &result);
        if (result != DatabaseCheck::Sound)
            return result;
        for (const schema::ColumnDef &c : t.columns) {
            if (!c.addedLater && !columns.contains(c.name))
                return DatabaseCheck::NotADatabase;
        }
        for (const schema::IndexDef &index : schema::indexes()) {
            if (index.table != t.name)
                continue;
            const QList<QStringList> found = rowsOf(db, objectOf, {index.name}, &result);
            if (result != DatabaseCheck::Sound)
                return result;
            if (found.isEmpty()) {
                if (index.addedLater)
                    continue;
                return DatabaseCheck::NotADatabase;
            }
            if (found[0].value(0) != QLatin1String("index") || found[0].value(1) != t.name.toLower())
                return DatabaseCheck::NotADatabase;
            const auto listed =
                std::find_if(indexList.cbegin(), indexList.cend(), [&](const QStringList &row) {
                    return row.value(1).compare(index.name, Qt::CaseInsensitive) == 0;
                });
            if (listed == indexList.cend() || listed->value(2) != QLatin1String("0") ||
                listed->value(4) != QLatin1String("0"))
                return DatabaseCheck::NotADatabase;
            // Each column of the index: seqno, cid, name.
            const QStringList indexed = columnOf(
                rowsOf(db, "PRAGMA index_info(" + schema::quotedName(index.name).toUtf8() + ")", {}, &result),
                2);
            if (result != DatabaseCheck::Sound)
                return result;
            if (indexed != index.columns)
                return DatabaseCheck::NotADatabase;
        }
    }
    return result;
}

qint64 pragmaNumber(sqlite3 *db, const char *sql, int *rc) {
    sqlite3_stmt *st = nullptr;
    qint64 value = -1;
    *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(st);
        if (*rc == SQLITE_ROW) {
            value = sqlite3_column_int64(st, 0);
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    return value;
}

DatabaseCheck checkOpened(const QString &path, const QString &password, bool full,
                          const std::atomic<bool> *cancel) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return DatabaseCheck::NotADatabase;
    sqlite3 *db = nullptr;
    const QByteArray uri = fileUri(path, "immutable=1");
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK ||
        !applyKey(db, password)) {
        sqlite3_close(db);
        return DatabaseCheck::NotADatabase;
    }
    if (cancel)
        sqlite3_progress_handler(db, 10000, stopWhenCancelled, const_cast<std::atomic<bool> *>(cancel));
    DatabaseCheck result = checkLayout(db);
    if (result == DatabaseCheck::Sound) {
        // Every page the header counts must be in the file, and nothing past them: a cut file
        // is damaged even where the missing pages are free ones, and a file longer than its
        // database (a tail of zeros, say) is no backup that was written, nor one to copy out
        // whole.
        int rc = SQLITE_OK;
        const qint64 pages = pragmaNumber(db, "PRAGMA page_count", &rc);
        const qint64 pageSize = rc == SQLITE_OK ? pragmaNumber(db, "PRAGMA page_size", &rc) : -1;
        if (rc != SQLITE_OK || pages < 0 || pageSize <= 0 ||
            pages * pageSize != static_cast<qint64>(st.st_size))
            result = rc == SQLITE_INTERRUPT ? DatabaseCheck::Cancelled : DatabaseCheck::Damaged;
    }
    if (result == DatabaseCheck::Sound && full) {
        sqlite3_stmt *q = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
        bool ok = rc == SQLITE_OK;
        while (ok && (rc = sqlite3_step(q)) == SQLITE_ROW)
            ok = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(q, 0))) == "ok";
        sqlite3_finalize(q);
        if (!ok || rc != SQLITE_DONE)
            result = rc == SQLITE_INTERRUPT || cancelled(cancel) ? DatabaseCheck::Cancelled
                                                                 : DatabaseCheck::Damaged;
    }
    sqlite3_close(db);
    if (result != DatabaseCheck::Sound && cancelled(cancel))
        return DatabaseCheck::Cancelled;
    return result;
}

qint64 freeBytes(const QString &folder) {
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return -1;
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
}

dev_t deviceOf(const QString &folder) {
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 ? st.st_dev : 0;
}

qint64 sizeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

// What a replacement answers to a check of the file it would put in place: nothing when the
// file is sound, the check's refusal otherwise.
std::optional<ReplaceResult> refusalOf(DatabaseCheck check) {
    switch (check) {
    case DatabaseCheck::Sound:
        return std::nullopt;
    case DatabaseCheck::NotADatabase:
        return ReplaceResult::NotADatabase;
    case DatabaseCheck::Damaged:
        return ReplaceResult::Damaged;
    case DatabaseCheck::Cancelled:
        return ReplaceResult::Cancelled;
    }
    return ReplaceResult::Failed;
}

} // namespace

bool databaseOpensWith(const QString &path, const QString &password) {
    return checkOpened(path, password, false, nullptr) == DatabaseCheck::Sound;
}

DatabaseCheck checkDatabaseFile(const QString &path, const QString &password,
                                const std::atomic<bool> *cancel) {
    return checkOpened(path, password, true, cancel);
}

QString backupStamp(const QDateTime &t) {
    return t.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString newBackupPath(const QString &folder, const QString &base) {
    for (int n = 1; n < 100; ++n) {
        const QString target = folder + QStringLiteral("/data") + base +
                               (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".bak");
        if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            return target;
    }
    return QString();
}

QStringList removeDeadPartials(const QString &folder) {
    static const QRegularExpression partial(QStringLiteral("^.+\\.partial-(\\d+)(-journal|-wal|-shm)?$"));
    QStringList removed;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = partial.match(name);
        bool ok = false;
        const pid_t pid = m.hasMatch() ? static_cast<pid_t>(m.captured(1).toLongLong(&ok)) : 0;
        if (ok && processIsGone(pid) && QFile::remove(dir.filePath(name)))
            removed << name;
    }
    return removed;
}

bool backupDatabase(const QString &live, const QString &password, const QString &target, QString *error,
                    const std::function<bool(Database &copy, QString *why)> &addToCopy) {
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(QStringLiteral("%1 已经存在").arg(target));
    // A reader of its own, holding the shared lock like every connection: a restore cannot
    // replace the file under the copy.
    DatabaseFileLock lock = DatabaseFileLock::shared(live, 3000);
    if (!lock.held())
        return fail(QStringLiteral("无法打开 %1").arg(live));
    sqlite3 *src = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &src, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        sqlite3_busy_timeout(src, 3000) != SQLITE_OK || !applyKey(src, password) || !opensAt(src)) {
        sqlite3_close(src);
        return fail(QStringLiteral("无法用设置的数据库密码打开 %1").arg(live));
    }
    QString why;
    const bool ok = engineCopy(src, password, target, &why, addToCopy);
    sqlite3_close(src);
    if (!ok)
        return fail(QStringLiteral("无法写入 %1 %2").arg(target, why));
    return true;
}

ReplaceResult replaceDatabaseFile(const QString &live, const QString &source, const QString &password,
                                  const ReplaceOptions &options) {
    auto progress = [&options](int percent) {
        if (options.progress)
            options.progress(percent);
    };
    qint64 sourceSize = 0;
    const int in = openRegularNoLink(source, &sourceSize);
    if (in < 0)
        return ReplaceResult::SourceUnreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    const QString dir = directoryOf(live);
    if (!QFileInfo(dir).isDir())
        return ReplaceResult::Failed;
    // A backup under another key is read with its own key; the copy then takes the live one.
    const QString sourceKey = options.sourcePassword.value_or(password);
    // 1. A file that is not the school's database is refused before anything is written:
    // only its schema is read here.
    if (const std::optional<ReplaceResult> refused =
            refusalOf(checkOpened(source, sourceKey, false, options.cancel)))
        return *refused;
    // 2. Room for the copy beside the live file, and for the old file where it is kept.
    const bool liveExists = QFileInfo::exists(live) || QFileInfo(live).isSymLink();
    const auto freeSpace = options.freeSpace ? options.freeSpace : freeBytes;
    const qint64 margin = 1 << 20;
    const qint64 oldSize =
        liveExists && !options.keepOldAs.isEmpty() ? sizeOf(live) + sizeOf(live + "-wal") : 0;
    const QString keepDir = options.keepOldAs.isEmpty() ? QString() : directoryOf(options.keepOldAs);
    if (!keepDir.isEmpty() && deviceOf(keepDir) == deviceOf(dir)) {
        if (freeSpace(dir) < sourceSize + oldSize + margin)
            return ReplaceResult::NoSpace;
    } else if (freeSpace(dir) < sourceSize + margin ||
               (!keepDir.isEmpty() && freeSpace(keepDir) < oldSize + margin)) {
        return ReplaceResult::NoSpace;
    }
    // 3. The copy, beside the live file so the rename stays within one file system.
    removeStaleCopies(live);
    const QString temp = besideName(live, "restore");
    QFile::remove(temp);
    progress(0);
    const CopyResult copied = copyFlushed(
        in, sourceSize, temp,
        [&](qint64 done) { progress(sourceSize > 0 ? static_cast<int>(done * 90 / sourceSize) : 90); },
        options.cancel);
    if (copied == CopyResult::Cancelled)
        return ReplaceResult::Cancelled;
    if (copied == CopyResult::Failed)
        return ReplaceResult::Failed;
    auto discard = [&temp](ReplaceResult r) {
        QFile::remove(temp);
        return r;
    };
    // The copy, never the backup, is given the key the school's database has.
    if (sourceKey != password && !changeFileKey(temp, sourceKey, password))
        return discard(ReplaceResult::Failed);
    // 4. Never leave Orvane with data it cannot open or that is damaged: the copy itself is
    // checked, so what is checked is what goes live.
    progress(90);
    if (const std::optional<ReplaceResult> refused =
            refusalOf(checkDatabaseFile(temp, password, options.cancel)))
        return discard(*refused);
    if (cancelled(options.cancel))
        return discard(ReplaceResult::Cancelled);
    progress(95);
    // 5. Nobody may have the old file open while it goes.
    DatabaseFileLock lock;
    if (liveExists) {
        lock = DatabaseFileLock::exclusive(live);
        if (!lock.held())
            return discard(ReplaceResult::InUse);
        // 6. Leftover logs belong to the old file: apply them to it, keep it, then remove
        // them, all before the rename, so the new file never meets them. A kill in between
        // leaves the old file whole and up to date.
        if (!settleAndKeepOldFile(live, password, options.keepOldAs))
            return discard(ReplaceResult::Failed);
    }
    for (const QString &f : databaseSideFiles(live)) {
        if (QFileInfo::exists(f) && !QFile::remove(f))
            return discard(ReplaceResult::Failed);
    }
    fsyncPath(dir, true);
    // 7. The switch: one rename, atomic on the file system.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(live).constData()) != 0)
        return discard(ReplaceResult::Failed);
    fsyncPath(dir, true);
    progress(100);
    return ReplaceResult::Replaced;
}

namespace {

void removeWithSideFiles(const QString &path) {
    QFile::remove(path);
    for (const QString &f : databaseSideFiles(path))
        QFile::remove(f);
}

// Makes path a single-file database again: a copy written through a connection of the data
// store is left in write-ahead-log mode, which a backup never is.
bool toRollbackJournal(const QString &path, const QString &password) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                  SQLITE_OK &&
              applyKey(db, password) && opensAt(db) &&
              sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    return ok;
}

} // namespace

bool addToDatabaseFile(const QString &path, const QString &password,
                       const std::function<bool(Database &file, QString *why)> &fill, QString *error) {
    QString why;
    bool ok = false;
    {
        Database file;
        ok = file.open(path, password);
        if (!ok)
            why = file.errorText();
        ok = ok && fill(file, &why);
    }
    ok = ok && toRollbackJournal(path, password) && fsyncPath(path, false);
    if (!ok && error)
        *error = why.isEmpty() ? QStringLiteral("cannot write %1").arg(path) : why;
    return ok;
}

bool writeDatabaseFile(const QString &target, const QString &password,
                       const std::function<bool(Database &file, QString *why)> &fill, QString *error) {
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(QStringLiteral("%1 已经存在").arg(target));
    removeDeadPartials(directoryOf(target));
    const QString temp = besideName(target, "partial");
    removeWithSideFiles(temp);
    // The file's tables, empty, in a new keyed file.
    sqlite3 *dst = nullptr;
    const QByteArray schemaSql = schema::createSchemaSql().toUtf8();
    bool ok = createOwnerOnlyFile(temp) &&
              sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              applyKey(dst, password) &&
              sqlite3_exec(dst, schemaSql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    QString why = ok || !dst ? QString() : QString::fromUtf8(sqlite3_errmsg(dst));
    ok = sqlite3_close(dst) == SQLITE_OK && ok;
    if (ok) {
        Database file;
        ok = file.open(temp, password) && fill(file, &why);
    }
    ok = ok && toRollbackJournal(temp, password) && fsyncPath(temp, false) && opensWith(temp, password);
    if (ok && publish(temp, target))
        return true;
    removeWithSideFiles(temp);
    return fail(QStringLiteral("无法写入 %1 %2").arg(target, why));
}

BackupCopy::~BackupCopy() {
    if (!path_.isEmpty())
        removeWithSideFiles(path_);
}

ReplaceResult BackupCopy::make(const QString &source, const QString &key, const ReplaceOptions &options) {
    auto progress = [&options](int percent) {
        if (options.progress)
            options.progress(percent);
    };
    qint64 sourceSize = 0;
    const int in = openRegularNoLink(source, &sourceSize);
    if (in < 0)
        return ReplaceResult::SourceUnreadable;
    ::close(in);
    // 1. A file that is not the school's database is refused before anything is written.
    if (const std::optional<ReplaceResult> refused =
            refusalOf(checkOpened(source, key, false, options.cancel)))
        return *refused;
    // 2. The rows are read from a copy of the backup: opening a file through the data store
    // may change its journal mode, and the backup stays as it was written. Room for the copy
    // and for the copy of the school kept before the load.
    const QString dir = directoryOf(source);
    const auto freeSpace = options.freeSpace ? options.freeSpace : freeBytes;
    if (freeSpace(dir) < 2 * sourceSize + (1 << 20))
        return ReplaceResult::NoSpace;
    path_ = besideName(source, "partial");
    removeWithSideFiles(path_);
    if (!byteCopy(source, path_))
        return ReplaceResult::SourceUnreadable;
    progress(10);
    // 3. The full check, on the very bytes that are read.
    if (const std::optional<ReplaceResult> refused = refusalOf(checkOpened(path_, key, true, options.cancel)))
        return *refused;
    progress(30);
    return ReplaceResult::Replaced;
}

namespace {

// The first 16 bytes of a plain database; an encrypted file begins with its random salt.
constexpr char PlainHeader[16] = "SQLite format 3";

bool hasPlainHeader(const QString &path) {
    const int fd = openRegularNoLink(path, nullptr);
    if (fd < 0)
        return false;
    char head[sizeof PlainHeader];
    const bool plain =
        ::pread(fd, head, sizeof head, 0) == sizeof head && std::equal(head, head + sizeof head, PlainHeader);
    ::close(fd);
    return plain;
}

// Copies the open database src into target, a new file keyed with key ("" = plain), through
// the engine's export: the way into or out of an encrypted file, which the online backup
// cannot take.
bool exportWithKey(sqlite3 *src, const QString &target, const QString &key) {
    const QByteArray file = QFile::encodeName(target);
    // An attached file is opened as the main one was, which never creates it: it is made
    // here, empty, which the engine takes for a new database.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    const QByteArray k = key.toUtf8();
    sqlite3_stmt *st = nullptr;
    const bool attached =
        sqlite3_prepare_v2(src, "ATTACH DATABASE ?1 AS rekeyed KEY ?2", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, file.constData(), int(file.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_bind_text(st, 2, k.constData(), int(k.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!attached)
        return false;
    const bool ok =
        sqlite3_exec(src, "SELECT sqlcipher_export('rekeyed')", nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_exec(src, "DETACH DATABASE rekeyed", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

// What rekeys killed part way left beside live: the copy under the new key ("<live>.rekey-<pid>")
// of a process that is gone goes. The old file's second name ("<live>.rekey-old-<pid>") goes
// only while it is the live file itself; otherwise it holds the school under the key it had
// before, and stays.
void removeDeadRekeyFiles(const QString &live) {
    static const QRegularExpression leftover(QStringLiteral("^\\.rekey-(old-)?(\\d+)$"));
    const QFileInfo info(live);
    const QDir dir = info.absoluteDir();
    struct stat liveStat {};
    const bool liveKnown = ::stat(QFile::encodeName(live).constData(), &liveStat) == 0;
    for (const QString &name :
         dir.entryList({info.fileName() + QStringLiteral(".rekey-*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = leftover.match(name.mid(info.fileName().size()));
        bool ok = false;
        const pid_t pid = m.hasMatch() ? static_cast<pid_t>(m.captured(2).toLongLong(&ok)) : 0;
        if (!ok || !processIsGone(pid))
            continue;
        const QString path = dir.filePath(name);
        if (!m.captured(1).isEmpty()) {
            struct stat st {};
            if (!liveKnown || ::stat(QFile::encodeName(path).constData(), &st) != 0 ||
                st.st_dev != liveStat.st_dev || st.st_ino != liveStat.st_ino)
                continue;
        }
        removeWithSideFiles(path);
    }
}

} // namespace

QStringList recoverInterruptedRekey(const QString &live, const QString &key) {
    static const QRegularExpression oldName(QStringLiteral("^\\.rekey-old-(\\d+)$"));
    QStringList settled;
    const QFileInfo info(live);
    const QDir dir = info.absoluteDir();
    for (const QString &name : dir.entryList({info.fileName() + QStringLiteral(".rekey-old-*")},
                                             QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = oldName.match(name.mid(info.fileName().size()));
        bool ok = false;
        const pid_t pid = m.hasMatch() ? static_cast<pid_t>(m.captured(1).toLongLong(&ok)) : 0;
        if (!ok || !processIsGone(pid))
            continue;
        const QString old = dir.filePath(name);
        struct stat liveStat {
        }, oldStat{};
        const bool liveThere = ::stat(QFile::encodeName(live).constData(), &liveStat) == 0;
        if (::lstat(QFile::encodeName(old).constData(), &oldStat) != 0 || !S_ISREG(oldStat.st_mode))
            continue;
        // Killed before the switch: the old name is only a second name of the live file.
        if (liveThere && liveStat.st_dev == oldStat.st_dev && liveStat.st_ino == oldStat.st_ino) {
            if (QFile::remove(old))
                settled << old;
            continue;
        }
        // Nobody may have the file open while it is settled (a window that opened the file
        // under the unknown key holds nothing of worth, but would hold its lock).
        const DatabaseFileLock lock = liveThere ? DatabaseFileLock::exclusive(live) : DatabaseFileLock();
        if (liveThere && !lock.held())
            continue;
        if (liveThere && opensWith(live, key)) {
            // The key was recorded before the kill: the old file is a stale copy.
            if (QFile::remove(old))
                settled << old;
        } else if (opensWith(old, key)) {
            // Killed between the switch and recording the new key: the new key is lost with
            // the process, so the file under the recorded key goes back in place.
            for (const QString &f : databaseSideFiles(live))
                QFile::remove(f);
            if (::rename(QFile::encodeName(old).constData(), QFile::encodeName(live).constData()) == 0) {
                fsyncPath(dir.absolutePath(), true);
                settled << live;
            }
        }
        // Neither opens with the recorded key: both are left for a person to look at.
    }
    return settled;
}

std::optional<QString> keyOpening(const QString &path, const QStringList &keys) {
    if (!isRegularFile(path))
        return std::nullopt;
    // A plain file opens only without a key, an encrypted one only with one: the others are
    // not tried (each try costs a key derivation). A key that decrypts a damaged file is its
    // key all the same: the damage is told later, as for any backup.
    const bool plain = hasPlainHeader(path);
    for (const QString &key : keys) {
        if (key.isEmpty() != plain)
            continue;
        const int rc = openResult(path, key);
        if (rc != SQLITE_NOTADB && rc != SQLITE_CANTOPEN && rc != SQLITE_ERROR)
            return key;
    }
    return std::nullopt;
}

bool mayBeEncrypted(const QString &path) {
    qint64 size = 0;
    const int fd = openRegularNoLink(path, &size);
    if (fd < 0)
        return false;
    char head[sizeof PlainHeader];
    const bool read = ::pread(fd, head, sizeof head, 0) == sizeof head;
    ::close(fd);
    // The smallest page is 512 bytes; a salt of zeros is no salt.
    return read && size >= 512 && !std::equal(head, head + sizeof head, PlainHeader) &&
           std::any_of(head, head + sizeof head, [](char c) { return c != 0; });
}

// Moves the closed database file at path, opened with key, into write-ahead logging.
static bool setWriteAheadLog(const QString &path, const QString &key) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                  SQLITE_OK &&
              applyKey(db, key) &&
              sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW &&
              qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "wal") == 0;
    sqlite3_finalize(st);
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    return ok;
}

bool changeFileKey(const QString &path, const QString &oldKey, const QString &newKey) {
    if (!isRegularFile(path))
        return false;
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
                  SQLITE_OK &&
              applyKey(db, oldKey) && opensAt(db) &&
              sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (oldKey == newKey) {
        ok = sqlite3_close(db) == SQLITE_OK && ok;
        return ok;
    }
    if (!oldKey.isEmpty() && !newKey.isEmpty()) {
        // Every page rewritten under the new key, in one transaction of the file.
        const QByteArray key = newKey.toUtf8();
        ok = ok && sqlite3_rekey(db, key.constData(), int(key.size())) == SQLITE_OK;
        ok = sqlite3_close(db) == SQLITE_OK && ok;
        return ok && fsyncPath(path, false) && opensWith(path, newKey);
    }
    const QString exported = besideName(path, "partial");
    removeWithSideFiles(exported);
    ok = ok && exportWithKey(db, exported, newKey);
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    ok = ok && fsyncPath(exported, false) && opensWith(exported, newKey) &&
         ::rename(QFile::encodeName(exported).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        removeWithSideFiles(exported);
        return false;
    }
    fsyncPath(directoryOf(path), true);
    return true;
}

RekeyResult rekeyDatabaseFile(const QString &live, const QString &oldKey, const QString &newKey,
                              const std::function<bool()> &storeKey, QString *error) {
    auto fail = [error](RekeyResult r, const QString &why) {
        if (error)
            *error = why;
        return r;
    };
    if (!isRegularFile(live))
        return fail(RekeyResult::Failed, QStringLiteral("%1 is not a database file").arg(live));
    if (oldKey == newKey)
        return fail(RekeyResult::Failed, QStringLiteral("the new key is the one %1 has").arg(live));
    // Held until the end: no window opens the file while its key changes.
    DatabaseFileLock lock = DatabaseFileLock::exclusive(live);
    if (!lock.held())
        return fail(RekeyResult::InUse, QStringLiteral("%1 is open in another window").arg(live));
    removeDeadRekeyFiles(live);
    const QString dir = directoryOf(live);
    const QString temp = besideName(live, "rekey");
    removeWithSideFiles(temp);

    // 1. The old file up to date with its log (so that it is whole on its own, should it have
    // to come back), then its copy under the new key, checked.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        !applyKey(db, oldKey) || !opensAt(db)) {
        sqlite3_close(db);
        return fail(RekeyResult::WrongKey, QStringLiteral("%1 does not open with its key").arg(live));
    }
    bool ok =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
    if (ok && !oldKey.isEmpty() && !newKey.isEmpty())
        ok = engineCopy(db, oldKey, temp, nullptr) && changeFileKey(temp, oldKey, newKey);
    else if (ok)
        ok = exportWithKey(db, temp, newKey) && fsyncPath(temp, false);
    ok = sqlite3_close(db) == SQLITE_OK && ok;
    // The copy in write-ahead logging, as the data store keeps every school's file: its first
    // open after the switch then writes nothing (a window that only reads leaves it as it is).
    ok = ok && setWriteAheadLog(temp, newKey);
    // The copy is no easier to read than the file it replaces.
    struct stat liveStat {};
    if (ok && ::stat(QFile::encodeName(live).constData(), &liveStat) == 0)
        ok = ::chmod(QFile::encodeName(temp).constData(), liveStat.st_mode & 07777) == 0;
    ok = ok && checkOpened(temp, newKey, true, nullptr) == DatabaseCheck::Sound && !opensWith(temp, oldKey);
    if (!ok) {
        removeWithSideFiles(temp);
        return fail(RekeyResult::Failed,
                    QStringLiteral("cannot make a copy of %1 under the new key").arg(live));
    }

    // 2. The switch. A window that opens the new file now waits on its lock until the key
    // is recorded.
    const DatabaseFileLock newLock = DatabaseFileLock::exclusive(temp);
    const QString old = besideName(live, "rekey-old");
    QFile::remove(old);
    bool switched = newLock.held() &&
                    ::link(QFile::encodeName(live).constData(), QFile::encodeName(old).constData()) == 0;
    if (switched) {
        // The log was moved into the file above: what remains of it belongs to the old file.
        for (const QString &f : databaseSideFiles(live))
            switched = switched && (!QFileInfo::exists(f) || QFile::remove(f));
        fsyncPath(dir, true);
        switched = switched &&
                   ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(live).constData()) == 0;
        if (!switched)
            QFile::remove(old);
    }
    if (!switched) {
        removeWithSideFiles(temp);
        return fail(RekeyResult::Failed,
                    QStringLiteral("cannot put the copy under the new key in place of %1").arg(live));
    }
    fsyncPath(dir, true);

    // 3. The key recorded; else the old file back, under its own key.
    if (!storeKey()) {
        if (::rename(QFile::encodeName(old).constData(), QFile::encodeName(live).constData()) != 0)
            return fail(RekeyResult::Broken,
                        QStringLiteral(
                            "the new key could not be recorded, and %1, the database under its former key, "
                            "could not be put back as %2, which has the new key")
                            .arg(old, live));
        fsyncPath(dir, true);
        return fail(RekeyResult::NotStored,
                    QStringLiteral("the new key could not be recorded; %1 keeps its key").arg(live));
    }
    // 4.
    QFile::remove(old);
    fsyncPath(dir, true);
    return RekeyResult::Rekeyed;
}

} // namespace orvane
