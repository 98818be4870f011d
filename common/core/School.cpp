#include "common/core/School.h"

#include "common/core/Database.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/SchoolCopy.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/ServerEngine.h"

#include <QFile>
#include <QFileInfo>

namespace orvane {

School::School(const QString &appDir) : School(appDir, schoolDatabaseFile(appDir)) {}

School::School(const QString &appDir, const QString &dbFile) : appDir_(appDir), dbFile_(dbFile) {}

School School::ofDatabaseFile(const QString &dbFile) {
    return School(applicationDirectoryOf(dbFile), dbFile);
}

bool School::onServer() const {
    return !schoolServer(appDir_).isEmpty();
}

QString School::serverShown() const {
    const QString server = schoolServer(appDir_);
    if (server.isEmpty())
        return QString();
    const QString location = serverLocation(server);
    return location.isEmpty() ? QStringLiteral("[Database] Server=") : location;
}

bool School::databaseMissing() const {
    return !onServer() && !QFileInfo::exists(dbFile_);
}

bool School::open(Database &db) const {
    return openSchoolDatabase(db, appDir_);
}

bool School::open(Database &db, const QString &password) const {
    return openSchoolDatabaseOf(db, dbFile_, password);
}

bool School::openForCount(Database &db, const QString &password, int indexLockWaitMs) const {
    // Each connection of the school holds its shared lock on the file, so an exclusive one
    // held for a moment tells that none is open.
    const bool alone = !onServer() && DatabaseFileLock::exclusive(dbFile_).held();
    if (!open(db, password))
        return false;
    if (alone)
        db.addMissingIndexes(indexLockWaitMs);
    return true;
}

bool School::backUp(const QString &password, const QString &target, QString *error) const {
    if (!onServer())
        return backupDatabase(dbFile_, password, target, error);
    // From one consistent state of the server, photos and all.
    Database db;
    if (!open(db)) {
        if (error)
            *error = QStringLiteral("无法连接数据库服务器: %1").arg(db.errorText());
        return false;
    }
    return backupServerDatabase(db, password, target, error);
}

std::optional<int> School::otherSessions() const {
    if (!onServer())
        return 0;
    Database db;
    if (!open(db))
        return std::nullopt;
    return otherServerSessions(db);
}

ReplaceResult School::restore(const QString &source, const QString &password,
                              const ReplaceOptions &options) const {
    if (!onServer())
        return replaceDatabaseFile(dbFile_, source, password, options);
    Database db;
    if (!open(db))
        return ReplaceResult::Failed;
    return restoreServerDatabase(db, source, password, options);
}

bool backupServerDatabase(Database &server, const QString &password, const QString &target, QString *error) {
    // Only a database that holds the school's photos itself (a server's) is written whole so.
    if (!server.isOpen() || !server.connection()->keepsPhotos()) {
        if (error)
            *error = QStringLiteral("没有打开的数据库服务器");
        return false;
    }
    // The copy reads the server in one read transaction: one state of the school. The photos
    // of the server go inside the backup, in a Photo table of its own.
    return writeDatabaseFile(
        target, password,
        [&server](Database &file, QString *why) {
            const PhotoStore serverPhotos(&server, QString());
            const PhotoStore filePhotos = PhotoStore::inTable(&file);
            const SchoolCopyResult r = copySchool(server, &serverPhotos, file, &filePhotos);
            *why = r.error;
            return r.ok;
        },
        error);
}

ReplaceResult restoreServerDatabase(Database &server, const QString &source, const QString &password,
                                    const ReplaceOptions &options) {
    auto progress = [&options](int percent) {
        if (options.progress)
            options.progress(percent);
    };
    auto cancelled = [&options] { return options.cancel && options.cancel->load(); };
    if (!server.isOpen() || !server.connection()->keepsPhotos())
        return ReplaceResult::Failed;
    // The backup is read with its own key; the server's school is kept under password.
    const QString sourceKey = options.sourcePassword.value_or(password);
    // The backup checked, and copied beside itself to be read.
    BackupCopy copy;
    if (const ReplaceResult checked = copy.make(source, sourceKey, options);
        checked != ReplaceResult::Replaced)
        return checked;
    if (cancelled())
        return ReplaceResult::Cancelled;
    // The server's school as it stands, kept first.
    if (!options.keepOldAs.isEmpty() && !backupServerDatabase(server, password, options.keepOldAs))
        return ReplaceResult::Failed;
    progress(50);
    // Every table's rows replaced in one transaction of the server.
    Database backup;
    if (!backup.open(copy.path(), sourceKey))
        return ReplaceResult::NotADatabase;
    SchoolCopyOptions copyOptions;
    copyOptions.replace = true;
    copyOptions.progress = [&](const QString &, qint64, qint64) { return !cancelled(); };
    // Photos travel when the backup carries them (one taken from a server does); a backup of a
    // school kept in a file has its photos in a folder, and the server's stay as they are.
    const TableProbe photoTable = backup.connection()->probeTable(schema::Photo);
    if (photoTable == TableProbe::Failed)
        return ReplaceResult::Failed;
    const bool withPhotos = photoTable == TableProbe::Present;
    const PhotoStore backupPhotos = PhotoStore::inTable(&backup);
    const PhotoStore serverPhotos(&server, QString());
    const SchoolCopyResult r = copySchool(backup, withPhotos ? &backupPhotos : nullptr, server,
                                          withPhotos ? &serverPhotos : nullptr, copyOptions);
    if (r.cancelled) {
        // The load was rolled back: the school is as it was, and the copy of it taken for this
        // restore would only stand in the list as a restore that never happened.
        if (!options.keepOldAs.isEmpty())
            QFile::remove(options.keepOldAs);
        return ReplaceResult::Cancelled;
    }
    if (!r.ok)
        return ReplaceResult::Failed;
    progress(100);
    return ReplaceResult::Replaced;
}

int otherServerSessions(Database &db) {
    return db.isOpen() ? db.connection()->otherSessions() : -1;
}

} // namespace orvane
