// Restoring a backup made under an older database key, through the restore window with
// scripted dialogs: the key comes from the settings ([Database] FileKey) or from the user, the
// restored data is kept under the current key, and a wrong key changes nothing. On a real
// encrypted file, and on the test run's server.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/DatabaseKey.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/Settings.h"
#include "common/core/SettingsWriter.h"
#include "restore/RestoreWindow.h"
#include "shell/MaintenancePanel.h"
#include "tests/restore/RestoreWindowDriver.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::restore;
using namespace orvane::test;

namespace {

const QString Restored = QStringLiteral("恭喜:数据还原成功！");
const QString KeyPrompt =
    QStringLiteral("这个备份文件用的是另一个数据库密码(更换数据库密码或迁移到服务器之前的备份)。\r\n"
                   "请输入这个备份文件的数据库密码:");
const QString WrongKey = QStringLiteral("对不起,这个密码打不开所选的备份文件,数据未能还原！");
const char *const Teachers = "SELECT group_concat(\"老师姓名\", ',') FROM Teacher";
const QString OldKey = QStringLiteral("旧密码1");
const QString NewKey = QStringLiteral("新密码2");

// Chooses the backup shown as shown, presses 开始还原 with the given answers to the input boxes
// (the management password, which is empty here, then the backup's key) and OK to every
// question; waits for the outcome.
void restoreChosen(RestoreWindow &w, ScriptedDialogs &dialogs, const QString &shown,
                   std::deque<std::optional<QString>> inputs) {
    dialogs.shown.clear();
    dialogs.inputAnswers = std::move(inputs);
    dialogs.questionAnswers = {true, true};
    auto *list = w.findChild<QListWidget *>("超级列表框1");
    const auto found = list->findItems(shown, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << shown.toStdString();
    list->setCurrentItem(found.first());
    QTest::mouseClick(w.findChild<QPushButton *>("按钮1"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !w.isRestoring(); }, 60000));
}

// The input boxes shown: their prompts, each with whether it was masked.
QStringList inputsShown(const ScriptedDialogs &dialogs) {
    QStringList out;
    for (const ShownDialog &d : dialogs.shown)
        if (d.kind == ShownDialog::Input)
            out << (d.masked ? QStringLiteral("masked:") : QStringLiteral("plain:")) + d.text;
    return out;
}

QString settings(const QString &appDir) {
    return settingsFile(appDir);
}

} // namespace

// A school in a file: a backup taken by the launcher, then the key changed. Restoring that
// backup asks for its key unless the settings know it; the restored file then opens with the
// current key only; a wrong or no key changes nothing. The backup itself is never written.
TEST(RestoreKey, AnOlderBackupOfAFileSchool) {
    struct Row {
        const char *name;
        bool fileKeyKnown;
        std::deque<std::optional<QString>> inputs;
        QStringList prompts;  // beyond the management password's
        QStringList messages; // their first lines
        bool restored;
    } rows[] = {
        {"theUserGivesTheKey", false, {QString(), OldKey}, {"masked:" + KeyPrompt}, {Restored}, true},
        {"fileKeyKnown", true, {QString()}, {}, {Restored}, true},
        {"wrongKey", false, {QString(), QStringLiteral("不对")}, {"masked:" + KeyPrompt}, {WrongKey}, false},
        {"emptyKey", false, {QString(), QString()}, {"masked:" + KeyPrompt}, {WrongKey}, false},
        {"cancelled", false, {QString(), std::nullopt}, {"masked:" + KeyPrompt}, {}, false},
    };
    setNowOverride([] { return QDateTime(QDate(2026, 12, 1), QTime(8, 0, 0)); });
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        AppDir app(true, OldKey);
        app.writeSettings(QStringLiteral("[KEY]\nkey=\n[Database]\nPassword=%1\n").arg(OldKey));
        ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('备份前')"));
        QString error;
        const QString backup = shell::makeBackup(app.path(), OldKey, now(), &error);
        ASSERT_FALSE(backup.isEmpty()) << error.toStdString();
        ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('备份后')"));
        ASSERT_EQ(changeSchoolDatabaseKey(app.path(), NewKey).result, KeyChange::Changed);
        if (r.fileKeyKnown) {
            ASSERT_TRUE(writeSettings(settings(app.path()), {{"Database", "FileKey", OldKey}}));
        }
        const QByteArray backupBytes = fileBytes(backup), liveBytes = fileBytes(app.dbPath());

        ScriptedDialogs dialogs;
        auto w = openRestoreWindow(app.path());
        restoreChosen(*w, dialogs, "20261201-080000", r.inputs);
        EXPECT_EQ(inputsShown(dialogs),
                  QStringList{"masked:" + QStringLiteral("请输入软件管理密码！")} + r.prompts);
        QStringList firstLines;
        for (const QString &m : dialogs.messageTexts())
            firstLines << m.section(QStringLiteral("\r\n"), 0, 0);
        EXPECT_EQ(firstLines, r.messages);
        EXPECT_EQ(fileBytes(backup), backupBytes);
        EXPECT_EQ(readSetting(settings(app.path()), "Database", "Password"), NewKey);
        if (r.restored) {
            EXPECT_EQ(queryValueOn(app.dbPath(), NewKey, Teachers), QStringLiteral("备份前"));
            EXPECT_FALSE(keyOpening(app.dbPath(), {OldKey}));
            Database db;
            ASSERT_TRUE(openSchoolDatabase(db, app.path()));
            // The school as it stood before the restore is kept under the current key.
            const QStringList kept = QDir(app.path() + "/Backup").entryList({"*还原前*"}, QDir::Files);
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(queryValueOn(app.path() + "/Backup/" + kept[0], NewKey, Teachers),
                      QStringLiteral("备份前,备份后"));
        } else {
            EXPECT_EQ(fileBytes(app.dbPath()), liveBytes);
            EXPECT_EQ(queryValueOn(app.dbPath(), NewKey, Teachers), QStringLiteral("备份前,备份后"));
            EXPECT_EQ(QDir(app.path() + "/Backup").entryList(QDir::Files),
                      QStringList{QFileInfo(backup).fileName()});
        }
        EXPECT_EQ(
            QDir(app.path() + "/data").entryList({"*restore*", "*partial*"}, QDir::Files | QDir::Hidden),
            QStringList{});
    }
    setNowOverride(nullptr);
}

// A plain backup (of a school that once had no key) needs no key, and is restored under the
// school's key.
TEST(RestoreKey, APlainBackupIsKeptUnderTheSchoolsKey) {
    AppDir app(true, NewKey);
    app.writeSettings(QStringLiteral("[KEY]\nkey=\n[Database]\nPassword=%1\n").arg(NewKey));
    const QString backup = app.path() + "/Backup/data20261101.bak";
    ASSERT_TRUE(createDatabase(backup, QString()));
    ASSERT_TRUE(queryValueOn(backup, QString(), "SELECT count(*) FROM Teacher") == "0");
    {
        Database db;
        ASSERT_TRUE(db.open(backup, QString()));
        ASSERT_EQ(db.connection()->execute("INSERT INTO Teacher (\"老师姓名\") VALUES ('明文')"), 1);
    }
    ScriptedDialogs dialogs;
    auto w = openRestoreWindow(app.path());
    restoreChosen(*w, dialogs, "20261101", {QString()});
    EXPECT_EQ(inputsShown(dialogs), QStringList{"masked:" + QStringLiteral("请输入软件管理密码！")});
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].startsWith(Restored));
    EXPECT_EQ(queryValueOn(app.dbPath(), NewKey, Teachers), QStringLiteral("明文"));
    EXPECT_FALSE(keyOpening(app.dbPath(), {QString()}));
}

// A school moved to a server: its settings hold the role's password, and the backups of its
// file the file's key ([Database] FileKey), or the user gives it. The rows are loaded into the
// server; a wrong key leaves the server as it was.
TEST(RestoreKey, AFileBackupRestoredIntoTheServer) {
    struct Row {
        const char *name;
        bool fileKeyKnown;
        std::deque<std::optional<QString>> inputs;
        QString teachers;
    } rows[] = {
        {"fileKeyKnown", true, {QString()}, QStringLiteral("文件里的")},
        {"theUserGivesTheKey", false, {QString(), OldKey}, QStringLiteral("文件里的")},
        {"wrongKey", false, {QString(), QStringLiteral("不对")}, QStringLiteral("服务器上的")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        AppDir app(Place::Server);
        app.writeSettings(QStringLiteral("[KEY]\nkey=\n[Database]\nPassword=%1\n%2")
                              .arg(app.password(), r.fileKeyKnown ? "FileKey=" + OldKey + "\n" : QString()));
        ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('服务器上的')"));
        const QString backup = app.path() + "/Backup/data20261001.bak";
        ASSERT_TRUE(createDatabase(backup, OldKey));
        {
            Database db;
            ASSERT_TRUE(db.open(backup, OldKey));
            ASSERT_EQ(db.connection()->execute("INSERT INTO Teacher (\"老师姓名\") VALUES ('文件里的')"), 1);
        }
        const QByteArray backupBytes = fileBytes(backup);
        // A connection just closed leaves the server's list of sessions a moment later.
        ASSERT_TRUE(waitUntil([&] {
            Database db;
            return app.open(db) && otherServerSessions(db) == 0;
        }));
        ScriptedDialogs dialogs;
        auto w = openRestoreWindow(app.path());
        restoreChosen(*w, dialogs, "20261001", r.inputs);
        EXPECT_EQ(inputsShown(dialogs).size(), r.inputs.size());
        EXPECT_EQ(app.joined("SELECT \"老师姓名\" FROM Teacher"), r.teachers);
        EXPECT_EQ(fileBytes(backup), backupBytes);
        ASSERT_EQ(dialogs.messageTexts().size(), 1);
        EXPECT_TRUE(dialogs.messageTexts()[0].startsWith(r.teachers == "文件里的" ? Restored : WrongKey));
    }
}
