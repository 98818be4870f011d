/*
 * Checks the settings reader and SchoolSettings against the rules of the profile reader. A section
 * and key match in any letter case and with blanks trimmed, and the first match in the file wins.
 * The file is read as GBK, or as UTF-8 after a byte-order mark, and a value is cut at 10239 GBK
 * bytes on a whole character. A missing file gives empty text and zero, and numbers are taken from
 * the leading decimal, full-width digits included. Each test gets a fresh application directory
 * whose Config/user.ini is the file under test.
 */
#include "common/core/Settings.h"
#include "common/core/Gbk.h"
#include "common/core/SchoolSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

#include <ostream>

// Shows a QString in gtest failure messages as its text in quotes, converted through toStdString.
static void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace orvane {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    // The directory each test works in; ini() names its Config/user.ini, which every reader call
    // here is given.
    test::AppDir app{false};
    QString ini() const { return app.path() + "/Config/user.ini"; }
    // Writes the bytes exactly as given, with no encoding step, so that a case can store GBK, a
    // byte-order mark or junk; the ASSERT only leaves this helper, so the test carries on after a
    // failed open.
    void writeRaw(const QByteArray &bytes) const {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

// One file content, the names to look up and the value the reader must give; the name goes into
// SCOPED_TRACE.
struct ReadCase {
    const char *name;
    QByteArray file; // the file's bytes as stored
    const char *section;
    const char *key;
    QString expected;
};

// Gives the bytes the file holds when it is stored in GBK.
QByteArray gbk(const char *utf8) {
    return toGbk(QString::fromUtf8(utf8));
}

TEST_F(SettingsTest, ReadsValuesAsTheProfileReaderDoes) {
    // Worked rules: with "[Other] Time", then "[OTHER] Maximum=6", the first section lacks the
    // key, so later matching sections are searched too. An empty "Greeting=" and a bare "Voice"
    // line each count as the key and stop the search, so the later value is never read. The junk
    // bytes hold a NUL, so their length of 9 is given explicitly.
    const ReadCase cases[] = {
        {"lower-case section name", "[other]\r\nMaximum=8\r\n", "Other", "Maximum", "8"},
        {"key of other case", "[Other]\nMAXIMUM=8\n", "Other", "maximum", "8"},
        {"blanks around names and value", "  [ Other ]  \n\t Time =  2.5 \t\r\n", "Other", "Time", "2.5"},
        {"blanks around the asked names", "[Other]\nTime=3\n", " Other ", "Time ", "3"},
        {"value after the first equals sign", "[KEY]\nkey=a=b\n", "KEY", "key", "a=b"},
        {"first of duplicate keys wins", "[Orvane]\nVoice=1\nVoice=0\n", "Orvane", "Voice", "1"},
        {"key in another section", "[Orvane]\nVoice=1\n[Other]\nTime=2\n", "Other", "Voice", ""},
        {"key before any section", "Voice=1\n[Orvane]\nWarning=1\n", "Orvane", "Voice", ""},
        {"section written twice", "[Other]\nTime=2\n[Orvane]\nVoice=1\n[OTHER]\nMaximum=6\n", "Other",
         "Maximum", "6"},
        {"missing section", "[Orvane]\nVoice=1\n", "Other", "Voice", ""},
        {"missing key", "[Orvane]\nVoice=1\n", "Orvane", "Greeting", ""},
        {"empty value", "[Orvane]\nGreeting=\nGreeting=late\n", "Orvane", "Greeting", ""},
        {"line without equals sign", "[Orvane]\nVoice\nVoice=1\n", "Orvane", "Voice", ""},
        {"quotes are kept", "[Orvane]\nGreeting=\"hi\"\n", "Orvane", "Greeting", "\"hi\""},
        {"full-width letters are not ASCII letters", gbk("[Ｏther]\nTime=2\n"), "Other", "Time", ""},
        {"GBK Chinese value", gbk("[Orvane]\nGreeting=欢迎$姓名$，请进\n"), "Orvane", "Greeting",
         QString::fromUtf8("欢迎$姓名$，请进")},
        // 乚 is 0x81 0x5D in GBK: its second byte must not close the section name.
        {"GBK trail byte equal to ]", gbk("[乚x]\nkey=1\n[乚]\nkey=2\n"), "乚", "key", "2"},
        {"UTF-8 file with byte-order mark", "\xEF\xBB\xBF[Orvane]\nGreeting=你好$姓名$\n", "Orvane",
         "Greeting", QString::fromUtf8("你好$姓名$")},
        {"byte-order mark only", "\xEF\xBB\xBF", "Orvane", "Greeting", ""},
        {"binary junk before the section",
         QByteArray("\xFF\xFE\x00\x81\n\x80\x81[\n", 9) + "[Other]\nTime=\x81\nMaximum=8\n", "Other",
         "Maximum", "8"},
    };
    // Every case rewrites the same file, so no case sees what an earlier one left.
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(c.file);
        EXPECT_EQ(readSetting(ini(), QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.expected);
    }
}

TEST_F(SettingsTest, MissingFileGivesEmptyTextAndZero) {
    const QString none = app.path() + "/Config/none.ini";
    EXPECT_EQ(readSetting(none, "Other", "Maximum"), QString());
    EXPECT_EQ(readSettingNumber(none, "Other", "Maximum"), 0.0);
    // A directory in place of the file behaves as a missing file.
    EXPECT_EQ(readSetting(app.path() + "/Config", "Other", "Maximum"), QString());
}

// A changed file is seen on the next call: nothing read before is reused.
TEST_F(SettingsTest, ReadsTheFileAfreshEveryTime) {
    app.writeSettings("[Other]\nMaximum=8\n");
    EXPECT_EQ(readSettingNumber(ini(), "Other", "Maximum"), 8.0);
    app.writeSettings("[Other]\nMaximum=12\n");
    EXPECT_EQ(readSettingNumber(ini(), "Other", "Maximum"), 12.0);
}

TEST_F(SettingsTest, NumbersFromTheFile) {
    // The first section, [other], matches Other, and its full-width ８ reads as 8, so the 8.9 in
    // the later [Other] is never reached; abc has no leading number and gives 0.
    app.writeSettings(QString::fromUtf8("[other]\nMaximum=８\nTime=abc\n[Other]\nMaximum=8.9\n"));
    EXPECT_EQ(readSettingNumber(ini(), "Other", "Maximum"), 8.0); // first section wins the key
    EXPECT_EQ(readSettingNumber(ini(), "OTHER", "Time"), 0.0);
    app.writeSettings("[Other]\nMaximum=8.9\n");
    EXPECT_EQ(int(readSettingNumber(ini(), "Other", "Maximum")), 8);
}

// The value is cut where the profile reader's 10240-byte buffer ends: 10239 bytes of its
// GBK form, on a whole character.
TEST_F(SettingsTest, LongValueIsCutAtTheBufferLength) {
    struct CutCase {
        const char *name;
        QString value;
        QString expected;
    };
    const QString zhong = QString::fromUtf8("中");
    // In GBK, 10230 ASCII bytes plus '|' end at byte 10231, 课程 at 10235, '$' at 10236 and 班 at
    // 10238, so 次 would need bytes 10239 and 10240.
    const QString rules = QString(10230, u'a') + QString::fromUtf8("|课程$班次|x$y");
    // "X" plus 5119 copies of 中 is 1 + 10238 = 10239 bytes, which is exactly the limit.
    const CutCase cases[] = {
        {"exactly at the limit", QString(10239, u'a'), QString(10239, u'a')},
        {"one byte over", QString(10240, u'a'), QString(10239, u'a')},
        {"cut between double-byte characters", "X" + zhong.repeated(5200), "X" + zhong.repeated(5119)},
        // 5119 characters make 10238 bytes; the 5120th would end past the limit.
        {"never half a double-byte character", zhong.repeated(5200), zhong.repeated(5119)},
        // Byte 10239 is the first byte of 次: the rule is cut inside and the one after it lost.
        {"rules beyond the cut are lost", rules, QString(10230, u'a') + QString::fromUtf8("|课程$班")},
    };
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Time=2 after the long value shows that the rest of the cut line is skipped and the
        // following line is still found.
        app.writeSettings("[Other]\r\nLearning=" + c.value + "\r\nTime=2\r\n");
        const QString got = readSetting(ini(), "Other", "Learning");
        EXPECT_EQ(got.size(), c.expected.size());
        // EXPECT_TRUE on == keeps a failure from printing two values of about ten thousand
        // characters; the size check above shows how far apart they are.
        EXPECT_TRUE(got == c.expected);
        EXPECT_LE(gbkLength(got), 10239);
        EXPECT_EQ(readSetting(ini(), "Other", "Time"), "2");
    }
}

TEST_F(SettingsTest, LongUtf8ValueIsCutByItsGbkLength) {
    const QString zhong = QString::fromUtf8("中");
    // 6000 copies of 中 are 18000 UTF-8 bytes but 12000 in GBK. The cut is measured in GBK: 5119
    // characters make 10238 bytes.
    writeRaw("\xEF\xBB\xBF[Other]\nLearning=" + zhong.repeated(6000).toUtf8() + "\n");
    EXPECT_TRUE(readSetting(ini(), "Other", "Learning") == zhong.repeated(5119));
}

// Each named key stands for one section and key of the file as it has always been written.
// Every key is written through its name and read back under the literal names; a decoy of
// the same key in another section must never be what is read or changed.
TEST_F(SettingsTest, NamedKeysAreTheFilesSectionsAndKeys) {
    struct NamedCase {
        SettingKey named;
        const char *section;
        const char *key;
    };
    const NamedCase cases[] = {
        {setting::Server, "Database", "Server"},   {setting::Password, "Database", "Password"},
        {setting::FileKey, "Database", "FileKey"}, {setting::Learning, "Other", "Learning"},
        {setting::Time, "Other", "Time"},          {setting::Maximum, "Other", "Maximum"},
        {setting::Desk, "Other", "Desk"},          {setting::Greeting, "Orvane", "Greeting"},
        {setting::Prompt, "Orvane", "Prompt"},     {setting::Warnings, "Orvane", "Warnings"},
        {setting::Voice, "Orvane", "Voice"},       {setting::Warning, "Orvane", "Warning"},
        {setting::ManagementKey, "KEY", "key"},
    };
    // Every key appears first under [Decoy], ahead of its real section. A writer or reader that
    // matched the key alone would touch the decoy, and the check on "d" below would fail.
    const QByteArray decoys = gbk("[Decoy]\nServer=d\nPassword=d\nFileKey=d\nLearning=d\nTime=d\nMaximum=d\n"
                                  "Desk=d\nGreeting=d\nPrompt=d\nWarnings=d\nVoice=d\nWarning=d\nkey=d\n");
    writeRaw(decoys);
    const SchoolSettings settings(app.path());
    ASSERT_EQ(settings.file(), ini());
    QList<SettingChange> changes;
    for (const NamedCase &c : cases)
        changes << settingChange(c.named, QString::fromUtf8("值 ") + QString::fromUtf8(c.key));
    // All the changes go in one write, and each must land in its own section.
    ASSERT_TRUE(settings.write(changes));
    for (const NamedCase &c : cases) {
        SCOPED_TRACE(c.key);
        const QString expected = QString::fromUtf8("值 ") + QString::fromUtf8(c.key);
        EXPECT_EQ(readSetting(ini(), QString::fromUtf8(c.section), QString::fromUtf8(c.key)), expected);
        EXPECT_EQ(settings.value(c.named), expected);
        EXPECT_EQ(readSetting(ini(), "Decoy", QString::fromUtf8(c.key)), "d");
    }
    // Still GBK: the one Chinese character is two bytes, not UTF-8's three.
    QFile f(ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(gbk("Desk=值 Desk")));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
}

TEST_F(SettingsTest, NamedReadsKeepTheReadersRules) {
    // Server has blanks around its value, Voice has "1 ", Warning has "01" and Maximum has a
    // full-width 8. There is no Password at all, so databasePassword is empty and whole() gives no
    // value.
    app.writeSettings("[Database]\nServer=  host=db port=5432 \t\n[Orvane]\nVoice=1 \nWarning=01\n"
                      "[Other]\nMaximum=８.7\n[KEY]\nkey=abc\n");
    const SchoolSettings settings(app.path());
    EXPECT_EQ(settings.server(), "host=db port=5432");
    EXPECT_TRUE(settings.isOn(setting::Voice));     // blanks after the value are not part of it
    EXPECT_FALSE(settings.isOn(setting::Warning));  // exactly "1" switches on
    EXPECT_FALSE(settings.isOn(setting::Greeting)); // missing: off
    EXPECT_EQ(settings.number(setting::Maximum), 8.7);
    EXPECT_EQ(settings.managementKey(), "abc");
    EXPECT_EQ(settings.databasePassword(), QString());
    EXPECT_FALSE(settings.whole(setting::Password).has_value());
    // The same file named by its path reads the same.
    EXPECT_EQ(SchoolSettings::atFile(ini()).server(), settings.server());
    // A missing file: empty values, no server (the school is its file).
    const SchoolSettings none(app.path() + "/nowhere");
    EXPECT_EQ(none.server(), QString());
    EXPECT_EQ(none.number(setting::Time), 0.0);
}

struct NumberCase {
    const char *text;
    double expected;
};

TEST(SettingNumber, TakesTheLeadingDecimalNumber) {
    // Worked cases: " -2.5e1x" skips the leading blanks, reads -2.5e1 = -25 and stops at x. In
    // "1e" and "1e+" the exponent has no digits and is dropped, leaving 1. "0x10" stops at x after
    // 0. inf and nan are not read as numbers. "1e400" overflows to HUGE_VAL. "- 3" gives 0 because
    // a sign must touch its digits.
    const NumberCase cases[] = {
        {"8", 8},          {"8.9", 8.9},    {"８", 8},           {"１２．５", 12.5},
        {"－３", -3},      {"＋４", 4},     {"abc", 0},          {"", 0},
        {" -2.5e1x", -25}, {"\t\r\n 7", 7}, {"+3", 3},           {"1e", 1},
        {"1e+", 1},        {"2E2", 200},    {"1.5e-1", 0.15},    {".5", 0.5},
        {"5.", 5},         {"-", 0},        {"+.e1", 0},         {".", 0},
        {"1,5", 1},        {"0x10", 0},     {"inf", 0},          {"nan", 0},
        {"12abc34", 12},   {"3 4", 3},      {"- 3", 0},          {"--3", 0},
        {"8中", 8},        {"中8", 0},      {"1e400", HUGE_VAL},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(settingNumber(QString::fromUtf8(c.text)), c.expected);
    }
}

} // namespace
} // namespace orvane
