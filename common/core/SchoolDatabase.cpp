#include "common/core/SchoolDatabase.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"

#include <QFileInfo>

#include <libpq-fe.h>

namespace orvane {

namespace {
const QString Section = QStringLiteral("Database");
} // namespace

QString schoolDatabaseFile(const QString &appDir) { return appendPath(appDir, QStringLiteral("/data/data.mdb")); }

QString applicationDirectoryOf(const QString &dbFile) {
    return QFileInfo(QFileInfo(dbFile).absolutePath()).absolutePath();
}

QString schoolServer(const QString &appDir) {
    return readSetting(settingsFile(appDir), Section, QStringLiteral("Server")).trimmed();
}

QString checkServerConnectionString(const QString &conninfo) {
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &message);
    if (!options) {
        const QString why = message ? QString::fromUtf8(message).trimmed() : QStringLiteral("it cannot be read");
        PQfreemem(message);
        return QStringLiteral("the connection string is not one: %1").arg(why);
    }
    bool password = false;
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        return QStringLiteral("the connection string holds a password; give it on standard input or in %1 "
                              "instead (it is stored as [Database] Password)")
            .arg(QLatin1String(ServerPasswordVariable));
    return QString();
}

QString schoolServerRefusal(const QString &appDir) {
    const QString server = schoolServer(appDir);
    return server.isEmpty() ? QString() : checkServerConnectionString(server);
}

namespace {

bool openServerChecked(Database &db, const QString &server, const QString &password) {
    const QString refusal = checkServerConnectionString(server);
    if (!refusal.isEmpty())
        return db.refuseOpen(refusal);
    return db.openServer(server, password);
}

} // namespace

bool openSchoolDatabase(Database &db, const QString &appDir) {
    const QString password = readSetting(settingsFile(appDir), Section, QStringLiteral("Password"));
    const QString server = schoolServer(appDir);
    return server.isEmpty() ? db.open(schoolDatabaseFile(appDir), password) : openServerChecked(db, server, password);
}

bool openSchoolDatabaseOf(Database &db, const QString &dbFile, const QString &password) {
    const QString server = dbFile.isEmpty() ? QString() : schoolServer(applicationDirectoryOf(dbFile));
    return server.isEmpty() ? db.open(dbFile, password) : openServerChecked(db, server, password);
}

} // namespace orvane
