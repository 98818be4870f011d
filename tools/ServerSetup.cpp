/*
 * Sets up a school on a PostgreSQL server and moves a school between its encrypted database file
 * and such a server. initServerSchool builds a new school in a temporary directory and copies it
 * into an empty server database; moveSchoolToServer copies an existing file's school there;
 * moveSchoolToFile copies a server's school into a new file. Each opens a source and a target
 * Database, hands both to copySchool with a PhotoStore on each side, and writes Config/user.ini
 * only after the copy succeeded, so a failed copy leaves the settings naming the store they named
 * before. The other functions read the role's password, check connection strings and role names,
 * list school tables already on a server and build the GRANT text for the desk role.
 */
#include "tools/ServerSetup.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"
#include "common/core/SettingsWriter.h"
#include "common/core/PhotoStore.h"
#include "common/core/SchoolCopy.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/Settings.h"
#include "common/core/NewDatabase.h"
#include "tools/InitDirectory.h"
#include "tools/ManagementKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <libpq-fe.h>
#include <termios.h>
#include <unistd.h>

namespace orvane::tools {

// The environment variable wins whenever it is set, even to an empty value; otherwise one line is
// read from standard input, and the error is whatever readManagementKey reports.
std::optional<QString> readServerPassword(QString *error) {
    if (qEnvironmentVariableIsSet(ServerPasswordVariable))
        return qEnvironmentVariable(ServerPasswordVariable);
    // On a terminal, echo is switched off for the read so the password is not shown, and the saved
    // mode is restored afterwards even when the read failed.
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs("password of the server's role: ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // One line, as long as a management password may be.
    std::optional<QString> password = readManagementKey(stdin, error);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // Ends the prompt's line, since the Enter the user typed was not echoed.
        std::fputs("\n", stderr);
    }
    return password;
}

// Returns an empty text when the string is accepted, otherwise the reason; whitespace-only input
// is caught here before the shared check.
QString checkConninfo(const QString &conninfo) {
    if (conninfo.trimmed().isEmpty())
        return QStringLiteral("the connection string is empty");
    // The one check every open of a school makes.
    return checkServerConnectionString(conninfo);
}

// Probes every table of the schema layout plus the photo table and returns the names found; an
// empty list means none of them exists. Any failed probe gives nullopt, so an unreachable table is
// never taken for an absent one.
std::optional<QStringList> schoolTablesOn(Database &db) {
    QStringList held;
    QStringList names;
    for (const schema::TableDef &t : schema::layout())
        names << t.name;
    names << schema::Photo;
    for (const QString &name : names) {
        switch (db.connection()->probeTable(name)) {
        case TableProbe::Present: held << name; break;
        case TableProbe::Absent: break;
        case TableProbe::Failed: return std::nullopt;
        }
    }
    return held;
}

// A missing settings file is first written whole from newSettings, GBK-encoded and readable by the
// owner only; an existing one keeps its text and only [Database] Server= and Password= are set.
bool pointSettingsAtServer(const QString &appDir, const QString &conninfo, const QString &password,
                           const QString &newSettings, QString *error) {
    const QString ini = settingsFile(appDir);
    if (!QFileInfo::exists(ini) && !writeFileAtomically(ini, toGbk(newSettings), FileAccess::OwnerOnly)) {
        *error = QStringLiteral("cannot write %1").arg(ini);
        return false;
    }
    const QString section = QStringLiteral("Database");
    return writeSettings(ini, {{section, QStringLiteral("Server"), conninfo}, {section, QStringLiteral("Password"), password}},
                         error);
}

// From 1 to 63 characters, the first a-z or _, the rest a-z, 0-9 or _: "orvane_desk" matches,
// "Desk" and "9desk" do not. deskGrants puts the role into its SQL text as it stands, unquoted.
bool isPlainRoleName(const QString &role) {
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    return plain.match(role).hasMatch();
}

// Returns the statements as text without running them. Table names come from schema::tableName in
// lower case, the photo table included; for each other table the server is asked which sequence
// feeds its key column.
QStringList deskGrants(Database &db, const QString &role) {
    QStringList tables, sequences;
    QList<schema::TableDef> all = schema::layout();
    all << schema::photoTable();
    for (const schema::TableDef &t : all) {
        tables << schema::tableName(t.name).toLower();
        if (t.name == schema::Photo)
            continue;
        // A table without its own key column is keyed on the server by schema::ServerRowKey.
        const QString key = schema::keyColumnOf(t.name).isEmpty() ? QString::fromLatin1(schema::ServerRowKey)
                                                                  : schema::keyColumnOf(t.name);
        const QString sequence = queryText(*db.connection(), "SELECT pg_get_serial_sequence(?1, ?2)",
                                           {SqlValue::text(schema::tableName(t.name)), SqlValue::text(key)});
        // An empty answer is taken as a column with no sequence behind it, and no grant is made
        // for it.
        if (!sequence.isEmpty())
            sequences << sequence;
    }
    QStringList sql;
    sql << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1;").arg(role);
    sql << QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2;").arg(tables.join(QStringLiteral(", ")), role);
    // Taking a new key, and moving the keys on after a restore.
    if (!sequences.isEmpty())
        sql << QStringLiteral("GRANT USAGE, UPDATE ON SEQUENCE %1 TO %2;").arg(sequences.join(QStringLiteral(", ")), role);
    return sql;
}

namespace {

// For rows {("Student", 120), ("Class", 4)} and 30 photos this gives "Student 120, Class 4, photos
// 30", the tables in the order copy.rows holds them.
QString countsText(const SchoolCopyResult &copy) {
    QStringList counts;
    for (const auto &[table, rows] : copy.rows)
        counts << QStringLiteral("%1 %2").arg(table).arg(rows);
    return QStringLiteral("%1, photos %2").arg(counts.join(QStringLiteral(", "))).arg(copy.photos);
}

// The database file at path and the files SQLite keeps beside it.
void removeDatabaseFile(const QString &path) {
    // Each name is removed if present; a companion that does not exist is simply passed over.
    for (const char *tail : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(tail));
}

} // namespace

bool initServerSchool(const QString &appDir, const QString &conninfo, const QString &password, bool demo,
                      QStringList *report, QString *error) {
    const QString dbFile = schoolDatabaseFile(appDir);
    // isSymLink also catches a link whose target is gone, which exists() reports as absent.
    if (QFileInfo::exists(dbFile) || QFileInfo(dbFile).isSymLink()) {
        *error = QStringLiteral("%1 holds a school; move it to the server with orvane-migrate %2 --to-server. "
                                "Nothing was changed.")
                     .arg(dbFile, appDir);
        return false;
    }
    // The school's folders are its owner's only, and so is the directory when this makes it.
    if (!QFileInfo(appDir).isDir() && !QFileInfo(appDir).isSymLink() && !makeOwnerOnlyFolder(appDir)) {
        *error = QStringLiteral("cannot create %1").arg(appDir);
        return false;
    }
    for (const char *sub : {"Config", "data", "Photos", "Backup"}) {
        if (!makeOwnerOnlyFolder(appDir + '/' + QLatin1String(sub))) {
            *error = QStringLiteral("cannot create %1/%2").arg(appDir, QLatin1String(sub));
            return false;
        }
    }
    Database server;
    if (!server.openServer(conninfo, password)) {
        *error = QStringLiteral("cannot connect to the server: %1").arg(server.errorText());
        return false;
    }
    // nullopt (a probe failed) and a non-empty list (tables already there) both stop before
    // anything is written.
    const std::optional<QStringList> held = schoolTablesOn(server);
    if (!held) {
        *error = QStringLiteral("cannot look for the school's tables on the server: %1; nothing was changed.")
                     .arg(server.connection()->errorText());
        return false;
    }
    if (!held->isEmpty()) {
        *error = QStringLiteral("the database already holds the school's tables (%1); nothing was changed. "
                                "Set up a new, empty database, or point the settings at this one by hand.")
                     .arg(held->join(QStringLiteral(", ")));
        return false;
    }
    // The school is first made as a new directory would be (the same settings, tables and
    // sample school), then copied to the server in one transaction.
    QTemporaryDir staging;
    QStringList made;
    // The staging directory is removed when it goes out of scope, so the made school lives only
    // until copySchool has read it.
    if (!staging.isValid() || !initApplicationDirectory(staging.path(), demo, &made, error))
        return false;
    Database file;
    if (!openSchoolDatabase(file, staging.path())) {
        *error = QStringLiteral("cannot open the new school: %1").arg(file.errorText());
        return false;
    }
    const PhotoStore from = PhotoStore::inFolder(staging.path()), to(&server, appDir);
    const SchoolCopyResult copy = copySchool(file, &from, server, &to);
    if (!copy.ok) {
        *error = copy.error;
        return false;
    }
    // Taken before pointSettingsAtServer, which creates the file when it is missing, so the report
    // can tell kept settings from new ones.
    const bool keptSettings = QFileInfo::exists(settingsFile(appDir));
    if (!pointSettingsAtServer(appDir, conninfo, password, newSettingsText(demo), error))
        return false;
    *report << QStringLiteral("orvane-init: set up the school of %1 on the server").arg(appDir);
    *report << QStringLiteral("  Config/user.ini  %1; [Database] Server= names the server, Password= the role's password")
                   .arg(keptSettings ? QStringLiteral("kept, with") : QStringLiteral("settings with every key"));
    *report << QStringLiteral("  tables           %1").arg(countsText(copy));
    return true;
}

bool moveSchoolToServer(const QString &appDir, const QString &conninfo, const QString &password,
                        QStringList *report, QString *error) {
    // A non-empty Server= means the settings already point at a server, and a second copy is
    // refused.
    if (!schoolServer(appDir).isEmpty()) {
        *error = QStringLiteral("the settings of %1 already name a server ([Database] Server=); nothing was changed.")
                     .arg(appDir);
        return false;
    }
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
    // Photos go from the Photos folder into the server's photo table.
    const PhotoStore from = PhotoStore::inFolder(appDir), to = PhotoStore::inTable(&server);
    const SchoolCopyResult copy = copySchool(file, &from, server, &to);
    if (!copy.ok) {
        *error = copy.error + QStringLiteral(" Nothing was changed.");
        return false;
    }
    // Past this point the server holds the copy; a failure writing the settings leaves the
    // settings naming the file, and the message says so.
    if (!pointSettingsAtServer(appDir, conninfo, password, QString(), error)) {
        *error += QStringLiteral(" The school was copied to the server, but the settings still name the file.");
        return false;
    }
    *report << QStringLiteral("orvane-migrate: copied the school of %1 to the server").arg(appDir);
    *report << QStringLiteral("  %1").arg(countsText(copy));
    *report << QStringLiteral("  Config/user.ini  [Database] Server= names the server, Password= the role's password");
    *report << QStringLiteral("  data/data.mdb and Photos/ are kept as they were and no longer used; data/data.mdb "
                              "stays encrypted with its former password");
    return true;
}

namespace {

// Moves the photo files of staged/Photos into appDir/Photos, each replacing the one of its
// name. When one cannot be moved, those moved are taken out again and the ones they replaced
// put back (and a Photos folder made here removed): Photos/ is then as it was.
bool movePhotosInto(const QString &staged, const QString &appDir, QString *error) {
    const QString from = staged + QStringLiteral("/Photos");
    const QString to = appendPath(appDir, QStringLiteral("/Photos"));
    const QString replaced = staged + QStringLiteral("/replaced");
    // Read before the folder is made, so the undo below removes only a Photos folder this call
    // created.
    const bool madeFolder = !QFileInfo(to).isDir();
    if ((madeFolder && !makeOwnerOnlyFolder(to)) || !makeOwnerOnlyFolder(replaced)) {
        *error = QStringLiteral("cannot create the folder %1.").arg(madeFolder ? to : replaced);
        return false;
    }
    // Records, for each photo put in place, whether an older file of that name was set aside and
    // must come back on undo.
    struct Moved {
        QString name;
        bool replacedOne;
    };
    QList<Moved> moved;
    QString failed;
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        const QString target = to + '/' + name;
        // A dangling symlink counts as held too, since it would still block the rename.
        const bool held = QFileInfo::exists(target) || QFileInfo(target).isSymLink();
        // QFile::rename does not overwrite, so an existing photo is moved aside first.
        if (held && !QFile::rename(target, replaced + '/' + name)) {
            failed = target;
            break;
        }
        if (!QFile::rename(from + '/' + name, target)) {
            // Puts back the photo set aside a moment ago, since this name was not placed.
            if (held)
                QFile::rename(replaced + '/' + name, target);
            failed = target;
            break;
        }
        moved << Moved{name, held};
    }
    if (failed.isEmpty())
        return true;
    // Undone newest first: each placed photo is removed and the one it replaced renamed back.
    for (auto m = moved.crbegin(); m != moved.crend(); ++m) {
        const QString target = to + '/' + m->name;
        QFile::remove(target);
        if (m->replacedOne)
            QFile::rename(replaced + '/' + m->name, target);
    }
    // rmdir removes the folder only if it is empty again.
    if (madeFolder)
        QDir().rmdir(to);
    *error = QStringLiteral("cannot put the photo %1 in place.").arg(failed);
    return false;
}

} // namespace

bool moveSchoolToFile(const QString &appDir, QStringList *report, QString *error) {
    if (schoolServer(appDir).isEmpty()) {
        *error = QStringLiteral("the settings of %1 name no server ([Database] Server=); nothing was changed.").arg(appDir);
        return false;
    }
    const QString dbFile = schoolDatabaseFile(appDir);
    if (QFileInfo::exists(dbFile) || QFileInfo(dbFile).isSymLink()) {
        *error = QStringLiteral("%1 already exists; move it aside first (for example to %1.before-server), "
                                "then run this again. Nothing was changed.")
                     .arg(dbFile);
        return false;
    }
    Database server;
    // The settings name a server, so this opens the server's school.
    if (!openSchoolDatabase(server, appDir)) {
        *error = QStringLiteral("cannot connect to the server: %1").arg(server.errorText());
        return false;
    }
    // The new file is made empty beside its final name, filled, and only then given it.
    const QString password = readSetting(settingsFile(appDir), QStringLiteral("Database"), QStringLiteral("Password"));
    // Names that carry this process's id: a copy killed part way leaves them to the next
    // start of the school to remove (removeDeadLeftovers).
    const QString building = dbFile + QStringLiteral(".from-server-%1").arg(::getpid());
    // Clears any leftovers of the same name before the empty file is made.
    removeDatabaseFile(building);
    NewDatabase empty;
    // The file is made keyed with [Database] Password and closed, then reopened below through
    // Database to be filled.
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
        // The inner scope closes the new file before it is renamed.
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
        // The file is removed with its -wal, -shm and -journal companions, so dbFile stays absent.
        removeDatabaseFile(building);
        *error = (copy.ok ? QStringLiteral("cannot name the new file %1.").arg(dbFile) : copy.error) +
                 QStringLiteral(" Nothing was changed.");
        return false;
    }
    if (!movePhotosInto(photos.path(), appDir, error)) {
        // Removing it frees dbFile again, so the directory is back to having no file.
        removeDatabaseFile(dbFile); // the file this run named a moment ago
        *error += QStringLiteral(" Nothing was changed.");
        return false;
    }
    // Emptying Server= is the last step, so the settings point at the file only once the file and
    // the photos are in place.
    if (!writeSettings(settingsFile(appDir), {{QStringLiteral("Database"), QStringLiteral("Server"), QString()}}, error)) {
        *error += QStringLiteral(" The school was copied to %1, but the settings still name the server.").arg(dbFile);
        return false;
    }
    *report << QStringLiteral("orvane-migrate: copied the school of %1 from the server to its file").arg(appDir);
    *report << QStringLiteral("  %1").arg(countsText(copy));
    *report << QStringLiteral("  data/data.mdb    encrypted with [Database] Password; photos in Photos/");
    *report << QStringLiteral("  Config/user.ini  [Database] Server= emptied; the server's tables are kept as they were");
    return true;
}

} // namespace orvane::tools
