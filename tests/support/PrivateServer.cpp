/*
 * Starts a PostgreSQL server of its own through the test server script, learns how to reach it
 * from the key=value file that script writes, and stops it again when destroyed. exec(), value()
 * and createSchool() each open a fresh connection over the Unix socket. freeze() and thaw() send
 * SIGSTOP and SIGCONT to the postmaster and its direct children, as found under /proc. A failure
 * leaves its reason in error_, which nothing clears, so ok() stays false from then on.
 */
#include "tests/support/PrivateServer.h"

#include "common/core/Engine.h"
#include "common/core/Schema.h"
#include "common/core/ServerEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>

namespace orvane::test {

namespace {

// Points a connection string at another database: "host=/s dbname=postgres" with "a" gives
// "host=/s dbname=a". A string without "dbname=postgres" comes back unchanged.
QString onDatabase(QString conninfo, const QString &name) {
    return conninfo.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + name);
}

} // namespace

PrivateServer::PrivateServer() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    info_ = dir_.filePath(QStringLiteral("server.info"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ORVANE_TEST_SERVER_SCRIPT), {QStringLiteral("start"), info_});
    // Waits up to three minutes. On a timeout, a crash or a non-zero exit, the script's merged
    // output is kept as the reason.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("the private server did not start: ") + QString::fromLocal8Bit(p.readAll());
        return;
    }
    QFile f(info_);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("the private server wrote no %1").arg(info_);
        return;
    }
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        // Each line is key=value. Lines with other keys, and the empty piece after the last
        // newline, set nothing.
        if (key == "socket")
            socket_ = value;
        else if (key == "tcp")
            tcp_ = value;
        else if (key == "password")
            password_ = value;
        else if (key == "folder")
            folder_ = value;
    }
    // Only the TCP string and the folder are required; the socket and the password may stay empty.
    if (tcp_.isEmpty() || folder_.isEmpty())
        error_ = QStringLiteral("%1 does not name the private server").arg(info_);
}

PrivateServer::~PrivateServer() {
    // Stopped processes could not shut down, so they are continued before the stop command. That
    // command runs only if the start wrote its file.
    thaw();
    if (!info_.isEmpty() && QFile::exists(info_))
        QProcess::execute(QStringLiteral(ORVANE_TEST_SERVER_SCRIPT), {QStringLiteral("stop"), info_});
}

QString PrivateServer::tcp(const QString &dbname) const { return onDatabase(tcp_, dbname); }
QString PrivateServer::socket(const QString &dbname) const { return onDatabase(socket_, dbname); }

bool PrivateServer::exec(const QString &dbname, const QString &sql) {
    QString why;
    const auto c = ServerConnection::open(socket(dbname), password_, &why);
    if (!c) {
        error_ = why;
        return false;
    }
    if (!c->executeScript(sql.toUtf8())) {
        error_ = c->errorText();
        return false;
    }
    return true;
}

QString PrivateServer::value(const QString &dbname, const QString &sql) {
    const auto c = ServerConnection::open(socket(dbname), password_);
    return c ? queryText(*c, sql.toUtf8()) : QString();
}

bool PrivateServer::createSchool(const QString &name) {
    // CREATE DATABASE runs on the postgres database, and the schema is loaded only when the
    // creation succeeded.
    return exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE ") + name) &&
           exec(name, schema::createServerSchemaSql());
}

// The postmaster (first line of postmaster.pid) and every process whose parent it is.
std::vector<int> PrivateServer::processes() const {
    std::vector<int> pids;
    QFile pidFile(folder_ + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return pids;
    const int postmaster = pidFile.readLine().trimmed().toInt();
    // A missing pid file, or one without a number on its first line, gives an empty list.
    if (postmaster <= 0)
        return pids;
    pids.push_back(postmaster);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks, so count from its end.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // After the ") " come the state and then the parent pid. For "42 (postgres: a b) S 17
        // ...", rest is S, 17, ..., so rest[1] is 17. Only direct children count.
        if (rest.size() > 1 && rest[1].toInt() == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

void PrivateServer::freeze() {
    // A second freeze does nothing, so the list from the first one is kept.
    if (frozen_)
        return;
    // The postmaster first, so that it starts no process meanwhile.
    stopped_ = processes();
    for (int pid : stopped_)
        ::kill(pid, SIGSTOP);
    frozen_ = true;
}

void PrivateServer::thaw() {
    if (!frozen_)
        return;
    for (int pid : stopped_)
        ::kill(pid, SIGCONT);
    // Also continues the processes listed now, which covers any that the list taken by freeze()
    // did not hold.
    for (int pid : processes())
        ::kill(pid, SIGCONT);
    stopped_.clear();
    frozen_ = false;
}

} // namespace orvane::test
