#include "common/core/DatabaseFile.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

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

} // namespace

QStringList databaseSideFiles(const QString &path) { return {path + "-wal", path + "-shm", path + "-journal"}; }

DatabaseFileLock::~DatabaseFileLock() { release(); }

DatabaseFileLock::DatabaseFileLock(DatabaseFileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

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
        ::close(fd_); // closing the descriptor drops its lock
        fd_ = -1;
    }
}

DatabaseFileLock DatabaseFileLock::shared(const QString &path, int timeoutMs) {
    DatabaseFileLock lock;
    const int fd = openForLock(path);
    if (fd < 0)
        return lock;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // A restore may have renamed a new file into place while this waited: the lock
            // must sit on the file the name leads to now.
            struct stat held {}, named {};
            if (::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                lock.fd_ = fd;
                return lock;
            }
            ::close(fd);
            if (timer.elapsed() >= timeoutMs)
                return lock;
            return shared(path, static_cast<int>(timeoutMs - timer.elapsed()));
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (timer.elapsed() >= timeoutMs)
            break;
        QThread::msleep(10);
    }
    ::close(fd);
    return lock;
}

DatabaseFileLock DatabaseFileLock::exclusive(const QString &path) {
    DatabaseFileLock lock;
    const int fd = openForLock(path);
    if (fd < 0)
        return lock;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        lock.fd_ = fd;
    else
        ::close(fd);
    return lock;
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

QString directoryOf(const QString &path) { return QFileInfo(path).absolutePath(); }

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
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

// Copies source to a new file dest, flushed to disk. False (and dest removed) on failure.
bool copyFlushed(const QString &source, const QString &dest) {
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(QFile::encodeName(dest).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        QFile::remove(dest);
    return ok;
}

// Brings the old live file up to date with its own leftover log before the log is removed:
// opening it recovers a hot journal, and a checkpoint moves a leftover write-ahead log into
// it. A file that does not open with the password gets nothing applied.
void settleOldFile(const QString &live, const QString &password) {
    if (!isRegularFile(live))
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        applyKey(db, password) &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

} // namespace

bool databaseOpensWith(const QString &path, const QString &password) {
    if (!isRegularFile(path))
        return false;
    sqlite3 *db = nullptr;
    const QByteArray uri = fileUri(path, "immutable=1");
    bool ok = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
              applyKey(db, password);
    sqlite3_stmt *st = nullptr;
    // The schema must read and hold the students' table: a database of another kind is not
    // the school's.
    ok = ok &&
         sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='Trainee'", -1,
                            &st, nullptr) == SQLITE_OK &&
         sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

bool backupDatabase(const QString &live, const QString &password, const QString &target, QString *error) {
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(QStringLiteral("%1 already exists").arg(target));
    // A reader of its own, holding the shared lock like every connection: a restore cannot
    // replace the file under the copy.
    DatabaseFileLock lock = DatabaseFileLock::shared(live, 3000);
    if (!lock.held())
        return fail(QStringLiteral("cannot open %1").arg(live));
    sqlite3 *src = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(live).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(src, 3000) != SQLITE_OK || !applyKey(src, password) ||
        sqlite3_exec(src, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(src);
        return fail(QStringLiteral("cannot open %1 with the configured password").arg(live));
    }
    const QString temp = besideName(target, "partial");
    QFile::remove(temp);
    sqlite3 *dst = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(temp).constData(), &dst,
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
    const QString why = dst ? QString::fromUtf8(sqlite3_errmsg(dst)) : QString();
    ok = sqlite3_close(dst) == SQLITE_OK && ok;
    sqlite3_close(src);
    lock.release();
    ok = ok && fsyncPath(temp, false) && databaseOpensWith(temp, password);
    // link() never replaces an existing name; the temporary name then goes.
    ok = ok && ::link(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) == 0;
    QFile::remove(temp);
    for (const QString &f : databaseSideFiles(temp))
        QFile::remove(f);
    if (!ok)
        return fail(QStringLiteral("cannot write %1 %2").arg(target, why));
    fsyncPath(directoryOf(target), true);
    return true;
}

ReplaceResult replaceDatabaseFile(const QString &live, const QString &source, const QString &password) {
    if (!isRegularFile(source))
        return ReplaceResult::SourceUnreadable;
    const QString dir = directoryOf(live);
    if (!QFileInfo(dir).isDir())
        return ReplaceResult::Failed;
    // 1. The copy, beside the live file so the rename stays within one file system.
    const QString temp = besideName(live, "restore");
    QFile::remove(temp);
    if (!copyFlushed(source, temp))
        return QFileInfo(source).isReadable() ? ReplaceResult::Failed : ReplaceResult::SourceUnreadable;
    auto discard = [&temp](ReplaceResult r) {
        QFile::remove(temp);
        return r;
    };
    // 2. Never leave Orvane with data it cannot open.
    if (!databaseOpensWith(temp, password))
        return discard(ReplaceResult::NotADatabase);
    // 3. Nobody may have the old file open while it goes.
    const bool liveExists = QFileInfo::exists(live) || QFileInfo(live).isSymLink();
    DatabaseFileLock lock;
    if (liveExists) {
        lock = DatabaseFileLock::exclusive(live);
        if (!lock.held())
            return discard(ReplaceResult::InUse);
        // 4. Leftover logs belong to the old file: apply them to it, then remove them, all
        // before the rename, so the new file never meets them. A kill in between leaves the
        // old file whole and up to date.
        settleOldFile(live, password);
        removeStaleCopies(live);
    }
    for (const QString &f : databaseSideFiles(live)) {
        if (QFileInfo::exists(f) && !QFile::remove(f))
            return discard(ReplaceResult::Failed);
    }
    fsyncPath(dir, true);
    // 5. The switch: one rename, atomic on the file system.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(live).constData()) != 0)
        return discard(ReplaceResult::Failed);
    fsyncPath(dir, true);
    return ReplaceResult::Replaced;
}

} // namespace orvane
