// The settings window 设置 on a real database and settings file: the management password
// first, the courses taught now picked as project and shift, the values the desk reads back
// after a save, and the 试听 samples.
#include "common/core/Gbk.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "registration/Voice.h"
#include "shell/SettingsWindow.h"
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

class RecordingVoice : public Voice {
  public:
    void speak(const QString &text) override {
        std::lock_guard lock(mutex_);
        spoken_ << text;
    }
    QStringList spoken() const {
        std::lock_guard lock(mutex_);
        return spoken_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList spoken_;
};

// The file as a school has it: comments, a section the window does not know, GBK texts.
const QString Settings = QStringLiteral(
    "; 本校设置, 请勿外传\r\n"
    "[Orvane]\r\nVoice=1\r\nGreeting=$姓名$同学你好\r\nPrompt=请到前台\r\nWarning=1\r\nWarnings=$姓名$没有课\r\n"
    "Extra=未知的键\r\n"
    "[Other]\r\n; 卡号长度\r\nMaximum=8\r\nLearning=钢琴$周六上午|手写的$规则\r\nTime=2\r\n"
    "[Printer]\r\nName=前台打印机\r\n"
    "[KEY]\r\nkey=%1\r\n"
    "[Database]\r\nPassword=472586\r\n");

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.writeSettings(Settings.arg(hashPassword(QStringLiteral("管理员1"))));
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
    void open() {
        w = std::make_unique<SettingsWindow>(ExportTexts{app.dbPath(), app.password(), app.path()}, &voice);
        ASSERT_TRUE(w->initialise());
        w->show();
        ASSERT_TRUE(waitUntil([this] { return w->isLoaded() && w->admittedCount() >= 0; }));
    }
    QCheckBox *pick(const QString &rule) const { return w->findChild<QCheckBox *>(rule); }
    QString ini() const { return settingsFile(app.path()); }

    AppDir app;
    ScriptedDialogs dialogs;
    RecordingVoice voice;
    std::unique_ptr<SettingsWindow> w;
};

} // namespace

TEST_F(SettingsTest, OpensOnlyWithTheManagementPassword) {
    struct Row {
        const char *name;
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
        dialogs.shown.clear();
        dialogs.inputAnswers = {r.entry};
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
    for (const char *rule : {"钢琴$周六上午", "钢琴$周日", "舞蹈$周六上午", "舞蹈$周日", "手写的$规则"})
        ASSERT_TRUE(pick(QString::fromUtf8(rule))) << rule;
    EXPECT_TRUE(pick("钢琴$周六上午")->isChecked());
    EXPECT_TRUE(pick("手写的$规则")->isChecked());
    EXPECT_EQ(w->learning(), QStringLiteral("钢琴$周六上午|手写的$规则"));
    EXPECT_EQ(w->admittedCount(), 2);
    EXPECT_FALSE(w->windowIcon().pixmap(32).isNull()) << "every window carries the icon";

    struct Step {
        const char *toggle;
        QString learning;
        int admitted;
    };
    const Step steps[] = {
        {"舞蹈$周日", QStringLiteral("钢琴$周六上午|舞蹈$周日|手写的$规则"), 4},
        {"钢琴$周六上午", QStringLiteral("舞蹈$周日|手写的$规则"), 2},
        {"手写的$规则", QStringLiteral("舞蹈$周日"), 2},
        {"舞蹈$周日", QString(), 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.toggle);
        pick(QString::fromUtf8(s.toggle))->click();
        EXPECT_EQ(w->learning(), s.learning);
        ASSERT_TRUE(waitUntil([this] { return w->admittedCount() >= 0; }));
        EXPECT_EQ(w->admittedCount(), s.admitted);
        EXPECT_TRUE(w->findChild<QLabel *>("可签到学员")->text().contains(QString::number(s.admitted)));
    }
}

TEST_F(SettingsTest, ASaveIsReadBackByTheDeskAndKeepsTheRestOfTheFile) {
    open();
    pick("舞蹈$周日")->click();
    w->control<QLineEdit>("Maximum")->setText("10");
    w->control<QLineEdit>("Time")->setText("1.5");
    w->control<QCheckBox>("Voice")->setChecked(false);
    w->control<QLineEdit>("Greeting")->setText(QStringLiteral("欢迎$姓名$"));
    w->control<QLineEdit>("Desk")->setText(QStringLiteral("一楼前台"));
    ASSERT_TRUE(w->save());
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("恭喜:设置已保存,从下一次签到起生效。")});

    const QList<std::tuple<QString, QString, QString>> expected = {
        {"Other", "Learning", QStringLiteral("钢琴$周六上午|舞蹈$周日|手写的$规则")},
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
    EXPECT_TRUE(passwordMatches(readSetting(ini(), "KEY", "key"), QStringLiteral("管理员1")));

    const QByteArray bytes = fileBytes(ini());
    EXPECT_TRUE(bytes.startsWith(toGbk(QStringLiteral("; 本校设置, 请勿外传\r\n"))));
    EXPECT_TRUE(bytes.contains(toGbk(QStringLiteral("; 卡号长度\r\nMaximum=10\r\n"))));
    EXPECT_FALSE(bytes.contains(QStringLiteral("一楼前台").toUtf8())) << "GBK, not UTF-8";
    EXPECT_EQ(fileMode(ini()), 0600u);
}

TEST_F(SettingsTest, TheManagementPasswordIsSetTwiceAndStoredHashed) {
    open();
    w->control<QLineEdit>("新密码")->setText(QStringLiteral("新的密码"));
    w->control<QLineEdit>("确认密码")->setText(QStringLiteral("新的密吗"));
    const QByteArray before = fileBytes(ini());
    EXPECT_FALSE(w->save());
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("对不起,两次输入的管理密码不一样！")});
    EXPECT_EQ(fileBytes(ini()), before);

    w->control<QLineEdit>("确认密码")->setText(QStringLiteral("新的密码"));
    ASSERT_TRUE(w->save());
    const QString stored = readSetting(ini(), "KEY", "key");
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_TRUE(passwordMatches(stored, QStringLiteral("新的密码")));
    EXPECT_FALSE(passwordMatches(stored, QStringLiteral("管理员1")));
    EXPECT_FALSE(fileBytes(ini()).contains(toGbk(QStringLiteral("新的密码"))));
}

TEST_F(SettingsTest, ListeningSpeaksEachTextWithASampleName) {
    open();
    w->control<QLineEdit>("Prompt")->setText(QStringLiteral("$姓名$请到前台"));
    for (const char *button : {"试听Greeting", "试听Prompt", "试听Warnings"})
        QTest::mouseClick(w->control<QPushButton>(button), Qt::LeftButton);
    EXPECT_EQ(voice.spoken(), (QStringList{QStringLiteral("张三同学你好"), QStringLiteral("张三请到前台"),
                                            QStringLiteral("张三没有课")}));
}
