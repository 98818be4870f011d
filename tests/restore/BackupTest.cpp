// The launcher's backup: a consistent copy taken while another process checks students in,
// which opens, passes the engine's integrity check and restores.
#include "common/core/DatabaseFile.h"
#include "shell/MaintenancePanel.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

// Defining SQLITE_HAS_CODEC before this include makes the SQLCipher header declare sqlite3_key,
// which the visit-log test uses to key its bare connection.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

using namespace orvane;
using namespace orvane::test;

// The stamp is zero-padded year, month, day, a dash, then hour, minute, second, so plain string
// order follows time order: "20260930-235959" sorts below "20261001-000000" at the month digit.
// The restore list strips every "data" and ".bak" from file names, so a stamp must hold neither.
TEST(Backup, StampSortsByTimeWithoutTheRemovedWords) {
    const QDateTime a(QDate(2026, 9, 30), QTime(23, 59, 59));
    const QDateTime b(QDate(2026, 10, 1), QTime(0, 0, 0));
    EXPECT_EQ(shell::backupStamp(a), "20260930-235959");
    EXPECT_LT(shell::backupStamp(a), shell::backupStamp(b));
    for (const QDateTime &t : {a, b}) {
        EXPECT_FALSE(shell::backupStamp(t).contains("data"));
        EXPECT_FALSE(shell::backupStamp(t).contains(".bak"));
    }
}

TEST(Backup, TakenWhileAnotherProcessChecksInOpensAndRestores) {
    AppDir app;
    // With WAL on, a naive file copy would miss committed pages still in the log; the backup must
    // still come out as one file (checked below).
    ASSERT_TRUE(app.exec("PRAGMA journal_mode=WAL")); // as the school's database runs
    QString rows = "BEGIN;";
    // All 200 trainees and their 200 check-ins go in one transaction, so the counts checked later
    // are exact.
    for (int i = 0; i < 200; ++i)
        rows += QStringLiteral("INSERT INTO Trainee (\"编号\", \"姓名\") VALUES ('%1', '学员%1');"
                               "INSERT INTO CheckinLog (编号, 签到时间, 结果) VALUES ('%1', '2026-12-12 08:00:00', '签到成功');")
                    .arg(i);
    rows += "COMMIT;";
    ASSERT_TRUE(app.exec(rows));

    QProcess writer;
    writer.start(qEnvironmentVariable("BACKUP_WRITER_DRIVER"), {app.dbPath(), app.password()});
    // The backups start only after the writer has printed something, so they overlap its writes;
    // it is given 10 seconds.
    ASSERT_TRUE(writer.waitForReadyRead(10000)) << "the writer never checked anyone in";

    // One fixed time gives all three backups the same stamp, which forces the "-2" and "-3"
    // suffixes.
    const QDateTime t(QDate(2026, 12, 13), QTime(9, 30, 0));
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        QString error;
        // makeBackup returns the path it wrote, or an empty string with the error filled in.
        written << shell::makeBackup(app.path(), app.password(), t, &error);
        ASSERT_FALSE(written.last().isEmpty()) << error.toStdString();
    }
    // The writer is stopped only after all three copies, so each was taken while it ran.
    writer.kill();
    writer.waitForFinished();
    // Three backups in one second: three files, each named data<stamp>[-n].bak.
    EXPECT_EQ(written, (QStringList{app.path() + "/Backup/data20261213-093000.bak",
                                    app.path() + "/Backup/data20261213-093000-2.bak",
                                    app.path() + "/Backup/data20261213-093000-3.bak"}));
    for (const QString &b : written) {
        EXPECT_EQ(queryValueOn(b, app.password(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(queryValueOn(b, app.password(), "SELECT count(*) FROM Trainee"), "200");
        // Filtering on the seeded time counts only the seeded check-ins, whatever else the log
        // holds.
        EXPECT_EQ(queryValueOn(b, app.password(), "SELECT count(*) FROM CheckinLog WHERE 签到时间 = '2026-12-12 08:00:00'"),
                  "200");
        EXPECT_FALSE(QFileInfo::exists(b + "-wal")); // a backup is one file
    }
    // The writer keeps changing the live file; the restore brings back the copy.
    ASSERT_TRUE(app.exec("DELETE FROM Trainee; DELETE FROM CheckinLog"));
    // Both tables were emptied first, so 200 rows afterwards can only have come from the backup.
    EXPECT_EQ(replaceDatabaseFile(app.dbPath(), written.first(), app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT count(*) FROM Trainee"), "200");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT count(*) FROM CheckinLog WHERE 签到时间 = '2026-12-12 08:00:00'"),
              "200");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "PRAGMA integrity_check"), "ok");
}

// A backup without CheckinLog is still accepted; the table is added empty when the restored file
// is opened, and the old Trainee row survives.
TEST(Backup, ABackupMadeBeforeTheVisitLogRestoresAndGainsItAtOpen) {
    AppDir app;
    const QString older = app.path() + "/Backup/data20250101-080000.bak";
    ASSERT_TRUE(createDatabase(older, app.password()));
    // Dropped on a bare connection: opening through the store would add it back.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(older.toUtf8().constData(), &raw), SQLITE_OK);
    const QByteArray key = app.password().toUtf8();
    // The key must be set before the first statement, or the encrypted file cannot be read.
    sqlite3_key(raw, key.constData(), int(key.size()));
    ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE CheckinLog; INSERT INTO Trainee (编号) VALUES ('7')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    EXPECT_EQ(replaceDatabaseFile(app.dbPath(), older, app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT 编号 FROM Trainee"), "7");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT count(*) FROM CheckinLog"), "0");
}

// With no live database, makeBackup fails with an empty path and a message, and leaves no partial
// file in Backup.
TEST(Backup, FailsCleanlyWithoutADatabase) {
    AppDir app(false);
    QString error;
    EXPECT_TRUE(shell::makeBackup(app.path(), app.password(), QDateTime::currentDateTime(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(app.path() + "/Backup").entryList(QDir::Files).isEmpty());
}
