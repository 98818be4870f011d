#pragma once
// The school's database as its settings name it: the server of [Database] Server= (a libpq
// connection string such as "host=10.0.0.5 dbname=school user=desk") when that is set, else
// the file data/data.mdb of the application directory. [Database] Password is the file's key
// or the server role's password (passed to the server as a parameter of its own). Every
// window, tool and count opens the school through these, so none knows which engine it has.
//
// The school's lock: every connection opened through these holds a shared lock on the
// application directory for its life (beside the file's own lock on data/data.mdb), taken
// before the settings are read. A move of the school between its file and a server holds it
// exclusively: no window of the school is open meanwhile, and one opened after the move
// reads the settings the move wrote. Thread-safe.
#include "common/core/DatabaseFile.h"

#include <QString>

namespace orvane {

class Database;

// appDir/data/data.mdb.
QString schoolDatabaseFile(const QString &appDir);
// The application directory of a school's database file: its grandparent.
QString applicationDirectoryOf(const QString &dbFile);
// [Database] Server= of appDir's settings, trimmed; "" when the school keeps its file.
QString schoolServer(const QString &appDir);

// The environment variable from which the tools read the server role's password.
inline constexpr char ServerPasswordVariable[] = "ORVANE_SERVER_PASSWORD";

// "" when conninfo is a libpq connection string (keywords or a URI) that carries no password;
// else why it is refused. A password belongs in [Database] Password, never in Server=, which
// the launcher shows and which travels on command lines: a school whose Server= holds one is
// not opened, by any window or tool.
QString checkServerConnectionString(const QString &conninfo);
// The same for the school of appDir: "" when it keeps its file or Server= holds no password.
QString schoolServerRefusal(const QString &appDir);

// The school's lock, held exclusively (the folder's, and data/data.mdb's when the school keeps
// a file); released when the object goes.
struct SchoolLock {
    DatabaseFileLock folder;
    DatabaseFileLock file;
    bool held() const { return folder.held(); }
};

// Takes the school's lock of appDir exclusively, without waiting. Not held while any
// connection of the school is open (or the folder cannot be opened); *why then says so,
// naming the processes that hold it where they can be found. This process opens the school
// under it; its connections close before the lock goes.
SchoolLock lockSchool(const QString &appDir, QString *why);

// Opens the school of the application directory appDir, with [Database] Password. A Server=
// that checkServerConnectionString refuses is not opened; db.errorText() then tells why.
bool openSchoolDatabase(Database &db, const QString &appDir);
// Opens the school whose database file is dbFile (as the launcher hands it to a module, with
// the password it read): the server when the settings of the file's application directory
// name one, else the file itself, exactly as given.
bool openSchoolDatabaseOf(Database &db, const QString &dbFile, const QString &password);

} // namespace orvane
