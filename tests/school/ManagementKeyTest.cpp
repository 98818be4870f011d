// The management key as orvane-init writes and sets it, and as the restore checks it.
#include "common/school/ManagementKey.h"
#include "common/core/PasswordHash.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

TEST(ManagementKey, SetInEveryShapeOfSettingsFile) {
    struct Case {
        const char *name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"key replaced, the rest kept",
         "[Other]\r\nMaximum=8\r\n[KEY]\r\nkey=888888\r\n[Database]\r\nPassword=x\r\n",
         "[Other]\r\nMaximum=8\r\n[KEY]\r\nkey=H\r\n[Database]\r\nPassword=x\r\n"},
        {"any letter case, blanks", "[key]\n KEY = old\n", "[key]\nkey=H\n"},
        {"section without the key", "[KEY]\n[Other]\nkey=not this one\n",
         "[KEY]\nkey=H\n[Other]\nkey=not this one\n"},
        {"no section", "[Other]\r\nMaximum=8", "[Other]\r\nMaximum=8\r\n[KEY]\r\nkey=H\r\n"},
        {"empty file", "", "[KEY]\nkey=H\n"},
        {"a key of another section untouched", "[Orvane]\nkey=1\n[KEY]\nkey=2\n",
         "[Orvane]\nkey=1\n[KEY]\nkey=H\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(school::withManagementKey(c.before, "H"), c.after) << c.name;
}

TEST(ManagementKey, OrvaneInitWritesAHashAndSetsANewOne) {
    QTemporaryDir dir;
    const QString init = qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init";
    ASSERT_EQ(QProcess::execute(init, {dir.path()}), 0);
    const QString ini = dir.path() + "/Config/user.ini";
    const QString initial = readSetting(ini, "KEY", "key");
    EXPECT_TRUE(isPasswordHash(initial)) << initial.toStdString();
    EXPECT_TRUE(passwordMatches(initial, "888888"));
    const QString dbPassword = readSetting(ini, "Database", "Password");

    QProcess p;
    p.start(init, {"--set-key", dir.path()});
    ASSERT_TRUE(p.waitForStarted());
    p.write("新的-Key 1\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString set = readSetting(ini, "KEY", "key");
    EXPECT_TRUE(passwordMatches(set, QStringLiteral("新的-Key 1")));
    EXPECT_FALSE(passwordMatches(set, "888888"));
    EXPECT_FALSE(QFile(ini).readAll().contains("新的"));
    EXPECT_EQ(readSetting(ini, "Database", "Password"), dbPassword); // the rest kept

    // No password given: nothing changes.
    QProcess empty;
    empty.start(init, {"--set-key", dir.path()});
    empty.closeWriteChannel();
    ASSERT_TRUE(empty.waitForFinished());
    EXPECT_NE(empty.exitCode(), 0);
    EXPECT_EQ(readSetting(ini, "KEY", "key"), set);
}

// How a stored key is recognised and matched: only the exact hash form is a hash; what only
// looks like one matches nothing, its own text included.
TEST(ManagementKey, StoredKeyForms) {
    const QString hash = hashPassword("k");
    struct Case {
        const char *name;
        QString stored;
        StoredKey form;
        QString entry;
        bool matches;
    } cases[] = {
        {"plain", "888888", StoredKey::Plain, "888888", true},
        {"plain, other case", "Abc", StoredKey::Plain, "abc", false},
        {"plain, longer entry", "888888", StoredKey::Plain, "8888889", false},
        {"plain empty", "", StoredKey::Plain, "", true},
        {"hash", hash, StoredKey::Hash, "k", true},
        {"hash, its own text typed", hash, StoredKey::Hash, hash, false},
        {"hash in upper case", hash.toUpper(), StoredKey::Malformed, hash.toUpper(), false},
        {"hash in upper case, the key", hash.toUpper(), StoredKey::Malformed, "k", false},
        {"scheme in mixed case", "$Argon2id$" + hash.mid(10), StoredKey::Malformed,
         "$Argon2id$" + hash.mid(10), false},
        {"hash cut short", hash.left(30), StoredKey::Malformed, hash.left(30), false},
        {"argon2i hash form", "$argon2i$v=19$m=32768,t=4,p=1$c2FsdHNhbHQ$aGFzaGhhc2g", StoredKey::Hash, "x",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storedKeyForm(c.stored), c.form);
        EXPECT_EQ(passwordMatches(c.stored, c.entry), c.matches);
    }
}

namespace {
int setKeyWith(const QString &dir, const QByteArray &input, QByteArray *errors = nullptr) {
    QProcess p;
    p.start(qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init", {"--set-key", dir});
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished();
    if (errors)
        *errors = p.readAllStandardError();
    return p.exitCode();
}
QFile::Permissions othersAccess(const QString &path) {
    return QFile::permissions(path) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}
} // namespace

// A key longer than any fixed buffer is taken whole; one above the stated limit is refused.
TEST(ManagementKey, LongKeysAreTakenWholeOrRefused) {
    QTemporaryDir dir;
    const QString init = qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init";
    ASSERT_EQ(QProcess::execute(init, {dir.path()}), 0);
    const QString ini = dir.path() + "/Config/user.ini";
    QByteArray key;
    for (int i = 0; i < 4000; ++i)
        key += char('a' + i % 26);
    ASSERT_EQ(setKeyWith(dir.path(), key + "\n"), 0);
    const QString stored = readSetting(ini, "KEY", "key");
    EXPECT_TRUE(passwordMatches(stored, QString::fromLatin1(key)));
    EXPECT_FALSE(passwordMatches(stored, QString::fromLatin1(key.left(1023))));
    EXPECT_FALSE(passwordMatches(stored, QString::fromLatin1(key.left(3999))));

    QByteArray errors;
    EXPECT_NE(setKeyWith(dir.path(), QByteArray(school::MaxManagementKeyBytes + 1, 'x') + "\n", &errors), 0);
    EXPECT_TRUE(errors.contains("65536")) << errors.toStdString();
    EXPECT_EQ(readSetting(ini, "KEY", "key"), stored);
}

// The key every PC asks is the school's, in its table Setting: --set-key changes it there as well
// as in the file's copy (a school whose table is still empty has its file's values taken over
// first), so that the PC it was set on and every other PC ask the new one.
TEST(ManagementKey, SetKeyChangesTheSchoolsKey) {
    test::AppDir app;
    app.writeSettings("[Database]\nPassword=" + app.password() +
                      "\n[Orvane]\nSchool=明德\n[KEY]\nkey=" + hashPassword("旧密码") + "\n");
    ASSERT_TRUE(passwordMatches(app.queryValue("SELECT 值 FROM Setting WHERE 名称 = 'key'"), "旧密码"));
    ASSERT_EQ(setKeyWith(app.path(), "新密码\n"), 0);
    EXPECT_TRUE(passwordMatches(app.queryValue("SELECT 值 FROM Setting WHERE 名称 = 'key'"), "新密码"));
    EXPECT_TRUE(passwordMatches(readSetting(app.path() + "/Config/user.ini", "KEY", "key"), "新密码"));

    ASSERT_TRUE(app.exec("DELETE FROM Setting"));
    ASSERT_EQ(setKeyWith(app.path(), "第三\n"), 0);
    EXPECT_EQ(app.queryValue("SELECT 值 FROM Setting WHERE 名称 = 'School'"), "明德");
    EXPECT_TRUE(passwordMatches(app.queryValue("SELECT 值 FROM Setting WHERE 名称 = 'key'"), "第三"));
}

// The settings file holds the database password: orvane-init writes it for its owner only,
// --set-key keeps it so, and an existing one readable by others is narrowed.
TEST(ManagementKey, SettingsFileIsReadableByItsOwnerOnly) {
    QTemporaryDir dir;
    const QString init = qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init";
    ASSERT_EQ(QProcess::execute(init, {dir.path()}), 0);
    const QString ini = dir.path() + "/Config/user.ini";
    EXPECT_EQ(othersAccess(ini), QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(ini) & QFile::ReadOwner);
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::permissions(ini) | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_EQ(setKeyWith(dir.path(), "new\n"), 0);
    EXPECT_EQ(othersAccess(ini), QFile::Permissions());

    // An installation made before: the file is narrowed, the database left alone.
    QTemporaryDir older;
    QDir(older.path()).mkpath("Config");
    const QString olderIni = older.path() + "/Config/user.ini";
    const QByteArray content = "[Database]\nPassword=472586\n";
    {
        QFile f(olderIni);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ASSERT_TRUE(QFile::setPermissions(olderIni, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::ReadOther));
    ASSERT_EQ(QProcess::execute(init, {older.path()}), 0);
    EXPECT_EQ(othersAccess(olderIni), QFile::Permissions());
    EXPECT_EQ(orvane::test::fileBytes(olderIni), content);
    const QByteArray dbBytes = orvane::test::fileBytes(older.path() + "/data/data.mdb");
    QFile::setPermissions(olderIni, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_NE(QProcess::execute(init, {older.path()}), 0); // the database exists: nothing else changes
    EXPECT_EQ(othersAccess(olderIni), QFile::Permissions());
    EXPECT_EQ(orvane::test::fileBytes(older.path() + "/data/data.mdb"), dbBytes);
}
