// The management key as orvane-init writes and sets it, and as the restore checks it.
#include "common/core/PasswordHash.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"
#include "tools/ManagementKey.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

// Only the key line of the [KEY] section changes: the section is matched in any letter case and
// kept as written, the key line is rewritten as "key=H", a missing line goes right after the
// header, and a missing section is appended. The file's own line ending is used throughout, and
// "\n" when the file is empty.
TEST(ManagementKey, SetInEveryShapeOfSettingsFile) {
    struct Case {
        const char *name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"key replaced, the rest kept", "[Other]\r\nMaximum=8\r\n[KEY]\r\nkey=888888\r\n[Database]\r\nPassword=x\r\n",
         "[Other]\r\nMaximum=8\r\n[KEY]\r\nkey=H\r\n[Database]\r\nPassword=x\r\n"},
        {"any letter case, blanks", "[key]\n KEY = old\n", "[key]\nkey=H\n"},
        {"section without the key", "[KEY]\n[Other]\nkey=not this one\n", "[KEY]\nkey=H\n[Other]\nkey=not this one\n"},
        {"no section", "[Other]\r\nMaximum=8", "[Other]\r\nMaximum=8\r\n[KEY]\r\nkey=H\r\n"},
        {"empty file", "", "[KEY]\nkey=H\n"},
        {"a key of another section untouched", "[Orvane]\nkey=1\n[KEY]\nkey=2\n", "[Orvane]\nkey=1\n[KEY]\nkey=H\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tools::withManagementKey(c.before, "H"), c.after) << c.name;
}

// Run on an empty directory, orvane-init must exit 0 and write Config/user.ini whose key is a hash
// matching "888888", never the plain text.
TEST(ManagementKey, OrvaneInitWritesAHashAndSetsANewOne) {
    QTemporaryDir dir;
    const QString init = qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init";
    ASSERT_EQ(QProcess::execute(init, {dir.path()}), 0);
    const QString ini = dir.path() + "/Config/user.ini";
    const QString initial = readSetting(ini, "KEY", "key");
    EXPECT_TRUE(isPasswordHash(initial)) << initial.toStdString();
    EXPECT_TRUE(passwordMatches(initial, "888888"));
    // Kept to show that --set-key leaves the database password as it was.
    const QString dbPassword = readSetting(ini, "Database", "Password");

    QProcess p;
    p.start(init, {"--set-key", dir.path()});
    ASSERT_TRUE(p.waitForStarted());
    // The new key is read as one line from standard input; closing the channel ends the input.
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
    // With empty input, --set-key exits non-zero and the stored hash stays unchanged.
    empty.start(init, {"--set-key", dir.path()});
    empty.closeWriteChannel();
    ASSERT_TRUE(empty.waitForFinished());
    EXPECT_NE(empty.exitCode(), 0);
    EXPECT_EQ(readSetting(ini, "KEY", "key"), set);
}
