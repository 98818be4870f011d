// orvane-init DIR [--demo]: creates an application directory (Config, data, Photos, Backup),
// its settings file and an empty encrypted database; --demo fills it with a sample school.
// An existing database is never touched, nor an existing settings file.
// orvane-init DIR --server CONNINFO [--demo]: the same school on an empty database of a
// server, the settings pointed at it, and the GRANTs of a desk role printed.
// orvane-init DIR --join CONNINFO: another desk PC of a school already kept on a server.
#include "common/core/AtomicFile.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/NewDatabase.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/SchoolFiles.h"
#include "common/core/Settings.h"
#include "common/school/DemoSchool.h"
#include "common/school/InitDirectory.h"
#include "common/school/ManagementKey.h"
#include "common/school/PasswordPrompt.h"
#include "common/school/ServerSetup.h"
#include "common/school/ToolLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <optional>

using namespace orvane;
using orvane::school::say;

namespace {

const char *const Usage =
    "usage: orvane-init DIR [--demo]\n"
    "       orvane-init DIR --server CONNINFO [--demo] [--desk-role ROLE]\n"
    "       orvane-init DIR --join CONNINFO\n"
    "       orvane-init --set-key DIR\n"
    "  Creates the application directory DIR with Config/user.ini, data/data.mdb\n"
    "  (encrypted with [Database] Password of the settings file: a new settings file\n"
    "  gets a random key of the school's own; an existing one keeps its key) and the\n"
    "  folders Photos and Backup. --demo adds sample catalogues, teachers, students and photos.\n"
    "  An existing data/data.mdb is never changed. The database logs ahead: its\n"
    "  data.mdb-wal and data.mdb-shm belong to it; such files left without their\n"
    "  database are removed before a new one is created.\n"
    "  --set-key reads a new management password (the restore tool asks for it) from\n"
    "  standard input and stores its salted hash as [KEY] key of DIR/Config/user.ini\n"
    "  (a password of at most 65536 bytes). The school's folders and files are written\n"
    "  readable by their owner only (Config/user.ini holds the database password), and\n"
    "  those of an existing school are narrowed so.\n"
    "  --server keeps the school on a PostgreSQL server instead of data/data.mdb:\n"
    "  CONNINFO is a libpq connection string without a password (\"host=10.0.0.5\n"
    "  dbname=school user=orvane\"); the role's password is read from $ORVANE_SERVER_PASSWORD\n"
    "  or standard input. Every table is created on the database, which must hold none\n"
    "  of them, and Config/user.ini gets [Database] Server= and Password=. The GRANTs\n"
    "  that let the desk role ROLE (default orvane_desk) work, and nothing more, are printed.\n"
    "  --join makes DIR a desk of the school already kept on the server CONNINFO names\n"
    "  (another desk PC): the role's password is read as for --server; the database must\n"
    "  hold the school's tables and the role may read and write them (the GRANTs that are\n"
    "  missing are printed). Config/user.ini gets [Database] Server= and Password=; a\n"
    "  refusal leaves nothing behind.\n";

// An existing school is narrowed to its owner: its folders 0700, the files in them 0600 (the
// settings hold the database password, the rest the students). False only when something
// of the school could not be narrowed.
bool narrowSchool(const QString &dir) {
    QStringList narrowed;
    QString error;
    const bool ok = narrowSchoolAccess(dir, &narrowed, &error);
    for (const QString &path : narrowed)
        say(stdout, QStringLiteral("orvane-init: %1 is now readable by its owner only").arg(path));
    if (!ok)
        say(stderr, QStringLiteral("orvane-init: %1").arg(error));
    return ok;
}

int setKey(const QString &dirArg) {
    QString error;
    const std::optional<QString> key = school::readPasswordLine("new management password: ", &error);
    if (!key) {
        say(stderr, QStringLiteral("orvane-init: %1").arg(error));
        return 1;
    }
    if (key->isEmpty()) {
        say(stderr, QStringLiteral("orvane-init: no password given; nothing was changed."));
        return 1;
    }
    if (!school::setManagementKey(QDir::cleanPath(QDir(dirArg).absolutePath()), *key, &error)) {
        say(stderr, QStringLiteral("orvane-init: %1").arg(error));
        return 1;
    }
    say(stdout, QStringLiteral("orvane-init: the management password of %1 is set.").arg(dirArg));
    return 0;
}

// Another desk PC of a school on a server: every check before anything is written.
int join(const QString &dir, const QString &conninfo) {
    QString error = school::checkConninfo(conninfo);
    std::optional<QString> password;
    if (error.isEmpty() && !(password = school::readServerPassword(&error)))
        error = QStringLiteral("no password of the server's role: %1").arg(error);
    if (!error.isEmpty()) {
        say(stderr, QStringLiteral("orvane-init: %1. Nothing was changed.").arg(error));
        return 1;
    }
    QStringList report;
    if (!school::joinServerSchool(dir, conninfo, *password, &report, &error)) {
        say(stderr, QStringLiteral("orvane-init: %1").arg(error));
        return 1;
    }
    for (const QString &line : report)
        say(stdout, line);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCommandLineParser parser;
    const QCommandLineOption demoOption(QStringLiteral("demo"));
    const QCommandLineOption serverOption(QStringLiteral("server"), {}, QStringLiteral("CONNINFO"));
    const QCommandLineOption deskRoleOption(QStringLiteral("desk-role"), {}, QStringLiteral("ROLE"));
    const QCommandLineOption setKeyOption(QStringLiteral("set-key"), {}, QStringLiteral("DIR"));
    const QCommandLineOption joinOption(QStringLiteral("join"), {}, QStringLiteral("CONNINFO"));
    if (const std::optional<int> early = school::parseToolLine(
            parser, {demoOption, serverOption, deskRoleOption, setKeyOption, joinOption},
            school::commandLineArguments(argc, argv), Usage))
        return *early;
    const QStringList positional = parser.positionalArguments();
    // --set-key DIR stands alone.
    if (parser.isSet(setKeyOption)) {
        if (parser.optionNames() != QStringList{QStringLiteral("set-key")} || !positional.isEmpty()) {
            std::fputs(Usage, stderr);
            return 2;
        }
        return setKey(parser.value(setKeyOption));
    }
    // One DIR; a lone "-" is no folder's name here.
    if (positional.size() != 1 || positional[0].isEmpty() || positional[0].startsWith('-')) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString dirArg = positional[0];
    // --join CONNINFO stands alone beside DIR.
    if (parser.isSet(joinOption)) {
        if (parser.optionNames() != QStringList{QStringLiteral("join")}) {
            std::fputs(Usage, stderr);
            return 2;
        }
        return join(QDir::cleanPath(QDir(dirArg).absolutePath()), parser.value(joinOption));
    }
    const bool demo = parser.isSet(demoOption);
    std::optional<QString> server;
    if (parser.isSet(serverOption))
        server = parser.value(serverOption);
    const QString deskRole =
        parser.isSet(deskRoleOption) ? parser.value(deskRoleOption) : QLatin1String(school::DefaultDeskRole);

    const QString dir = QDir::cleanPath(QDir(dirArg).absolutePath());
    if (!narrowSchool(dir))
        return 1;
    QString password;
    if (server) {
        QString why = school::checkConninfo(*server);
        if (why.isEmpty() && !school::isPlainRoleName(deskRole))
            why = QStringLiteral("the desk role's name may hold only a-z, 0-9 and _");
        std::optional<QString> read;
        if (why.isEmpty() && !(read = school::readServerPassword(&why)))
            why = QStringLiteral("no password of the server's role: %1").arg(why);
        if (!why.isEmpty()) {
            say(stderr, QStringLiteral("orvane-init: %1").arg(why));
            return 1;
        }
        password = *read;
    }
    // Drawing the demo photos' names needs a GUI application; this tool never needs a display.
    std::unique_ptr<QGuiApplication> app;
    if (demo) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QStringList report;
    QString error;
    const bool made = server ? school::initServerSchool(dir, *server, password, demo, &report, &error)
                             : school::initApplicationDirectory(dir, demo, &report, &error);
    if (!made) {
        say(stderr, QStringLiteral("orvane-init: %1").arg(error));
        return 1;
    }
    for (const QString &line : report)
        say(stdout, line);
    if (server) {
        Database db;
        if (db.openServer(*server, password))
            for (const QString &line : school::deskRightsText(db, deskRole))
                say(stdout, line);
    }
    return 0;
}
