/*
 * Works out which database a school has and opens it. The settings' Server= picks a libpq server,
 * otherwise the file data/data.mdb is used. A connection string that carries a password is refused
 * before any connection is tried. Each open first takes the school's lock shared, before the
 * settings are read, and gives it to the Database only once it has opened. lockSchool takes the
 * same lock exclusively, the folder first and then the file, and when it cannot, it says who holds
 * it.
 */
#include "common/core/SchoolDatabase.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/SchoolSettings.h"

#include <QFileInfo>

#include <libpq-fe.h>

namespace orvane {

namespace {

// The school's lock, shared, waiting as long as a busy database is waited for. False only
// while a move holds it; a folder that cannot be opened gives no lock, and the school is
// opened without it as before.
bool shareSchoolLock(const QString &appDir, DatabaseFileLock *lock) {
    // shared() sets busy when the lock is held exclusively for longer than
    // Database::BusyTimeoutMs; the caller then closes db and fails.
    bool busy = false;
    *lock = DatabaseFileLock::shared(appDir, Database::BusyTimeoutMs, &busy);
    return !busy;
}
} // namespace

QString schoolDatabaseFile(const QString &appDir) {
    return appendPath(appDir, QStringLiteral("/data/data.mdb"));
}

QString applicationDirectoryOf(const QString &dbFile) {
    // Two steps up, for example "/srv/school/data/data.mdb" gives "/srv/school/data", which gives
    // "/srv/school".
    return QFileInfo(QFileInfo(dbFile).absolutePath()).absolutePath();
}

QString schoolServer(const QString &appDir) {
    return SchoolSettings(appDir).server();
}

QString checkServerConnectionString(const QString &conninfo) {
    char *message = nullptr;
    // PQconninfoParse reads both the keyword form and the URI form. When it fails it returns null
    // and may give a message allocated by libpq, which is freed with PQfreemem.
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &message);
    if (!options) {
        const QString why =
            message ? QString::fromUtf8(message).trimmed() : QStringLiteral("it cannot be read");
        PQfreemem(message);
        return QStringLiteral("the connection string is not one: %1").arg(why);
    }
    bool password = false;
    // The array ends at an entry with no keyword. Only keywords present in the string get a val,
    // so "host=h password=x" is refused while "host=h" passes.
    for (PQconninfoOption *o = options; o->keyword; ++o)
        if (qstrcmp(o->keyword, "password") == 0 && o->val)
            password = true;
    // The array is freed before either return, so the refusal path holds nothing.
    PQconninfoFree(options);
    if (password)
        return QStringLiteral("the connection string holds a password; give it on standard input or in %1 "
                              "instead (it is stored as [Database] Password)")
            .arg(QLatin1String(ServerPasswordVariable));
    return QString();
}

QString schoolServerRefusal(const QString &appDir) {
    const QString server = schoolServer(appDir);
    // An empty Server= means the school keeps its file, so there is nothing to check.
    return server.isEmpty() ? QString() : checkServerConnectionString(server);
}

namespace {

bool openServerChecked(Database &db, const QString &server, const QString &password) {
    const QString refusal = checkServerConnectionString(server);
    // The refusal goes through the Database, so callers read it from db.errorText() like any other
    // failed open.
    if (!refusal.isEmpty())
        return db.refuseOpen(refusal);
    return db.openServer(server, password);
}

} // namespace

SchoolLock lockSchool(const QString &appDir, QString *why) {
    SchoolLock lock;
    const QString dbFile = schoolDatabaseFile(appDir);
    // The move opens the school itself, under its own lock.
    lock.folder = DatabaseFileLock::exclusive(appDir, DatabaseFileLock::OwnConnections::Shared);
    if (lock.folder.held() && QFileInfo::exists(dbFile)) {
        // The file lock is taken only when the file exists. If it cannot be had, the folder lock
        // is let go as well, so the caller never keeps half of the lock.
        lock.file = DatabaseFileLock::exclusive(dbFile, DatabaseFileLock::OwnConnections::Shared);
        if (!lock.file.held())
            lock.folder.release();
    }
    if (lock.held())
        return lock;
    // This separates a folder that cannot be opened from a lock that others hold.
    if (!QFileInfo(appDir).isDir() || !QFileInfo(appDir).isReadable()) {
        *why = QStringLiteral("cannot lock %1: not a folder this user can read").arg(appDir);
        return lock;
    }
    // Holders of the folder and of the file are merged, so a process holding both is named once.
    QStringList holders = lockHolders(appDir);
    for (const QString &h : lockHolders(dbFile))
        if (!holders.contains(h))
            holders << h;
    *why =
        QStringLiteral("a window of the school is open (%1); close every window of the school (the desk, the "
                       "lists, 设置, Restore, Import) and run this again")
            .arg(holders.isEmpty() ? QStringLiteral("which one cannot be told from here")
                                   : holders.join(QStringLiteral("; ")));
    return lock;
}

bool openSchoolDatabase(Database &db, const QString &appDir) {
    DatabaseFileLock lock;
    // The lock comes before the settings are read, so a move holding it exclusively finishes first
    // and its settings are the ones seen.
    if (!shareSchoolLock(appDir, &lock)) {
        db.close();
        return false;
    }
    const QString password = SchoolSettings(appDir).databasePassword();
    const QString server = schoolServer(appDir);
    const bool opened = server.isEmpty() ? db.open(schoolDatabaseFile(appDir), password)
                                         : openServerChecked(db, server, password);
    // The lock passes to db only on success and then lasts as long as the connection.
    if (opened)
        db.holdLock(std::move(lock));
    return opened;
}

bool openSchoolDatabaseOf(Database &db, const QString &dbFile, const QString &password) {
    // An empty path goes straight to db.open, with no lock and no settings read.
    if (dbFile.isEmpty())
        return db.open(dbFile, password);
    // The settings come from the file's grandparent, but the file itself is opened exactly as
    // given, not as schoolDatabaseFile would name it.
    const QString appDir = applicationDirectoryOf(dbFile);
    DatabaseFileLock lock;
    if (!shareSchoolLock(appDir, &lock)) {
        db.close();
        return false;
    }
    const QString server = schoolServer(appDir);
    const bool opened =
        server.isEmpty() ? db.open(dbFile, password) : openServerChecked(db, server, password);
    if (opened)
        db.holdLock(std::move(lock));
    return opened;
}

} // namespace orvane
