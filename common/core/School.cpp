#include "common/core/School.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/Engine.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/SchoolCopy.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/ServerEngine.h"

#include <QFile>
#include <QFileInfo>

namespace orvane {

namespace {

const QByteArray DropPhotoTable =
    QStringLiteral("DROP TABLE %1").arg(schema::tableName(schema::Photo)).toUtf8();
const QByteArray EmptyPhotoTable =
    QStringLiteral("DELETE FROM %1").arg(schema::tableName(schema::Photo)).toUtf8();

// Writes the photos of the school of appDir (its Photos folder) into a Photo table of file, in
// place of any it holds: a backup of a school kept in a file carries its photos so.
bool photosIntoTable(const QString &appDir, Database &file, QString *why) {
    const PhotoStore folder = PhotoStore::inFolder(appDir);
    const std::optional<QStringList> numbers = folder.numbers();
    if (!numbers) {
        *why = QStringLiteral("the photos of %1 cannot be listed").arg(appDir);
        return false;
    }
    Connection &conn = *file.connection();
    WriteTransaction transaction(&file);
    if (!transaction.active()) {
        *why = file.errorText();
        return false;
    }
    const TableProbe probe = conn.probeTable(schema::Photo);
    const bool ready =
        probe == TableProbe::Present
            ? conn.execute(EmptyPhotoTable) >= 0
            : probe == TableProbe::Absent && conn.executeScript(conn.tableScript(schema::Photo).toUtf8());
    if (!ready) {
        *why = QStringLiteral("the Photo table cannot be made: %1").arg(file.errorText());
        return false;
    }
    const PhotoStore table = PhotoStore::inTable(&file);
    for (const QString &number : *numbers) {
        const std::optional<QByteArray> bytes = folder.read(number);
        if (!bytes) {
            *why = QStringLiteral("the photo of %1 cannot be read").arg(number);
            return false;
        }
        if (!table.write(number, *bytes)) {
            *why = QStringLiteral("the photo of %1 cannot be written: %2").arg(number, file.errorText());
            return false;
        }
    }
    if (!transaction.commit()) {
        *why = file.errorText();
        return false;
    }
    return true;
}

// A file school's database just restored from a backup that carries its photos (a Photo
// table): the school's Photos folder becomes the backup's photos (each file replaced whole,
// those the backup lacks removed), then the table goes, as the school keeps its photos in
// the folder. A backup without the table leaves the folder as it is. A kill part way leaves
// the table, and a later restore or backup replaces it.
bool photosOutOfTable(const QString &dbFile, const QString &password, const QString &appDir) {
    Database live;
    if (!live.open(dbFile, password))
        return false;
    Connection &conn = *live.connection();
    switch (conn.probeTable(schema::Photo)) {
    case TableProbe::Absent:
        return true;
    case TableProbe::Failed:
        return false;
    case TableProbe::Present:
        break;
    }
    const PhotoStore table = PhotoStore::inTable(&live);
    const PhotoStore folder = PhotoStore::inFolder(appDir);
    const std::optional<QStringList> numbers = table.numbers();
    const std::optional<QStringList> held = folder.numbers();
    if (!numbers || !held || !makeOwnerOnlyFolder(appendPath(appDir, QStringLiteral("/Photos"))))
        return false;
    for (const QString &number : *numbers) {
        const std::optional<QByteArray> bytes = table.read(number);
        if (!bytes || !folder.write(number, *bytes))
            return false;
    }
    for (const QString &number : *held)
        if (!numbers->contains(number) && !folder.remove(number))
            return false;
    return conn.execute(DropPhotoTable) >= 0;
}

} // namespace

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
        return backupDatabase(dbFile_, password, target, error, [this](Database &copy, QString *why) {
            return photosIntoTable(appDir_, copy, why);
        });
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
    if (!onServer()) {
        const ReplaceResult r = replaceDatabaseFile(dbFile_, source, password, options);
        if (r != ReplaceResult::Replaced)
            return r;
        // The copy kept of the school as it was carries the photos it had, as any backup does,
        // before the backup's photos take their place.
        if (!options.keepOldAs.isEmpty() && QFileInfo::exists(options.keepOldAs) &&
            !addToDatabaseFile(options.keepOldAs, password, [this](Database &copy, QString *why) {
                return photosIntoTable(appDir_, copy, why);
            }))
            return ReplaceResult::Failed;
        return photosOutOfTable(dbFile_, password, appDir_) ? ReplaceResult::Replaced : ReplaceResult::Failed;
    }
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
