// A school's server that stops while it is being backed up, restored or moved back to a file,
// on a server of the test's own: each is refused or fails, says so, and leaves its target as
// it was; none is told as done with fewer rows or photos than the source had. The server is
// stopped while the copy waits for a table that another session holds locked, so each stop
// falls at a known table.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "common/core/ServerEngine.h"
#include "common/core/Settings.h"
#include "shell/MaintenancePanel.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

// Every row of every table of the layout with its key, and every photo, as text.
QString contents(const QString &conninfo, const QString &password) {
    Database db;
    if (!db.openServer(conninfo, password))
        return QStringLiteral("<closed>");
    const PhotoStore photos(&db, QString());
    return schoolContents(db, &photos);
}

// A school kept on a server of the test's own: an application directory whose settings name it.
class ServerStopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error().toStdString();
        conninfo = server.newDatabase();
        ASSERT_FALSE(conninfo.isEmpty());
        app.writeSettings(
            QStringLiteral("[KEY]\nkey=\n[Database]\nServer=%1\nPassword=%2\n").arg(conninfo, password()));
        Database db;
        ASSERT_TRUE(db.openServer(conninfo, password())) << db.errorText().toStdString();
        ASSERT_TRUE(db.connection()->executeScript(
            "INSERT INTO Trainee (编号, 姓名) SELECT 'S' || i, '学员' || i FROM generate_series(1, 40) AS i;"
            "INSERT INTO Teacher (老师姓名) VALUES ('张老师'); INSERT INTO Project (项目名称) VALUES "
            "('电脑');"
            "INSERT INTO CheckinLog (编号, 签到时间, 结果) SELECT 'S' || i, '2026-12-01 08:00:00', "
            "'签到成功' "
            "FROM generate_series(1, 30) AS i"))
            << db.connection()->errorText().toStdString();
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(PhotoStore(&db, QString())
                            .write(QStringLiteral("S%1").arg(i), QByteArray(2000, char('a' + i))));
    }
    QString password() const { return server.server().password; }

    // Runs work on a thread of its own while another session holds table locked in mode, and
    // stops the server as soon as a session waits for that lock; starts it again once work is
    // done. True when the server was stopped while work waited.
    bool stopWhileWaitingFor(const QString &table, const char *mode, const std::function<void()> &work) {
        QString why;
        auto holder = ServerConnection::open(conninfo, password(), &why);
        auto watcher = ServerConnection::open(conninfo, password(), &why);
        if (!holder || !watcher ||
            !holder->executeScript(QStringLiteral("BEGIN; LOCK TABLE %1 IN %2 MODE")
                                       .arg(schema::tableName(table), QLatin1String(mode))
                                       .toUtf8())) {
            ADD_FAILURE() << "cannot hold " << table.toStdString() << ": " << why.toStdString();
            return false;
        }
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        bool stopped = false;
        const bool waiting = waitUntil(
            [&] {
                return done ||
                       queryText(
                           *watcher,
                           "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = to_regclass(?1)",
                           {SqlValue::text(schema::tableName(table))}) != QLatin1String("0");
            },
            60000);
        if (waiting && !done)
            stopped = server.halt();
        worker.join();
        holder.reset();
        watcher.reset();
        EXPECT_TRUE(server.resume()) << server.error().toStdString();
        return stopped;
    }

    PrivateServer server;
    QString conninfo;
    AppDir app{false};
};

} // namespace

// The launcher's backup of the school: no backup file at all, and the failure told.
TEST_F(ServerStopTest, BackupOfAStoppedServerFailsAndLeavesNoFile) {
    const QString before = contents(conninfo, password());
    for (const QString &table : {schema::Trainee, schema::CheckinLog, schema::Photo}) {
        SCOPED_TRACE(table.toStdString());
        QString written = QStringLiteral("<not run>"), error;
        ASSERT_TRUE(stopWhileWaitingFor(table, "ACCESS EXCLUSIVE", [&] {
            written = shell::makeBackup(app.path(), password(), QDateTime(QDate(2026, 12, 13), QTime(9, 0)),
                                        &error);
        }));
        EXPECT_EQ(written, QString());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(
            QDir(app.path() + "/Backup").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{});
        EXPECT_EQ(contents(conninfo, password()), before);
    }
    // With the server running the same backup is written whole.
    QString error;
    const QString written =
        shell::makeBackup(app.path(), password(), QDateTime(QDate(2026, 12, 13), QTime(9, 0)), &error);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    EXPECT_EQ(queryValueOn(written, password(), "SELECT count(*) FROM CheckinLog"), "30");
    EXPECT_EQ(queryValueOn(written, password(), "SELECT count(*) FROM Photo"), "5");
}

// A restore into a server that stops while the backup's rows are loaded: the server's rows and
// photos are as they were, and the restore is not told as done.
TEST_F(ServerStopTest, RestoreIntoAStoppedServerFailsAndLeavesTheServerAsItWas) {
    QString error;
    const QString backup =
        shell::makeBackup(app.path(), password(), QDateTime(QDate(2026, 12, 13), QTime(9, 0)), &error);
    ASSERT_FALSE(backup.isEmpty()) << error.toStdString();
    {
        Database db;
        ASSERT_TRUE(db.openServer(conninfo, password()));
        ASSERT_TRUE(db.connection()->executeScript(
            "UPDATE Trainee SET 姓名 = '改了'; DELETE FROM CheckinLog WHERE 序号 > 20;"
            "INSERT INTO Teacher (老师姓名) VALUES ('新老师')"));
        ASSERT_TRUE(PhotoStore(&db, QString()).write("S9", "a photo taken after the backup"));
    }
    const QString before = contents(conninfo, password());
    for (const QString &table : {schema::Trainee, schema::CheckinLog, schema::Photo}) {
        SCOPED_TRACE(table.toStdString());
        ReplaceResult result = ReplaceResult::Replaced;
        // Writes wait for the table; reads (the copy kept of the school first) go on.
        ASSERT_TRUE(stopWhileWaitingFor(table, "SHARE", [&] {
            Database db;
            if (!db.openServer(conninfo, password()))
                return;
            ReplaceOptions options;
            options.keepOldAs = app.path() + "/Backup/kept-" + table + ".bak";
            result = restoreServerDatabase(db, backup, password(), options);
        }));
        EXPECT_EQ(result, ReplaceResult::Failed);
        EXPECT_EQ(contents(conninfo, password()), before);
    }
    // With the server running the same restore goes through.
    Database db;
    ASSERT_TRUE(db.openServer(conninfo, password()));
    EXPECT_EQ(restoreServerDatabase(db, backup, password()), ReplaceResult::Replaced);
    EXPECT_NE(contents(conninfo, password()), before);
    EXPECT_EQ(queryValueOn(db, "SELECT count(*) FROM CheckinLog"), "30");
}
