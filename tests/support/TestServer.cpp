/*
 * Reads the description of the run's shared PostgreSQL server once per process, and builds test
 * databases and private servers from it. readServer turns the key=value lines of an info file into
 * a TestServer, or records why it cannot. ServerDatabase makes a uniquely named database through
 * an admin connection on the socket, optionally loads the schema into it, and drops it with FORCE
 * when it goes. PrivateServer runs TestServer.sh start, halt, resume and stop on an info file of
 * its own. It can freeze and thaw the server by signalling the postmaster and its children, which
 * it finds under /proc.
 */
#include "tests/support/TestServer.h"

#include "common/core/Schema.h"
#include "common/core/ServerEngine.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <unistd.h>

namespace orvane::test {

namespace {

// An empty path and an unreadable file each give an error with empty connection fields; otherwise
// the error is set only when socket or password is still missing after parsing, and tcp may stay
// empty.
TestServer readServer(const QString &info) {
    TestServer s;
    if (info.isEmpty()) {
        s.error = QStringLiteral("ORVANE_TEST_SERVER is not set: run the test through ctest, whose fixture "
                                 "pg_server starts the test server (tests/support/TestServer.sh)");
        return s;
    }
    QFile f(info);
    if (!f.open(QIODevice::ReadOnly)) {
        s.error = QStringLiteral("the test server did not start: %1 is missing (see the output of the test "
                                 "pg_server_start)")
                      .arg(info);
        return s;
    }
    // Each line splits at its first '=', so a value may itself hold '=' as a connection string
    // does. Unknown keys such as folder= are passed over, and a repeated key keeps its last value.
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "socket")
            s.socket = value;
        else if (key == "tcp")
            s.tcp = value;
        else if (key == "password")
            s.password = value;
    }
    if (s.socket.isEmpty() || s.password.isEmpty())
        s.error = QStringLiteral("%1 does not name the test server").arg(info);
    return s;
}

// Swaps the database by plain text replacement: "host=/s dbname=postgres user=u" with name
// "orvane_test_7_0_5" gives "host=/s dbname=orvane_test_7_0_5 user=u"; a string without
// "dbname=postgres" comes back unchanged.
QString onDatabase(const QString &conninfo, const QString &name) {
    QString c = conninfo;
    return c.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + name);
}

} // namespace

const TestServer &testServer() {
    // The environment is read on the first call only; a later change to ORVANE_TEST_SERVER is not
    // seen by this process.
    static const TestServer server = readServer(qEnvironmentVariable("ORVANE_TEST_SERVER"));
    return server;
}

ServerDatabase::ServerDatabase(bool withTables, bool overTcp) {
    const TestServer &s = testServer();
    // name_ stays empty here, which tells the destructor there is nothing to drop.
    if (!s.error.isEmpty()) {
        error_ = s.error;
        return;
    }
    // Process id, per-process counter and random draw keep names apart within one test program and
    // across programs running in parallel, e.g. pid 4321, third database, draw 815 gives
    // "orvane_test_4321_2_815".
    static QAtomicInt counter;
    name_ = QStringLiteral("orvane_test_%1_%2_%3")
                .arg(::getpid())
                .arg(counter.fetchAndAddRelaxed(1))
                .arg(QRandomGenerator::global()->bounded(1000000));
    // Tests reach the database over the chosen transport, but the admin work here always goes over
    // the socket.
    conninfo_ = onDatabase(overTcp ? s.tcp : s.socket, name_);
    QString why;
    const auto admin = ServerConnection::open(s.socket, s.password, &why);
    if (!admin) {
        error_ = QStringLiteral("the test server cannot be reached: ") + why;
        return;
    }
    // The name is made here, of letters, digits and "_".
    if (admin->execute("CREATE DATABASE " + name_.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot create a test database: ") + admin->errorText();
        return;
    }
    if (!withTables)
        return;
    // The schema runs on a second connection opened on the new database itself, since the admin
    // connection stays on "postgres".
    const auto db = ServerConnection::open(conninfo_, s.password, &why);
    if (!db || !db->executeScript(schema::createServerSchemaSql().toUtf8()))
        error_ =
            QStringLiteral("cannot create the tables of a test database: ") + (db ? db->errorText() : why);
}

ServerDatabase::~ServerDatabase() {
    // A name is set before CREATE DATABASE runs, so a failed create still reaches the DROP, which
    // IF EXISTS makes harmless.
    if (name_.isEmpty() || !testServer().error.isEmpty())
        return;
    // WITH (FORCE) ends sessions a test left open on the database, which would otherwise block the
    // drop; when the admin connection cannot be opened the drop is not tried.
    if (const auto admin = ServerConnection::open(testServer().socket, testServer().password))
        admin->execute("DROP DATABASE IF EXISTS " + name_.toUtf8() + " WITH (FORCE)");
}

PrivateServer::PrivateServer() {
    static QAtomicInt counter;
    // The info path is unique per object, e.g. "/tmp/private-server-4321-0.info" for the first
    // server of process 4321.
    const QString tmp = qEnvironmentVariable("ORVANE_TEST_TMP", QDir::tempPath());
    QDir().mkpath(tmp);
    info_ = QStringLiteral("%1/private-server-%2-%3.info")
                .arg(tmp)
                .arg(::getpid())
                .arg(counter.fetchAndAddRelaxed(1));
    // On failure script() has already set error_ and server_ stays empty; on success the script
    // has written the info file, read here like the shared one.
    if (!script("start"))
        return;
    server_ = readServer(info_);
    error_ = server_.error;
}

PrivateServer::~PrivateServer() {
    // Thawing first lets stopped processes answer the stop; stop runs even after a failed start,
    // since info_ is always set by the constructor.
    thaw();
    if (!info_.isEmpty())
        QProcess::execute(QStringLiteral(ORVANE_TEST_SERVER_SCRIPT), {QStringLiteral("stop"), info_});
}

// Success needs a normal exit with code 0 within 120 seconds; a timeout, crash or other exit code
// stores the failure in error_, which makes ok() false from then on.
bool PrivateServer::script(const char *command) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(ORVANE_TEST_SERVER_SCRIPT), {QString::fromLatin1(command), info_});
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    error_ = QStringLiteral("TestServer.sh %1 failed").arg(QLatin1String(command));
    return false;
}

bool PrivateServer::halt() {
    // halt and resume do nothing once an earlier step has failed.
    return ok() && script("halt");
}

bool PrivateServer::resume() {
    return ok() && script("resume");
}

// The postmaster (the first line of postmaster.pid in the server's folder) and every process
// whose parent it is.
std::vector<int> PrivateServer::processes() const {
    // The result is empty when the info file names no folder, the pid file cannot be read, or its
    // first line is not a positive number.
    std::vector<int> pids;
    QString folder;
    QFile info(info_);
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("folder="))
                folder = QString::fromUtf8(line.mid(7));
    QFile pidFile(folder + QStringLiteral("/data/postmaster.pid"));
    if (folder.isEmpty() || !pidFile.open(QIODevice::ReadOnly))
        return pids;
    const int postmaster = pidFile.readLine().trimmed().toInt();
    if (postmaster <= 0)
        return pids;
    pids.push_back(postmaster);
    // Only direct children of the postmaster match; their own children are not collected.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so the fields are counted
        // from its end.
        const QByteArray line = stat.readAll();
        // Skipping past ") " leaves "state ppid ...": "812 (postgres: wal writer) S 800 1 ..."
        // gives rest "S", "800", ..., matched when the postmaster is 800.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toInt() == postmaster)
            pids.push_back(pid);
    }
    return pids;
}

void PrivateServer::freeze() {
    // A second freeze before thaw() does nothing, so the list of stopped processes is not
    // replaced; the postmaster is first in the list and is stopped first.
    if (!frozen_.empty())
        return;
    frozen_ = processes();
    for (int pid : frozen_)
        ::kill(pid, SIGSTOP);
}

void PrivateServer::thaw() {
    for (int pid : frozen_)
        ::kill(pid, SIGCONT);
    // Clearing the list lets a later freeze() collect the processes again.
    frozen_.clear();
}

QString PrivateServer::newDatabase(bool withTables) {
    if (!ok())
        return QString();
    static QAtomicInt counter;
    // The counter is shared by every PrivateServer of the process, so names go school_0, school_1
    // and so on across objects.
    const QString name = QStringLiteral("school_%1").arg(counter.fetchAndAddRelaxed(1));
    const auto admin = ServerConnection::open(server_.socket, server_.password);
    if (!admin || admin->execute("CREATE DATABASE " + name.toUtf8()) < 0)
        return QString();
    // The connection string always uses the socket; any failed step gives "".
    const QString conninfo = onDatabase(server_.socket, name);
    if (!withTables)
        return conninfo;
    const auto db = ServerConnection::open(conninfo, server_.password);
    return db && db->executeScript(schema::createServerSchemaSql().toUtf8()) ? conninfo : QString();
}

} // namespace orvane::test
