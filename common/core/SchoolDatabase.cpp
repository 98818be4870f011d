#include "common/core/SchoolDatabase.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"

#include <QFileInfo>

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

bool openSchoolDatabase(Database &db, const QString &appDir) {
    const QString password = readSetting(settingsFile(appDir), Section, QStringLiteral("Password"));
    const QString server = schoolServer(appDir);
    return server.isEmpty() ? db.open(schoolDatabaseFile(appDir), password) : db.openServer(server, password);
}

bool openSchoolDatabaseOf(Database &db, const QString &dbFile, const QString &password) {
    const QString server = dbFile.isEmpty() ? QString() : schoolServer(applicationDirectoryOf(dbFile));
    return server.isEmpty() ? db.open(dbFile, password) : db.openServer(server, password);
}

} // namespace orvane
