// 更换数据库密码 in the settings window 设置, on a real school made with the key every school
// once shared: through the button with scripted dialogs, the school then opens with the new
// key only; refused while another window of the school has it open; a school on a server is
// told where its password changes.
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/Settings.h"
#include "shell/SettingsWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using orvane::shell::SettingsWindow;

namespace {

const QString Manager = QStringLiteral("管理员1");
const QString Changed = QStringLiteral(
    "恭喜:数据库密码已更换！\r\n以后的备份用新密码加密;还原以前的备份时,要输入它们原来的密码。");
const QString InUse =
    QStringLiteral("对不起,这个学校还有窗口(签到、学员管理等)正在使用数据库,数据库密码没有更换！"
                   "\r\n请先关闭这些窗口,再更换数据库密码。");
const char *const Teachers = "SELECT min(\"老师姓名\") FROM Teacher"; // one teacher, on both engines

class SettingsKeyTest : public ::testing::Test {
  protected:
    explicit SettingsKeyTest(Place engine = Place::File) : app(engine) {}
    void SetUp() override {
        app.writeSettings(QStringLiteral("[KEY]\r\nkey=%1\r\n[Database]\r\nPassword=%2\r\n")
                              .arg(hashPassword(Manager), app.password()));
        ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('张老师')"));
        w = openWindow();
    }
    std::unique_ptr<SettingsWindow> openWindow() {
        auto window =
            std::make_unique<SettingsWindow>(ExportTexts{app.dbPath(), app.password(), app.path()}, nullptr);
        EXPECT_TRUE(window->initialise());
        window->show();
        EXPECT_TRUE(waitUntil([&] { return window->isLoaded() && !window->worker().isBusy(); }));
        return window;
    }
    // Presses 更换数据库密码 and waits until the change it started (if any) has told its outcome.
    void press() {
        dialogs.shown.clear();
        QTest::mouseClick(w->control<QPushButton>("更换数据库密码"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !w->isChangingKey(); }, 60000));
    }
    QString storedKey() const { return readSetting(settingsFile(app.path()), "Database", "Password"); }

    AppDir app;
    ScriptedDialogs dialogs;
    std::unique_ptr<SettingsWindow> w;
};

} // namespace

// A random key, then one typed twice: each time the school opens with the new key and not the
// one before, the settings hold it, and the window reads the school again.
TEST_F(SettingsKeyTest, TheKeyChangesThroughTheButton) {
    EXPECT_EQ(w->control<QPushButton>("更换数据库密码")->text(), QStringLiteral("更换数据库密码"));
    dialogs.inputAnswers = {Manager};
    dialogs.choiceAnswers = {0};
    press();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{Changed});
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Input);
    EXPECT_TRUE(dialogs.shown[0].masked) << "the management password first";
    EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::Choice);
    EXPECT_EQ(w->control<QPushButton>("更换数据库密码")->text(), QStringLiteral("更换数据库密码"));
    EXPECT_TRUE(w->control<QPushButton>("更换数据库密码")->isEnabled());
    const QString generated = storedKey();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(generated).hasMatch());
    EXPECT_EQ(queryValueOn(app.dbPath(), generated, Teachers), QStringLiteral("张老师"));
    EXPECT_FALSE(keyOpening(app.dbPath(), {app.password()}));
    EXPECT_TRUE(w->database().isOpen());
    EXPECT_EQ(queryValueOn(w->database(), Teachers), QStringLiteral("张老师"));

    dialogs.inputAnswers = {Manager, QStringLiteral("自己的 新密码"), QStringLiteral("自己的 新密码")};
    dialogs.choiceAnswers = {1};
    press();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{Changed});
    int masked = 0;
    for (const ShownDialog &d : dialogs.shown)
        masked += d.kind == ShownDialog::Input && d.masked;
    EXPECT_EQ(masked, 3);
    EXPECT_EQ(storedKey(), QStringLiteral("自己的 新密码"));
    Database db;
    EXPECT_FALSE(db.open(app.dbPath(), generated));
    ASSERT_TRUE(openSchoolDatabase(db, app.path()));
    EXPECT_EQ(queryValueOn(db, Teachers), QStringLiteral("张老师"));
    EXPECT_EQ(QDir(app.path() + "/data").entryList({"*rekey*", "*partial*"}, QDir::Files | QDir::Hidden),
              QStringList{});
}

// What is refused changes neither the file nor the settings.
TEST_F(SettingsKeyTest, RefusalsChangeNothing) {
    struct Row {
        const char *name;
        std::deque<std::optional<QString>> inputs;
        std::deque<int> choices;
        QStringList messages;
    } rows[] = {
        {"wrongManagementPassword",
         {QStringLiteral("管理员2")},
         {},
         {QStringLiteral("对不起,管理密码错误！")}},
        {"choiceClosed", {Manager}, {-1}, {}},
        {"typedTwiceDifferently",
         {Manager, QStringLiteral("新密码一"), QStringLiteral("新密码二")},
         {1},
         {QStringLiteral("对不起,两次输入的数据库密码不一样！")}},
        {"empty", {Manager, QString()}, {1}, {QStringLiteral("对不起,数据库密码不能为空。")}},
        {"cancelledAtTheSecondEntry", {Manager, QStringLiteral("新密码一"), std::nullopt}, {1}, {}},
    };
    const QByteArray dbBefore = fileBytes(app.dbPath()), iniBefore = fileBytes(settingsFile(app.path()));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        dialogs.inputAnswers = r.inputs;
        dialogs.choiceAnswers = r.choices;
        press();
        EXPECT_EQ(dialogs.messageTexts(), r.messages);
        EXPECT_EQ(fileBytes(app.dbPath()), dbBefore);
        EXPECT_EQ(fileBytes(settingsFile(app.path())), iniBefore);
    }
}

// Another window of the school (a second 设置 here; a desk holds it the same way) keeps the
// key as it is; once that window is closed the change goes through.
TEST_F(SettingsKeyTest, RefusedWhileAnotherWindowHasTheSchoolOpen) {
    auto other = openWindow();
    const QByteArray iniBefore = fileBytes(settingsFile(app.path()));
    dialogs.inputAnswers = {Manager, QStringLiteral("新的密码"), QStringLiteral("新的密码")};
    dialogs.choiceAnswers = {1};
    press();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{InUse});
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
    EXPECT_EQ(fileBytes(settingsFile(app.path())), iniBefore);
    EXPECT_EQ(queryValueOn(other->database(), Teachers), QStringLiteral("张老师"));
    EXPECT_EQ(queryValueOn(w->database(), Teachers), QStringLiteral("张老师")) << "the window reads on";

    other.reset();
    dialogs.inputAnswers = {Manager, QStringLiteral("新的密码"), QStringLiteral("新的密码")};
    dialogs.choiceAnswers = {1};
    press();
    EXPECT_EQ(dialogs.messageTexts(), QStringList{Changed});
    EXPECT_EQ(queryValueOn(app.dbPath(), QStringLiteral("新的密码"), Teachers), QStringLiteral("张老师"));
}

namespace {

class ServerSettingsKeyTest : public SettingsKeyTest {
  protected:
    ServerSettingsKeyTest() : SettingsKeyTest(Place::Server) {}
};

} // namespace

// A school on a server: its password is the server role's; the button says where it is
// changed, asks nothing and changes nothing.
TEST_F(ServerSettingsKeyTest, ASchoolOnAServerIsToldWhereItsPasswordChanges) {
    const QByteArray iniBefore = fileBytes(settingsFile(app.path()));
    press();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::MessageBox);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("要在服务器上更换")));
    EXPECT_EQ(fileBytes(settingsFile(app.path())), iniBefore);
    Database db;
    ASSERT_TRUE(openSchoolDatabase(db, app.path()));
    EXPECT_EQ(queryValueOn(db, Teachers), QStringLiteral("张老师"));
}
