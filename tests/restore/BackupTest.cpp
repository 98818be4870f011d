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

using namespace orvane;
using namespace orvane::test;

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
    ASSERT_TRUE(app.exec("PRAGMA journal_mode=WAL")); // as the school's database runs
    QString rows = "BEGIN;";
    for (int i = 0; i < 200; ++i)
        rows += QStringLiteral("INSERT INTO Trainee (\"编号\", \"姓名\") VALUES ('%1', '学员%1');").arg(i);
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
        EXPECT_FALSE(QFileInfo::exists(b + "-wal")); // a backup is one file
    }
    // The writer keeps changing the live file; the restore brings back the copy.
    ASSERT_TRUE(app.exec("DELETE FROM Trainee"));
    EXPECT_EQ(replaceDatabaseFile(app.dbPath(), written.first(), app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "SELECT count(*) FROM Trainee"), "200");
    EXPECT_EQ(queryValueOn(app.dbPath(), app.password(), "PRAGMA integrity_check"), "ok");
}

TEST(Backup, FailsCleanlyWithoutADatabase) {
    AppDir app(false);
    QString error;
    EXPECT_TRUE(shell::makeBackup(app.path(), app.password(), QDateTime::currentDateTime(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(app.path() + "/Backup").entryList(QDir::Files).isEmpty());
}
