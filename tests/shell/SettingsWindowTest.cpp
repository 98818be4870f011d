// The settings window 设置 on a real database and settings file: the management password
// first, the courses taught now picked as project and shift, the values the desk reads back
// after a save, and the 试听 samples.
#include "shell/SettingsWindow.h"
#include "common/core/CourseRule.h"
#include "common/core/Gbk.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "common/voice/Voice.h"
#include "tests/support/RecordingVoice.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

using namespace orvane;
using namespace orvane::test;
using orvane::shell::SettingsWindow;

namespace {

// The file as a school has it: comments, a section the window does not know, GBK texts.
const QString Settings = QStringLiteral(
    "; 本校设置, 请勿外传\r\n"
    "[Orvane]\r\nVoice=1\r\nGreeting=$姓名$同学你好\r\nPrompt=请到前台\r\nWarning=1\r\nWarnings=$姓名$"
    "没有课\r\n"
    "Extra=未知的键\r\n"
    "[Other]\r\n; 卡号长度\r\nMaximum=8\r\nLearning=<XM>钢琴<KC>$<BC>周六上午|手写的$规则\r\nTime=2\r\n"
    "[Printer]\r\nName=前台打印机\r\n"
    "[KEY]\r\nkey=%1\r\n"
    "[Database]\r\nPassword=472586\r\n");

// Each test gets its own fixture, so every test starts from the same settings file and the same
// catalogues and trainees, written again in SetUp.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The %1 in Settings becomes the hash of 管理员1, so the file never holds the password in
        // clear text, and later tests check the password against that hash.
        app.writeSettings(Settings.arg(hashPassword(QStringLiteral("管理员1"))));
        // Two projects and two shifts give four project × shift pairs, so four pair boxes are
        // expected.
        ASSERT_TRUE(app.exec("INSERT INTO Project (项目名称) VALUES ('钢琴'), ('舞蹈')"));
        ASSERT_TRUE(app.exec("INSERT INTO Shift (班次名称) VALUES ('周六上午'), ('周日')"));
        // Two students of 钢琴 on Saturday morning, one of 舞蹈 on Sunday, one of both.
        ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名, 培训课程) VALUES "
                             "('1', '甲', '<XM>钢琴<KC>基础<BC>周六上午,'), "
                             "('2', '乙', '<XM>钢琴<KC>提高<BC>周六上午,'), "
                             "('3', '丙', '<XM>舞蹈<KC>基础<BC>周日,'), "
                             "('4', '丁', '<XM>钢琴<KC>基础<BC>周日,<XM>舞蹈<KC>基础<BC>周日,'), "
                             "('5', '戊', '')"));
    }
    // Opening the window waits until it has loaded and its admitted count is no longer negative.
    // The tests treat a negative count as one still being worked out.
    void open() {
        w = std::make_unique<SettingsWindow>(ExportTexts{app.dbPath(), app.password(), app.path()}, &voice);
        ASSERT_TRUE(w->initialise());
        w->show();
        ASSERT_TRUE(waitUntil([this] { return w->isLoaded() && w->admittedCount() >= 0; }));
    }
    QCheckBox *pick(const QString &rule) const { return w->findChild<QCheckBox *>(rule); }
    QString ini() const { return settingsFile(app.path()); }

    AppDir app;
    // Holds the answers given to input prompts and records every dialog and message the window
    // shows.
    ScriptedDialogs dialogs;
    RecordingVoice voice;
    std::unique_ptr<SettingsWindow> w;
};

} // namespace

// The prompt must always be masked. Only a wrong or empty entry shows the error message; a right
// entry or a cancel shows nothing.
TEST_F(SettingsTest, OpensOnlyWithTheManagementPassword) {
    struct Row {
        const char *name;
        // std::nullopt stands for a cancelled prompt, while an empty QString is an empty entry
        // that was confirmed.
        std::optional<QString> entry;
        bool opens;
        QString message;
    };
    const Row rows[] = {
        {"right", QStringLiteral("管理员1"), true, {}},
        {"wrong", QStringLiteral("管理员2"), false, QStringLiteral("对不起,管理密码错误！")},
        {"empty", QString(), false, QStringLiteral("对不起,管理密码错误！")},
        {"cancelled", std::nullopt, false, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The record is cleared on each row, so messageTexts only holds what this row's window
        // showed.
        dialogs.shown.clear();
        dialogs.inputAnswers = {r.entry};
        // Each row builds a fresh window and asks for the password without initialising or showing
        // it.
        SettingsWindow window(ExportTexts{app.dbPath(), app.password(), app.path()}, &voice);
        EXPECT_EQ(window.askManagementPassword(), r.opens);
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_TRUE(dialogs.shown[0].masked);
        EXPECT_EQ(dialogs.messageTexts(), r.message.isEmpty() ? QStringList() : QStringList{r.message});
    }
}

TEST_F(SettingsTest, PicksOfProjectAndShiftMakeTheRuleAndCountTheStudents) {
    open();
    // The catalogues' real names, each pair a box; the rule of the file ticks its pair, and
    // a rule that no pair stands for is kept as it was.
    for (const char *rule : {"<XM>钢琴<KC>$<BC>周六上午", "<XM>钢琴<KC>$<BC>周日",
                             "<XM>舞蹈<KC>$<BC>周六上午", "<XM>舞蹈<KC>$<BC>周日", "手写的$规则"})
        ASSERT_TRUE(pick(QString::fromUtf8(rule))) << rule;
    // The pair rule from the file ticks its own box, and the unknown rule 手写的$规则 gets a box of its
    // own that is also ticked.
    EXPECT_TRUE(pick("<XM>钢琴<KC>$<BC>周六上午")->isChecked());
    EXPECT_TRUE(pick("手写的$规则")->isChecked());
    EXPECT_EQ(w->learning(), QStringLiteral("<XM>钢琴<KC>$<BC>周六上午|手写的$规则"));
    // Two are admitted: 甲 and 乙 take 钢琴 on 周六上午. 丁's 钢琴 is on 周日, and the hand-written rule
    // matches nobody.
    EXPECT_EQ(w->admittedCount(), 2);
    EXPECT_FALSE(w->windowIcon().pixmap(32).isNull()) << "every window carries the icon";

    struct Step {
        const char *toggle;
        QString learning;
        int admitted;
    };
    // The steps run in order, each one clicking a box. Adding 舞蹈×周日 admits 丙 and 丁 as well, giving
    // 4. Dropping 钢琴×周六上午 leaves 丙 and 丁, giving 2. Dropping the hand-written rule leaves it at 2,
    // and an empty rule admits 0.
    const Step steps[] = {
        {"<XM>舞蹈<KC>$<BC>周日",
         QStringLiteral("<XM>钢琴<KC>$<BC>周六上午|<XM>舞蹈<KC>$<BC>周日|手写的$规则"), 4},
        {"<XM>钢琴<KC>$<BC>周六上午", QStringLiteral("<XM>舞蹈<KC>$<BC>周日|手写的$规则"), 2},
        {"手写的$规则", QStringLiteral("<XM>舞蹈<KC>$<BC>周日"), 2},
        {"<XM>舞蹈<KC>$<BC>周日", QString(), 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.toggle);
        pick(QString::fromUtf8(s.toggle))->click();
        // The rule text changes as soon as the box is clicked, but the count is waited for. Pairs
        // come first in the rule, and the hand-written rule comes last.
        EXPECT_EQ(w->learning(), s.learning);
        ASSERT_TRUE(waitUntil([this] { return w->admittedCount() >= 0; }));
        EXPECT_EQ(w->admittedCount(), s.admitted);
        // The label must show the same count as admittedCount.
        EXPECT_TRUE(w->findChild<QLabel *>("可签到学员")->text().contains(QString::number(s.admitted)));
    }
}

// A ticked pair admits its own project and shift only; a rule written by hand still matches
// its texts anywhere in an entry, as the desk always has, and 设置 shows what it admits.
TEST_F(SettingsTest, APairAdmitsItsShiftOnlyWhileAHandWrittenRuleShowsWhatItAdmits) {
    const QString handWritten = QStringLiteral("电脑培训$上午班");
    // The Learning line is swapped for a hand-written two-part rule plus 只有一段, a one-part rule
    // with no $.
    app.writeSettings(Settings.arg(hashPassword(QStringLiteral("管理员1")))
                          .replace(QStringLiteral("Learning=<XM>钢琴<KC>$<BC>周六上午|手写的$规则"),
                                   "Learning=" + handWritten + "|只有一段"));
    ASSERT_TRUE(app.exec("INSERT INTO Project (项目名称) VALUES ('电脑培训')"));
    ASSERT_TRUE(app.exec("INSERT INTO Shift (班次名称) VALUES ('上午班'), ('周末上午班')"));
    ASSERT_TRUE(app.exec("INSERT INTO Curriculum (课程名称) VALUES ('Word'), ('Excel')"));
    const QString morning = QStringLiteral("<XM>电脑培训<KC>Word<BC>上午班,");
    const QString weekend = QStringLiteral("<XM>电脑培训<KC>Excel<BC>周末上午班,");
    ASSERT_TRUE(
        app.exec(QStringLiteral("INSERT INTO Trainee (编号, 姓名, 培训课程) VALUES ('6', '己', '%1'), "
                                "('7', '庚', '%2')")
                     .arg(morning, weekend)));
    open();

    // The hand-written rule is kept ticked, with the pairs it admits: both shifts.
    const QString both = QStringLiteral("电脑培训×上午班、电脑培训×周末上午班");
    ASSERT_TRUE(pick(handWritten));
    EXPECT_TRUE(pick(handWritten)->isChecked());
    auto *admits = w->findChild<QLabel *>(handWritten + "#可签到");
    ASSERT_TRUE(admits);
    EXPECT_EQ(admits->text(), QStringLiteral("可签到: ") + both);
    EXPECT_EQ(w->admittedPairsText(), both);
    EXPECT_EQ(w->admittedCount(), 2);
    // 上午班 is found inside 周末上午班, so the hand-written rule also admits the weekend student 庚.
    EXPECT_TRUE(matchesCourseRule(handWritten, weekend));
    // The cells of the pair are not ticked by it: it is no pair's rule.
    const QString morningRule = QStringLiteral("<XM>电脑培训<KC>$<BC>上午班");
    ASSERT_TRUE(pick(morningRule));
    // The pair's box stays unticked because the hand-written text is not in the pair's rule form.
    EXPECT_FALSE(pick(morningRule)->isChecked());
    ASSERT_TRUE(pick(QStringLiteral("<XM>电脑培训<KC>$<BC>周末上午班")));

    // A save of something else keeps the rules as written, the one-part one included.
    w->control<QLineEdit>("Maximum")->setText("9");
    ASSERT_TRUE(w->save());
    EXPECT_EQ(readSetting(ini(), "Other", "Learning"), handWritten + "|只有一段");

    // The hand-written rule off, the pair on: only the 上午班 student is admitted.
    pick(handWritten)->click();
    pick(morningRule)->click();
    EXPECT_EQ(w->learning(), morningRule);
    ASSERT_TRUE(waitUntil([this] { return w->admittedCount() >= 0; }));
    // Only 己 is admitted: 庚's shift is 周末上午班, and a pair rule needs its shift whole.
    EXPECT_EQ(w->admittedCount(), 1);
    EXPECT_EQ(w->admittedPairsText(), QStringLiteral("电脑培训×上午班"));
    ASSERT_TRUE(w->save());
    // The desk reads the rule back and admits the 上午班 student, not the 周末上午班 one.
    const QString stored = readSetting(ini(), "Other", "Learning");
    EXPECT_EQ(stored, morningRule);
    EXPECT_TRUE(matchesCourseRule(stored, morning));
    EXPECT_FALSE(matchesCourseRule(stored, weekend));
    // 少儿电脑培训 contains 电脑培训, but a pair rule does not take a project that only contains its project
    // name.
    EXPECT_FALSE(matchesCourseRule(stored, QStringLiteral("<XM>少儿电脑培训<KC>Word<BC>上午班,")));

    // Opened again, the stored pair ticks its cell and no other rule is listed.
    w.reset();
    open();
    EXPECT_TRUE(pick(morningRule)->isChecked());
    // The hand-written rule was dropped from the saved rule, so no box is made for it any more.
    EXPECT_FALSE(pick(handWritten));
    EXPECT_EQ(w->admittedCount(), 1);
}

TEST(CourseRulePairs, APairsRuleIsReadBackOnlyInTheFormItIsWritten) {
    EXPECT_EQ(courseRule(QStringLiteral("电脑培训"), QStringLiteral("上午班")),
              QStringLiteral("<XM>电脑培训<KC>$<BC>上午班"));
    // Only the exact form courseRule writes is read back as a pair. That form has upper-case tags,
    // a non-empty project and shift, a single <KC>, and $ followed by <BC>.
    const std::pair<const char *, bool> rules[] = {
        {"<XM>电脑培训<KC>$<BC>上午班", true},  {"电脑培训$上午班", false},
        {"<xm>电脑培训<kc>$<bc>上午班", false}, {"<XM><KC>$<BC>上午班", false},
        {"<XM>电脑培训<KC>$<BC>", false},       {"<XM>a<KC>b<KC>$<BC>c", false},
        {"<XM>电脑培训<KC>$上午班", false},
    };
    for (const auto &[rule, isPair] : rules)
        EXPECT_EQ(courseRulePair(QString::fromUtf8(rule)).has_value(), isPair) << rule;
    const auto pair = courseRulePair(QStringLiteral("<XM>电脑培训<KC>$<BC>上午班"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, QStringLiteral("电脑培训"));
    EXPECT_EQ(pair->second, QStringLiteral("上午班"));
}

TEST_F(SettingsTest, ASaveIsReadBackByTheDeskAndKeepsTheRestOfTheFile) {
    open();
    // Ticking 舞蹈×周日 places that pair between the stored pair and the hand-written rule in the
    // saved Learning text.
    pick("<XM>舞蹈<KC>$<BC>周日")->click();
    w->control<QLineEdit>("Maximum")->setText("10");
    w->control<QLineEdit>("Time")->setText("1.5");
    w->control<QCheckBox>("Voice")->setChecked(false);
    w->control<QLineEdit>("Greeting")->setText(QStringLiteral("欢迎$姓名$"));
    w->control<QLineEdit>("Desk")->setText(QStringLiteral("一楼前台"));
    ASSERT_TRUE(w->save());
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("恭喜:设置已保存,从下一次签到起生效。")});

    // Values the window does not edit must survive the save: Warning, the unknown key Extra, the
    // Printer section and the database password. Desk is a new key written under Other.
    const QList<std::tuple<QString, QString, QString>> expected = {
        {"Other", "Learning", QStringLiteral("<XM>钢琴<KC>$<BC>周六上午|<XM>舞蹈<KC>$<BC>周日|手写的$规则")},
        {"Other", "Maximum", "10"},
        {"Other", "Time", "1.5"},
        {"Orvane", "Voice", "0"},
        {"Orvane", "Warning", "1"},
        {"Orvane", "Greeting", QStringLiteral("欢迎$姓名$")},
        {"Orvane", "Prompt", QStringLiteral("请到前台")},
        {"Other", "Desk", QStringLiteral("一楼前台")},
        {"Orvane", "Extra", QStringLiteral("未知的键")},
        {"Printer", "Name", QStringLiteral("前台打印机")},
        {"Database", "Password", "472586"},
    };
    for (const auto &[section, key, value] : expected)
        EXPECT_EQ(readSetting(ini(), section, key), value) << key.toStdString();
    // No new password was entered, so the key still holds a hash that matches 管理员1.
    EXPECT_TRUE(passwordMatches(readSetting(ini(), "KEY", "key"), QStringLiteral("管理员1")));

    const QByteArray bytes = fileBytes(ini());
    // The file is written in GBK. Its opening comment stays first, and the comment above Maximum
    // still sits directly before it.
    EXPECT_TRUE(bytes.startsWith(toGbk(QStringLiteral("; 本校设置, 请勿外传\r\n"))));
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("; 卡号长度\r\nMaximum=10\r\n"))));
    EXPECT_FALSE(bytes.contains(QStringLiteral("一楼前台").toUtf8())) << "GBK, not UTF-8";
    // 0600 leaves the file readable and writable by its owner only.
    EXPECT_EQ(fileMode(ini()), 0600u);
}

TEST_F(SettingsTest, TheManagementPasswordIsSetTwiceAndStoredHashed) {
    open();
    w->control<QLineEdit>("新密码")->setText(QStringLiteral("新的密码"));
    w->control<QLineEdit>("确认密码")->setText(QStringLiteral("新的密吗"));
    const QByteArray before = fileBytes(ini());
    // Two different entries make the save fail with a message, and the file must be left byte for
    // byte as it was.
    EXPECT_FALSE(w->save());
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("对不起,两次输入的管理密码不一样！")});
    EXPECT_EQ(fileBytes(ini()), before);

    w->control<QLineEdit>("确认密码")->setText(QStringLiteral("新的密码"));
    ASSERT_TRUE(w->save());
    const QString stored = readSetting(ini(), "KEY", "key");
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_TRUE(passwordMatches(stored, QStringLiteral("新的密码")));
    EXPECT_FALSE(passwordMatches(stored, QStringLiteral("管理员1")));
    // Only the hash is stored; the new password's GBK bytes appear nowhere in the file.
    EXPECT_FALSE(fileBytes(ini()).contains(toGbk(QStringLiteral("新的密码"))));
}

TEST_F(SettingsTest, ListeningSpeaksEachTextWithASampleName) {
    open();
    // Prompt is given the $姓名$ placeholder, so all three samples show the name being replaced.
    w->control<QLineEdit>("Prompt")->setText(QStringLiteral("$姓名$请到前台"));
    for (const char *button : {"试听Greeting", "试听Prompt", "试听Warnings"})
        QTest::mouseClick(w->control<QPushButton>(button), Qt::LeftButton);
    // Texts are spoken in click order, with $姓名$ replaced by 张三. Warnings comes from the file's
    // $姓名$没有课.
    EXPECT_EQ(voice.spoken(), (QStringList{QStringLiteral("张三同学你好"), QStringLiteral("张三请到前台"),
                                           QStringLiteral("张三没有课")}));
}

TEST_F(SettingsTest, SchoolValuesGoToTheSchoolsTableAndTheSourceThatDecidesIsShown) {
    open();
    // The timetable is empty, so the label says the ticked courses here decide who may check in.
    EXPECT_EQ(w->control<QLabel>("决定来源")->text(),
              QStringLiteral("现在由这里勾选的当前上课决定谁能签到 (课程表是空的)。"));
    w->control<QLineEdit>("Greeting")->setText(QStringLiteral("欢迎"));
    w->control<QLineEdit>("Maximum")->setText("10");
    w->control<QLineEdit>("School")->setText(QStringLiteral("明日培训学校"));
    w->control<QLineEdit>("Repeat")->setText("5");
    w->control<QCheckBox>("Graduated")->setChecked(true);
    w->control<QLineEdit>("Absent")->setText("21");
    ASSERT_TRUE(w->save());
    // Returns the 值 stored under the given 名称 in the Setting table.
    const auto row = [this](const char *key) {
        return app.queryValue(
            QStringLiteral("SELECT 值 FROM Setting WHERE 名称 = '%1'").arg(QLatin1String(key)));
    };
    EXPECT_EQ(row("Greeting"), QStringLiteral("欢迎"));
    EXPECT_EQ(row("School"), QStringLiteral("明日培训学校"));
    EXPECT_EQ(row("Repeat"), "5");
    EXPECT_EQ(row("Graduated"), "1");
    EXPECT_EQ(row("Absent"), "21");
    // Learning was not changed in the window, so the table gets the file's rule as it stands.
    EXPECT_EQ(row("Learning"), QStringLiteral("<XM>钢琴<KC>$<BC>周六上午|手写的$规则"));
    EXPECT_FALSE(row("key").isEmpty());
    // Per PC: the file only.
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Setting WHERE 名称 = 'Maximum'"), "0");
    EXPECT_EQ(readSetting(ini(), "Other", "Maximum"), "10");

    // With a session in the timetable, the timetable decides.
    ASSERT_TRUE(
        app.exec("INSERT INTO Timetable (项目, 班次, 星期, 开始, 结束) VALUES ('钢琴', '周六上午', 6, "
                 "'08:30', '11:30')"));
    // The window is reopened after one session is added, so the new window reads the timetable and
    // school values again.
    w.reset();
    open();
    EXPECT_EQ(w->control<QLabel>("决定来源")->text(),
              QStringLiteral("现在由课程表决定谁能签到 (共 1 节课); 这里的勾选暂不使用。"));
    // The school values saved earlier come back on reopening.
    EXPECT_TRUE(w->control<QCheckBox>("Graduated")->isChecked());
    EXPECT_EQ(w->control<QLineEdit>("School")->text(), QStringLiteral("明日培训学校"));
}
