// A restore killed with SIGKILL at random points leaves the live database either the old file
// or the new one, whole, and never one that fails the engine's integrity check; the copies it
// keeps of replaced databases are whole too, and what killed ones left is cleared away.
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/SchoolFiles.h"
#include "tests/support/TestSupport.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile::remove(path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Fills a database with rows large enough that copying it takes a while.
bool fill(const QString &path, const QString &password, const QString &name, int rows) {
    Database db;
    if (!db.open(path, password))
        return false;
    QString sql = "BEGIN;";
    for (int i = 0; i < rows; ++i)
        sql += QStringLiteral("INSERT INTO Trainee (\"编号\", \"姓名\", \"备注\") VALUES ('%1', '%2', '%3');")
                   .arg(i)
                   .arg(name)
                   .arg(QString(400, QChar('a' + i % 26)));
    sql += "COMMIT;";
    return sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

TEST(RestoreKill, EveryKillLeavesTheOldOrTheNewFileWhole) {
    AppDir app;
    const QString live = app.dbPath();
    const QString backup = app.path() + "/Backup/data1.bak";
    const QString keep = app.path() + "/Backup";
    ASSERT_TRUE(createDatabase(backup, app.password()));
    ASSERT_TRUE(fill(live, app.password(), "old", 500));
    ASSERT_TRUE(fill(backup, app.password(), "new", 1000));
    const QByteArray oldBytes = fileBytes(live);
    const QByteArray newBytes = fileBytes(backup);
    ASSERT_NE(oldBytes, newBytes);
    const QString driver = qEnvironmentVariable("RESTORE_KILL_DRIVER");
    ASSERT_TRUE(QFile::exists(driver)) << driver.toStdString();

    // How long one whole restore takes here: the kills land anywhere inside it.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(QProcess::execute(driver, {live, backup, app.password(), keep}), 0);
    const qint64 fullUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);
    ASSERT_EQ(fileBytes(live), newBytes);
    std::fprintf(stderr, "one restore: %lld us, %lld bytes\n", static_cast<long long>(fullUs),
                 static_cast<long long>(newBytes.size()));

    int sawOld = 0, sawNew = 0, leftCopies = 0;
    // One restore killed after delayUs (SIGKILL), and what it left checked.
    const auto killOnce = [&](int round, qint64 delayUs) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(writeBytes(live, oldBytes));
        QProcess p;
        p.start(driver, {live, backup, app.password(), keep});
        ASSERT_TRUE(p.waitForStarted());
        QThread::usleep(static_cast<unsigned long>(delayUs));
        p.kill(); // SIGKILL
        p.waitForFinished();
        const QByteArray now = fileBytes(live);
        const bool isOld = now == oldBytes, isNew = now == newBytes;
        ASSERT_TRUE(isOld || isNew) << "live file is neither the old nor the new database";
        (isOld ? sawOld : sawNew)++;
        ASSERT_EQ(queryValueOn(live, app.password(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        for (const QString &f : databaseSideFiles(live))
            QFile::remove(f);
        // A copy of a whole database left by this kill goes at the next start of the school
        // (a window, Restore, Import, a backup), with a partial copy of the old file.
        const QStringList copies = QDir(app.path() + "/data").entryList({"data.mdb.restore-*"}, QDir::Files);
        if (!copies.isEmpty()) {
            ++leftCopies;
            const QStringList removed = removeDeadLeftovers(app.path());
            for (const QString &f : copies)
                EXPECT_TRUE(removed.contains(app.path() + "/data/" + f)) << f.toStdString();
            EXPECT_EQ(QDir(app.path() + "/data").entryList(QDir::Files), QStringList{"data.mdb"});
            EXPECT_TRUE(QDir(keep).entryList({"*partial*"}, QDir::Files).isEmpty());
        }
    };
    const auto randomDelay = [](qint64 fromUs, qint64 toUs) {
        return fromUs +
               static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<quint32>(toUs - fromUs)));
    };
    int round = 0;
    for (; round < 100; ++round) {
        killOnce(round, randomDelay(0, fullUs * 12 / 10));
        ASSERT_FALSE(HasFatalFailure());
    }
    // A busy machine stretches a restore past the time measured above, and a quiet one shrinks
    // it: until kills have fallen on both sides of the switch and during a copy, more kills,
    // later ones while none fell after the switch, earlier ones while none fell before it.
    for (int extra = 0; extra < 200 && (sawOld == 0 || sawNew == 0 || leftCopies == 0); ++extra, ++round) {
        const qint64 delay = sawNew == 0   ? randomDelay(fullUs, fullUs * (4 + extra / 20))
                             : sawOld == 0 ? randomDelay(0, fullUs / 2)
                                           : randomDelay(0, fullUs * 12 / 10);
        killOnce(round, delay);
        ASSERT_FALSE(HasFatalFailure());
    }
    std::fprintf(stderr, "%d of %d kills left a copy of a whole database, removed at the next start\n",
                 leftCopies, round);
    EXPECT_GT(leftCopies, 0) << "no kill fell while a copy was being made";
    // The kills fell both before and after the switch.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    // Copies left by killed restores never carry the database's name, and the next restore
    // that goes through clears them away.
    for (const QString &f : QDir(app.path() + "/data").entryList(QDir::Files))
        EXPECT_TRUE(f == "data.mdb" || f.startsWith("data.mdb.restore-")) << f.toStdString();
    ASSERT_EQ(QProcess::execute(driver, {live, backup, app.password(), keep}), 0);
    EXPECT_EQ(QDir(app.path() + "/data").entryList(QDir::Files), QStringList{"data.mdb"});
    // Every kept copy is a whole database: the old one, or (from the last runs, which
    // replaced the new file) the new one.
    const QStringList kept = QDir(keep).entryList({"*还原前*"}, QDir::Files);
    EXPECT_GE(kept.size(), sawNew);
    for (const QString &f : kept) {
        SCOPED_TRACE(f.toStdString());
        EXPECT_TRUE(f.endsWith(".bak"));
        const QString path = keep + '/' + f;
        EXPECT_EQ(queryValueOn(path, app.password(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        const QString rows = queryValueOn(path, app.password(), "SELECT count(*) FROM Trainee");
        EXPECT_TRUE(rows == "500" || rows == "1000") << rows.toStdString();
    }
    const QStringList partial = QDir(keep).entryList({"*partial*"}, QDir::Files);
    EXPECT_TRUE(partial.isEmpty()) << partial.join(' ').toStdString();
}
