#include "common/core/DatabaseFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

QStringList databaseFiles(const QString &path) { return {path, path + "-wal", path + "-shm"}; }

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
            lock.fd_ = fd;
            return lock;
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

} // namespace orvane
