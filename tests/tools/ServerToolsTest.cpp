// orvane-init --server and orvane-migrate, run as the built programs against databases of
// their own on the test run's server: a school set up on an empty database and refused on a
// used one; the printed GRANTs enough for a desk role to check in and register a student with
// a photo, and nothing more; a school moved to the server and back, rows, keys and photos
// byte for byte; a failure midway leaving file, server and settings as they were.
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/RecordSet.h"
#include "common/core/SafeFile.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Settings.h"
#include "common/core/SettingsWriter.h"
#include "common/school/ServerSetup.h"
#include "registration/CheckIn.h"
#include "students/StudentSave.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// Runs a tool of the build; the role's password goes through the environment or, with
// viaStdin, on standard input.
ToolRun runTool(const QString &tool, const QStringList &args, const QString &password = QString(),
                bool viaStdin = false) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("ORVANE_SERVER_PASSWORD");
    if (!password.isEmpty() && !viaStdin)
        env.insert("ORVANE_SERVER_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("ORVANE_APPDIR") + "/" + tool, args);
    if (viaStdin)
        p.write((password + "\n").toUtf8());
    p.closeWriteChannel();
    ToolRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString setting(const QString &dir, const QString &key) {
    return readSetting(settingsFile(dir), QStringLiteral("Database"), key);
}

// Every row of every table of the layout with its key, in key order, as text.
QString dump(Database &db) {
    return test::schoolContents(db);
}

// A demo school made in dir and moved to server, its file set aside as a move back needs.
void makeDemoSchoolOnServer(const QString &dir, const ServerDatabase &server) {
    ASSERT_EQ(runTool("orvane-init", {dir, "--demo"}).exitCode, 0);
    ASSERT_EQ(runTool("orvane-migrate", {dir, "--to-server", server.conninfo()}, server.password()).exitCode,
              0);
    const QString dbFile = schoolDatabaseFile(dir);
    ASSERT_TRUE(QFile::rename(dbFile, dbFile + ".before-server"));
}

// Every photo of a store, number -> digest.
QMap<QString, QByteArray> photos(const PhotoStore &store) {
    QMap<QString, QByteArray> map;
    for (const QString &n : store.numbers().value_or(QStringList{"<unlisted>"}))
        map[n] = QCryptographicHash::hash(store.read(n).value_or("<unread>"), QCryptographicHash::Sha256);
    return map;
}

QByteArray digest(const QString &path) {
    return QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256);
}

// A login role of the test server for one test, dropped at its end (made before the test's
// database when it is to own it, so that it goes after it).
struct Role {
    explicit Role(const QString &n) : name(n) {
        EXPECT_TRUE(admin.openServer(testServer().socket, testServer().password));
        admin.connection()->execute(("DROP ROLE IF EXISTS " + name).toUtf8());
        EXPECT_GE(admin.connection()->execute(("CREATE ROLE " + name + " LOGIN PASSWORD 'desk-pw'").toUtf8()),
                  0);
    }
    ~Role() { admin.connection()->execute(("DROP ROLE IF EXISTS " + name).toUtf8()); }
    QString name;
    Database admin;
};

TEST(ServerTools, InitSetsUpAnEmptyDatabaseAndRefusesAUsedOne) {
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";

    // A password in the connection string is refused before anything is made.
    const ToolRun withPassword =
        runTool("orvane-init", {dir, "--server", server.conninfo() + " password=x"}, server.password());
    EXPECT_EQ(withPassword.exitCode, 1);
    EXPECT_TRUE(withPassword.err.contains("holds a password")) << withPassword.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir));

    const ToolRun made =
        runTool("orvane-init", {dir, "--server", server.conninfo(), "--demo"}, server.password(), true);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(setting(dir, "Server"), server.conninfo());
    EXPECT_EQ(setting(dir, "Password"), server.password());
    EXPECT_EQ(fileMode(settingsFile(dir)), 0600u);
    EXPECT_FALSE(QFileInfo::exists(schoolDatabaseFile(dir)));
    EXPECT_FALSE(made.out.contains(server.password())) << "the password is never printed";
    EXPECT_TRUE(made.out.contains("GRANT SELECT, INSERT, UPDATE, DELETE ON trainee"));
    EXPECT_FALSE(made.out.contains("CREATE ON")) << made.out.toStdString();

    Database db;
    ASSERT_TRUE(openSchoolDatabase(db, dir));
    EXPECT_EQ(placeOf(db), Place::Server);
    EXPECT_GT(queryText(*db.connection(), "SELECT count(*) FROM Trainee").toInt(), 10);
    EXPECT_GT(queryText(*db.connection(), "SELECT count(*) FROM CheckinLog").toInt(), 10);
    const QMap<QString, QByteArray> stored = photos(PhotoStore(&db, dir));
    EXPECT_GT(stored.size(), 5);
    EXPECT_TRUE(QDir(dir + "/Photos").isEmpty()) << "photos live on the server";

    // A database holding the school's tables is refused and left as it was.
    const QString before = dump(db);
    const ToolRun again =
        runTool("orvane-init", {tmp.path() + "/other", "--server", server.conninfo()}, server.password());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("already holds the school's tables")) << again.err.toStdString();
    EXPECT_EQ(dump(db), before);
    EXPECT_EQ(photos(PhotoStore(&db, dir)), stored);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/other")) << "a refused run makes no folder";

    // A server that refuses the role's password: refused before any folder is made.
    const ToolRun wrong =
        runTool("orvane-init", {tmp.path() + "/third", "--server", server.conninfo()}, "not-the-password");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains("cannot connect")) << wrong.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/third"));
}

// The desks work as a role with only the printed rights: a check-in and a new student with
// a photo are stored; creating or dropping a table is not allowed.
TEST(ServerTools, PrintedGrantsAreEnoughForADeskAndNoMore) {
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const Role role("desk_" + server.name());
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    const ToolRun made =
        runTool("orvane-init", {dir, "--server", server.conninfo(), "--demo", "--desk-role", role.name},
                server.password());
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    {
        Database owner;
        ASSERT_TRUE(owner.openServer(server.conninfo(), server.password()));
        int grants = 0;
        for (const QString &line : made.out.split('\n'))
            if (line.startsWith("GRANT")) {
                EXPECT_GE(owner.connection()->execute(line.toUtf8()), 0) << line.toStdString();
                ++grants;
            }
        EXPECT_EQ(grants, 4);
    }
    // The desk's settings: the same server as the desk role.
    QString deskInfo = server.conninfo();
    deskInfo.replace("user=orvane", "user=" + role.name);
    ASSERT_NE(deskInfo, server.conninfo());
    writeSettings(settingsFile(dir), {{"Database", "Server", deskInfo}, {"Database", "Password", "desk-pw"}});
    setProgramDirectoryOverride(dir);

    Database db;
    ASSERT_TRUE(openSchoolDatabase(db, dir)) << db.errorText().toStdString();
    const QString number = queryText(*db.connection(), "SELECT \"编号\" FROM Photo ORDER BY 1 LIMIT 1");
    ASSERT_FALSE(number.isEmpty());
    const int visits = queryText(*db.connection(), "SELECT count(*) FROM CheckinLog").toInt();
    RecordSet rs;
    rs.bind(&db);
    CheckIn check(rs, dir, nullptr);
    check.setPause([] {});
    const CheckInResult r = check.run(number);
    EXPECT_TRUE(r.found);
    EXPECT_NE(r.outcome, CheckInOutcome::LookupFailed);
    EXPECT_NE(r.outcome, CheckInOutcome::NotStored);
    EXPECT_FALSE(r.photo.isNull()) << "the photo comes from the server";
    EXPECT_EQ(queryText(*db.connection(), "SELECT count(*) FROM CheckinLog").toInt(), visits + 1);

    students::StudentRow row;
    row.number = "D-7001";
    row.name = "新学员";
    row.teacher = "王老师";
    EXPECT_EQ(students::saveStudent(rs, row, dir, "photo bytes"), StoreResult::Stored);
    EXPECT_EQ(PhotoStore(&db, dir).read("D-7001"), QByteArray("photo bytes"));

    EXPECT_LT(db.connection()->execute("CREATE TABLE Extra (a integer)"), 0);
    EXPECT_LT(db.connection()->execute("DROP TABLE Photo"), 0);
    EXPECT_EQ(db.connection()->probeTable(schema::Photo), TableProbe::Present);

    // A key sequence cannot be set back (every later insert would then collide with a stored
    // row), while inserts go on taking keys.
    const QString sequence = queryText(*db.connection(), "SELECT pg_get_serial_sequence('trainee', 'rowid')");
    ASSERT_FALSE(sequence.isEmpty());
    for (const char *sql : {"SELECT setval(?1, 1)", "SELECT setval(?1, 1, false)"}) {
        EXPECT_FALSE(db.connection()->query(sql, {SqlValue::text(sequence)})->next()) << sql;
        EXPECT_TRUE(db.connection()->errorText().contains("permission denied"))
            << db.connection()->errorText().toStdString();
    }
    const int students = queryText(*db.connection(), "SELECT count(*) FROM Trainee").toInt();
    row.number = "D-7002";
    EXPECT_EQ(students::saveStudent(rs, row, dir, QByteArray()), StoreResult::Stored);
    EXPECT_EQ(queryText(*db.connection(), "SELECT count(*) FROM Trainee").toInt(), students + 1);

    // A restore at the desk still moves the keys on, by taking them, even past a sequence that
    // lags behind the restored rows (here set back by the owner).
    QTemporaryDir backups;
    const QString backup = backups.path() + "/data20260101-080000.bak";
    ASSERT_TRUE(backupServerDatabase(db, "backup-key", backup));
    {
        Database owner;
        ASSERT_TRUE(owner.openServer(server.conninfo(), server.password()));
        ASSERT_TRUE(owner.connection()->query("SELECT setval(?1, 1)", {SqlValue::text(sequence)})->next());
    }
    EXPECT_EQ(restoreServerDatabase(db, backup, "backup-key"), ReplaceResult::Replaced);
    EXPECT_EQ(queryText(*db.connection(), "SELECT count(*) FROM Trainee").toInt(), students + 1);
    row.number = "D-7003";
    EXPECT_EQ(students::saveStudent(rs, row, dir, QByteArray()), StoreResult::Stored);
    EXPECT_EQ(queryText(*db.connection(), "SELECT count(*) FROM Trainee").toInt(), students + 2);
    setProgramDirectoryOverride(QString());
}

// The school moved by the cases below: a blank one in its file, or, with onServer, the same
// moved to the server and its file put aside, as the way back needs.
QString schoolToMove(const QTemporaryDir &tmp, const ServerDatabase &server, bool onServer) {
    const QString dir = tmp.path() + "/school";
    EXPECT_EQ(runTool("orvane-init", {dir}).exitCode, 0);
    if (onServer) {
        const ToolRun there =
            runTool("orvane-migrate", {dir, "--to-server", server.conninfo()}, server.password());
        EXPECT_EQ(there.exitCode, 0) << there.err.toStdString();
        EXPECT_TRUE(QFile::rename(schoolDatabaseFile(dir), schoolDatabaseFile(dir) + ".before-server"));
    }
    return dir;
}

QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Both ways are refused while the school is in use, and change nothing: a window of the school
// holds its lock (opened here as every window opens it), and on the way back a desk of another
// computer connected to the server would store what the file never gets. Once it is closed,
// the same move goes through.
TEST(ServerTools, MigrateIsRefusedWhileTheSchoolIsInUse) {
    enum class Holder { Window, OtherComputer };
    struct Case {
        const char *name;
        bool toFile;
        Holder holder;
        QString refusal;
    };
    const Case cases[] = {
        {"to the server, a window of the school open", false, Holder::Window,
         "a window of the school is open"},
        {"to the file, a window of the school open", true, Holder::Window, "a window of the school is open"},
        {"to the file, a desk of another computer connected", true, Holder::OtherComputer,
         "other sessions are connected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ServerDatabase server(false);
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        const QString dir = schoolToMove(tmp, server, c.toFile);
        const QStringList args =
            c.toFile ? QStringList{dir, "--to-file"} : QStringList{dir, "--to-server", server.conninfo()};
        Database holder;
        if (c.holder == Holder::Window)
            ASSERT_TRUE(openSchoolDatabase(holder, dir));
        else
            ASSERT_TRUE(holder.openServer(server.conninfo(), server.password()));
        const QByteArray settingsBefore = fileBytes(settingsFile(dir));
        const QStringList dataBefore = entriesOf(dir + "/data"), photosBefore = entriesOf(dir + "/Photos");
        const ToolRun refused = runTool("orvane-migrate", args, server.password());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(c.refusal)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains("Nothing was changed")) << refused.err.toStdString();
        if (c.holder == Holder::Window)
            EXPECT_TRUE(
                refused.err.contains(QStringLiteral("process %1:").arg(QCoreApplication::applicationPid())))
                << "the holder is named: " << refused.err.toStdString();
        else
            EXPECT_TRUE(refused.err.contains(" as orvane (orvane, since ")) << refused.err.toStdString();
        EXPECT_EQ(fileBytes(settingsFile(dir)), settingsBefore);
        EXPECT_EQ(entriesOf(dir + "/data"), dataBefore);
        EXPECT_EQ(entriesOf(dir + "/Photos"), photosBefore);
        if (!c.toFile) {
            Database owner;
            ASSERT_TRUE(owner.openServer(server.conninfo(), server.password()));
            EXPECT_EQ(owner.connection()->probeTable(schema::Trainee), TableProbe::Absent)
                << "nothing was copied";
        }

        holder.close();
        const ToolRun moved = runTool("orvane-migrate", args, server.password());
        EXPECT_EQ(moved.exitCode, 0) << moved.err.toStdString();
        EXPECT_EQ(SchoolSettings(dir).server(), c.toFile ? QString() : server.conninfo());
    }
}

// A real desk left open, on the file and then on the server: each move is refused, naming the
// desk's process, and goes through once the desk is closed.
TEST(ServerTools, MigrateIsRefusedWhileTheDeskIsOpen) {
    QTemporaryDir tmp;
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString dir = schoolToMove(tmp, server, false);
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "to the file" : "to the server");
        if (toFile) {
            ASSERT_TRUE(QFile::rename(schoolDatabaseFile(dir), schoolDatabaseFile(dir) + ".before-server"));
        }
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        desk.setProcessEnvironment(env);
        desk.start(qEnvironmentVariable("ORVANE_APPDIR") + "/orvane",
                   {"--appdir", dir, "--open", QStringLiteral("签到")});
        ASSERT_TRUE(desk.waitForStarted());
        // The desk holds the school's lock once its window has opened the school.
        const QString deskProcess = QStringLiteral("process %1:").arg(desk.processId());
        QElapsedTimer waited;
        waited.start();
        while (!lockHolders(dir).join('\n').contains(deskProcess) && waited.elapsed() < 60000 &&
               desk.state() == QProcess::Running)
            desk.waitForFinished(50);
        ASSERT_TRUE(lockHolders(dir).join('\n').contains(deskProcess))
            << desk.readAllStandardError().toStdString();

        const QByteArray settingsBefore = fileBytes(settingsFile(dir));
        const QStringList args =
            toFile ? QStringList{dir, "--to-file"} : QStringList{dir, "--to-server", server.conninfo()};
        const ToolRun refused = runTool("orvane-migrate", args, server.password());
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains("a window of the school is open")) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(deskProcess)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("--open 签到"))) << refused.err.toStdString();
        EXPECT_EQ(fileBytes(settingsFile(dir)), settingsBefore);
        EXPECT_EQ(desk.state(), QProcess::Running) << "the desk stays open";

        desk.terminate();
        ASSERT_TRUE(desk.waitForFinished(30000));
        const ToolRun moved = runTool("orvane-migrate", args, server.password());
        EXPECT_EQ(moved.exitCode, 0) << moved.err.toStdString();
        EXPECT_EQ(SchoolSettings(dir).server(), toFile ? QString() : server.conninfo());
    }
}

TEST(ServerTools, MigrateThereAndBackKeepsEveryRowAndPhoto) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    ASSERT_EQ(runTool("orvane-init", {dir, "--demo"}).exitCode, 0);
    const QString dbFile = schoolDatabaseFile(dir);
    // A backup made before the move, and the key it opens with.
    const QString fileKey = setting(dir, "Password");
    const QString backup = dir + "/Backup/data20260101-080000.bak";
    ASSERT_TRUE(backupDatabase(dbFile, fileKey, backup));
    const QByteArray fileDigest = digest(dbFile);
    QString original;
    QMap<QString, QByteArray> originalPhotos = photos(PhotoStore::inFolder(dir));
    ASSERT_GT(originalPhotos.size(), 5);
    {
        Database file;
        ASSERT_TRUE(openSchoolDatabase(file, dir));
        original = dump(file);
    }
    // The database belongs to a role of its own, as a school's does, not to the superuser.
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const Role ownerRole("school_owner_" + tag), role("desk_" + tag);
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_GE(
        ownerRole.admin.connection()->execute(
            QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(server.name(), ownerRole.name).toUtf8()),
        0);
    QString conninfo = server.conninfo();
    conninfo.replace("user=orvane", "user=" + ownerRole.name);
    ASSERT_NE(conninfo, server.conninfo());

    const ToolRun there =
        runTool("orvane-migrate", {dir, "--to-server", conninfo, "--desk-role", role.name}, "desk-pw");
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    EXPECT_EQ(setting(dir, "Server"), conninfo);
    EXPECT_EQ(digest(dbFile), fileDigest) << "the file stays as it was";
    EXPECT_FALSE((there.out + there.err).contains("WARNING"))
        << there.out.toStdString() << there.err.toStdString();
    EXPECT_FALSE(there.out.contains("desk-pw")) << "the password is never printed";

    // The file's key is kept: the backups made before the move open with it, not with the
    // role's password that [Database] Password now holds.
    EXPECT_EQ(setting(dir, "FileKey"), fileKey);
    EXPECT_EQ(setting(dir, "Password"), "desk-pw");
    EXPECT_TRUE(databaseOpensWith(backup, setting(dir, "FileKey")));
    EXPECT_FALSE(databaseOpensWith(backup, setting(dir, "Password")));
    EXPECT_EQ(fileMode(settingsFile(dir)), 0600u);

    // The same GRANTs as orvane-init's, for the role named, and they are what the owner can run.
    {
        Database owner;
        ASSERT_TRUE(owner.openServer(conninfo, "desk-pw"));
        QStringList grants;
        for (const QString &line : there.out.split('\n'))
            if (line.startsWith("GRANT"))
                grants << line;
        EXPECT_EQ(grants, school::deskGrants(owner, role.name));
        ASSERT_EQ(grants.size(), 4) << there.out.toStdString();
        EXPECT_TRUE(grants[2].startsWith("GRANT USAGE ON SEQUENCE")) << grants[2].toStdString();
        EXPECT_TRUE(grants[2].endsWith(" TO " + role.name + ";")) << grants[2].toStdString();
        EXPECT_EQ(grants.last(), "GRANT SELECT ON layoutversion TO " + role.name + ";");
        for (const QString &g : grants)
            EXPECT_GE(owner.connection()->execute(g.toUtf8()), 0) << g.toStdString();
    }
    {
        Database db;
        ASSERT_TRUE(openSchoolDatabase(db, dir));
        ASSERT_EQ(placeOf(db), Place::Server);
        EXPECT_EQ(dump(db), original);
        EXPECT_EQ(photos(PhotoStore(&db, dir)), originalPhotos);
        // A new student on the server, to be found in the file after the way back.
        ASSERT_TRUE(PhotoStore(&db, dir).write("S-1", "from the server"));
        ASSERT_EQ(db.connection()->execute("INSERT INTO Trainee (\"编号\") VALUES ('S-1')"), 1);
        original = dump(db);
        originalPhotos = photos(PhotoStore(&db, dir));
    }

    const ToolRun refused = runTool("orvane-migrate", {dir, "--to-file"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("move it aside")) << refused.err.toStdString();
    EXPECT_EQ(setting(dir, "Server"), conninfo);
    ASSERT_TRUE(QFile::rename(dbFile, dbFile + ".before-server"));

    const ToolRun back = runTool("orvane-migrate", {dir, "--to-file"});
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_EQ(SchoolSettings(dir).server(), "");
    EXPECT_EQ(setting(dir, "FileKey"), fileKey) << "the way back keeps the key of the older backups";
    Database file;
    ASSERT_TRUE(openSchoolDatabase(file, dir));
    ASSERT_EQ(placeOf(file), Place::File);
    EXPECT_EQ(dump(file), original);
    EXPECT_EQ(photos(PhotoStore::inFolder(dir)), originalPhotos);
    EXPECT_FALSE(QFileInfo::exists(dbFile + ".from-server"));
}

// A photo that cannot be copied, found after every table was written: nothing changes on
// either side, nor in the settings.
TEST(ServerTools, MigrateFailingMidwayChangesNothing) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    ASSERT_EQ(runTool("orvane-init", {dir, "--demo"}).exitCode, 0);
    QFile big(photoFile(dir, "ZZ-big"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(PhotoFileCap + 1));
    big.close();
    const QByteArray settingsBefore = fileBytes(settingsFile(dir));
    const QByteArray fileDigest = digest(schoolDatabaseFile(dir));
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();

    const ToolRun there =
        runTool("orvane-migrate", {dir, "--to-server", server.conninfo()}, server.password());
    EXPECT_EQ(there.exitCode, 1);
    EXPECT_TRUE(there.err.contains("ZZ-big")) << there.err.toStdString();
    EXPECT_EQ(fileBytes(settingsFile(dir)), settingsBefore);
    EXPECT_EQ(digest(schoolDatabaseFile(dir)), fileDigest);
    Database db;
    ASSERT_TRUE(db.openServer(server.conninfo(), server.password()));
    EXPECT_EQ(db.connection()->probeTable(schema::Trainee), TableProbe::Absent)
        << "the tables made in the transaction are gone";
    EXPECT_EQ(db.connection()->probeTable(schema::Photo), TableProbe::Absent);

    // The way back fails on a photo the server cannot give: no file, nothing in Photos/.
    ASSERT_TRUE(QFile::remove(big.fileName()));
    ASSERT_EQ(runTool("orvane-migrate", {dir, "--to-server", server.conninfo()}, server.password()).exitCode,
              0);
    ASSERT_GE(db.connection()->execute("INSERT INTO Photo (\"编号\", \"照片\") VALUES ('ZZ-null', NULL)"), 0);
    db.close(); // the way back is refused while another session uses the server
    ASSERT_TRUE(QFile::rename(schoolDatabaseFile(dir), schoolDatabaseFile(dir) + ".before-server"));
    const QStringList photosBefore =
        QDir(dir + "/Photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const ToolRun back = runTool("orvane-migrate", {dir, "--to-file"});
    EXPECT_EQ(back.exitCode, 1);
    EXPECT_TRUE(back.err.contains("ZZ-null")) << back.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(schoolDatabaseFile(dir)));
    EXPECT_TRUE(QDir(dir + "/data").entryList({"data.mdb.from-server*"}).isEmpty());
    EXPECT_EQ(QDir(dir + "/Photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              photosBefore);
    EXPECT_EQ(SchoolSettings(dir).server(), server.conninfo());
}

// The new file cannot take its name at the last step (the name was taken while the copy ran):
// nothing changes, and Photos/ keeps exactly the photos it had, none of the server's added or
// written over.
TEST(ServerTools, MigrateBackThatCannotNameItsFileLeavesPhotosAsTheyWere) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(makeDemoSchoolOnServer(dir, server));
    const QString dbFile = schoolDatabaseFile(dir);
    const QMap<QString, QByteArray> photosBefore = photos(PhotoStore::inFolder(dir));
    ASSERT_FALSE(photosBefore.isEmpty());
    {
        Database db;
        ASSERT_TRUE(db.openServer(server.conninfo(), server.password()));
        ASSERT_TRUE(PhotoStore(&db, dir).write(photosBefore.firstKey(), "changed on the server"));
        ASSERT_TRUE(PhotoStore(&db, dir).write("S-new", "new on the server"));
        // Rows enough that the copy takes a while, for the name to be taken meanwhile.
        ASSERT_GE(db.connection()->execute(
                      "INSERT INTO Trainee (\"编号\") SELECT 'x' || i FROM generate_series(1, 20000) AS i"),
                  0);
    }
    const QStringList entriesBefore =
        QDir(dir + "/Photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::atomic<bool> finished{false}, taken{false};
    std::thread taker([&] {
        // The new file, once built, under its name beside the database ("<name>.from-server-<pid>").
        const QRegularExpression building("^data\\.mdb\\.from-server-\\d+$");
        while (!finished) {
            const QStringList names = QDir(dir + "/data").entryList(QDir::Files | QDir::Hidden);
            if (std::any_of(names.begin(), names.end(),
                            [&](const QString &n) { return building.match(n).hasMatch(); })) {
                taken = QDir().mkdir(dbFile);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const ToolRun back = runTool("orvane-migrate", {dir, "--to-file"});
    finished = true;
    taker.join();
    ASSERT_TRUE(taken) << "the name was not taken while the copy ran";
    EXPECT_EQ(back.exitCode, 1);
    EXPECT_TRUE(back.err.contains("cannot name the new file")) << back.err.toStdString();
    EXPECT_TRUE(QFileInfo(dbFile).isDir()) << "what took the name stays";
    EXPECT_EQ(photos(PhotoStore::inFolder(dir)), photosBefore);
    EXPECT_EQ(QDir(dir + "/Photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              entriesBefore);
    EXPECT_TRUE(
        QDir(dir + "/data").entryList({"data.mdb.from-server*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_EQ(SchoolSettings(dir).server(), server.conninfo());

    // With the name free again the way back succeeds, the server's photos in place.
    ASSERT_TRUE(QDir().rmdir(dbFile));
    const ToolRun again = runTool("orvane-migrate", {dir, "--to-file"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    const PhotoStore placed = PhotoStore::inFolder(dir);
    EXPECT_EQ(placed.read(photosBefore.firstKey()).value_or("none"), "changed on the server");
    EXPECT_EQ(placed.read("S-new").value_or("none"), "new on the server");
    EXPECT_EQ(placed.numbers().value_or(QStringList()).size(), photosBefore.size() + 1);
    EXPECT_EQ(QDir(dir + "/Photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              entriesBefore.size() + 1);
    EXPECT_TRUE(
        QDir(dir + "/data").entryList({"data.mdb.from-server*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

} // namespace

// Back to a file: the new database, the Photos folder it makes and the photos are their
// owner's only, whatever the umask. Before that, a Server= that carries a password is
// refused as the command line's is, and nothing is made.
TEST(ServerTools, MigrateBackWritesOwnerOnlyFilesAndRefusesAPasswordInServer) {
    struct Umask {
        mode_t old = ::umask(0); // inherited by the tools
        ~Umask() { ::umask(old); }
    } openUmask;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    ServerDatabase server(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(makeDemoSchoolOnServer(dir, server));
    const QString dbFile = schoolDatabaseFile(dir);
    ASSERT_TRUE(QDir(dir + "/Photos").removeRecursively());

    ASSERT_TRUE(writeSettings(
        settingsFile(dir), {{"Database", "Server", server.conninfo() + " password=" + server.password()}}));
    const ToolRun refused = runTool("orvane-migrate", {dir, "--to-file"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(
        refused.err.contains("the connection string holds a password; give it on standard input or in "
                             "ORVANE_SERVER_PASSWORD instead"))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(server.password()));
    EXPECT_FALSE(QFileInfo::exists(dbFile));
    EXPECT_FALSE(QFileInfo::exists(dir + "/Photos"));

    ASSERT_TRUE(writeSettings(settingsFile(dir), {{"Database", "Server", server.conninfo()}}));
    const ToolRun back = runTool("orvane-migrate", {dir, "--to-file"});
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_EQ(fileMode(dbFile), 0600u);
    EXPECT_EQ(fileMode(dir + "/Photos"), 0700u);
    EXPECT_EQ(fileMode(settingsFile(dir)), 0600u);
    const QStringList photos = QDir(dir + "/Photos").entryList(QDir::Files | QDir::Hidden);
    ASSERT_GT(photos.size(), 5);
    for (const QString &photo : photos)
        EXPECT_EQ(fileMode(dir + "/Photos/" + photo), 0600u) << photo.toStdString();
    // Nothing of the copy is left beside the database.
    EXPECT_EQ(QDir(dir + "/data").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"data.mdb", "data.mdb.before-server"}));
}

// Another desk PC joins a school kept on the server: each refusal says its own reason and
// leaves no folder behind; the GRANTs a refusal prints are enough for the join to pass, and
// the joined folder checks a student in on the server.
TEST(ServerTools, JoinRefusesEachReasonAndThenChecksInOnTheServer) {
    ServerDatabase server(false), empty(false);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(empty.ok()) << empty.error().toStdString();
    const Role role("join_" + server.name());
    QTemporaryDir tmp;
    const QString first = tmp.path() + "/first";
    ASSERT_EQ(
        runTool("orvane-init", {first, "--server", server.conninfo(), "--demo"}, server.password()).exitCode,
        0);
    QString deskInfo = server.conninfo();
    deskInfo.replace("user=orvane", "user=" + role.name);
    ASSERT_NE(deskInfo, server.conninfo());
    const QString fileSchool = tmp.path() + "/file-school";
    ASSERT_EQ(runTool("orvane-init", {fileSchool}).exitCode, 0);
    const QByteArray fileSettings = fileBytes(settingsFile(fileSchool));

    const struct {
        const char *name;
        QString dir, conninfo, password, says;
    } refusals[] = {
        {"password in the string", tmp.path() + "/a", server.conninfo() + " password=x", server.password(),
         "holds a password"},
        {"cannot connect", tmp.path() + "/b",
         "host=127.0.0.1 port=1 dbname=school user=orvane connect_timeout=5", server.password(),
         "cannot connect to the server"},
        {"wrong password", tmp.path() + "/c", server.conninfo(), "not-the-password",
         "the server refused the role's password"},
        {"no school there", tmp.path() + "/d", empty.conninfo(), empty.password(),
         "holds none of the school's tables"},
        {"missing rights", tmp.path() + "/e", deskInfo, "desk-pw", "may not read and write"},
        {"a school in a file", fileSchool, server.conninfo(), server.password(), "holds a school of its own"},
    };
    QString grants;
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        const ToolRun run = runTool("orvane-init", {r.dir, "--join", r.conninfo}, r.password, true);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(r.says)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("Nothing was changed")) << run.err.toStdString();
        EXPECT_FALSE((run.out + run.err).contains(r.password)) << "a password is never printed";
        if (r.dir == fileSchool)
            EXPECT_EQ(fileBytes(settingsFile(fileSchool)), fileSettings);
        else
            EXPECT_FALSE(QFileInfo::exists(r.dir)) << "a refused join makes no folder";
        if (r.says == "may not read and write")
            grants = run.err;
    }

    // The GRANTs the refusal named, run by the owner, are what the desk role needs.
    ASSERT_TRUE(grants.contains("GRANT SELECT, INSERT, UPDATE, DELETE ON")) << grants.toStdString();
    {
        Database owner;
        ASSERT_TRUE(owner.openServer(server.conninfo(), server.password()));
        for (const QString &line : grants.split('\n')) {
            if (line.startsWith("GRANT")) {
                EXPECT_GE(owner.connection()->execute(line.toUtf8()), 0) << line.toStdString();
            }
        }
    }
    const QString dir = tmp.path() + "/desk2";
    ASSERT_TRUE(QDir().mkpath(dir + "/Config"));
    {
        QFile ini(settingsFile(dir));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Other]\r\nDesk=second desk\r\n");
    }
    const ToolRun joined = runTool("orvane-init", {dir, "--join", deskInfo}, "desk-pw");
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_FALSE(joined.out.contains("desk-pw"));
    EXPECT_EQ(readSetting(settingsFile(dir), "Database", "Server"), deskInfo);
    EXPECT_EQ(readSetting(settingsFile(dir), "Database", "Password"), "desk-pw");
    EXPECT_EQ(readSetting(settingsFile(dir), "Other", "Desk"), "second desk") << "other lines are kept";
    EXPECT_EQ(fileMode(settingsFile(dir)), 0600u);
    EXPECT_FALSE(QFileInfo::exists(schoolDatabaseFile(dir)));
    for (const char *folder : {"/Config", "/data", "/Photos", "/Backup"})
        EXPECT_TRUE(QFileInfo(dir + folder).isDir()) << folder;

    setProgramDirectoryOverride(dir);
    Database db;
    ASSERT_TRUE(openSchoolDatabase(db, dir)) << db.errorText().toStdString();
    EXPECT_EQ(placeOf(db), Place::Server);
    const QString number = queryText(*db.connection(), "SELECT \"编号\" FROM Photo ORDER BY 1 LIMIT 1");
    ASSERT_FALSE(number.isEmpty());
    RecordSet rs;
    rs.bind(&db);
    CheckIn check(rs, dir, nullptr);
    check.setPause([] {});
    const CheckInResult r = check.run(number);
    EXPECT_TRUE(r.found);
    EXPECT_NE(r.outcome, CheckInOutcome::LookupFailed);
    EXPECT_NE(r.outcome, CheckInOutcome::NotStored);
    setProgramDirectoryOverride(QString());
    Database owner;
    ASSERT_TRUE(owner.openServer(server.conninfo(), server.password()));
    EXPECT_EQ(queryText(*owner.connection(),
                        "SELECT count(*) FROM CheckinLog WHERE \"编号\" = ?1 AND \"签到台\" = ?2",
                        {SqlValue::text(number), SqlValue::text("second desk")}),
              "1");
}
