// Changing values of the settings file: what the reader finds afterwards, and that every
// other byte of the file stays as it was.
#include "common/core/SettingsWriter.h"
#include "common/core/Gbk.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvane;

namespace {

// Gives the bytes of a UTF-8 literal as they are stored in GBK.
QByteArray gbk(const char *utf8) {
    return toGbk(QString::fromUtf8(utf8));
}

} // namespace

TEST(SettingsWriter, ChangesOnlyTheValueAndKeepsEveryOtherLine) {
    // A file's bytes before one change and the exact bytes expected after it; withSettings returns
    // the new bytes, which are compared byte for byte.
    struct Case {
        const char *name;
        QByteArray before;
        SettingChange change;
        QByteArray after;
    };
    // Worked cases: a matched key line is rewritten in the change's spelling with its blanks
    // dropped, while the section header keeps its own. A new key goes straight after the section's
    // last setting, ahead of any comment or blank line. A file with no final line end takes CRLF
    // when it has used CRLF. In a value, "\r\n" becomes one space and "\n" another, so
    // "a\r\n[KEY]\nkey=b" becomes "a [KEY] key=b". A key added after an unended last line gets
    // "\n" before it and none after.
    const Case cases[] = {
        {"value replaced, comments and unknown keys kept",
         gbk("; 设置\r\n[Other]\r\n; 编号长度\r\nMaximum=8\r\nFoo=栏\r\n[Orvane]\r\nVoice=1\r\n"),
         {"Other", "Maximum", "10"},
         gbk("; 设置\r\n[Other]\r\n; 编号长度\r\nMaximum=10\r\nFoo=栏\r\n[Orvane]\r\nVoice=1\r\n")},
        {"names in any letter case, blanks",
         "[other]\n  LEARNING = a$b\n",
         {"Other", "Learning", "c$d"},
         "[other]\nLearning=c$d\n"},
        {"a key added after the section's last setting",
         gbk("[Other]\nMaximum=8\n; 注释\n\n[KEY]\nkey=x\n"),
         {"Other", "Desk", "前台一"},
         gbk("[Other]\nMaximum=8\nDesk=前台一\n; 注释\n\n[KEY]\nkey=x\n")},
        {"the first section takes a new key, a repeated one is searched",
         "[Other]\nA=1\n[Orvane]\n[Other]\nTime=2\n",
         {"Other", "Time", "3"},
         "[Other]\nA=1\n[Orvane]\n[Other]\nTime=3\n"},
        {"a section appended",
         "[Other]\r\nMaximum=8",
         {"Orvane", "Voice", "0"},
         "[Other]\r\nMaximum=8\r\n[Orvane]\r\nVoice=0\r\n"},
        {"a comment that names the key is not the key",
         "[Other]\n;Learning=x\n",
         {"Other", "Learning", "y"},
         "[Other]\nLearning=y\n;Learning=x\n"},
        {"a line break cannot start a line of its own",
         "[Orvane]\nGreeting=hi\n",
         {"Orvane", "Greeting", "a\r\n[KEY]\nkey=b"},
         "[Orvane]\nGreeting=a [KEY] key=b\n"},
        // A lone carriage return ends a line for the reader: the writer splits there too.
        {"a setting after a lone carriage return is kept",
         "[Orvane]\nDesk=OldDesk\rFooKey=keepme\n",
         {"Orvane", "Desk", "NewDesk"},
         "[Orvane]\nDesk=NewDesk\rFooKey=keepme\n"},
        {"a setting after a lone carriage return is the one changed",
         "[Orvane]\rDesk=a\rFooKey=b",
         {"Orvane", "FooKey", "c"},
         "[Orvane]\rDesk=a\rFooKey=c"},
        {"a section header after a lone carriage return",
         "[Orvane]\nDesk=a\r[Other]\rTime=1\n",
         {"Other", "Time", "2"},
         "[Orvane]\nDesk=a\r[Other]\rTime=2\n"},
        {"a key added after a last line without its end",
         "[Other]\nA=1",
         {"Other", "B", "2"},
         "[Other]\nA=1\nB=2"},
        {"UTF-8 after a byte-order mark stays UTF-8",
         "\xEF\xBB\xBF[Orvane]\nGreeting=x\n",
         {"Orvane", "Greeting", QStringLiteral("你好")},
         "\xEF\xBB\xBF[Orvane]\nGreeting=" + QStringLiteral("你好").toUtf8() + "\n"},
    };
    // The case name is streamed only when the bytes differ.
    for (const Case &c : cases)
        EXPECT_EQ(withSettings(c.before, {c.change}), c.after) << c.name;
}

TEST(SettingsWriter, TheReaderFindsWhatWasWrittenInAPrivateFile) {
    QTemporaryDir tmp;
    const QString ini = tmp.path() + "/user.ini";
    const QByteArray before =
        gbk("; 学校的设置\n[Orvane]\nGreeting=旧\n[Unknown]\nX=保留\n[Database]\nPassword=pw\n");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    ::chmod(QFile::encodeName(ini).constData(), 0644);
    QString error;
    // One change goes to a section already in the file; the other, [Other], has to be appended.
    ASSERT_TRUE(writeSettings(ini,
                              {{"Orvane", "Greeting", QStringLiteral("$姓名$同学你好")},
                               {"Other", "Learning", QStringLiteral("钢琴$周六上午|舞蹈$周日")}},
                              &error))
        << error.toStdString();
    EXPECT_EQ(readSetting(ini, "Orvane", "Greeting"), QStringLiteral("$姓名$同学你好"));
    EXPECT_EQ(readSetting(ini, "Other", "Learning"), QStringLiteral("钢琴$周六上午|舞蹈$周日"));
    // A section unknown to the settings survives a change to other sections.
    EXPECT_EQ(readSetting(ini, "Unknown", "X"), QStringLiteral("保留"));
    const QByteArray after = test::fileBytes(ini);
    EXPECT_TRUE(after.startsWith(gbk("; 学校的设置\n"))) << "comment kept";
    EXPECT_TRUE(after.contains(gbk("钢琴$周六上午"))) << "GBK kept";
    EXPECT_EQ(test::fileMode(ini), 0600u);

    // A folder that is not there is told, and nothing is made.
    EXPECT_FALSE(writeSettings(tmp.path() + "/none/user.ini", {{"Other", "Time", "1"}}, &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// A value longer than the reader's cut is read whole when a writer must keep it.
TEST(SettingsWriter, WholeValueIsReadUncut) {
    orvane::test::AppDir app(false);
    const QString file = app.path() + "/Config/user.ini";
    // 6000 copies of 英 are 12000 GBK bytes, well past the reader's limit of 10239.
    const QString longValue = QString(6000, QChar(u'英'));
    app.writeSettings("[Other]\nLearning=" + longValue + "\n");
    EXPECT_EQ(readSettingWhole(file, "Other", "Learning"), longValue);
    EXPECT_EQ(readSetting(file, "Other", "Learning").size(), 5119); // the reader's cut
    EXPECT_FALSE(readSettingWhole(file, "Other", "Missing").has_value());
}

} // namespace

// What the reader finds in the file, before and after a change of another setting: the
// lines it tells apart are the writer's too.
TEST(SettingsWriter, EveryLineTheReaderFindsSurvivesAChange) {
    QTemporaryDir tmp;
    const QString ini = tmp.path() + "/user.ini";
    // The same settings with LF, CRLF and lone-CR line ends, each with FooKey after a lone
    // carriage return.
    for (const QByteArray &before : {QByteArray("[Orvane]\nDesk=OldDesk\rFooKey=keepme\n"),
                                     QByteArray("[Orvane]\r\nDesk=OldDesk\rFooKey=keepme\r\n"),
                                     QByteArray("[Orvane]\rDesk=OldDesk\rFooKey=keepme")}) {
        SCOPED_TRACE(before.toStdString());
        {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(before);
        }
        // The reader already finds FooKey before the write, so a lone CR ends a line for the
        // reader; the writer must split there too or lose the key.
        ASSERT_EQ(readSetting(ini, "Orvane", "FooKey"), "keepme");
        ASSERT_TRUE(writeSettings(ini, {{"Orvane", "Desk", "NewDesk"}}));
        EXPECT_EQ(readSetting(ini, "Orvane", "Desk"), "NewDesk");
        EXPECT_EQ(readSetting(ini, "Orvane", "FooKey"), "keepme");
    }
}

// A user.ini that is a link (to settings kept elsewhere) is written where it leads, and stays
// a link; one that leads nowhere is refused and nothing is made.
TEST(SettingsWriter, ALinkedSettingsFileIsWrittenThroughItsTarget) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Config") && QDir(tmp.path()).mkpath("elsewhere"));
    const QString target = tmp.path() + "/elsewhere/school.ini";
    const QString ini = tmp.path() + "/Config/user.ini";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Orvane]\nDesk=a\n[Database]\nPassword=pw\n");
    }
    // A relative link target resolves from the Config folder, so it leads to elsewhere/school.ini.
    ASSERT_TRUE(QFile::link("../elsewhere/school.ini", ini));
    QString error;
    ASSERT_TRUE(writeSettings(ini, {{"Orvane", "Desk", "b"}}, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(ini).isSymLink());
    EXPECT_EQ(QFileInfo(ini).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(readSetting(target, "Orvane", "Desk"), "b");
    EXPECT_EQ(readSetting(ini, "Database", "Password"), "pw");
    // The mode rule applies to the target that was written, not to the link.
    EXPECT_EQ(test::fileMode(target), 0600u);
    // Nothing of the write is left in either folder.
    EXPECT_EQ(QDir(tmp.path() + "/Config").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"user.ini"});
    EXPECT_EQ(
        QDir(tmp.path() + "/elsewhere").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"school.ini"});

    const QString dangling = tmp.path() + "/Config/other.ini";
    // An absolute link into a folder that does not exist: the error must name where it leads, and
    // that folder must not be created.
    ASSERT_TRUE(QFile::link(tmp.path() + "/gone/x.ini", dangling));
    EXPECT_FALSE(writeSettings(dangling, {{"Orvane", "Desk", "c"}}, &error));
    EXPECT_TRUE(error.contains("gone/x.ini")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/gone"));
}
