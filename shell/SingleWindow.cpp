#include "shell/SingleWindow.h"

#include <QApplication>
#include <QFile>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <unistd.h>

namespace orvane::shell {

namespace {

const QByteArray RaiseRequest = "raise\n";

// The user's private runtime folder; without one, a folder of the user's own in the
// temporary folder.
QString runtimeFolder() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir() || !QFileInfo(dir).isWritable()) {
        dir = QDir::tempPath() + QStringLiteral("/orvane-%1").arg(::getuid());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir;
}

} // namespace

QString SingleWindow::baseName(const QString &appDir, const QString &window) {
    // The same directory however it was written: absolute, cleaned, links resolved.
    QString dir = QFileInfo(appDir).canonicalFilePath();
    if (dir.isEmpty())
        dir = QDir::cleanPath(QFileInfo(appDir).absoluteFilePath());
    const QByteArray key = dir.toUtf8() + '\n' + window.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return runtimeFolder() + QStringLiteral("/orvane-") + QString::fromLatin1(digest);
}

SingleWindow::SingleWindow(const QString &appDir, const QString &window, QObject *parent)
    : QObject(parent), base_(baseName(appDir, window)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith(RaiseRequest.trimmed()))
                    emit raiseRequested();
                s->disconnectFromServer();
            });
        }
    });
}

SingleWindow::~SingleWindow() {
    server_.close();
    if (lock_)
        lock_->unlock();
}

bool SingleWindow::claim() {
    if (lock_ && lock_->isLocked())
        return true;
    lock_ = std::make_unique<QLockFile>(base_ + QStringLiteral(".lock"));
    // A lock whose process is gone (killed, crashed) is taken over at once.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    // The lock is ours: a socket left by a process that died is ours to replace.
    const QString socket = base_ + QStringLiteral(".sock");
    QLocalServer::removeServer(socket);
    server_.listen(socket);
    return true;
}

bool SingleWindow::askToRaise(const QString &appDir, const QString &window, int timeoutMs) {
    const QString socket = baseName(appDir, window) + QStringLiteral(".sock");
    QElapsedTimer clock;
    clock.start();
    do {
        QLocalSocket s;
        s.connectToServer(socket);
        if (s.waitForConnected(std::max(1, timeoutMs - int(clock.elapsed())))) {
            s.write(RaiseRequest);
            const bool sent = s.waitForBytesWritten(1000);
            s.disconnectFromServer();
            return sent;
        }
        // The holder may not listen yet: it takes the lock first, then opens its socket.
        QThread::msleep(50);
    } while (clock.elapsed() < timeoutMs);
    return false;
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
