#pragma once
// The school of an application directory, as one thing: where it lives, opening it, backing it
// up, restoring a backup into it, preparing a count over its students. Whether the school is
// kept in its database file (data/data.mdb) or on a server ([Database] Server=) is settled
// here and in the engines, so the windows, tools and counts that use it never ask. Each call
// reads the settings afresh: a school moved meanwhile is found where it is now. Thread-safe.
#include "common/core/DatabaseFile.h"

#include <QString>

#include <optional>

namespace orvane {

class Database;

class School {
  public:
    // The school of the application directory appDir.
    explicit School(const QString &appDir);
    // The school whose database file dbFile is, as the launcher hands it to a module: its
    // application directory is the file's grandparent, and a school kept in a file opens
    // dbFile exactly as given.
    static School ofDatabaseFile(const QString &dbFile);

    const QString &applicationDirectory() const { return appDir_; }
    // The school's database file (appDir/data/data.mdb, or the file it was made of), whether
    // or not the school is kept in it.
    const QString &databaseFile() const { return dbFile_; }

    // Whether the settings name a server that holds the school. For texts that tell the person
    // where the school is; what differs in the deeds is done by the calls below.
    bool onServer() const;
    // The server as it may be shown to a person (its host, port, database and role, never a
    // password), "[Database] Server=" when the string cannot be read so; "" when the school
    // is kept in its file.
    QString serverShown() const;
    // True when the school is kept in its file and that file is not there: nothing to open.
    bool databaseMissing() const;

    // Opens the school with [Database] Password (openSchoolDatabase).
    bool open(Database &db) const;
    // Opens the school with password, as a module does with what the launcher read
    // (openSchoolDatabaseOf on databaseFile()).
    bool open(Database &db, const QString &password) const;
    // Opens the school with password for a count that reads its students by class type and
    // check-in. A database made before the lookup index that count uses gains it here, once,
    // and only while no other connection of the school has it open: building it reads the
    // whole table and holds the write lock meanwhile (seconds at a million students), longer
    // than a desk waits to store a check-in. Until then the count reads the table.
    bool openForCount(Database &db, const QString &password, int indexLockWaitMs) const;

    // Writes a backup of the school into target, a new database file keyed with password:
    // a consistent copy, whatever desks write meanwhile (backupDatabase of the file, with the
    // photos of its Photos folder in a Photo table of the copy; of a school on a server,
    // backupServerDatabase with its photos). False, with *error set.
    bool backUp(const QString &password, const QString &target, QString *error = nullptr) const;
    // The other sessions that would lose what they show when a backup is restored into the
    // school: those connected to its server (-1 when the server cannot tell); 0 for a school
    // kept in its file, whose own lock keeps a restore out while a window has it open.
    // Nothing when the server cannot be reached.
    std::optional<int> otherSessions() const;
    // Puts the backup source in place of the school's data, keyed with password
    // (replaceDatabaseFile of the file; restoreServerDatabase of a school on a server, which
    // gives Failed when the server cannot be reached). A file's backup that carries a Photo
    // table puts those photos in place of the Photos folder's, and the table leaves the
    // restored file; the copy kept as options.keepOldAs carries the photos the school had.
    // A backup without the table leaves the folder as it was.
    ReplaceResult restore(const QString &source, const QString &password,
                          const ReplaceOptions &options = {}) const;

  private:
    School(const QString &appDir, const QString &dbFile);

    QString appDir_;
    QString dbFile_;
};

// A school kept on a server has backups of the same kind as a file's: an encrypted database
// file keyed with password, holding the file's tables.

// Writes the school of the open server database into target, a new file, with its photos (in
// a Photo table of the file), from one consistent state of the server (one repeatable-read
// transaction, whatever desks write meanwhile). Built beside target and renamed into place
// like backupDatabase; an existing target is never replaced. False, with *error set, on any
// failure; no partial target remains.
bool backupServerDatabase(Database &server, const QString &password, const QString &target,
                          QString *error = nullptr);

// Loads the backup source into the open server database in place of every row it holds, in
// one transaction of the server: the same checks as replaceDatabaseFile first (the file opens
// with password, or with options.sourcePassword when that is set, holds the layout, passes the
// integrity check; read from a copy taken beside it, so the backup itself is never written),
// then the server's school kept as options.keepOldAs through backupServerDatabase, then the
// rows (and the photos, when the backup carries a Photo table: the server's are then replaced
// too). A cancel before the load's commit, or a failure, leaves the server's rows as they were;
// after a cancel the copy kept as options.keepOldAs is removed again (a failure keeps it). The
// results are those of replaceDatabaseFile (InUse is never given: the caller asks about other
// desks).
ReplaceResult restoreServerDatabase(Database &server, const QString &source, const QString &password,
                                    const ReplaceOptions &options = {});

// The other sessions connected to the server database db is on (other desks, the office):
// client connections only, this one left out. -1 when the server cannot tell.
int otherServerSessions(Database &db);

} // namespace orvane
