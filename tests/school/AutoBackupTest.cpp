// The school's automatic backups on both engines: made once a day (by the library and by
// orvane-backup), checked, restored with the school's data; a BackupCopy folder that fails is
// told while the backup itself stays; a Backup folder of dated backups pruned to the last 7
// daily, 4 weekly and 12 monthly automatic ones, never a hand-made backup or a -还原前 copy;
// the launcher's line warns past two days.
#include "common/school/AutoBackup.h"
#include "common/core/Clock.h"
#include "common/core/DatabaseFile.h"
#include "common/core/School.h"
#include "common/core/SchoolSettings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

ToolRun backupTool(const QStringList &args) {
    QProcess p;
    p.start(qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-backup", args);
    p.closeWriteChannel();
    ToolRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QStringList automaticIn(const QString &appDir) {
    return QDir(appDir + "/Backup").entryList({"data*-自动*.bak"}, QDir::Files, QDir::Name);
}

class AutoBackupTest : public ::testing::TestWithParam<Place> {
  protected:
    AutoBackupTest() : app(GetParam()) {
        app.writeSettings(QStringLiteral("[Database]\r\nPassword=%1\r\n").arg(app.password()));
    }
    AppDir app;
};

INSTANTIATE_TEST_SUITE_P(Engines, AutoBackupTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

} // namespace

TEST_P(AutoBackupTest, OncePerDayCheckedAndRestoredWithTheSchool) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
    const QDate today = now().date();
    EXPECT_TRUE(school::dailyBackupDue(app.path(), today));
    EXPECT_FALSE(school::lastBackup(app.path()));

    const ToolRun first = backupTool({app.path()});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QStringList made = automaticIn(app.path());
    ASSERT_EQ(made.size(), 1) << made.join(' ').toStdString();
    const QString backup = app.path() + "/Backup/" + made[0];
    EXPECT_TRUE(first.out.contains(backup)) << first.out.toStdString();
    EXPECT_EQ(checkDatabaseFile(backup, app.password()), DatabaseCheck::Sound);
    EXPECT_FALSE(school::dailyBackupDue(app.path(), today));
    EXPECT_TRUE(school::dailyBackupDue(app.path(), today.addDays(1)));
    ASSERT_TRUE(school::lastBackup(app.path()));
    EXPECT_EQ(school::lastBackup(app.path())->date(), today);

    // A second run the same day makes none; --now makes one all the same, which stands for the
    // day in place of the earlier one.
    const ToolRun again = backupTool({app.path()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.contains("already made")) << again.out.toStdString();
    EXPECT_EQ(automaticIn(app.path()).size(), 1);
    const ToolRun forced = backupTool({app.path(), "--now"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    const QStringList after = automaticIn(app.path());
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], made[0]);
    EXPECT_TRUE(forced.out.contains("removed the older backup " + made[0])) << forced.out.toStdString();
    const QString newest = app.path() + "/Backup/" + after[0];

    // The backup puts the school back as it was.
    ASSERT_TRUE(app.exec("UPDATE Trainee SET 姓名 = '改了'"));
    EXPECT_EQ(School(app.path()).restore(newest, app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(app.queryValue("SELECT 姓名 FROM Trainee WHERE 编号 = '1001'"), "张三");
}

TEST_P(AutoBackupTest, ACopyThatFailsIsToldAndTheBackupStays) {
    QTemporaryDir usb;
    const QString missing = usb.path() + "/not-plugged-in";
    app.writeSettings(QStringLiteral("[Other]\r\nBackupCopy=%1\r\n[Database]\r\nPassword=%2\r\n")
                          .arg(missing, app.password()));
    const ToolRun failed = backupTool({app.path(), "--now"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("BackupCopy failed")) << failed.err.toStdString();
    ASSERT_EQ(automaticIn(app.path()).size(), 1) << "the backup itself is kept";
    EXPECT_FALSE(QFileInfo::exists(missing));

    app.writeSettings(QStringLiteral("[Other]\r\nBackupCopy=%1\r\n[Database]\r\nPassword=%2\r\n")
                          .arg(usb.path(), app.password()));
    const school::AutomaticBackup b = school::makeAutomaticBackup(app.path(), now().addSecs(5));
    ASSERT_TRUE(b.made) << b.error.toStdString();
    EXPECT_TRUE(b.copyError.isEmpty()) << b.copyError.toStdString();
    EXPECT_EQ(b.copied, usb.path() + "/" + QFileInfo(b.written).fileName());
    EXPECT_EQ(fileBytes(b.copied), fileBytes(b.written));
    EXPECT_EQ(QDir(usb.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "nothing partial is left";
}

TEST(AutoBackupPrune, KeepsSevenDailyFourWeeklyTwelveMonthlyAndEveryOtherKind) {
    QStringList names;
    // An automatic backup every day at 08:00 for 500 days up to Sunday 2026-12-13, and a second
    // on the last day; backups made by hand and the copies of restores among them.
    const QDate last(2026, 12, 13);
    for (int d = 0; d < 500; ++d)
        names << "data" + last.addDays(-d).toString("yyyyMMdd") + "-080000-自动.bak";
    names << "data20261213-080000-自动-2.bak";
    const QStringList others{"data20240101-090000.bak", "data20240101-090000-2.bak",
                             "data20240102-100000-还原前.bak", "data-before.bak", "notes.txt"};
    names << others;

    const QStringList pruned = school::automaticBackupsToPrune(names);
    std::set<QString> kept;
    for (const QString &n : names)
        if (!pruned.contains(n))
            kept.insert(n);
    for (const QString &other : others)
        EXPECT_TRUE(kept.count(other)) << other.toStdString();
    std::set<QString> expected(others.begin(), others.end());
    // 7 days: 12-07..12-13 (the later backup of 12-13 for that day).
    expected.insert("data20261213-080000-自动-2.bak");
    for (int d = 1; d < 7; ++d)
        expected.insert("data" + last.addDays(-d).toString("yyyyMMdd") + "-080000-自动.bak");
    // 4 ISO weeks: the newest of each, Sundays 12-13, 12-06, 11-29, 11-22.
    for (const char *day : {"20261206", "20261129", "20261122"})
        expected.insert(QString("data%1-080000-自动.bak").arg(day));
    // 12 months: the last day of each of 2026-01..2026-11 (December's is 12-13's).
    for (int m = 1; m <= 11; ++m) {
        const QDate end = QDate(2026, m, 1).addMonths(1).addDays(-1);
        expected.insert("data" + end.toString("yyyyMMdd") + "-080000-自动.bak");
    }
    const auto listed = [](const std::set<QString> &set) {
        QStringList l(set.begin(), set.end());
        return l.join(' ').toStdString();
    };
    EXPECT_EQ(listed(kept), listed(expected));
    EXPECT_EQ(pruned.size() + kept.size(), names.size());
}

TEST(AutoBackupPrune, AFolderOfDatedBackupsIsPrunedByTheNextBackup) {
    AppDir app;
    app.writeSettings(QStringLiteral("[Database]\r\nPassword=%1\r\n").arg(app.password()));
    const QDate today = now().date();
    QStringList planted;
    for (int d = 1; d <= 60; ++d) {
        const QString name = "data" + today.addDays(-d).toString("yyyyMMdd") + "-080000-自动.bak";
        QFile f(app.path() + "/Backup/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        planted << name;
    }
    QFile hand(app.path() + "/Backup/data20200101-080000.bak");
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    hand.close();
    const school::AutomaticBackup b = school::makeAutomaticBackup(app.path(), now());
    ASSERT_TRUE(b.made) << b.error.toStdString();
    const QStringList left = automaticIn(app.path());
    EXPECT_TRUE(left.contains(QFileInfo(b.written).fileName()));
    // Today, 6 earlier days, up to 3 more weeks and the months before: far fewer than 61.
    EXPECT_LE(left.size(), 7 + 3 + 3);
    EXPECT_GE(left.size(), 7 + 3);
    EXPECT_EQ(b.removed.size() + left.size(), planted.size() + 1);
    EXPECT_TRUE(QFileInfo::exists(hand.fileName())) << "a backup made by hand stays";
}

TEST(AutoBackupLine, WarnsPastTwoDaysAndWhenThereIsNone) {
    const QDateTime t = makeDateTime(2026, 12, 13, 9, 0);
    const struct {
        const char *name;
        std::optional<QDateTime> last;
        bool warn;
        const char *says;
    } cases[] = {
        {"none", std::nullopt, true, "还没有数据库备份"},
        {"this morning", makeDateTime(2026, 12, 13, 8, 0), false, "上次备份: 2026-12-13 08:00"},
        {"two days ago", makeDateTime(2026, 12, 11, 9, 0), false, "上次备份: 2026-12-11 09:00"},
        {"past two days", makeDateTime(2026, 12, 11, 8, 59), true, "已超过两天"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const school::LastBackupLine line = school::lastBackupLine(c.last, t);
        EXPECT_EQ(line.warn, c.warn);
        EXPECT_TRUE(line.text.contains(QString::fromUtf8(c.says))) << line.text.toStdString();
    }
}
