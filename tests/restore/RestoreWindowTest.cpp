// The restore window driven through its controls with scripted dialogs, on real database
// files in a temporary application directory.
#include "common/core/Database.h"
#define SQLITE_HAS_CODEC 1
#include "common/core/Clock.h"
#include "common/core/DatabaseFile.h"
#include "common/core/PasswordHash.h"
#include "common/core/Schema.h"
#include "restore/BackupList.h"
#include "restore/RestoreWindow.h"
#include "tests/restore/RestoreWindowDriver.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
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
const QString Damaged = QStringLiteral("对不起,这个备份文件已损坏,数据未能还原！");
const QString NotOurs = QStringLiteral("对不起,这个备份文件不是本系统的数据库,数据未能还原！");
const QString OutsideBackup = QStringLiteral("对不起,只能还原备份文件夹中的备份文件,数据未能还原！");
const QString BrokenKey = QStringLiteral(
    "对不起,软件管理密码的设置已损坏,无法验证密码！\r\n请用 orvane-init --set-key 重新设置管理密码。");

// An application directory whose settings hold the management key and the database
// password, with a backup "data<stamp>.bak" that differs from the live database.
class RestoreTest : public ::testing::Test {
  protected:
    void writeKey(const QString &key) {
        app.writeSettings(
            QStringLiteral("[KEY]\nkey=%1\n[Database]\nPassword=%2\n").arg(key, app.password()));
    }
    // A database file at Backup/<fileName> holding one teacher named marker.
    QString addBackup(const QString &fileName, const QString &marker) {
        const QString path = app.path() + "/Backup/" + fileName;
        EXPECT_TRUE(createDatabase(path, app.password()));
        EXPECT_TRUE(
            execOn(path, QStringLiteral("INSERT INTO Teacher (\"老师姓名\") VALUES ('%1')").arg(marker)));
        return path;
    }
    // A new database file at path made by sql alone, keyed with the school's password.
    bool makeDatabase(const QString &path, const QString &sql) {
        sqlite3 *db = nullptr;
        const QByteArray key = app.password().toUtf8();
        const bool ok = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                        sqlite3_key(db, key.constData(), key.size()) == SQLITE_OK &&
                        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    bool execOn(const QString &path, const QString &sql) {
        Database db;
        return db.open(path, app.password()) &&
               sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    std::unique_ptr<RestoreWindow> openWindow() { return test::openRestoreWindow(app.path()); }
    static QStringList items(RestoreWindow &w) { return test::listedBackups(w); }
    static void choose(RestoreWindow &w, const QString &shown) {
        auto *list = w.findChild<QListWidget *>("超级列表框1");
        const auto found = list->findItems(shown, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << shown.toStdString();
        list->setCurrentItem(found.first());
    }
    // Presses the button and waits until the restore it started (if any) has told its outcome.
    static void press(RestoreWindow &w) {
        QTest::mouseClick(w.findChild<QPushButton *>("按钮1"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !w.isRestoring(); }, 60000));
    }
    QString liveMarker() {
        return app.queryValue(QStringLiteral("SELECT group_concat(\"老师姓名\") FROM Teacher"));
    }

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
        {"20261213.bak", "20261213"},         // stamp only: listed as it is
        {"data2026data1213.bak", "20261213"}, // "data" inside the stamp goes too
        {"Data20261213.bak", "Data20261213"}, // a capital "Data" stays
        {"data.bak.bak", ""},                 // every ".bak"
        {"ddataata.bak", "data"},             // one pass: the result is not scanned again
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
    EXPECT_FALSE(w->windowIcon().pixmap(32).isNull()) << "the window has the system's icon";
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

TEST_F(RestoreTest, RestoreKeepsTheReplacedDatabaseAndCanBeUndoneFromTheList) {
    writeKey("k");
    setNowOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)); });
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
    const QString kept = "20261213-093000-还原前";
    EXPECT_EQ(dialogs.messageTexts(),
              QStringList{Restored + "\r\n还原前的数据库已备份为:" + kept + ",可以从这里还原回去。"});
    EXPECT_EQ(fileBytes(app.dbPath()), fileBytes(backup));
    EXPECT_FALSE(QFile::exists(app.dbPath() + "-journal"));
    EXPECT_FALSE(QFile::exists(app.dbPath() + "-wal"));
    EXPECT_EQ(liveMarker(), QStringLiteral("from backup"));
    // The copy went on under a progress dialog that ended at 100.
    ASSERT_FALSE(dialogs.progressValues.empty());
    EXPECT_EQ(dialogs.progressValues.back(), 100);
    EXPECT_EQ(dialogs.openProgress, 0);
    // The replaced database is a backup of its own, listed at once, and restores back.
    const QString keptFile = app.path() + "/Backup/data" + kept + ".bak";
    EXPECT_EQ(queryValueOn(keptFile, app.password(), "SELECT group_concat(\"老师姓名\") FROM Teacher"),
              "live");
    EXPECT_EQ(items(*w), (QStringList{"20261201-0800", kept}));
    dialogs.shown.clear();
    setNowOverride([] { return QDateTime(QDate(2026, 12, 13), QTime(9, 31, 0)); });
    choose(*w, kept);
    auto *list = w->findChild<QListWidget *>("超级列表框1");
    emit list->itemDoubleClicked(list->currentItem());
    EXPECT_TRUE(waitUntil([&] { return !w->isRestoring(); }));
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].startsWith(Restored));
    // The kept copy carries the school's photos (a Photo table, here empty), which go back to
    // the Photos folder and leave the restored file: it holds the kept rows, not the table.
    EXPECT_EQ(queryValueOn(keptFile, app.password(), "SELECT count(*) FROM Photo"), "0");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM sqlite_master WHERE name = 'Photo'"), "0");
    EXPECT_EQ(liveMarker(), QStringLiteral("live"));
    EXPECT_TRUE(QFile::exists(app.path() + "/Backup/data20261213-093100-还原前.bak"));
    setNowOverride(nullptr);
}

namespace {

// Damages a copy of a good backup in place.
void overwrite(const QString &path, qint64 at, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// Every way a restore must refuse, each with its own message, each leaving the live file and
// its write-ahead log byte for byte as they were.
TEST_F(RestoreTest, RefusalsLeaveTheLiveFileAndItsLogWhole) {
    writeKey("");
    // A good backup with enough pages to damage in the middle.
    const QString good = addBackup("good.db", "good");
    QString rows = "BEGIN;";
    for (int i = 0; i < 120; ++i)
        rows += QStringLiteral("INSERT INTO Trainee (\"编号\", \"备注\") VALUES ('%1', '%2');")
                    .arg(i)
                    .arg(QString(500, 'r'));
    ASSERT_TRUE(execOn(good, rows + "COMMIT;"));
    const qint64 size = QFileInfo(good).size();
    const qint64 page = 1024, middle = size / page / 2 * page;
    ASSERT_GT(size / page, 40);
    auto copyOfGood = [&](const QString &name) {
        const QString path = app.path() + "/Backup/" + name;
        EXPECT_TRUE(QFile::copy(good, path));
        return path;
    };
    overwrite(copyOfGood("data20261210.bak"), middle + 300, QByteArray(1, '\x01') + QByteArray(15, '\x7e'));
    overwrite(copyOfGood("data20261211.bak"), middle, QByteArray(3 * page, '\0'));
    QFile::resize(copyOfGood("data20261212.bak"), size - page);
    {
        QFile f(app.path() + "/Backup/data20261204.bak"); // not a database at all
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SQLite format 3\0 but not really", 32);
    }
    auto databaseWith = [&](const QString &name, const QString &sql) {
        EXPECT_TRUE(makeDatabase(app.path() + "/Backup/" + name, sql));
    };
    databaseWith("data20261206.bak", schema::createSchemaSql().section(';', 0, 0)); // only an empty Trainee
    databaseWith("data20261207.bak", "CREATE TABLE Trainee(x)");
    QString noResigned = schema::createSchemaSql();
    noResigned.replace(QStringLiteral(", \"离职\" INTEGER NOT NULL DEFAULT 0"), QString());
    ASSERT_NE(noResigned, schema::createSchemaSql());
    databaseWith("data20261208.bak", noResigned); // Teacher without a column
    // Names of the layout that are not what the layout makes of them.
    const QString withoutLog = QString(schema::createSchemaSql()).remove(schema::createCheckinLogSql());
    ASSERT_NE(withoutLog, schema::createSchemaSql());
    databaseWith("data20261213.bak",
                 withoutLog + "CREATE VIEW CheckinLog (序号, 编号, 姓名, 上课类型, 签到时间, 结果, 签到台) "
                              "AS SELECT 1, '', '', '', '', '', ''");
    const QString numberIndex = "CREATE INDEX Trainee_number ON Trainee(\"编号\");\n";
    ASSERT_TRUE(schema::createSchemaSql().contains(numberIndex));
    databaseWith("data20261215.bak", QString(schema::createSchemaSql()).remove(numberIndex));
    databaseWith("data20261216.bak",
                 QString(schema::createSchemaSql())
                     .replace(numberIndex, "CREATE UNIQUE INDEX Trainee_number ON Trainee(\"编号\");"));
    databaseWith("data20261217.bak",
                 QString(schema::createSchemaSql())
                     .replace(numberIndex, "CREATE INDEX Trainee_number ON Trainee(\"姓名\");"));
    // A good backup with a long tail of zeros (sparse, so it costs no disk).
    ASSERT_TRUE(QFile::resize(copyOfGood("data20261214.bak"), size + (qint64(3) << 30)));
    // A good database outside Backup, reached through a link and through a name whose
    // separators lead out of the folder.
    const QString outside = app.path() + "/evil.bak";
    ASSERT_TRUE(QFile::copy(good, outside));
    ASSERT_TRUE(QFile::link(outside, app.path() + "/Backup/data20261209.bak"));
    ASSERT_TRUE(QDir(app.path() + "/Backup").mkpath("data"));
    QFile(app.path() + "/Backup/data\\..\\..\\evil.bak").open(QIODevice::WriteOnly);
    QFile::remove(good);

    // The live database in use by nobody, with committed rows still in its write-ahead log.
    Database holder;
    ASSERT_TRUE(holder.open(app.dbPath(), app.password()));
    ASSERT_EQ(sqlite3_exec(holder.handle(),
                           "PRAGMA wal_autocheckpoint=0; INSERT INTO Teacher (\"老师姓名\") VALUES ('live')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QByteArray before = fileBytes(app.dbPath()), logBefore = fileBytes(app.dbPath() + "-wal");
    ASSERT_FALSE(logBefore.isEmpty());

    struct Case {
        const char *shown;
        QString message;
    } cases[] = {
        {"20261201", NotRestored},     // stamp only: rebuilt as data20261201.bak, missing
        {"Data20261202", NotRestored}, // rebuilt as dataData20261202.bak, missing
        {"20261210", Damaged},         // bytes overwritten in a middle page
        {"20261211", Damaged},         // pages zeroed in the middle
        {"20261212", Damaged},         // cut by one page
        {"20261204", NotOurs},         // junk
        // Another key: the user is asked for it (RestoreKeyTest).
        {"20261206", NotOurs},       // only Trainee
        {"20261207", NotOurs},       // Trainee(x)
        {"20261208", NotOurs},       // a column missing
        {"20261213", NotOurs},       // CheckinLog a view
        {"20261215", NotOurs},       // an index of the layout missing
        {"20261216", NotOurs},       // an index of the layout unique
        {"20261217", NotOurs},       // an index of the layout on another column
        {"20261214", Damaged},       // 3 GB of zeros past the database's last page
        {"20261209", OutsideBackup}, // a link to a good database outside Backup
        {"\\..\\..\\evil", OutsideBackup},
    };
    addBackup("20261201.bak", "stamp only");
    addBackup("Data20261202.bak", "capital");
    auto w = openWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        dialogs.shown.clear();
        dialogs.inputAnswers = {QString()};
        dialogs.questionAnswers = {true};
        choose(*w, c.shown);
        press(*w);
        EXPECT_EQ(dialogs.messageTexts(), QStringList{c.message});
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
        EXPECT_EQ(fileBytes(app.dbPath()), before);
        EXPECT_EQ(fileBytes(app.dbPath() + "-wal"), logBefore);
    }
    EXPECT_EQ(QDir(app.path() + "/data").entryList(QDir::Files),
              (QStringList{"data.mdb", "data.mdb-shm", "data.mdb-wal"}));
    EXPECT_TRUE(QDir(app.path() + "/Backup").entryList({"*还原前*", "*partial*"}, QDir::Files).isEmpty());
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
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].startsWith(Restored));
}

// A window of the school open in another process: the refusal names it, by the name it was
// opened with and its process.
TEST_F(RestoreTest, DatabaseHeldByAnotherWindowNamesIt) {
    writeKey("");
    addBackup("data1.bak", "backup");
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    window.setProcessEnvironment(env);
    window.start(qEnvironmentVariable("ORVANE_APPDIR") + "/orvane",
                 {"--appdir", app.path(), "--open", QStringLiteral("新增老师")});
    ASSERT_TRUE(window.waitForStarted());
    const QString pid = QString::number(window.processId());
    ASSERT_TRUE(
        waitUntil([&] { return lockHolders(app.path()).join('\n').contains("process " + pid); }, 60000));

    dialogs.inputAnswers = {QString()};
    dialogs.questionAnswers = {true};
    auto w = openWindow();
    choose(*w, "1");
    press(*w);
    window.kill();
    window.waitForFinished();
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_EQ(dialogs.messageTexts()[0],
              NotRestored + QStringLiteral("\r\n正在使用学校数据库的窗口: “新增老师” (进程 ") + pid +
                  QStringLiteral(")\r\n请关闭后再还原。"));
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
    EXPECT_NE(liveMarker(), "backup");
}

// A stored key that only looks like a hash matches nothing, not even its own text, and says so
// before asking.
TEST_F(RestoreTest, MalformedKeyMatchesNothing) {
    addBackup("data1.bak", "x");
    for (const QString &stored : {hashPassword("k").toUpper(), QString("$argon2id$v=19$m=abc"),
                                  QString("$Argon2id$") + hashPassword("k").mid(10)}) {
        SCOPED_TRACE(stored.toStdString());
        writeKey(stored);
        dialogs.shown.clear();
        dialogs.inputAnswers = {stored};
        dialogs.questionAnswers = {true};
        auto w = openWindow();
        choose(*w, "1");
        press(*w);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, BrokenKey);
    }
}

// A 200 MB backup: the copy runs on the worker while the window keeps answering, and a
// cancel leaves nothing behind.
TEST_F(RestoreTest, LargeCopyKeepsTheWindowAnsweringAndCancelLeavesNothing) {
    writeKey("");
    const QString big = app.path() + "/Backup/data20261201.bak";
    // Few rows of large values, written without a journal: the file grows in seconds.
    ASSERT_TRUE(makeDatabase(
        big, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;" + schema::createSchemaSql() +
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                 "INSERT INTO Trainee (\"备注\") SELECT zeroblob(1000000) FROM n; COMMIT;"));
    ASSERT_GT(QFileInfo(big).size(), 200'000'000);
    const QByteArray before = fileBytes(app.dbPath());
    const QStringList backupsBefore = QDir(app.path() + "/Backup").entryList(QDir::Files);
    dialogs.inputAnswers = {QString()};
    dialogs.questionAnswers = {true};
    dialogs.cancelProgressAt = 45;
    auto w = openWindow();
    choose(*w, "20261201");
    QTest::mouseClick(w->findChild<QPushButton *>("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(w->isRestoring());
    // Something posted to the window runs while the copy goes on.
    bool answered = false;
    size_t toldWhenAnswered = 0;
    QMetaObject::invokeMethod(
        w.get(),
        [&] {
            answered = true;
            toldWhenAnswered = dialogs.progressValues.size();
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(waitUntil([&] { return answered; }, 2000));
    EXPECT_FALSE(w->findChild<QPushButton *>("按钮1")->isEnabled()); // one restore at a time
    ASSERT_TRUE(waitUntil([&] { return !w->isRestoring(); }, 60000));
    // Told in steps, then cancelled part way: nothing said, nothing changed, nothing left.
    EXPECT_GT(dialogs.progressValues.size(), toldWhenAnswered + 3); // the copy went on after

    EXPECT_LT(dialogs.progressValues.back(), 90);
    EXPECT_EQ(dialogs.openProgress, 0);
    EXPECT_TRUE(dialogs.messageTexts().isEmpty());
    EXPECT_EQ(fileBytes(app.dbPath()), before);
    EXPECT_EQ(QDir(app.path() + "/data").entryList(QDir::Files), QStringList{"data.mdb"});
    EXPECT_EQ(QDir(app.path() + "/Backup").entryList(QDir::Files), backupsBefore);
    EXPECT_TRUE(w->findChild<QPushButton *>("按钮1")->isEnabled());
}

TEST_F(RestoreTest, TheSchoolsManagementPasswordIsAskedAndTheFilesWhenTheDatabaseCannotBeRead) {
    addBackup("data1.bak", "x");
    writeKey("888888");
    // Changed on another PC: its 设置 wrote the school's table.
    ASSERT_TRUE(app.exec(
        QStringLiteral("UPDATE Setting SET 值 = '%1' WHERE 名称 = 'key'").arg(hashPassword("新密码"))));
    struct Case {
        const char *name;
        QString settings;
        QString entry;
        bool passes;
    } cases[] = {
        {"the school's new password", QString(), "新密码", true},
        {"this PC's old one", QString(), "888888", false},
        {"unreadable database: the file's", "[KEY]\nkey=888888\n[Database]\nPassword=不对\n", "888888", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.settings.isEmpty())
            app.writeSettings(c.settings);
        dialogs.shown.clear();
        dialogs.inputAnswers = {c.entry};
        dialogs.questionAnswers = {false};
        auto w = openWindow();
        choose(*w, "1");
        press(*w);
        ASSERT_GE(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].kind, c.passes ? ShownDialog::Question : ShownDialog::MessageBox);
    }
}
