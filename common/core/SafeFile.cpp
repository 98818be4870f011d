#include "common/core/SafeFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// O_NONBLOCK keeps open() of a FIFO without a writer from waiting; fstat on the opened
// descriptor then decides, so a file swapped between a check and the open is still caught.
int openRegular(const QString &path, qint64 maxBytes, qint64 *size) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0'))
        return -1;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > maxBytes) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes) {
    qint64 size = 0;
    const int fd = openRegular(path, maxBytes, &size);
    if (fd < 0)
        return std::nullopt;
    QByteArray out;
    out.resize(size);
    qint64 got = 0;
    // Read until end of file but never past the cap: a file that grows while read is
    // refused rather than followed.
    char extra = 0;
    for (;;) {
        char *dst = got < size ? out.data() + got : &extra;
        const qint64 want = got < size ? size - got : 1;
        const ssize_t n = ::read(fd, dst, static_cast<size_t>(want));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (got >= size) { // grew beyond the size seen at open
            ::close(fd);
            return std::nullopt;
        }
        got += n;
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool isReadableRegularFile(const QString &path, qint64 maxBytes) {
    qint64 size = 0;
    const int fd = openRegular(path, maxBytes, &size);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace orvane
