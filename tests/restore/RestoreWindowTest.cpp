// The restore window driven through its controls with scripted dialogs, on real database
// files in a temporary application directory.
#include "common/core/Database.h"
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>
#include "common/core/PasswordHash.h"
#include "restore/BackupList.h"
#include "restore/RestoreWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::restore;
using namespace orvane::test;

namespace {

const QString Select = QStringLiteral("对不起,请选择需要还原到的文件！");
const QString Wrong = QStringLiteral("对不起,您输入的密码错误！");
const QString Restored = QStringLiteral("恭喜:数据还原成功！");
const QString NotRestored = QStringLiteral("对不起,数据未能还原,请检查数据库是否被占用！");


// An application directory whose settings hold the management key and the database
// password, with a backup "data<stamp>.bak" that differs from the live database.
class RestoreTest : public ::testing::Test {
protected:
    void writeKey(const QString &key) {
        app.writeSettings(QStringLiteral("[KEY]\nkey=%1\n[Database]\nPassword=%2\n").arg(key, app.password()));
    }
    // A database file at Backup/<fileName> holding one teacher named marker.
    QString addBackup(const QString &fileName, const QString &marker) {
        const QString path = app.path() + "/Backup/" + fileName;
        EXPECT_TRUE(createDatabase(path, app.password()));
        EXPECT_TRUE(execOn(path, QStringLiteral("INSERT INTO Teacher (\"老师姓名\") VALUES ('%1')").arg(marker)));
        return path;
    }
    bool execOn(const QString &path, const QString &sql) {
        Database db;
        return db.open(path, app.password()) &&
               sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    std::unique_ptr<RestoreWindow> openWindow() {
        auto w = std::make_unique<RestoreWindow>(app.path());
        EXPECT_TRUE(waitUntil([&] { return !w->isListing(); }));
        QCoreApplication::processEvents();
        return w;
    }
    static QStringList items(RestoreWindow &w) {
        QStringList out;
        auto *list = w.findChild<QListWidget *>("超级列表框1");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        out.sort();
        return out;
    }
    static void choose(RestoreWindow &w, const QString &shown) {
        auto *list = w.findChild<QListWidget *>("超级列表框1");
        const auto found = list->findItems(shown, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << shown.toStdString();
        list->setCurrentItem(found.first());
    }
    static void press(RestoreWindow &w) { QTest::mouseClick(w.findChild<QPushButton *>("按钮1"), Qt::LeftButton); }
    QString liveMarker() { return app.queryValue(QStringLiteral("SELECT group_concat(\"老师姓名\") FROM Teacher")); }

    AppDir app;
    ScriptedDialogs dialogs;
};

} // namespace

TEST(BackupNames, ShownNameRule) {
    struct Case {
        const char *file;
        const char *shown;
    } cases[] = {
        {"data20261213-0930.bak", "20261213-0930"},
        {"20261213.bak", "20261213"},                // stamp only: listed as it is
        {"data2026data1213.bak", "20261213"},        // "data" inside the stamp goes too
        {"Data20261213.bak", "Data20261213"},        // a capital "Data" stays
        {"data.bak.bak", ""},                        // every ".bak"
        {"ddataata.bak", "data"},                    // one pass: the result is not scanned again
        {"data备份一.bak", "备份一"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownBackupName(QString::fromUtf8(c.file)), QString::fromUtf8(c.shown)) << c.file;
}

TEST_F(RestoreTest, ListsFilesOnlyWithTheirShownNamesAndTheWindowLayout) {
    writeKey("1");
    addBackup("data20260101-080000.bak", "a");
    addBackup("20260102.bak", "b");
    QDir(app.path() + "/Backup").mkpath("data2026dir.bak"); // a directory is skipped
    QFile(app.path() + "/Backup/notes.txt").open(QIODevice::WriteOnly);
    auto w = openWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("数据库还原"));
    EXPECT_EQ(w->size(), QSize(406, 276));
    EXPECT_EQ(w->findChild<QListWidget *>("超级列表框1")->geometry(), QRect(4, 4, 392, 208));
    EXPECT_EQ(w->findChild<QPushButton *>("按钮1")->text(), QStringLiteral("开始还原"));
    EXPECT_EQ(items(*w), (QStringList{"20260101-080000", "20260102"}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RestoreTest, MissingBackupFolderGivesAnEmptyListAndNoMessage) {
    QDir(app.path() + "/Backup").removeRecursively();
    auto w = openWindow();
    EXPECT_TRUE(items(*w).isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RestoreTest, NothingSelectedAsksNothing) {
    writeKey("");
    addBackup("data1.bak", "x");
    auto w = openWindow();
    press(*w);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, Select);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Information);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("信息："));
}

// The password step against plain and hashed keys: cancel is an empty entry.
TEST_F(RestoreTest, ManagementPassword) {
    const QString hashed = hashPassword("Sch00l-密码");
    ASSERT_TRUE(isPasswordHash(hashed));
    struct Case {
        const char *name;
        QString key;
        std::optional<QString> entry;
        bool passes;
    } cases[] = {
        {"cancel against an empty key", "", std::nullopt, true},
        {"cancel against a set key", "888888", std::nullopt, false},
        {"plain key matched", "888888", QString("888888"), true},
        {"plain key, other case", "Abc", QString("abc"), false},
        {"plain key, trailing blank", "888888", QString("888888 "), false},
        {"hashed key matched", hashed, QString("Sch00l-密码"), true},
        {"hashed key, wrong entry", hashed, QString("sch00l-密码"), false},
        {"hashed key, the hash itself typed", hashed, hashed, false},
    };
    addBackup("data1.bak", "x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeKey(c.key);
        dialogs.shown.clear();
        dialogs.inputAnswers = {c.entry};
        dialogs.questionAnswers = {false}; // stop at the question: nothing copied
        auto w = openWindow();
        choose(*w, "1");
        press(*w);
        ASSERT_GE(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Input);
        EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("请输入软件管理密码！"));
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("请输入："));
        EXPECT_TRUE(dialogs.shown[0].initial.isEmpty());
        EXPECT_TRUE(dialogs.shown[0].masked);
        if (c.passes) {
            EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::Question);
        } else {
            EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::MessageBox);
            EXPECT_EQ(dialogs.shown[1].text, Wrong);
        }
    }
}

TEST_F(RestoreTest, QuestionTextAndCancelCopiesNothing) {
    writeKey("");
    addBackup("data20261201-0800.bak", "backup");
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('live')"));
    const QByteArray before = fileBytes(app.dbPath());
    dialogs.inputAnswers = {QString()};
    dialogs.questionAnswers = {false};
    auto w = openWindow();
    choose(*w, "20261201-0800");
    press(*w);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text,
              QStringLiteral("数据库为软件的重要文件！\r\n是否现在还原到:20261201-0800这个时间？"));
    EXPECT_EQ(dialogs.shown[1].icon, Icon::Question);
    EXPECT_EQ(fileBytes(app.dbPath()), before);
}

TEST_F(RestoreTest, RestoreReplacesTheLiveFileByteForByteAndTheWindowStays) {
    writeKey("k");
    const QString backup = addBackup("data20261201-0800.bak", "from backup");
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('live')"));
    // A log left beside the live file by a crash must never meet the restored file.
    QFile stale(app.dbPath() + "-journal");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(512, '\x5a'));
    stale.close();
    dialogs.inputAnswers = {QString("k"), QString("k")};
    dialogs.questionAnswers = {true, true};
    auto w = openWindow();
    choose(*w, "20261201-0800");
    press(*w);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{Restored});
    EXPECT_EQ(fileBytes(app.dbPath()), fileBytes(backup));
    EXPECT_FALSE(QFile::exists(app.dbPath() + "-journal"));
    EXPECT_FALSE(QFile::exists(app.dbPath() + "-wal"));
    EXPECT_EQ(liveMarker(), QStringLiteral("from backup"));
    // The window stays, list and selection unchanged; a double click restores again.
    EXPECT_EQ(items(*w), QStringList{"20261201-0800"});
    auto *list = w->findChild<QListWidget *>("超级列表框1");
    emit list->itemDoubleClicked(list->currentItem());
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{Restored, Restored}));
}

// Every way a restore must refuse, each leaving the live file as it was.
TEST_F(RestoreTest, RefusalsLeaveTheLiveFileWhole) {
    writeKey("");
    addBackup("20261201.bak", "stamp only");                 // rebuilt as data20261201.bak: missing
    addBackup("Data20261202.bak", "capital");                 // rebuilt as dataData20261202.bak
    addBackup("data2026data1203.bak", "data in stamp");       // rebuilt as data20261203.bak: missing
    QFile junk(app.path() + "/Backup/data20261204.bak");      // not a database
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("SQLite format 3\0 but not really", 32);
    junk.close();
    ASSERT_TRUE(createDatabase(app.path() + "/Backup/data20261205.bak", "other-password"));
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('live')"));
    const QByteArray before = fileBytes(app.dbPath());
    auto w = openWindow();
    for (const char *shown : {"20261201", "Data20261202", "20261203", "20261204", "20261205"}) {
        SCOPED_TRACE(shown);
        dialogs.shown.clear();
        dialogs.inputAnswers = {QString()};
        dialogs.questionAnswers = {true};
        choose(*w, shown);
        press(*w);
        EXPECT_EQ(dialogs.messageTexts(), QStringList{NotRestored});
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
        EXPECT_EQ(fileBytes(app.dbPath()), before);
    }
    QStringList leftovers = QDir(app.path() + "/data").entryList(QDir::Files);
    EXPECT_EQ(leftovers, QStringList{"data.mdb"});
}

TEST_F(RestoreTest, DatabaseInUseIsRefused) {
    writeKey("");
    addBackup("data1.bak", "backup");
    const QByteArray before = fileBytes(app.dbPath());
    Database open;
    ASSERT_TRUE(open.open(app.dbPath(), app.password()));
    dialogs.inputAnswers = {QString()};
    dialogs.questionAnswers = {true};
    auto w = openWindow();
    choose(*w, "1");
    press(*w);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{NotRestored});
    EXPECT_EQ(fileBytes(app.dbPath()), before);
    // Once the connection is closed the same restore goes through.
    open.close();
    dialogs.shown.clear();
    dialogs.inputAnswers = {QString()};
    dialogs.questionAnswers = {true};
    press(*w);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{Restored});
}
