// Setting values of the settings file in place: the reader finds the new value, and every
// other byte of the file (unknown keys, comments, line ends, GBK) stays as it was.
#include "common/core/Gbk.h"
#include "common/core/Settings.h"
#include "common/core/SettingsWriter.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

TEST(SettingsWriter, ChangesOnlyTheValueTheReaderReads) {
    struct Case {
        const char *name;
        QString before;
        QString after;
    };
    const SettingChange learning{"Other", "Learning", "英语培训$晚班"};
    const std::vector<Case> cases{
        {"value replaced, the rest kept",
         "; 注释\r\n[Orvane]\r\nLearning=not this one\r\n[Other]\r\nMaximum=8\r\n learning = 英语$晚班\r\n未知=值\r\n",
         "; 注释\r\n[Orvane]\r\nLearning=not this one\r\n[Other]\r\nMaximum=8\r\nLearning=英语培训$晚班\r\n未知=值\r\n"},
        {"the first of two same sections",
         "[other]\nX=1\n[KEY]\nkey=k\n[Other]\nLearning=a\n",
         "[other]\nX=1\n[KEY]\nkey=k\n[Other]\nLearning=英语培训$晚班\n"},
        {"key added to its section", "[Other]\nMaximum=8\n\n[KEY]\nkey=k\n",
         "[Other]\nMaximum=8\nLearning=英语培训$晚班\n\n[KEY]\nkey=k\n"},
        {"section appended", "[KEY]\r\nkey=k", "[KEY]\r\nkey=k\r\n[Other]\r\nLearning=英语培训$晚班\r\n"},
        {"empty file", "", "[Other]\nLearning=英语培训$晚班\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withSettings(toGbk(c.before), {learning}), toGbk(c.after));
    }
    // A file with a UTF-8 byte-order mark stays UTF-8; a line break cannot start a new line.
    const QByteArray utf8 = "\xEF\xBB\xBF[Other]\nLearning=x\n";
    EXPECT_EQ(withSettings(utf8, {{"Other", "Learning", "a\nb"}, {"Other", "Time", "两"}}),
              QByteArray("\xEF\xBB\xBF[Other]\nLearning=a b\nTime=") + QString("两").toUtf8() + "\n");
}

TEST(SettingsWriter, WritesTheFileWholeForItsOwnerOnly) {
    AppDir app(false);
    const QString file = app.path() + "/Config/user.ini";
    app.writeSettings("[Database]\nPassword=秘密\n[Other]\nLearning=英语$晚班\n");
    QString error;
    ASSERT_TRUE(writeSettings(file, {{"Other", "Learning", "英语培训$晚班"}}, &error)) << error.toStdString();
    EXPECT_EQ(readSetting(file, "Other", "Learning"), "英语培训$晚班");
    EXPECT_EQ(readSetting(file, "Database", "Password"), "秘密");
    EXPECT_EQ(QFileInfo(file).permissions().toInt() & 0x0077, 0); // nothing for group and others
    // A folder that is not there is an error, and nothing is written.
    EXPECT_FALSE(writeSettings(app.path() + "/missing/user.ini", {{"Other", "Learning", "x"}}, &error));
    EXPECT_FALSE(QFile::exists(app.path() + "/missing"));
}

TEST(SettingsWriter, WholeValueIsReadUncut) {
    AppDir app(false);
    const QString file = app.path() + "/Config/user.ini";
    const QString longValue = QString(6000, QChar(u'英'));
    app.writeSettings("[Other]\nLearning=" + longValue + "\n");
    EXPECT_EQ(readSettingWhole(file, "Other", "Learning"), longValue);
    EXPECT_EQ(readSetting(file, "Other", "Learning").size(), 5119); // the reader's cut
    EXPECT_FALSE(readSettingWhole(file, "Other", "Missing").has_value());
}

} // namespace
