// The key of a school's database file: which keys a person may give, and a change of the key
// on a real encrypted (or plain) file with its settings file, refused while it is open, and
// undone when the new key cannot be recorded.
#include "common/core/DatabaseKey.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "common/core/SettingsWriter.h"
#include "tests/support/TestSupport.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const char *const Teachers = "SELECT group_concat(\"老师姓名\", ',') FROM Teacher";

QStringList dataFiles(const AppDir &app) {
    return QDir(app.path() + "/data").entryList(QDir::Files | QDir::Hidden);
}

// A school kept in a file keyed with key, its settings naming it, with two teachers: one in
// the file, one only in a write-ahead log that a crashed desk left beside it.
void makeSchool(const AppDir &app, const QString &key) {
    app.writeSettings(QStringLiteral("[Other]\nTime=2\n[Database]\nPassword=%1\n").arg(key));
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('在文件里')"));
    const QString db = app.dbPath();
    QTemporaryDir crash;
    {
        Database holder;
        ASSERT_TRUE(holder.open(db, key));
        ASSERT_EQ(sqlite3_exec(
                      holder.handle(),
                      "PRAGMA wal_autocheckpoint=0; INSERT INTO Teacher (\"老师姓名\") VALUES ('只在日志里')",
                      nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The files as a crash at this moment leaves them.
        ASSERT_TRUE(QFile::copy(db, crash.path() + "/db"));
        ASSERT_TRUE(QFile::copy(db + "-wal", crash.path() + "/wal"));
    }
    for (const QString &f : databaseSideFiles(db))
        QFile::remove(f);
    ASSERT_TRUE(QFile::remove(db));
    ASSERT_TRUE(QFile::copy(crash.path() + "/db", db));
    ASSERT_TRUE(QFile::copy(crash.path() + "/wal", db + "-wal"));
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0600), 0);
}

} // namespace

// A key a person gives must come back from the settings file exactly as given; those that
// could not are refused with their reason.
TEST(DatabaseKey, KeysThatSurviveTheSettingsFile) {
    const QString accepted[] = {
        QStringLiteral("472586"), QStringLiteral("新的 密码"),        QStringLiteral(";=[x]#"),
        QStringLiteral("a=b"),    QString(MaxDatabaseKeyLength, 'k'), newDatabaseKey(),
    };
    QTemporaryDir dir;
    const QString ini = dir.path() + "/user.ini";
    for (const QString &key : accepted) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(databaseKeyProblem(key), QString());
        ASSERT_TRUE(writeSettings(ini, {{"Database", "Password", key}}));
        EXPECT_EQ(readSetting(ini, "Database", "Password"), key);
    }
    const QString refused[] = {
        QString(),
        QStringLiteral(" 前面有空格"),
        QStringLiteral("后面有空格 "),
        QStringLiteral("tab\t"),
        QStringLiteral("两\n行"),
        QStringLiteral("回车\r"),
        QStringLiteral("不是GBK😀"),
        QString(MaxDatabaseKeyLength + 1, 'k'),
    };
    for (const QString &key : refused)
        EXPECT_NE(databaseKeyProblem(key), QString()) << key.toStdString();
    // New keys: 128 random bits each, as hexadecimal digits.
    EXPECT_EQ(newDatabaseKey().size(), 2 * NewDatabaseKeyBytes);
    EXPECT_NE(newDatabaseKey(), newDatabaseKey());
}

// The key changes between keyed and plain files both ways and between two keys; every row
// stays (the one only in the log too), the file keeps its mode, nothing is left beside it, and
// the settings name the new key, which alone opens the file.
TEST(DatabaseKey, ChangeKeepsEveryRowAndRecordsTheNewKey) {
    struct Row {
        const char *name;
        QString from, to;
    } rows[] = {
        {"keyToKey", "472586", "新的密码"},
        {"plainToKey", "", newDatabaseKey()},
        {"keyToPlain", "旧的", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        AppDir app(true, r.from);
        makeSchool(app, r.from);
        const KeyChangeResult result = changeSchoolDatabaseKey(app.path(), r.to);
        if (r.to.isEmpty()) {
            // A person cannot give an empty key: a school is never made plain through here.
            EXPECT_EQ(result.result, KeyChange::Failed);
            EXPECT_EQ(readSetting(settingsFile(app.path()), "Database", "Password"), r.from);
            EXPECT_EQ(queryValueOn(app.dbPath(), r.from, Teachers), "在文件里,只在日志里");
            continue;
        }
        ASSERT_EQ(result.result, KeyChange::Changed) << result.error.toStdString();
        EXPECT_EQ(dataFiles(app), QStringList{"data.mdb"});
        EXPECT_EQ(fileMode(app.dbPath()), 0600u);
        EXPECT_EQ(readSetting(settingsFile(app.path()), "Database", "Password"), r.to);
        EXPECT_EQ(readSetting(settingsFile(app.path()), "Other", "Time"), "2");
        EXPECT_EQ(queryValueOn(app.dbPath(), r.to, Teachers), "在文件里,只在日志里");
        EXPECT_FALSE(keyOpening(app.dbPath(), {r.from}));
        EXPECT_EQ(checkDatabaseFile(app.dbPath(), r.to), DatabaseCheck::Sound);
    }
}

// The plain file and the way back: changeFileKey, on a copy, both directions.
TEST(DatabaseKey, FileKeyChangesToAndFromAPlainFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/copy.db";
    ASSERT_TRUE(createDatabase(path, "k1"));
    struct Step {
        QString from, to;
    } steps[] = {{"k1", ""}, {"", "k2"}, {"k2", "k3"}};
    for (const Step &s : steps) {
        SCOPED_TRACE((s.from + "->" + s.to).toStdString());
        ASSERT_TRUE(changeFileKey(path, s.from, s.to));
        EXPECT_EQ(keyOpening(path, {s.from, s.to}), std::optional<QString>(s.to));
        EXPECT_EQ(checkDatabaseFile(path, s.to), DatabaseCheck::Sound);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"copy.db"});
    }
    EXPECT_FALSE(changeFileKey(path, "wrong", "k4"));
    EXPECT_EQ(keyOpening(path, {"k3"}), std::optional<QString>("k3"));
}

// While a connection (a window of the school) has the file open, nothing changes; once it is
// closed the change goes through.
TEST(DatabaseKey, RefusedWhileTheFileIsOpen) {
    AppDir app(true, "472586");
    makeSchool(app, "472586");
    const QByteArray iniBefore = fileBytes(settingsFile(app.path()));
    {
        Database window;
        ASSERT_TRUE(window.open(app.dbPath(), "472586"));
        const QByteArray dbBefore = fileBytes(app.dbPath());
        EXPECT_EQ(changeSchoolDatabaseKey(app.path(), "新的密码").result, KeyChange::InUse);
        EXPECT_EQ(fileBytes(app.dbPath()), dbBefore);
        EXPECT_EQ(fileBytes(settingsFile(app.path())), iniBefore);
        EXPECT_EQ(queryValueOn(window, Teachers), "在文件里,只在日志里");
    }
    EXPECT_EQ(changeSchoolDatabaseKey(app.path(), "新的密码").result, KeyChange::Changed);
}

// When the new key cannot be recorded the file under its old key is put back: the school
// opens as before and nothing is left beside it. While the key is being recorded the file
// under the new key is in place and nobody can open it.
TEST(DatabaseKey, AKeyThatCannotBeRecordedPutsTheOldFileBack) {
    AppDir app(true, "472586");
    makeSchool(app, "472586");
    const QString live = app.dbPath();
    bool asked = false;
    QString error;
    const RekeyResult r = rekeyDatabaseFile(
        live, "472586", "新的密码",
        [&] {
            asked = true;
            EXPECT_TRUE(keyOpening(live, {"新的密码"}).has_value());
            EXPECT_FALSE(DatabaseFileLock::shared(live, 0).held());
            return false;
        },
        &error);
    EXPECT_TRUE(asked);
    EXPECT_EQ(r, RekeyResult::NotStored) << error.toStdString();
    EXPECT_EQ(dataFiles(app), QStringList{"data.mdb"});
    EXPECT_EQ(queryValueOn(live, "472586", Teachers), "在文件里,只在日志里");
    EXPECT_FALSE(keyOpening(live, {"新的密码"}));
    // A wrong old key changes nothing and asks nothing.
    asked = false;
    EXPECT_EQ(rekeyDatabaseFile(live, "不对", "新的密码", [&] { return asked = true; }),
              RekeyResult::WrongKey);
    EXPECT_FALSE(asked);
    EXPECT_EQ(queryValueOn(live, "472586", Teachers), "在文件里,只在日志里");
}
