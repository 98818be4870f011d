// A school's day with lessons on both engines, through the real windows: a student with four
// lessons left checks in at the desk (three left: the warning colour and the reminder), is
// renewed in "学员课时", checks in again (no warning), and that check-in is undone in
// "学员签到情况". With ORVANE_SHOT_DIR set, each window is pictured there and the school is kept
// for a look with the database tools (the file copied; on the server a copy named in
// <dir>/server-database.txt).
#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/core/ServerEngine.h"
#include "record/CheckinListWindow.h"
#include "registration/CheckInWindow.h"
#include "students/StudentLessonsWindow.h"
#include "tests/support/RecordingVoice.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const QDateTime Now = makeDateTime(2024, 3, 5, 10, 0, 0);

// An empty result turns off both the pictures and keep().
QString shotDir() {
    return qEnvironmentVariable("ORVANE_SHOT_DIR");
}
// The window is shown and exposed, and pending events are processed, so the grab holds a painted
// window. The picture is saved as <dir>/<name>.png.
void shoot(QWidget &w, const QString &name) {
    if (shotDir().isEmpty())
        return;
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    w.grab().save(shotDir() + '/' + name + ".png");
}

// The parameter picks the engine. The AppDir is built from it in the constructor, before SetUp, so
// app.path() and the database already exist when SetUp uses them.
class LessonsScenario : public ::testing::TestWithParam<Place> {
  protected:
    LessonsScenario() : app(GetParam()) {}
    void SetUp() override {
        setProgramDirectoryOverride(app.path());
        // The lambda reads the member clock on each call, so assigning clock later moves the
        // program's time without installing a new override.
        setNowOverride([this] { return clock; });
        app.writeSettings("[Orvane]\nVoice=1\nGreeting=$姓名$同学你好\n[Other]\nMaximum=100\n"
                          "Learning=英语$晚班\nRepeat=0\nDesk=前台一号\n[KEY]\nkey=8888\n");
        // Seed: one package of 48 lessons with 44 used, so 4 are left. One check-in uses 1 lesson
        // (as the log rows show), which leaves 3, the warned case, and makes sum(已用) go from 44 to
        // 45. The two earlier visits set 上次签到 and 本次签到.
        ASSERT_TRUE(
            app.exec("INSERT INTO Trainee (编号, 姓名, 性别, 上课类型, 培训课程, 上次签到, 本次签到) VALUES "
                     "('10000001', '张三', 1, '正常听课', '<XM>英语<KC>英语口语<BC>晚班,', "
                     "'2024-03-01 19:00:00', '2024-03-04 19:00:00');"
                     "INSERT INTO Package (编号, 项目, 课程, 班次, 课时, 已用, 有效期至, 购买时间) VALUES "
                     "('10000001', '英语', '英语口语', '晚班', 48, 44, '2024-03-31', '2024-01-02 09:00:00');"
                     "INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 课时, 课时包) VALUES "
                     "('2024-03-01 19:00:00', '10000001', '张三', '正常听课', '签到成功', 1, 1), "
                     "('2024-03-04 19:00:00', '10000001', '张三', '正常听课', '签到成功', 1, 1)"));
    }
    // Both overrides are reset so later tests see the real clock and directory.
    void TearDown() override {
        setNowOverride({});
        setProgramDirectoryOverride(QString());
    }
    ExportTexts texts() const { return {app.dbPath(), app.password(), app.path()}; }

    // Types the number one key event per character, then clicks the button. It waits for an idle
    // desk whose status begins with 签到成功, and prints the status if that never comes.
    void checkIn(CheckInWindow &desk, const QString &number) {
        auto *box = desk.control<QLineEdit>("编辑框1");
        for (QChar ch : number)
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::mouseClick(desk.control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            return !desk.isBusy() && desk.statusText().startsWith(QStringLiteral("签到成功"));
        })) << desk.statusText().toStdString();
    }
    // The predicate processes events itself so the worker's queued results reach the window. One
    // more pass after idle applies the last updates.
    static void settle(ModuleWindow &w) {
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !w.worker().isBusy();
        }));
        QCoreApplication::processEvents();
    }
    // Sums over every package, so after the renewal both the old and the new package count.
    double used() const { return app.queryValue("SELECT sum(已用) FROM Package").toDouble(); }

    // Keeps the school for the database tools.
    void keep() {
        // Without ORVANE_SHOT_DIR nothing is kept.
        if (shotDir().isEmpty())
            return;
        const QString name = QString::fromStdString(placeName(GetParam()));
        if (GetParam() == Place::File) {
            // QFile::copy does not overwrite an existing file, so any earlier copy is removed
            // first.
            QFile::remove(shotDir() + "/school-file.mdb");
            // Every change is in the main file once the last connection closed.
            ASSERT_TRUE(QFile::copy(app.dbPath(), shotDir() + "/school-file.mdb"));
            return;
        }
        // The school's database name is taken from dbname= in the server conninfo. A copy is
        // created from it as a template, after dropping any earlier copy so that reruns replace
        // it. execute returns a negative value on failure.
        const QString db =
            QRegularExpression(QStringLiteral("dbname=(\\S+)")).match(app.server()).captured(1);
        const auto admin = ServerConnection::open(testServer().socket, testServer().password);
        ASSERT_TRUE(admin);
        admin->execute("DROP DATABASE IF EXISTS lessons_shot");
        ASSERT_GE(admin->execute(("CREATE DATABASE lessons_shot TEMPLATE " + db).toUtf8()), 0)
            << admin->errorText().toStdString();
        QFile f(shotDir() + "/server-database.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lessons_shot\n");
    }

    QDateTime clock = Now;
    AppDir app;
    ScriptedDialogs dialogs;
    RecordingVoice voice;
};

// Each run is named by its engine.
INSTANTIATE_TEST_SUITE_P(Engines, LessonsScenario, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(LessonsScenario, ThreeLeftWarnedRenewedCheckedInAgainAndUndone) {
    const QString engine = QString::fromStdString(placeName(GetParam()));
    {
        // Each window lives in its own block, so it is destroyed before the next one opens on the
        // same school.
        CheckInWindow desk(texts(), &voice);
        // The pause is replaced by one that returns at once, so the test never waits on it.
        desk.setPause([] {});
        ASSERT_TRUE(desk.initialise());
        desk.show();
        checkIn(desk, "10000001");
        auto *line = desk.control<QLabel>("结果行");
        // 48 − 45 = 3 lessons left; the date comes from the package's 有效期至.
        EXPECT_TRUE(line->text().contains("剩余3课时（有效期至2024-03-31）")) << line->text().toStdString();
        EXPECT_EQ(line->palette().color(QPalette::WindowText), LessonsWarnColour);
        // The greeting comes first, then the reminder about the three lessons left.
        EXPECT_EQ(voice.spoken(), (QStringList{"张三同学你好", "张三，您的课时还剩3节，请及时续费"}));
        EXPECT_EQ(used(), 45);
        shoot(desk, "lessons-1-desk-three-left-" + engine);
    }
    {
        students::StudentLessonsWindow lessons(texts(), "10000001");
        ASSERT_TRUE(lessons.initialise());
        settle(lessons);
        lessons.control<QLineEdit>("编辑框1")->setText("24");
        lessons.control<QLineEdit>("编辑框3")->setText("1800");
        lessons.control<QLineEdit>("编辑框4")->setText("续报");
        QTest::mouseClick(lessons.control<QPushButton>("按钮1"), Qt::LeftButton);
        settle(lessons);
        EXPECT_EQ(dialogs.messageTexts().last(), "续费成功！张三增加24课时。");
        // The old package and the new one.
        EXPECT_EQ(lessons.packagesList()->rowCount(), 2);
        shoot(lessons, "lessons-2-renewed-" + engine);
    }
    // The second check-in happens at 11:00:00.
    clock = Now.addSecs(3600);
    {
        CheckInWindow desk(texts(), &voice);
        desk.setPause([] {});
        ASSERT_TRUE(desk.initialise());
        desk.show();
        checkIn(desk, "10000001");
        auto *line = desk.control<QLabel>("结果行");
        // The package ending soonest still serves; 2 + 24 left in all, no warning.
        EXPECT_TRUE(line->text().contains("剩余26课时")) << line->text().toStdString();
        // FoundColour, not LessonsWarnColour, because 26 lessons are left.
        EXPECT_EQ(line->palette().color(QPalette::WindowText), FoundColour);
        shoot(desk, "lessons-3-desk-after-renewal-" + engine);
    }
    {
        record::CheckinListWindow list(texts());
        ASSERT_TRUE(list.initialise());
        // Only today's check-in is listed before the undo.
        ASSERT_TRUE(waitUntil([&] { return !list.worker().isBusy() && list.list()->rowCount() == 1; }));
        list.control<QTreeView>("超级列表框1")->setCurrentIndex(list.list()->index(0, 1));
        // The confirmation question will be answered yes.
        dialogs.questionAnswers = {true};
        shoot(list, "lessons-4-checked-in-today-" + engine);
        // Counts the dialogs shown so far, so the wait below sees the new question.
        const size_t asked = dialogs.shown.size();
        QTest::mouseClick(list.control<QPushButton>("按钮4"), Qt::LeftButton);
        // Asked, undone, and the list filled again.
        ASSERT_TRUE(waitUntil([&] {
            return dialogs.shown.size() > asked && !list.worker().isBusy() && list.list()->rowCount() == 1 &&
                   list.list()->text(0, 9) == "2024-03-05 10:00:00";
        }));
        EXPECT_EQ(dialogs.shown.back().text, "是否撤销学员张三（编号10000001）在11:00:00的签到？\n"
                                             "撤销后本次签到不再计入统计,所用课时退回。");
        // The morning's check-in is today's again.
        EXPECT_EQ(list.list()->text(0, 9), "2024-03-05 10:00:00");
        shoot(list, "lessons-5-undone-" + engine);
    }
    // The 11:00 lesson was returned: 45 again, only the 10:00 check-in still counted.
    EXPECT_EQ(used(), 45);
    // Both check-in times go back one step: 本次签到 is the morning's visit again, and 上次签到 is the
    // previous day's.
    EXPECT_EQ(app.joined("SELECT 上次签到 || '|' || 本次签到 FROM Trainee"),
              "2024-03-04 19:00:00|2024-03-05 10:00:00");
    // The undone row is kept and marked 已撤销, not deleted. 课时 is cast to an integer first so that
    // it prints as 1 on both engines.
    EXPECT_EQ(
        app.joined(
            "SELECT 结果 || '|' || CAST(CAST(课时 AS INTEGER) AS TEXT) FROM CheckinLog WHERE 签到时间 >= "
            "'2024-03-05' ORDER BY 序号",
            ";"),
        "签到成功|1;已撤销|1");
    // Called last, so the kept school holds the final state.
    keep();
}

} // namespace
