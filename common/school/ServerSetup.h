#pragma once
// What orvane-init --server and orvane-migrate share: the role's password read from the
// environment or standard input (never from the command line), the check that a connection
// string carries no password, the settings that name the server, the refusal of a database
// that already holds a school, and the GRANTs of a desk role. One thread.
#include "common/core/SchoolDatabase.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {
class Database;
}

namespace orvane::school {

// The environment variable that may hold the server role's password.
using orvane::ServerPasswordVariable;

// The role's password: the variable above when set, else the first line of standard input
// (without echo on a terminal, prompted on standard error). Nothing, with *error set, when
// none comes.
std::optional<QString> readServerPassword(QString *error);

// "" when conninfo is a connection string without a password; else why it is refused (a
// password there would end up in the settings' Server= and on the command line).
QString checkConninfo(const QString &conninfo);

// The tables of the school (the layout's and Photo) that the database already holds; nothing
// when the server cannot tell.
std::optional<QStringList> schoolTablesOn(Database &db);

// Points the settings of appDir at the server: [Database] Server= and Password= (the role's
// password), and with fileKey [Database] FileKey= (the key of the school's former file), the
// rest of the file kept; a missing file is first written as newSettings. The file stays
// readable by its owner only.
bool pointSettingsAtServer(const QString &appDir, const QString &conninfo, const QString &password,
                           const QString &newSettings, QString *error,
                           const std::optional<QString> &fileKey = std::nullopt);

// The desks' role when none is named (--desk-role).
inline constexpr char DefaultDeskRole[] = "orvane_desk";

// Whether role can be a role's name in the printed statements (letters, digits, "_").
bool isPlainRoleName(const QString &role);

// The statements that give a desk role what the desks need on the school's tables of db and
// nothing more: reading and writing rows, taking new keys (USAGE on the key sequences: it
// cannot set them back). No right to create or drop.
QStringList deskGrants(Database &db, const QString &role);

// What orvane-init --server and orvane-migrate --to-server print after their work: how to
// make the desk role, and its GRANTs (deskGrants).
QStringList deskRightsText(Database &db, const QString &role);

// Sets up the school of appDir on the server conninfo names: every table of the school (and,
// with demo, the sample school and its photos) created in one transaction on a database that
// holds none of them (one that does is refused and left as it was), then the settings pointed
// at it. appDir must not keep a school in a file (data/data.mdb): moving one is
// orvane-migrate's. True with *report holding what was made.
bool initServerSchool(const QString &appDir, const QString &conninfo, const QString &password, bool demo,
                      QStringList *report, QString *error);

// Why joining a school on a server was refused (joinServerSchool): each refusal its own.
enum class JoinRefusal {
    None,
    BadArguments,  // a password in the connection string, a folder that cannot be made a school
    HoldsAFile,    // appDir keeps a school in data/data.mdb
    CannotConnect, // the server cannot be reached, or refuses the role
    WrongPassword, // the server refuses the role's password
    NoSchool,      // the database holds none of the school's tables, or not all of them
    MissingRights, // the role may not read and write every table of the school
    Failed,        // a look at the server or the writing of the settings failed
};

// Makes appDir an application directory of the school already kept on the server conninfo
// names (another desk PC of the same school): connects with password, checks that the
// database holds every table of the school and that the role may read, add, change and
// delete their rows and take new keys, then writes the folders and the settings naming the
// server ([Database] Server= and Password=, the file readable by its owner only; an existing
// settings file keeps its other lines). Each refusal says why (*refusal tells which; a
// missing right names the GRANTs to run as the owner) and leaves nothing behind: the folders
// and settings are written only after every check passed, and what this run made is removed
// when writing them fails. appDir must not keep a school in a file.
bool joinServerSchool(const QString &appDir, const QString &conninfo, const QString &password,
                      QStringList *report, QString *error, JoinRefusal *refusal = nullptr);

// Moves the school of appDir from its file to the server conninfo names: every table and every
// photo of Photos/ copied in one server transaction, counts checked, then the settings pointed
// at the server, the file's key kept as [Database] FileKey (the key that opens the file and
// every backup made before the move). data/data.mdb and Photos/ stay as they were. Refused
// while a window of the school is open: the school's lock is held for the whole move. A
// failure leaves both sides and the settings as they were.
bool moveSchoolToServer(const QString &appDir, const QString &conninfo, const QString &password,
                        QStringList *report, QString *error);

// Moves the school of appDir from its server back to a new data/data.mdb (keyed with
// [Database] Password) and Photos/: refused while a data/data.mdb exists, while a window of
// the school is open (the school's lock is held for the whole move) and while any other
// session is connected to the server's database (the desks of other computers: what they
// wrote after the copy would be lost to the file); the school's write lock on the server is
// held meanwhile. The new file is built beside its final name and put in place only when
// complete; then [Database] Server= is emptied ([Database] FileKey is kept). The server is
// only read. A failure leaves the folder and the settings as they were.
bool moveSchoolToFile(const QString &appDir, QStringList *report, QString *error);

} // namespace orvane::school
