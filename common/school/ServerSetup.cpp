/*
 * Sets a school up on a PostgreSQL server, or moves it between the encrypted file data/data.mdb
 * with Photos/ and the server's tables. initServerSchool builds a new school in a temporary
 * directory and copies it onto a database holding none of the school's tables. joinServerSchool
 * points a folder at a database holding all of them, once the role's rights are confirmed.
 * moveSchoolToServer and moveSchoolToFile copy an existing school either way while holding the
 * school's lock. Each checks what can refuse before making anything, and the copying functions
 * change the settings file only after copySchool succeeded.
 */
#include "common/school/ServerSetup.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/NewDatabase.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "common/core/SchoolCopy.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "common/core/ServerEngine.h"
#include "common/core/SettingsWriter.h"
#include "common/school/InitDirectory.h"
#include "common/school/PasswordPrompt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <libpq-fe.h>

namespace orvane::school {

// The variable named by ServerPasswordVariable, when set, is taken as it stands and nothing is
// prompted; otherwise one line of standard input is read, limited as a management password is.
std::optional<QString> readServerPassword(QString *error) {
    if (qEnvironmentVariableIsSet(ServerPasswordVariable))
        return qEnvironmentVariable(ServerPasswordVariable);
    // One line, as long as a management password may be.
    return readPasswordLine("password of the server's role: ", error);
}

// Returns the reason the string is refused, or "" when it is accepted; a blank or whitespace-only
// string gets its own message here, and the rest goes to checkServerConnectionString.
QString checkConninfo(const QString &conninfo) {
    if (conninfo.trimmed().isEmpty())
        return QStringLiteral("the connection string is empty");
    // The one check every open of a school makes.
    return checkServerConnectionString(conninfo);
}

// Probes each layout table and then Photo by name and lists those present, in that order. A failed
// probe ends the search with nothing, so an unreachable catalogue is not read as an empty
// database: initServerSchool needs the list empty, and joinServerSchool needs it complete.
std::optional<QStringList> schoolTablesOn(Database &db) {
    QStringList held;
    QStringList names;
    for (const schema::TableDef &t : schema::layout())
        names << t.name;
    names << schema::Photo;
    for (const QString &name : names) {
        switch (db.connection()->probeTable(name)) {
        case TableProbe::Present:
            held << name;
            break;
        case TableProbe::Absent:
            break;
        case TableProbe::Failed:
            return std::nullopt;
        }
    }
    return held;
}

// Creates the settings file only when none exists, from newSettings encoded as GBK and readable by
// its owner; then it sets [Database] Server and Password through writeSettings, which keeps the
// file's other keys. An existing file's text is not replaced, so newSettings goes unused then. The
// first failure sets *error here, the second in writeSettings.
bool pointSettingsAtServer(const QString &appDir, const QString &conninfo, const QString &password,
                           const QString &newSettings, QString *error,
                           const std::optional<QString> &fileKey) {
    const QString ini = settingsFile(appDir);
    if (!QFileInfo::exists(ini) && !writeFileAtomically(ini, toGbk(newSettings), FileAccess::OwnerOnly)) {
        *error = QStringLiteral("cannot write %1").arg(ini);
        return false;
    }
    QList<SettingChange> changes{settingChange(setting::Server, conninfo),
                                 settingChange(setting::Password, password)};
    // Only the move to the server passes fileKey, so the settings still record the key of
    // data/data.mdb and of the backups made before the move.
    if (fileKey)
        changes.append(settingChange(setting::FileKey, *fileKey));
    return writeSettings(ini, changes, error);
}

// At most 63 characters: the first a lower-case letter or underscore, the rest lower-case letters,
// digits or underscores, so the name can stand unquoted in SQL. For example desk_1 matches, while
// Desk or a name with a hyphen does not, and the caller quotes it.
bool isPlainRoleName(const QString &role) {
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(role).hasMatch();
}

// Builds the GRANT statements a desk's role needs without running them: row access to the layout
// tables and Photo, use of their key sequences, and read access to LayoutVersion where it exists.
// role is inserted as given, so the caller passes a plain or already quoted name.
QStringList deskGrants(Database &db, const QString &role) {
    QStringList tables, sequences;
    QList<schema::TableDef> all = schema::layout();
    all << schema::photoTable();
    for (const schema::TableDef &t : all) {
        // Written in lower case because the statement names the tables unquoted.
        tables << schema::tableName(t.name).toLower();
        if (t.name == schema::Photo)
            continue;
        // The sequence is looked up on the table's key column, or on ServerRowKey for a table that
        // has none; Photo was skipped above and gets no sequence grant.
        const QString key = schema::keyColumnOf(t.name).isEmpty() ? QString::fromLatin1(schema::ServerRowKey)
                                                                  : schema::keyColumnOf(t.name);
        // pg_get_serial_sequence gives the schema-qualified sequence behind the column, or null
        // when the column has none; that case comes back as empty text and is skipped.
        const QString sequence = queryText(*db.connection(), "SELECT pg_get_serial_sequence(?1, ?2)",
                                           {SqlValue::text(schema::tableName(t.name)), SqlValue::text(key)});
        if (!sequence.isEmpty())
            sequences << sequence;
    }
    QStringList sql;
    // Without USAGE on the schema the role cannot reach the tables in public at all, whatever
    // rights it holds on the tables.
    sql << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1;").arg(role);
    sql << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2;")
               .arg(tables.join(QStringLiteral(", ")), role);
    // Taking new keys only: a role that may set a sequence could set it back, and every later
    // insert would collide with a row stored before. A restore at a desk moves the keys on by
    // taking them.
    if (!sequences.isEmpty())
        sql << QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2;")
                   .arg(sequences.join(QStringLiteral(", ")), role);
    // The layout version is only read at a desk: a desk that cannot read it cannot tell a
    // database of a later layout.
    if (db.connection()->probeTable(QStringLiteral("LayoutVersion")) == TableProbe::Present)
        sql << QStringLiteral("GRANT SELECT ON layoutversion TO %1;").arg(role);
    return sql;
}

// Text for a person to run: a blank line, two comment lines (the second a CREATE ROLE with the
// password left as ...), then the statements of deskGrants.
QStringList deskRightsText(Database &db, const QString &role) {
    QStringList text{
        QString(),
        QStringLiteral("-- Rights of the desks' role: run as the database's owner, e.g. psql -d DBNAME"),
        QStringLiteral("-- CREATE ROLE %1 LOGIN PASSWORD '...';").arg(role)};
    return text + deskGrants(db, role);
}

namespace {

// The other client sessions on the database db is connected to, each as "ADDRESS as ROLE
// (APPLICATION, since START)"; nothing when the server cannot tell.
std::optional<QStringList> otherSessionsOn(Database &db) {
    // Only client backends of this same database, without this session itself; a connection over a
    // local socket has no address and client port -1, so it is named as such. Each column is
    // coalesced to '?', so no value comes back null.
    auto c = db.connection()->query(
        "SELECT COALESCE(host(client_addr), CASE WHEN client_port = -1 THEN 'a local socket' ELSE '?' END), "
        "COALESCE(usename::text, '?'), COALESCE(NULLIF(application_name, ''), '?'), "
        "COALESCE(to_char(backend_start, 'YYYY-MM-DD HH24:MI'), '?') FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid() AND backend_type = 'client backend' "
        "ORDER BY backend_start");
    QStringList sessions;
    while (c->next())
        sessions << QStringLiteral("%1 as %2 (%3, since %4)")
                        .arg(c->value(0).text(), c->value(1).text(), c->value(2).text(), c->value(3).text());
    // Failure is checked after the rows are drained, so a query that breaks part way gives nothing
    // rather than a shortened list.
    if (c->failed())
        return std::nullopt;
    return sessions;
}

// Example: rows Student 120 and Course 8 with 40 photos give "Student 120, Course 8, photos 40";
// the tables follow the order of copy.rows.
QString countsText(const SchoolCopyResult &copy) {
    QStringList counts;
    for (const auto &[table, rows] : copy.rows)
        counts << QStringLiteral("%1 %2").arg(table).arg(rows);
    return QStringLiteral("%1, photos %2").arg(counts.join(QStringLiteral(", "))).arg(copy.photos);
}

// The database file at path and the files SQLite keeps beside it.
void removeDatabaseFile(const QString &path) {
    // For the path data.mdb this removes data.mdb, data.mdb-wal, data.mdb-shm and
    // data.mdb-journal; a name that does not exist is passed over, because QFile::remove's result
    // is ignored.
    for (const char *tail : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(tail));
}

} // namespace

// Refuses, in this order, a folder holding a database file, a folder that cannot become an
// application directory, a server that does not connect, and a server database that already holds
// any of the school's tables. The school is staged in a temporary directory that QTemporaryDir
// removes on return.
bool initServerSchool(const QString &appDir, const QString &conninfo, const QString &password, bool demo,
                      QStringList *report, QString *error) {
    const QString dbFile = schoolDatabaseFile(appDir);
    // isSymLink also catches a link whose target is gone, which exists() reports as missing
    // because it follows the link.
    if (QFileInfo::exists(dbFile) || QFileInfo(dbFile).isSymLink()) {
        *error =
            QStringLiteral("%1 holds a school; move it to the server with orvane-migrate %2 --to-server. "
                           "Nothing was changed.")
                .arg(dbFile, appDir);
        return false;
    }
    // Everything that can refuse is asked before anything is made.
    if (const QString why = whyNotApplicationDirectory(appDir, false); !why.isEmpty()) {
        *error = why + QStringLiteral("; nothing was changed.");
        return false;
    }
    Database server;
    if (!server.openServer(conninfo, password)) {
        *error =
            QStringLiteral("cannot connect to the server: %1. Nothing was changed.").arg(server.errorText());
        return false;
    }
    const std::optional<QStringList> held = schoolTablesOn(server);
    if (!held) {
        *error = QStringLiteral("cannot look for the school's tables on the server: %1; nothing was changed.")
                     .arg(server.connection()->errorText());
        return false;
    }
    if (!held->isEmpty()) {
        *error = QStringLiteral("the database already holds the school's tables (%1); nothing was changed. "
                                "Set up a new, empty database, or make this folder a desk of that school "
                                "with orvane-init DIR --join.")
                     .arg(held->join(QStringLiteral(", ")));
        return false;
    }
    // The school is first made as a new directory would be (the same settings, tables and
    // sample school), then copied to the server in one transaction.
    QTemporaryDir staging;
    QStringList staged;
    // initApplicationDirectory sets *error itself when it refuses or fails.
    if (!staging.isValid() || !initApplicationDirectory(staging.path(), demo, &staged, error))
        return false;
    Database file;
    if (!openSchoolDatabase(file, staging.path())) {
        *error = QStringLiteral("cannot open the new school: %1. Nothing was changed.").arg(file.errorText());
        return false;
    }
    // The folders of the school, removed again when what follows fails.
    MadeByThisRun made;
    // The folders made here are noted in made; on any return before keep(), its destructor removes
    // them again, after the files it noted.
    if (!makeApplicationFolders(appDir, &made, error))
        return false;
    // A settings file made by this run is noted before pointSettingsAtServer writes it, so a later
    // failure removes it with the folders; a file that was there is not noted and stays.
    const bool keptSettings = QFileInfo::exists(settingsFile(appDir));
    if (!keptSettings)
        made.madeFile(settingsFile(appDir));
    const PhotoStore from = PhotoStore::inFolder(staging.path()), to(&server, appDir);
    // When the copy fails, the return below leaves made to remove the folders it created, so the
    // folder is as it was.
    const SchoolCopyResult copy = copySchool(file, &from, server, &to);
    if (!copy.ok) {
        *error = copy.error + QStringLiteral(" Nothing was changed.");
        return false;
    }
    // The fresh settings text carries a new random database key, but Password is set to the role's
    // password right after, so that key is not what the file keeps.
    if (!pointSettingsAtServer(appDir, conninfo, password, newSettingsText(demo), error)) {
        *error += QStringLiteral(". The school's tables were made on the server, but no settings name it.");
        return false;
    }
    // Before this point made would remove the folders and new settings file on return; from here
    // they stay.
    made.keep();
    *report << QStringLiteral("orvane-init: set up the school of %1 on the server").arg(appDir);
    *report
        << QStringLiteral(
               "  Config/user.ini  %1; [Database] Server= names the server, Password= the role's password")
               .arg(keptSettings ? QStringLiteral("kept, with") : QStringLiteral("settings with every key"));
    *report << QStringLiteral("  tables           %1").arg(countsText(copy));
    return true;
}

// Refuses a folder whose settings already name a server, then takes the school's lock for the rest
// of the call. data/data.mdb and Photos/ are only read; the settings are changed last, after the
// copy succeeded.
bool moveSchoolToServer(const QString &appDir, const QString &conninfo, const QString &password,
                        QStringList *report, QString *error) {
    if (School(appDir).onServer()) {
        *error = QStringLiteral(
                     "the settings of %1 already name a server ([Database] Server=); nothing was changed.")
                     .arg(appDir);
        return false;
    }
    // No window of the school may write to the file while it is copied, nor open it until the
    // settings name the server: a desk left open would go on storing check-ins in a file
    // nobody reads any more.
    const SchoolLock lock = lockSchool(appDir, error);
    if (!lock.held()) {
        *error += QStringLiteral(". Nothing was changed.");
        return false;
    }
    // The key of the file, and of every backup made of it so far.
    const QString fileKey = SchoolSettings(appDir).databasePassword();
    Database file;
    if (!openSchoolDatabase(file, appDir)) {
        *error = QStringLiteral("cannot open %1: %2").arg(schoolDatabaseFile(appDir), file.errorText());
        return false;
    }
    Database server;
    if (!server.openServer(conninfo, password)) {
        *error = QStringLiteral("cannot connect to the server: %1").arg(server.errorText());
        return false;
    }
    // The photos go from the files of Photos/ into a table on the server.
    const PhotoStore from = PhotoStore::inFolder(appDir), to = PhotoStore::inTable(&server);
    const SchoolCopyResult copy = copySchool(file, &from, server, &to);
    if (!copy.ok) {
        *error = copy.error + QStringLiteral(" Nothing was changed.");
        return false;
    }
    if (!pointSettingsAtServer(appDir, conninfo, password, QString(), error, fileKey)) {
        *error +=
            QStringLiteral(" The school was copied to the server, but the settings still name the file.");
        return false;
    }
    *report << QStringLiteral("orvane-migrate: copied the school of %1 to the server").arg(appDir);
    *report << QStringLiteral("  %1").arg(countsText(copy));
    *report << QStringLiteral(
        "  Config/user.ini  [Database] Server= names the server, Password= the role's password, "
        "FileKey= the key of data/data.mdb and of the backups made before this move");
    *report << QStringLiteral(
        "  data/data.mdb and Photos/ are kept as they were and no longer used; data/data.mdb "
        "stays encrypted with its former password");
    return true;
}

namespace {

// Moves the photo files of staged/Photos into appDir/Photos, each replacing the one of its
// name. When one cannot be moved, those moved are taken out again and the ones they replaced
// put back (and a Photos folder made here removed): Photos/ is then as it was.
bool movePhotosInto(const QString &staged, const QString &appDir, QString *error) {
    // The photos displaced from Photos/ are parked in staged/replaced; on success they stay there
    // and are removed with the temporary directory, and on failure they are moved back.
    const QString from = staged + QStringLiteral("/Photos");
    const QString to = appendPath(appDir, QStringLiteral("/Photos"));
    const QString replaced = staged + QStringLiteral("/replaced");
    // Noted so that the rollback removes Photos only when this run created it; rmdir also leaves
    // alone a folder that is not empty.
    const bool madeFolder = !QFileInfo(to).isDir();
    if ((madeFolder && !makeOwnerOnlyFolder(to)) || !makeOwnerOnlyFolder(replaced)) {
        *error = QStringLiteral("cannot create the folder %1.").arg(madeFolder ? to : replaced);
        return false;
    }
    struct Moved {
        QString name;
        bool replacedOne;
    };
    QList<Moved> moved;
    QString failed;
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        const QString target = to + '/' + name;
        // A photo of the same name, or a dangling link, is moved aside first, because
        // QFile::rename does not overwrite an existing file.
        const bool held = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
        if (held && !QFile::rename(target, replaced + '/' + name)) {
            failed = target;
            break;
        }
        // When the new photo cannot be moved, the one parked under its name goes back before
        // stopping, so this name needs no entry in moved.
        if (!QFile::rename(from + '/' + name, target)) {
            if (held)
                QFile::rename(replaced + '/' + name, target);
            failed = target;
            break;
        }
        moved << Moved{name, held};
    }
    if (failed.isEmpty())
        return true;
    // Undone newest first: each placed photo is removed and the one it replaced is renamed back;
    // the results of these steps are not checked.
    for (auto m = moved.crbegin(); m != moved.crend(); ++m) {
        const QString target = to + '/' + m->name;
        QFile::remove(target);
        if (m->replacedOne)
            QFile::rename(replaced + '/' + m->name, target);
    }
    if (madeFolder)
        QDir().rmdir(to);
    *error = QStringLiteral("cannot put the photo %1 in place.").arg(failed);
    return false;
}

} // namespace

// Refuses unless the settings name a server and no data/data.mdb exists. It then holds the
// school's lock, refuses while other sessions use the server database, and takes the server's
// write lock. The file is built under a temporary name and renamed into place, the photos are
// moved in, and Server= is emptied last.
bool moveSchoolToFile(const QString &appDir, QStringList *report, QString *error) {
    if (!School(appDir).onServer()) {
        *error =
            QStringLiteral("the settings of %1 name no server ([Database] Server=); nothing was changed.")
                .arg(appDir);
        return false;
    }
    const QString dbFile = schoolDatabaseFile(appDir);
    if (QFileInfo::exists(dbFile) || QFileInfo(dbFile).isSymLink()) {
        *error = QStringLiteral("%1 already exists; move it aside first (for example to %1.before-server), "
                                "then run this again. Nothing was changed.")
                     .arg(dbFile);
        return false;
    }
    // No window of this folder may use the server while the school is copied, nor open the
    // school before the settings name the new file.
    const SchoolLock lock = lockSchool(appDir, error);
    if (!lock.held()) {
        *error += QStringLiteral(". Nothing was changed.");
        return false;
    }
    Database server;
    // openSchoolDatabase follows the settings, which name the server here, so this is the
    // connection every window of the folder would open.
    if (!openSchoolDatabase(server, appDir)) {
        *error = QStringLiteral("cannot connect to the server: %1").arg(server.errorText());
        return false;
    }
    // The desks of other computers reach the server, not this folder: what they stored after
    // the copy would never reach the file. They are closed first, and while the school is
    // copied its write lock keeps one that starts meanwhile from storing anything.
    if (const std::optional<QStringList> others = otherSessionsOn(server); !others || !others->isEmpty()) {
        *error = others ? QStringLiteral(
                              "other sessions are connected to the school's database on the server (%1): "
                              "the desks of other computers, or a window of another folder. Close them "
                              "first; what they stored after the copy would not reach the file. "
                              "Nothing was changed.")
                              .arg(others->join(QStringLiteral("; ")))
                        : QStringLiteral("cannot tell whether other desks are connected to the server: %1. "
                                         "Nothing was changed.")
                              .arg(server.connection()->errorText());
        return false;
    }
    // pg_advisory_lock waits until the key is free and holds it for the rest of this session; only
    // next() is tested, because a failed query gives no row.
    if (!server.connection()
             ->query("SELECT pg_advisory_lock(?1)", {SqlValue::integer(ServerConnection::WriteLockKey)})
             ->next()) {
        *error = QStringLiteral("cannot take the school's write lock on the server: %1. Nothing was changed.")
                     .arg(server.connection()->errorText());
        return false;
    }
    // The new file is made empty beside its final name, filled, and only then given it.
    const QString password = SchoolSettings(appDir).databasePassword();
    // Names that carry this process's id: a copy killed part way leaves them to the next
    // start of the school to remove (removeDeadLeftovers).
    const QString building = dbFile + QStringLiteral(".from-server-%1").arg(::getpid());
    removeDatabaseFile(building);
    NewDatabase empty;
    if (!empty.create(building, password) || !empty.finish()) {
        *error = QStringLiteral("cannot create %1: %2").arg(building, empty.errorText());
        return false;
    }
    // The photos wait beside it too, and join Photos/ only once the file has its name.
    QTemporaryDir photos(building + QStringLiteral("-photos-XXXXXX"));
    if (!photos.isValid()) {
        removeDatabaseFile(building);
        *error = QStringLiteral("cannot create a folder beside %1: %2").arg(building, photos.errorString());
        return false;
    }
    SchoolCopyResult copy;
    {
        Database file;
        if (!file.open(building, password)) {
            removeDatabaseFile(building);
            *error = QStringLiteral("cannot open %1: %2").arg(building, file.errorText());
            return false;
        }
        const PhotoStore from = PhotoStore::inTable(&server), to = PhotoStore::inFolder(photos.path());
        copy = copySchool(server, &from, file, &to);
    }
    // A rename that would replace a file fails: the name is taken only while it is free.
    if (!copy.ok || !QFile::rename(building, dbFile)) {
        // The built file and its SQLite side files are removed whether the copy or the rename
        // failed.
        removeDatabaseFile(building);
        *error = (copy.ok ? QStringLiteral("cannot name the new file %1.").arg(dbFile) : copy.error) +
                 QStringLiteral(" Nothing was changed.");
        return false;
    }
    // movePhotosInto puts Photos/ back itself; the newly named file must go too, or the next run
    // would refuse because data/data.mdb exists.
    if (!movePhotosInto(photos.path(), appDir, error)) {
        removeDatabaseFile(dbFile); // the file this run named a moment ago
        *error += QStringLiteral(" Nothing was changed.");
        return false;
    }
    // Only Server= is emptied, and the server's tables are left as they were. When this fails, the
    // new file and photos stay, and the error says so.
    if (!SchoolSettings(appDir).write({settingChange(setting::Server, QString())}, error)) {
        *error += QStringLiteral(" The school was copied to %1, but the settings still name the server.")
                      .arg(dbFile);
        return false;
    }
    *report
        << QStringLiteral("orvane-migrate: copied the school of %1 from the server to its file").arg(appDir);
    *report << QStringLiteral("  %1").arg(countsText(copy));
    *report << QStringLiteral("  data/data.mdb    encrypted with [Database] Password; photos in Photos/");
    *report << QStringLiteral(
        "  Config/user.ini  [Database] Server= emptied; the server's tables are kept as they were");
    return true;
}

} // namespace orvane::school

namespace orvane::school {

namespace {

// The school's tables (the layout's and Photo) that the role of db may not read, add, change
// and delete rows of, and the key sequences it may not take keys from; nothing when the
// server cannot tell.
std::optional<QStringList> missingRightsOn(Database &db) {
    QStringList missing;
    Connection &c = *db.connection();
    // ask runs one query with one text argument. No row means the query failed and gives nothing;
    // otherwise the ::int cast makes the answer 1 or 0.
    const auto ask = [&c](const QByteArray &sql, const QString &name) -> std::optional<bool> {
        auto cursor = c.query(sql, {SqlValue::text(name)});
        if (!cursor->next())
            return std::nullopt;
        return cursor->value(0).text() == QLatin1String("1");
    };
    // In this form the has_*_privilege functions ask about current_user, the role this connection
    // logged in as.
    const std::optional<bool> schemaUsage = ask("SELECT has_schema_privilege(?1, 'USAGE')::int", "public");
    if (!schemaUsage)
        return std::nullopt;
    if (!*schemaUsage)
        missing << QStringLiteral("schema public");
    QList<schema::TableDef> all = schema::layout();
    all << schema::photoTable();
    for (const schema::TableDef &t : all) {
        const QString table = schema::tableName(t.name);
        const std::optional<bool> rows =
            ask("SELECT has_table_privilege(?1, 'SELECT, INSERT, UPDATE, DELETE')::int", table);
        if (!rows)
            return std::nullopt;
        if (!*rows)
            missing << table.toLower();
        if (t.name == schema::Photo)
            continue;
        // This is the same key column, or ServerRowKey, that deskGrants uses, so the missing
        // sequences listed are the ones its script grants.
        const QString key = schema::keyColumnOf(t.name).isEmpty() ? QString::fromLatin1(schema::ServerRowKey)
                                                                  : schema::keyColumnOf(t.name);
        const QString sequence = queryText(c, "SELECT pg_get_serial_sequence(?1, ?2)",
                                           {SqlValue::text(table), SqlValue::text(key)});
        // A table whose key has no sequence needs no sequence right.
        if (sequence.isEmpty())
            continue;
        const std::optional<bool> usage = ask("SELECT has_sequence_privilege(?1, 'USAGE')::int", sequence);
        if (!usage)
            return std::nullopt;
        if (!*usage)
            missing << sequence;
    }
    return missing;
}

} // namespace

// Refuses, setting the kind of refusal, a bad connection string, a folder with a database file or
// one unfit as an application directory, a server that does not connect, a database lacking school
// tables, and a role lacking rights. Only then does it make folders, point the settings at the
// server and open the school once through them; a failure there puts a former settings file back.
bool joinServerSchool(const QString &appDir, const QString &conninfo, const QString &password,
                      QStringList *report, QString *error, JoinRefusal *refusal) {
    // When the caller asks for no refusal, why points at a local, so the assignments below need no
    // test.
    JoinRefusal ignored;
    JoinRefusal &why = refusal ? *refusal : ignored;
    why = JoinRefusal::None;
    // refuse records the kind and ends *error with the common sentence. The failures after the
    // checks set why themselves, because the helpers have already written *error.
    const auto refuse = [&](JoinRefusal r, const QString &text) {
        why = r;
        *error = text + QStringLiteral(" Nothing was changed.");
        return false;
    };
    if (const QString bad = checkConninfo(conninfo); !bad.isEmpty())
        return refuse(JoinRefusal::BadArguments, bad + QLatin1Char('.'));
    const QString dbFile = schoolDatabaseFile(appDir);
    if (QFileInfo::exists(dbFile) || QFileInfo(dbFile).isSymLink())
        return refuse(JoinRefusal::HoldsAFile,
                      QStringLiteral("%1 holds a school of its own; join from a new folder, or move this "
                                     "school to the server with orvane-migrate %2 --to-server.")
                          .arg(dbFile, appDir));
    if (const QString bad = whyNotApplicationDirectory(appDir, false); !bad.isEmpty())
        return refuse(JoinRefusal::BadArguments, bad + QLatin1Char('.'));

    Database server;
    if (!server.openServer(conninfo, password)) {
        if (server.lastFailure() == DbFailure::BadPassword)
            return refuse(
                JoinRefusal::WrongPassword,
                QStringLiteral("the server refused the role's password: %1.").arg(server.errorText()));
        return refuse(JoinRefusal::CannotConnect,
                      QStringLiteral("cannot connect to the server: %1.").arg(server.errorText()));
    }
    const std::optional<QStringList> held = schoolTablesOn(server);
    if (!held)
        return refuse(JoinRefusal::Failed,
                      QStringLiteral("cannot look for the school's tables on the server: %1.")
                          .arg(server.connection()->errorText()));
    // Example: a database holding every layout table but not Photo gives lacking = Photo and is
    // refused below; one holding none is refused first, as having no school at all.
    QStringList lacking;
    for (const schema::TableDef &t : schema::layout())
        if (!held->contains(t.name))
            lacking << t.name;
    if (!held->contains(schema::Photo))
        lacking << schema::Photo;
    if (held->isEmpty())
        return refuse(JoinRefusal::NoSchool,
                      QStringLiteral("the database holds none of the school's tables: no school was set up "
                                     "there (orvane-init DIR --server sets one up, orvane-migrate DIR "
                                     "--to-server moves one there)."));
    if (!lacking.isEmpty())
        return refuse(JoinRefusal::NoSchool,
                      QStringLiteral("the database lacks the school's tables %1: it is not a school's "
                                     "database, or one of an older version that the school's owner role "
                                     "brings up to date by opening it once.")
                          .arg(lacking.join(QStringLiteral(", "))));
    const std::optional<QStringList> missing = missingRightsOn(server);
    if (!missing)
        return refuse(JoinRefusal::Failed, QStringLiteral("cannot tell the role's rights on the server: %1.")
                                               .arg(server.connection()->errorText()));
    if (!missing->isEmpty()) {
        // current_user is the role's name as the server has it; a name that is not plain, such as
        // Desk, is quoted so the printed grants run as shown.
        QString role = queryText(*server.connection(), "SELECT current_user");
        if (!isPlainRoleName(role))
            role = schema::quotedName(role);
        return refuse(JoinRefusal::MissingRights,
                      QStringLiteral("the role %1 may not read and write all of the school's tables (%2). "
                                     "Run as the database's owner (psql -d DBNAME):\n%3\n")
                          .arg(role, missing->join(QStringLiteral(", ")),
                               deskGrants(server, role).join(QLatin1Char('\n'))));
    }
    // The checking connection is closed before any file is written; the check below opens its own
    // through the new settings.
    server.close();

    MadeByThisRun made;
    if (!makeApplicationFolders(appDir, &made, error)) {
        why = JoinRefusal::Failed;
        return false;
    }
    const QString ini = settingsFile(appDir);
    const bool keptSettings = QFileInfo::exists(ini);
    // A settings file that was there is put back as it was when the join fails.
    QByteArray before;
    if (keptSettings) {
        QFile f(ini);
        if (!f.open(QIODevice::ReadOnly)) {
            why = JoinRefusal::Failed;
            *error = QStringLiteral("cannot read %1. Nothing was changed.").arg(ini);
            return false;
        }
        before = f.readAll();
    } else {
        made.madeFile(ini);
    }
    if (!pointSettingsAtServer(appDir, conninfo, password, newSettingsText(false), error)) {
        why = JoinRefusal::Failed;
        *error += QStringLiteral(". Nothing was changed.");
        return false;
    }
    // The folder opens the school as every window will.
    Database check;
    // If the school does not open, made removes the folders and any settings file this run
    // created, and a former settings file is written back from before.
    if (!openSchoolDatabase(check, appDir)) {
        why = JoinRefusal::Failed;
        *error = QStringLiteral("the new settings do not open the school: %1. Nothing was changed.")
                     .arg(check.errorText());
        if (keptSettings)
            writeFileAtomically(ini, before, FileAccess::OwnerOnly);
        return false;
    }
    // Only a join whose settings opened the school keeps what it made.
    made.keep();
    *report << QStringLiteral("orvane-init: %1 joins the school on the server").arg(appDir);
    *report << QStringLiteral("  Config/user.ini  %1; [Database] Server= names the server, Password= the "
                              "role's password")
                   .arg(keptSettings ? QStringLiteral("kept, with")
                                     : QStringLiteral("settings with every key"));
    return true;
}

} // namespace orvane::school
