#include "shell/WindowProcesses.h"

#include "shell/SingleWindow.h"

#include <QProcess>

namespace orvane::shell {

namespace {
// How long the holder of an open window is given to answer.
constexpr int RaiseTimeoutMs = 2000;
} // namespace

WindowProcesses::WindowProcesses(const QString &program, const QString &appDir, QObject *parent)
    : QObject(parent), program_(program), appDir_(appDir) {}

WindowProcesses::~WindowProcesses() {
    // A QProcess ends its process when it is destroyed; those still running are let go of
    // instead, so closing the launcher leaves the desk open. Their output goes straight to
    // the launcher's own, so nothing they write later can fail for want of a reader.
    for (QProcess *p : std::as_const(running_)) {
        p->disconnect();
        p->setParent(nullptr);
    }
}

bool WindowProcesses::isRunning(const QString &name) const {
    return running_.contains(name);
}

qint64 WindowProcesses::processId(const QString &name) const {
    const QProcess *p = running_.value(name);
    return p ? p->processId() : 0;
}

WindowProcesses::Opened WindowProcesses::open(const QString &name, const QStringList &arguments) {
    if (running_.contains(name))
        return SingleWindow::askToRaise(appDir_, name, RaiseTimeoutMs) ? Opened::Raised : Opened::Failed;
    auto *p = new QProcess(this);
    p->setProgram(program_);
    p->setArguments(QStringList{QStringLiteral("--appdir"), appDir_, QStringLiteral("--open"), name} +
                    arguments);
    // Standard error goes where the launcher's goes; standard output carries the notice that
    // the window is up.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(TellOpenedVariable), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    connect(p, &QProcess::readyReadStandardOutput, this, [this, p, name] {
        const QByteArray out = p->readAllStandardOutput();
        if (out.contains(OpenedLine))
            emit opened(name);
    });
    p->setInputChannelMode(QProcess::ForwardedInputChannel);
    connect(p, &QProcess::finished, this, [this, p, name](int code, QProcess::ExitStatus status) {
        running_.remove(name);
        p->deleteLater();
        emit finished(name, status == QProcess::NormalExit ? code : -1);
    });
    running_.insert(name, p);
    p->start();
    if (!p->waitForStarted(5000)) {
        running_.remove(name);
        p->disconnect();
        p->deleteLater();
        return Opened::Failed;
    }
    return Opened::Started;
}

} // namespace orvane::shell
