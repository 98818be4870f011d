#include "common/core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

bool writeAll(int fd, const char *p, qint64 n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

} // namespace

QString atomicWriteTemplate(const QString &path) {
    const QFileInfo info(path);
    // The temporary name lies in the same folder, so the rename never crosses a file system.
    return info.absolutePath() + "/." + info.fileName() + QStringLiteral(".tmp-%1-XXXXXX").arg(::getpid());
}

bool writeFileAtomically(const QString &path, const QByteArray &data, FileAccess access) {
    if (path.isEmpty())
        return false;
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = QFile::encodeName(atomicWriteTemplate(path));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private (0600 whatever the umask); a shared one is opened up
    // before anything is written.
    bool ok = access == FileAccess::OwnerOnly || ::fchmod(fd, 0644) == 0;
    ok = ok && writeAll(fd, data.constData(), data.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

bool createOwnerOnlyFile(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The umask may have taken more than the group's and others' bits.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

bool makeOwnerOnlyFolder(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    if (::mkdir(native.constData(), 0700) != 0) {
        if (errno == ENOENT) {
            const QString parent = QFileInfo(path).absolutePath();
            if (parent == QFileInfo(path).absoluteFilePath() || !QDir().mkpath(parent))
                return false;
            if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // A link the school put in a folder's place (its backups on another disk) is used as it
    // is: what it leads to is not the school's to narrow.
    struct stat link {};
    if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        return QFileInfo(path).isDir();
    // Opened without following a link, so only a real folder is narrowed.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
                    ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
}

bool restrictToOwner(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    ((st.st_mode & 0077) == 0 || ::fchmod(fd, st.st_mode & 0700) == 0);
    ::close(fd);
    return ok;
}

} // namespace orvane
