// Backup and restore of a school kept on the test server: the launcher's backup writes the
// file kind of backup from the server, the restore window loads one back into the server.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "restore/RestoreWindow.h"
#include "shell/MaintenancePanel.h"
#include "tests/restore/RestoreWindowDriver.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

using namespace orvane;
using namespace orvane::restore;
using namespace orvane::test;

namespace {

const QString Restored = QStringLiteral("恭喜:数据还原成功！");
const QString Damaged = QStringLiteral("对不起,这个备份文件已损坏,数据未能还原！");
const QString NotOurs = QStringLiteral("对不起,这个备份文件不是本系统的数据库,数据未能还原！");

// Everything a restore must bring back, in a fixed order: every table's rows with their keys.
const char *const Contents =
    "SELECT concat_ws('|', rowid, \"编号\", \"姓名\", \"性别\", \"本次签到\", \"毕业\") FROM Trainee "
    "UNION ALL SELECT concat_ws('|', 't', rowid, \"老师姓名\", \"离职\") FROM Teacher "
    "UNION ALL SELECT concat_ws('|', 'v', \"序号\", \"编号\", \"签到时间\", \"结果\") FROM CheckinLog "
    "UNION ALL SELECT concat_ws('|', 'p', rowid, \"项目名称\") FROM Project "
    "ORDER BY 1";

class ServerRestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.writeSettings(QStringLiteral("[KEY]\nkey=\n"));
        ASSERT_TRUE(
            app.exec("INSERT INTO Trainee (\"编号\", \"姓名\", \"性别\", \"本次签到\", \"毕业\") VALUES "
                     "('A1', '王芳', 1, '2026-12-01 08:00:00', 0), ('A2', '李强', 0, NULL, 1), ('A3', NULL, "
                     "0, NULL, 0);"
                     "DELETE FROM Trainee WHERE \"编号\" = 'A2';" // a gap in the keys that must stay
                     "INSERT INTO Teacher (\"老师姓名\", \"离职\") VALUES ('张老师', 1);"
                     "INSERT INTO Project (\"项目名称\") VALUES ('电脑');"
                     "INSERT INTO CheckinLog (\"编号\", \"签到时间\", \"结果\") VALUES ('A1', '2026-12-01 "
                     "08:00:00', '签到成功')"));
    }
    QString contents() const { return app.joined(Contents, "\n"); }
    // Changes every table, so a restore has something to undo.
    void changeEverything() {
        ASSERT_TRUE(app.exec("UPDATE Trainee SET \"姓名\" = '改了'; DELETE FROM Teacher;"
                             "INSERT INTO Trainee (\"编号\") VALUES ('NEW');"
                             "INSERT INTO CheckinLog (\"编号\", \"结果\") VALUES ('NEW', '无记录');"
                             "INSERT INTO Project (\"项目名称\") VALUES ('英语'); DELETE FROM Photo"));
    }
    QString backUp() {
        QString error;
        const QString written = shell::makeBackup(app.path(), app.password(), now(), &error);
        EXPECT_FALSE(written.isEmpty()) << error.toStdString();
        return written;
    }
    std::unique_ptr<RestoreWindow> openWindow() { return test::openRestoreWindow(app.path()); }
    static QStringList items(RestoreWindow &w) { return test::listedBackups(w); }
    // Chooses the backup shown as shown and presses 开始还原, answering the password (empty)
    // and the questions with answers; waits for the outcome.
    // whileRestoring runs once the restore has begun.
    void restore(RestoreWindow &w, const QString &shown, std::vector<bool> answers, bool otherDesk = false,
                 const std::function<void()> &whileRestoring = {}) {
        // A connection just closed leaves the server's list of sessions a moment later.
        if (!otherDesk) {
            EXPECT_TRUE(waitUntil([&] {
                Database db;
                return app.open(db) && otherServerSessions(db) == 0;
            }));
        }
        dialogs.shown.clear();
        dialogs.inputAnswers = {QString()};
        dialogs.questionAnswers.assign(answers.begin(), answers.end());
        auto *list = w.findChild<QListWidget *>("超级列表框1");
        const auto found = list->findItems(shown, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << shown.toStdString();
        list->setCurrentItem(found.first());
        QTest::mouseClick(w.findChild<QPushButton *>("按钮1"), Qt::LeftButton);
        if (whileRestoring)
            whileRestoring();
        EXPECT_TRUE(waitUntil([&] { return !w.isRestoring(); }, 60000));
    }

    AppDir app{Place::Server};
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(ServerRestoreTest, BackupThenRestoreBringsBackEveryRowAndKeepsTheServerAsItWas) {
    setNowOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 0, 0)); });
    const QString before = contents();
    ASSERT_TRUE(before.contains("A3") && before.contains("张老师"));
    const QByteArray photo("\x89PNG\r\n\x1a\n the photo of A1", 26);
    auto photoOfA1 = [&] {
        Database db;
        return app.open(db) ? PhotoStore(&db, QString()).read("A1").value_or("none") : QByteArray("closed");
    };
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        ASSERT_TRUE(PhotoStore(&db, QString()).write("A1", photo));
    }
    const QString backup = backUp();
    // The file kind of backup: one encrypted file, keyed with the school's password, nothing
    // beside it, with the rows of the server.
    EXPECT_EQ(QFileInfo(backup).fileName(), "data20261213-090000.bak");
    EXPECT_EQ(QDir(app.path() + "/Backup").entryList(QDir::Files), QStringList{"data20261213-090000.bak"});
    EXPECT_TRUE(databaseOpensWith(backup, app.password()));
    EXPECT_EQ(
        queryValueOn(backup, app.password(), "SELECT group_concat(\"编号\") FROM Trainee ORDER BY rowid"),
        "A1,A3");
    const QByteArray backupBytes = fileBytes(backup);

    changeEverything();
    const QString changed = contents();
    ASSERT_NE(changed, before);
    setNowOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)); });
    auto w = openWindow();
    restore(*w, "20261213-090000", {true});
    const QString kept = "20261213-093000-还原前";
    EXPECT_EQ(dialogs.messageTexts(),
              QStringList{Restored + "\r\n还原前的数据库已备份为:" + kept + ",可以从这里还原回去。"});
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(photoOfA1(), photo);
    // The keys go on after the restored ones.
    ASSERT_TRUE(app.exec(
        "INSERT INTO Trainee (\"编号\") VALUES ('A4'); INSERT INTO CheckinLog (\"编号\") VALUES ('A4')"));
    EXPECT_EQ(
        app.queryValue("SELECT CASE WHEN rowid > 3 THEN 1 ELSE 0 END FROM Trainee WHERE \"编号\" = 'A4'"),
        "1");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM CheckinLog WHERE \"序号\" > 1"), "1");
    // The safety copy holds what the server had, is listed at once, and restores back.
    EXPECT_EQ(items(*w), (QStringList{"20261213-090000", kept}));
    restore(*w, kept, {true});
    EXPECT_EQ(contents(), changed);
    EXPECT_EQ(photoOfA1(), "none");
    EXPECT_TRUE(QFile::exists(app.path() + "/Backup/data" + kept + ".bak"));
    // The backup itself was only read.
    EXPECT_EQ(fileBytes(backup), backupBytes);
    setNowOverride(nullptr);
}

// A backup that must not be loaded leaves the server's rows as they were, with its message.
TEST_F(ServerRestoreTest, RefusedBackupsLeaveTheServerUnchanged) {
    // A backup of enough pages to damage one in the middle.
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"编号\", \"备注\") SELECT 'x' || i, repeat('r', 500) "
                         "FROM generate_series(1, 120) AS i"));
    const QString good = backUp();
    ASSERT_TRUE(app.exec(
        "DELETE FROM Trainee WHERE \"编号\" LIKE 'x%'; INSERT INTO Teacher (\"老师姓名\") VALUES ('live')"));
    const QString live = contents();
    const QString damaged = app.path() + "/Backup/data20261210.bak";
    ASSERT_TRUE(QFile::copy(good, damaged));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() / 2 / 1024 * 1024 + 300));
        f.write(QByteArray(16, '\x7e'));
    }
    {
        QFile f(app.path() + "/Backup/data20261211.bak");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3\0 but not really", 32);
    }
    // A backup under another key: the user is asked for it (RestoreKeyTest).
    // The visit log a view: the file opens and every name is there, but no visit could be stored.
    {
        const QString sql = QString(schema::createSchemaSql()).remove(schema::createCheckinLogSql()) +
                            "CREATE VIEW CheckinLog (序号, 编号, 姓名, 上课类型, 签到时间, 结果, 签到台) "
                            "AS SELECT 1, 'A1', '', '', '', '', ''";
        sqlite3 *db = nullptr;
        const QByteArray key = app.password().toUtf8();
        const QByteArray path = QFile::encodeName(app.path() + "/Backup/data20261213.bak");
        const bool made = sqlite3_open(path.constData(), &db) == SQLITE_OK &&
                          sqlite3_key(db, key.constData(), key.size()) == SQLITE_OK &&
                          sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        ASSERT_TRUE(made);
    }
    // A good backup with a long tail of zeros (sparse, so it costs no disk).
    const QString tailed = app.path() + "/Backup/data20261214.bak";
    ASSERT_TRUE(QFile::copy(good, tailed));
    ASSERT_TRUE(QFile::resize(tailed, QFileInfo(good).size() + (qint64(3) << 30)));
    struct Case {
        const char *shown;
        QString message;
    } cases[] = {{"20261210", Damaged}, {"20261211", NotOurs}, {"20261213", NotOurs}, {"20261214", Damaged}};
    auto w = openWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        restore(*w, c.shown, {true});
        EXPECT_EQ(dialogs.messageTexts(), QStringList{c.message});
        EXPECT_EQ(contents(), live);
    }
    // Nothing was kept for a restore that never began: no -还原前 copy, no leftovers.
    EXPECT_EQ(QDir(app.path() + "/Backup").entryList({"*还原前*", "*.partial-*"}, QDir::Files),
              QStringList{});
}

// Another desk connected to the school's server: one more question; no stops before anything
// is written.
TEST_F(ServerRestoreTest, OtherDesksConnectedAreAskedAbout) {
    backUp();
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('live')"));
    const QString live = contents();
    Database desk;
    ASSERT_TRUE(app.open(desk));
    auto w = openWindow();
    const QString shown = items(*w).value(0);
    const QString question =
        QStringLiteral("还有 1 个其他终端正在连接数据库服务器！\r\n还原会替换它们正在使用的全部数据,"
                       "它们尚未保存的操作将会失败。\r\n是否仍然现在还原？");
    restore(*w, shown, {true, false}, true);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2].kind, ShownDialog::Question);
    EXPECT_EQ(dialogs.shown[2].text, question);
    EXPECT_EQ(contents(), live);
    EXPECT_EQ(items(*w).size(), 1);

    restore(*w, shown, {true, true}, true);
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].startsWith(Restored));
    EXPECT_FALSE(contents().contains("live"));
    // Alone on the server: no such question.
    desk.close();
    restore(*w, shown, {true});
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].startsWith(Restored));
}

// A cancel while the backup's rows are being loaded: the load is rolled back, the server's rows
// and photos stay as they were, nothing is said, and the copy of the school taken before the
// load is removed again (the list shows no restore that did not happen).
TEST_F(ServerRestoreTest, CancelBeforeTheLoadCommitsLeavesTheServerAsItWas) {
    setNowOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 0, 0)); });
    backUp();
    changeEverything();
    const QByteArray livePhoto("\x89PNG\r\n\x1a\n the live photo", 23);
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        ASSERT_TRUE(PhotoStore(&db, QString()).write("NEW", livePhoto));
    }
    const QString live = contents();
    setNowOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)); });
    auto w = openWindow();
    // Another desk holds Trainee against writes (reads go on), so the load waits on it until
    // the cancel has been given.
    Database desk;
    ASSERT_TRUE(app.open(desk));
    auto holding = std::make_unique<WriteTransaction>(&desk);
    ASSERT_TRUE(holding->active());
    ASSERT_GE(desk.connection()->execute("LOCK TABLE Trainee IN SHARE MODE"), 0)
        << desk.connection()->errorText().toStdString();
    dialogs.cancelProgressAt = 50; // the safety copy is written, the load about to begin
    restore(*w, "20261213-090000", {true, true}, true, [&] {
        EXPECT_TRUE(waitUntil(
            [&] { return !dialogs.progressValues.empty() && dialogs.progressValues.back() >= 50; }));
        holding.reset(); // rolled back: the load goes on and meets the cancel
    });
    EXPECT_EQ(dialogs.openProgress, 0);
    EXPECT_TRUE(dialogs.messageTexts().isEmpty()) << dialogs.messageTexts().join('\n').toStdString();
    EXPECT_EQ(contents(), live);
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        EXPECT_EQ(PhotoStore(&db, QString()).read("NEW").value_or("none"), livePhoto);
        EXPECT_EQ(PhotoStore(&db, QString()).numbers().value_or(QStringList{"unlisted"}), QStringList{"NEW"});
    }
    EXPECT_EQ(QDir(app.path() + "/Backup").entryList(QDir::Files), QStringList{"data20261213-090000.bak"});
    EXPECT_EQ(items(*w), QStringList{"20261213-090000"});
    EXPECT_TRUE(w->findChild<QPushButton *>("按钮1")->isEnabled());
    setNowOverride(nullptr);
}

// The launcher's backup button says what it backs up: the school's file, or the school's
// database on the server it names.
TEST_F(ServerRestoreTest, TheBackupButtonNamesWhatItBacksUp) {
    AppDir fileSchool;
    const struct {
        const char *name;
        QString dir;
        QString tip;
    } cases[] = {
        {"file", fileSchool.path(),
         QStringLiteral("把 %1/data/data.mdb 备份到 %1/Backup").arg(fileSchool.path())},
        {"server", app.path(),
         QStringLiteral("把数据库服务器上的学校数据库备份到 %1/Backup").arg(app.path())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shell::MaintenancePanel panel(QString(), c.dir);
        auto *button = panel.findChild<QPushButton *>(QStringLiteral("备份数据库"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), c.tip);
    }
}
