// The launcher's backup: a consistent copy taken while another process checks students in,
// which opens, passes the engine's integrity check and restores.
#include "common/core/DatabaseFile.h"
#include "shell/MaintenancePanel.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

using namespace orvane;
using namespace orvane::test;

TEST(Backup, StampSortsByTimeWithoutTheRemovedWords) {
    const QDateTime a(QDate(2026, 9, 30), QTime(23, 59, 59));
    const QDateTime b(QDate(2026, 10, 1), QTime(0, 0, 0));
    EXPECT_EQ(backupStamp(a), "20260930-235959");
    EXPECT_LT(backupStamp(a), backupStamp(b));
    for (const QDateTime &t : {a, b}) {
        EXPECT_FALSE(backupStamp(t).contains("data"));
        EXPECT_FALSE(backupStamp(t).contains(".bak"));
    }
}

TEST(Backup, TakenWhileAnotherProcessChecksInOpensAndRestores) {
    AppDir app;
    ASSERT_TRUE(app.exec("PRAGMA journal_mode=WAL")); // as the school's database runs
    QString rows = "BEGIN;";
    for (int i = 0; i < 200; ++i)
        rows += QStringLiteral("INSERT INTO Trainee (\"编号\", \"姓名\") VALUES ('%1', '学员%1');"
                               "INSERT INTO CheckinLog (编号, 签到时间, 结果) VALUES ('%1', '2026-12-12 "
                               "08:00:00', '签到成功');")
                    .arg(i);
    rows += "COMMIT;";
    ASSERT_TRUE(app.exec(rows));

    QProcess writer;
    writer.start(qEnvironmentVariable("BACKUP_WRITER_DRIVER"), {app.dbPath(), app.password()});
    ASSERT_TRUE(writer.waitForReadyRead(10000)) << "the writer never checked anyone in";

    const QDateTime t(QDate(2026, 12, 13), QTime(9, 30, 0));
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        QString error;
        written << shell::makeBackup(app.path(), app.password(), t, &error);
        ASSERT_FALSE(written.last().isEmpty()) << error.toStdString();
    }
    writer.kill();
    writer.waitForFinished();
    // Three backups in one second: three files, each named data<stamp>[-n].bak.
    EXPECT_EQ(written, (QStringList{app.path() + "/Backup/data20261213-093000.bak",
                                    app.path() + "/Backup/data20261213-093000-2.bak",
                                    app.path() + "/Backup/data20261213-093000-3.bak"}));
    for (const QString &b : written) {
        EXPECT_EQ(queryValueOn(b, app.password(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(queryValueOn(b, app.password(), "SELECT count(*) FROM Trainee"), "200");
        EXPECT_EQ(queryValueOn(b, app.password(),
                               "SELECT count(*) FROM CheckinLog WHERE 签到时间 = '2026-12-12 08:00:00'"),
                  "200");
        EXPECT_FALSE(QFileInfo::exists(b + "-wal")); // a backup is one file
    }
    // The writer keeps changing the live file; the restore brings back the copy.
    ASSERT_TRUE(app.exec("DELETE FROM Trainee; DELETE FROM CheckinLog"));
    EXPECT_EQ(replaceDatabaseFile(app.dbPath(), written.first(), app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT count(*) FROM Trainee"), "200");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(),
                           "SELECT count(*) FROM CheckinLog WHERE 签到时间 = '2026-12-12 08:00:00'"),
              "200");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "PRAGMA integrity_check"), "ok");
}

TEST(Backup, ABackupMadeBeforeTheVisitLogRestoresAndGainsItAtOpen) {
    AppDir app;
    const QString older = app.path() + "/Backup/data20250101-080000.bak";
    ASSERT_TRUE(createDatabase(older, app.password()));
    // Dropped on a bare connection: opening through the store would add it back.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(older.toUtf8().constData(), &raw), SQLITE_OK);
    const QByteArray key = app.password().toUtf8();
    sqlite3_key(raw, key.constData(), int(key.size()));
    // A database of that time recorded no layout version.
    ASSERT_EQ(sqlite3_exec(
                  raw,
                  "DROP TABLE CheckinLog; PRAGMA user_version = 0; INSERT INTO Trainee (编号) VALUES ('7')",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_EQ(replaceDatabaseFile(app.dbPath(), older, app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT 编号 FROM Trainee"), "7");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT count(*) FROM CheckinLog"), "0");
}

TEST(Backup, FailsCleanlyWithoutADatabase) {
    AppDir app(false);
    QString error;
    EXPECT_TRUE(
        shell::makeBackup(app.path(), app.password(), QDateTime::currentDateTime(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(app.path() + "/Backup").entryList(QDir::Files).isEmpty());
}

// Files that backups killed part way left in Backup go with the next backup; those of a
// backup still running stay.
TEST(Backup, ClearsWhatKilledBackupsLeft) {
    AppDir app;
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const QString folder = app.path() + "/Backup/";
    const QString running =
        QStringLiteral("data20261212-080000.bak.partial-%1").arg(QCoreApplication::applicationPid());
    const QStringList dead{QStringLiteral("data20261212-090000.bak.partial-%1").arg(deadPid),
                           QStringLiteral("data20261212-090000.bak.partial-%1-journal").arg(deadPid),
                           QStringLiteral("data20261212-100000-还原前.bak.partial-%1").arg(deadPid)};
    for (const QString &name : dead + QStringList{running, "notes.partial-x"}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'p'));
    }
    // What killed writers left beside the other files of the school goes with it: a restore's
    // copy of the database, a settings file being written (it holds the database password).
    const QStringList deadElsewhere{app.path() + QStringLiteral("/data/data.mdb.restore-%1").arg(deadPid),
                                    app.path() +
                                        QStringLiteral("/Config/.user.ini.tmp-%1-Ab12Cd").arg(deadPid)};
    for (const QString &path : deadElsewhere) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QString error;
    const QString written =
        shell::makeBackup(app.path(), app.password(), QDateTime(QDate(2026, 12, 13), QTime(9, 0)), &error);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"data20261212-080000.bak.partial-" +
                                     QString::number(QCoreApplication::applicationPid()),
                                 "data20261213-090000.bak", "notes.partial-x"}));
    for (const QString &path : deadElsewhere)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // The backup holds the students: its owner's only, in a folder of its owner's only.
    EXPECT_EQ(fileMode(written), 0600u);
    EXPECT_EQ(fileMode(app.path() + "/Backup"), 0700u);
}

// A school whose Server= carries a password is not backed up: the launcher says why, with the
// tools' words, and writes nothing.
TEST(Backup, RefusesAServerWithAPasswordInsideItsConnectionString) {
    AppDir app;
    for (const QString &server : {QStringLiteral("host=/nowhere dbname=school password=s3cret"),
                                  QStringLiteral("postgres://desk:s3cret@10.0.0.5/school")}) {
        SCOPED_TRACE(server.toStdString());
        app.writeSettings("[Database]\nPassword=" + app.password() + "\nServer=" + server + "\n");
        QString error;
        EXPECT_TRUE(
            shell::makeBackup(app.path(), app.password(), QDateTime::currentDateTime(), &error).isEmpty());
        EXPECT_TRUE(error.contains("the connection string holds a password")) << error.toStdString();
        EXPECT_FALSE(error.contains("s3cret"));
        EXPECT_TRUE(QDir(app.path() + "/Backup").entryList(QDir::Files).isEmpty());
    }
}

// Before anything is written the free space must hold the copy beside the live file and the
// kept copy of the database it replaces; without it nothing is written at all.
TEST(Backup, RestoreRefusedWithoutRoomWritesNothing) {
    AppDir app;
    const QString backup = app.path() + "/Backup/data1.bak";
    ASSERT_TRUE(createDatabase(backup, app.password()));
    const qint64 needed = QFileInfo(backup).size() + QFileInfo(app.dbPath()).size();
    const QByteArray before = fileBytes(app.dbPath());
    struct Case {
        const char *name;
        qint64 free;
        ReplaceResult result;
    } cases[] = {
        {"no room for the copy", QFileInfo(backup).size() / 2, ReplaceResult::NoSpace},
        {"room for the copy, not for the kept old file", QFileInfo(backup).size() + (1 << 20),
         ReplaceResult::NoSpace},
        {"room for both", needed + (2 << 20), ReplaceResult::Replaced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceOptions options;
        options.keepOldAs = app.path() + "/Backup/data-kept.bak";
        options.freeSpace = [&c](const QString &) { return c.free; };
        EXPECT_EQ(replaceDatabaseFile(app.dbPath(), backup, app.password(), options), c.result);
        if (c.result != ReplaceResult::Replaced) {
            EXPECT_EQ(fileBytes(app.dbPath()), before);
            EXPECT_EQ(QDir(app.path() + "/data").entryList(QDir::Files), QStringList{"data.mdb"});
            EXPECT_FALSE(QFile::exists(options.keepOldAs));
        }
    }
    EXPECT_EQ(fileBytes(app.dbPath()), fileBytes(backup));
    EXPECT_EQ(queryValueOn(app.path() + "/Backup/data-kept.bak", app.password(), "PRAGMA integrity_check"),
              "ok");
}
