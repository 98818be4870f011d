// orvane-migrate DIR --to-server CONNINFO: moves the school of an application directory from
// its file to a PostgreSQL server; orvane-migrate DIR --to-file: back from the server to a new
// data/data.mdb. Each copies every table and photo in one transaction with the counts
// checked, and switches the settings only when the copy is stored. Both hold the school's
// lock for the whole move, refused while a window of the school is open.
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/school/ServerSetup.h"
#include "common/school/ToolLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QString>

#include <cstdio>
#include <optional>

using namespace orvane;
using orvane::school::say;

namespace {

const char *const Usage =
    "usage: orvane-migrate DIR --to-server CONNINFO [--desk-role ROLE]\n"
    "       orvane-migrate DIR --to-file\n"
    "  --to-server copies the school of the application directory DIR (data/data.mdb and\n"
    "  the photos of Photos/) to the PostgreSQL database CONNINFO names, a libpq connection\n"
    "  string without a password (\"host=10.0.0.5 dbname=school user=orvane\"); the role's\n"
    "  password is read from $ORVANE_SERVER_PASSWORD or standard input. Every table and\n"
    "  photo goes in one transaction, the counts checked before it is stored; then\n"
    "  Config/user.ini gets [Database] Server= and Password=, and [Database] FileKey= the\n"
    "  key of the file (and of every backup made before the move). The file and Photos/ are\n"
    "  kept. The GRANTs that let the desk role ROLE (default orvane_desk) work, and nothing\n"
    "  more, are printed.\n"
    "  --to-file copies the school back from the server named in the settings into a new\n"
    "  data/data.mdb (refused while one exists: move it aside first), keyed with\n"
    "  [Database] Password, and its photos into Photos/; then [Database] Server= is emptied.\n"
    "  It is refused while any other session uses the server's database (the desks of\n"
    "  other computers).\n"
    "  Both are refused while a window of the school is open, and hold the school's lock\n"
    "  until the move is done. A failure leaves the file, the server and the settings as\n"
    "  they were.\n";

} // namespace

int main(int argc, char **argv) {
    QCommandLineParser parser;
    const QCommandLineOption toServerOption(QStringLiteral("to-server"), {}, QStringLiteral("CONNINFO"));
    const QCommandLineOption deskRoleOption(QStringLiteral("desk-role"), {}, QStringLiteral("ROLE"));
    const QCommandLineOption toFileOption(QStringLiteral("to-file"));
    if (const std::optional<int> early =
            school::parseToolLine(parser, {toServerOption, deskRoleOption, toFileOption},
                                  school::commandLineArguments(argc, argv), Usage))
        return *early;
    // One DIR (a lone "-" is no folder's name here), one direction; --to-server and
    // --desk-role at most once each, and no desk role for a move to the file.
    const QStringList positional = parser.positionalArguments();
    const bool toFile = parser.isSet(toFileOption);
    const bool toServer = parser.isSet(toServerOption);
    if (positional.size() != 1 || positional[0].isEmpty() || positional[0].startsWith('-') ||
        toFile == toServer || parser.values(toServerOption).size() > 1 ||
        parser.values(deskRoleOption).size() > 1 || (toFile && parser.isSet(deskRoleOption))) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString dirArg = positional[0];
    std::optional<QString> server, deskRole;
    if (toServer)
        server = parser.value(toServerOption);
    if (parser.isSet(deskRoleOption))
        deskRole = parser.value(deskRoleOption);
    const QString dir = QDir::cleanPath(QDir(dirArg).absolutePath());
    if (const QStringList missing = missingFromApplicationDirectory(dir); !missing.isEmpty()) {
        say(stderr, QStringLiteral("orvane-migrate: %1 is not an application directory (it lacks %2)")
                        .arg(dir, missing.join(QStringLiteral(", "))));
        return 1;
    }
    QStringList report;
    QString error;
    bool moved = false;
    if (server) {
        QString why = school::checkConninfo(*server);
        if (why.isEmpty() &&
            !school::isPlainRoleName(deskRole.value_or(QLatin1String(school::DefaultDeskRole))))
            why = QStringLiteral("the desk role's name may hold only a-z, 0-9 and _");
        std::optional<QString> password;
        if (why.isEmpty() && !(password = school::readServerPassword(&why)))
            why = QStringLiteral("no password of the server's role: %1").arg(why);
        if (!why.isEmpty()) {
            say(stderr, QStringLiteral("orvane-migrate: %1").arg(why));
            return 1;
        }
        moved = school::moveSchoolToServer(dir, *server, *password, &report, &error);
        // The rights the desks need on the tables just made.
        if (Database db; moved && db.openServer(*server, *password))
            report << school::deskRightsText(db, deskRole.value_or(QLatin1String(school::DefaultDeskRole)));
    } else {
        moved = school::moveSchoolToFile(dir, &report, &error);
    }
    if (!moved) {
        say(stderr, QStringLiteral("orvane-migrate: %1").arg(error));
        return 1;
    }
    for (const QString &line : report)
        say(stdout, line);
    return 0;
}
