/*
 * Finds a PostgreSQL server from an information file and makes databases on it for the benchmarks.
 * benchServer reads the address, BenchDatabase creates a database of its own (with the school's
 * tables when asked) and drops it in its destructor, and copyFileSchool fills it from an encrypted
 * school file. A failed BenchDatabase has its name cleared, so its destructor drops nothing.
 */
#include "bench/BenchServer.h"

#include "common/core/Database.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/SchoolCopy.h"
#include "common/core/ServerEngine.h"

#include <QFile>
#include <QRegularExpression>

namespace orvane::bench {

ServerAddress benchServer(bool overTcp) {
    ServerAddress a;
    QFile f(qEnvironmentVariable("ORVANE_BENCH_SERVER"));
    if (f.fileName().isEmpty() || !f.open(QIODevice::ReadOnly))
        return a;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == (overTcp ? "tcp" : "socket"))
            a.conninfo = value;
        else if (key == "password")
            a.password = value;
    }
    return a;
}

// Example: "host=/tmp dbname=postgres" with "bench_a" gives "host=/tmp dbname=postgres
// dbname=bench_a".
QString onDatabase(const QString &conninfo, const QString &name) {
    return conninfo + QStringLiteral(" dbname=") + name;
}

BenchDatabase::BenchDatabase(const ServerAddress &server, const QString &name, bool withTables)
    : server_(server), name_(name) {
    // The name goes into SQL as it is: only a plain name is taken.
    if (!QRegularExpression(QStringLiteral("^[a-z_][a-z0-9_]*$")).match(name).hasMatch()) {
        error_ = QStringLiteral("not a plain database name: ") + name;
        name_.clear();
        return;
    }
    QString why;
    const auto admin = ServerConnection::open(server.conninfo, server.password, &why);
    if (!admin) {
        error_ = QStringLiteral("the server cannot be reached: ") + why;
        name_.clear();
        return;
    }
    // One left by an earlier run that was stopped goes first.
    if (queryText(*admin, "SELECT datname FROM pg_database WHERE datname = ?1", {SqlValue::text(name_)}) ==
        name_)
        admin->execute("DROP DATABASE " + name_.toUtf8() + " WITH (FORCE)");
    // A negative result from execute counts as failure.
    if (admin->execute("CREATE DATABASE " + name_.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot create the database: ") + admin->errorText();
        name_.clear();
        return;
    }
    if (!withTables)
        return;
    // The tables are made over a second connection on the new database itself. If this fails, the
    // name stays set, so the destructor still drops the half-made database.
    const auto db = ServerConnection::open(conninfo(), server.password, &why);
    if (!db || !db->executeScript(schema::createServerSchemaSql().toUtf8()))
        error_ = QStringLiteral("cannot create the tables: ") + (db ? db->errorText() : why);
}

BenchDatabase::~BenchDatabase() {
    if (name_.isEmpty() || keep_)
        return;
    // The drop runs on the server's own database, not the one being dropped; FORCE ends any
    // sessions still on it. An unreachable server leaves the database in place without a report.
    if (const auto admin = ServerConnection::open(server_.conninfo, server_.password))
        admin->execute("DROP DATABASE IF EXISTS " + name_.toUtf8() + " WITH (FORCE)");
}

bool copyFileSchool(const QString &path, const QString &filePassword, const QString &appDir,
                    const BenchDatabase &db, QString *error) {
    Database source, target;
    if (!source.open(path, filePassword)) {
        *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    if (!target.openServer(db.conninfo(), db.password())) {
        *error = target.errorText();
        return false;
    }
    const PhotoStore from = PhotoStore::inFolder(appDir), to = PhotoStore::inTable(&target);
    // Both stores are built, but they are passed only when appDir is set.
    const SchoolCopyResult r = appDir.isEmpty() ? copySchool(source, nullptr, target, nullptr)
                                                : copySchool(source, &from, target, &to);
    if (!r.ok)
        *error = r.error;
    return r.ok;
}

} // namespace orvane::bench
