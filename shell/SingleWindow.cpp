#include "shell/SingleWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::shell {

namespace {

const QByteArray RaiseRequest = "raise\n";
const QByteArray RaisedAnswer = "raised\n";
// A socket's path must fit sockaddr_un (108 bytes with its end).
constexpr int MaxSocketPath = 100;
// The record is locked only for a moment; a lock kept longer is not waited for.
constexpr int RecordLockWaitMs = 2000;

// The application directory however it was written: absolute, cleaned, links resolved.
QString canonicalDir(const QString &appDir) {
    const QString dir = QFileInfo(appDir).canonicalFilePath();
    return dir.isEmpty() ? QDir::cleanPath(QFileInfo(appDir).absoluteFilePath()) : dir;
}

struct Holder {
    qint64 pid = 0;
    qint64 uid = -1;
    QString socket; // "f:<path>" or "a:<abstract name>"
    bool operator==(const Holder &o) const { return pid == o.pid && uid == o.uid && socket == o.socket; }
};

Holder readHolder(int fd) {
    Holder h;
    QByteArray bytes(4096, '\0');
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    if (n <= 0)
        return h;
    bytes.truncate(n);
    const QList<QByteArray> parts = bytes.trimmed().split(' ');
    if (parts.size() < 3)
        return h;
    h.pid = parts[0].toLongLong();
    h.uid = parts[1].toLongLong();
    h.socket = QString::fromUtf8(bytes.trimmed().mid(parts[0].size() + parts[1].size() + 2));
    return h;
}

bool writeHolder(int fd, const Holder &h) {
    const QByteArray line =
        QByteArray::number(h.pid) + ' ' + QByteArray::number(h.uid) + ' ' + h.socket.toUtf8() + '\n';
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.constData(), size_t(line.size()), 0) == line.size();
}

bool alive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// An flock of the record within waitMs.
bool lockRecord(int fd, int operation, int waitMs) {
    QElapsedTimer clock;
    clock.start();
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (clock.elapsed() >= waitMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Opens the record without following a link, creating it for the owner only.
int openRecord(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return -1;
        }
        if (st.st_uid == ::getuid())
            ::fchmod(fd, 0600);
    }
    return fd;
}

void applySocketName(QLocalSocket &s, const QString &socket) {
    if (socket.startsWith(QLatin1String("a:")))
        s.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    s.setServerName(socket.mid(2));
}

// Asks the process listening on socket to raise its window; true once it said it did.
bool ask(const QString &socket, int timeoutMs) {
    if (socket.size() < 3)
        return false;
    QElapsedTimer clock;
    clock.start();
    QLocalSocket s;
    applySocketName(s, socket);
    s.connectToServer();
    if (!s.waitForConnected(std::max(1, timeoutMs)))
        return false;
    s.write(RaiseRequest);
    if (!s.waitForBytesWritten(std::max(1, timeoutMs - int(clock.elapsed()))))
        return false;
    // The kernel takes the request even from a process that is stopped: only the answer
    // tells that the holder is alive.
    QByteArray answer;
    while (!answer.contains('\n')) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || !s.waitForReadyRead(left))
            return false;
        answer += s.readAll();
    }
    return answer.startsWith(RaisedAnswer.trimmed());
}

} // namespace

QString SingleWindow::recordPath(const QString &appDir, const QString &window) {
    return canonicalDir(appDir) + QStringLiteral("/Config/.window-") + window + QStringLiteral(".lock");
}

SingleWindow::SingleWindow(const QString &appDir, const QString &window, QObject *parent)
    : QObject(parent), appDir_(appDir), window_(window), record_(recordPath(appDir, window)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith(RaiseRequest.trimmed())) {
                    emit raiseRequested();
                    s->write(RaisedAnswer);
                }
                s->disconnectFromServer();
            });
        }
    });
    watch_.setInterval(WatchIntervalMs);
    connect(&watch_, &QTimer::timeout, this, &SingleWindow::watch);
}

SingleWindow::~SingleWindow() {
    watch_.stop();
    server_.close(); // removes this process's own socket only
    if (!holding_)
        return;
    // The record is emptied when it still names this process, so the next start finds no
    // holder at once.
    const int fd = openRecord(record_);
    if (fd < 0)
        return;
    if (lockRecord(fd, LOCK_EX, RecordLockWaitMs)) {
        if (readHolder(fd).pid == ::getpid())
            ::ftruncate(fd, 0);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}

// Under the record's lock: listens on a socket of this process and records it as the holder.
bool SingleWindow::becomeHolder(int fd) {
    const QString dir = canonicalDir(appDir_);
    const QString path = dir + QStringLiteral("/Config/.window-") + window_ + QLatin1Char('.') +
                         QString::number(::getpid()) + QStringLiteral(".sock");
    server_.close();
    if (QFile::encodeName(path).size() <= MaxSocketPath) {
        QLocalServer::removeServer(path); // one left by a process of the same number that died
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (server_.listen(path))
            socket_ = QStringLiteral("f:") + path;
    }
    if (socket_.isEmpty()) {
        const QByteArray key = dir.toUtf8() + '\n' + window_.toUtf8() + '\n' + QByteArray::number(::getpid());
        const QString name =
            QStringLiteral("orvane-") +
            QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
        server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        if (server_.listen(name))
            socket_ = QStringLiteral("a:") + name;
    }
    holding_ = writeHolder(fd, Holder{::getpid(), qint64(::getuid()), socket_});
    if (holding_)
        watch_.start();
    return holding_;
}

bool SingleWindow::claim(int answerMs) {
    if (holding_)
        return true;
    tookOver_ = false;
    const int fd = openRecord(record_);
    if (fd < 0)
        return true; // no record can be kept (Config missing or read-only): a window of its own
    bool open = true;
    for (int round = 0; round < 3; ++round) {
        if (!lockRecord(fd, LOCK_EX, RecordLockWaitMs))
            break;
        const Holder h = readHolder(fd);
        if (h.pid == ::getpid() || !alive(h.pid)) {
            becomeHolder(fd); // none holds it, or its process is gone
            ::flock(fd, LOCK_UN);
            break;
        }
        ::flock(fd, LOCK_UN);
        if (h.uid != qint64(::getuid()))
            break; // another account's window: not ours to ask or take over
        if (ask(h.socket, answerMs)) {
            open = false;
            break;
        }
        // No answer within the bound: taken over, unless another start did so meanwhile.
        if (!lockRecord(fd, LOCK_EX, RecordLockWaitMs))
            break;
        if (readHolder(fd) == h) {
            tookOver_ = becomeHolder(fd);
            ::flock(fd, LOCK_UN);
            break;
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return open;
}

void SingleWindow::watch() {
    const int fd = openRecord(record_);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        const Holder h = readHolder(fd);
        ::flock(fd, LOCK_UN);
        if (h.pid != 0 && h.pid != ::getpid()) {
            // Another process holds the window now: this one was taken over while it did not
            // answer. Its socket goes; the record is the other's.
            holding_ = false;
            watch_.stop();
            server_.close();
            emit superseded();
        }
    }
    ::close(fd);
}

bool SingleWindow::askToRaise(const QString &appDir, const QString &window, int timeoutMs) {
    const int fd = openRecord(recordPath(appDir, window));
    if (fd < 0)
        return false;
    Holder h;
    if (lockRecord(fd, LOCK_SH, std::min(timeoutMs, RecordLockWaitMs))) {
        h = readHolder(fd);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return h.pid != 0 && alive(h.pid) && ask(h.socket, timeoutMs);
}

void raiseTopLevelWindows() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->raise();
        w->activateWindow();
    }
}

} // namespace orvane::shell
