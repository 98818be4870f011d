// 撤销签到 in "学员签到情况" and "签到历史" on both engines, through the windows' buttons: the
// question names the student and the time, the lesson goes back to its package, both dates
// go back, the visit stays marked 已撤销, and the lists stop showing it as a check-in.
#include "common/core/Clock.h"
#include "record/CheckinListWindow.h"
#include "record/VisitHistoryWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::record;
using namespace orvane::test;

namespace {

const QDateTime Now = makeDateTime(2024, 3, 5, 10, 0, 0);
const QString Question = QStringLiteral("是否撤销学员张三（编号1001）在09:30:00的签到？\n"
                                        "撤销后本次签到不再计入统计,所用课时退回。");

class UndoCheckIn : public ::testing::TestWithParam<Place> {
  protected:
    UndoCheckIn() : app(GetParam()) {}
    void SetUp() override {
        setNowOverride([] { return Now; });
        // 张三 checked in today at 09:30, consuming a lesson of package 1; his visit before was
        // on the 4th, and the one before that on the 1st.
        ASSERT_TRUE(app.exec(
            "INSERT INTO Trainee (编号, 姓名, 上课类型, 上次签到, 本次签到) VALUES ('1001', '张三', "
            "'正常听课', "
            "'2024-03-04 08:00:00', '2024-03-05 09:30:00'); "
            "INSERT INTO Package (编号, 项目, 课时, 已用) VALUES ('1001', '英语', 10, 3); "
            "INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 签到台, 课时, 课时包) VALUES "
            "('2024-03-01 08:00:00', '1001', '张三', '正常听课', '签到成功', '前台', 1, 1), "
            "('2024-03-04 08:00:00', '1001', '张三', '正常听课', '签到成功', '前台', 1, 1), "
            "('2024-03-05 09:30:00', '1001', '张三', '正常听课', '签到成功', '前台', 1, 1)"));
    }
    void TearDown() override { setNowOverride({}); }
    ExportTexts texts() const { return {app.dbPath(), app.password(), app.path()}; }

    void expectUndone() const {
        EXPECT_EQ(app.queryValue("SELECT 已用 FROM Package").toDouble(), 2);
        EXPECT_EQ(app.joined("SELECT 上次签到 || '|' || 本次签到 FROM Trainee"),
                  "2024-03-01 08:00:00|2024-03-04 08:00:00");
        EXPECT_EQ(app.joined("SELECT 结果 FROM CheckinLog ORDER BY 序号", ";"), "签到成功;签到成功;已撤销");
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.front().text, Question);
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

INSTANTIATE_TEST_SUITE_P(Engines, UndoCheckIn, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(UndoCheckIn, FromTheStudentsCheckedInToday) {
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return !w.isFilling(); }));
    ASSERT_EQ(w.list()->rowCount(), 1);
    auto *view = w.control<QTreeView>("超级列表框1");
    view->setCurrentIndex(w.list()->index(0, 1));
    // Answered No: nothing changes.
    dialogs.questionAnswers = {false};
    QTest::mouseClick(w.control<QPushButton>("按钮4"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.shown.empty() && !w.worker().isBusy(); }));
    EXPECT_EQ(app.queryValue("SELECT 已用 FROM Package").toDouble(), 3);

    dialogs.questionAnswers = {true};
    QTest::mouseClick(w.control<QPushButton>("按钮4"), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return dialogs.shown.size() == 2 && w.list()->rowCount() == 0 && !w.isFilling(); }));
    expectUndone();
    EXPECT_EQ(dialogs.shown.size(), 2u); // the two questions, no message
}

TEST_P(UndoCheckIn, FromTheHistoryWhichShowsEachVisitsLessons) {
    VisitHistoryWindow w(texts());
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return !w.isLoading(); }));
    ASSERT_EQ(w.visits()->rowCount(), 1);
    EXPECT_EQ(w.visits()->text(0, 7), "1");
    auto *view = w.control<QTreeView>("超级列表框1");
    view->setCurrentIndex(w.visits()->index(0, 1));
    dialogs.questionAnswers = {true};
    QTest::mouseClick(w.control<QPushButton>("按钮7"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w.visits()->text(0, 5) == "已撤销" && !w.isLoading(); }));
    expectUndone();
    EXPECT_EQ(w.countText(), "共 0 次扫描: 签到成功 0 次 (0 名学员), 未成功 0 次, 未知编号 0 次");
    // An undone visit is no accepted one: a second press asks nothing.
    view->setCurrentIndex(w.visits()->index(0, 1));
    QTest::mouseClick(w.control<QPushButton>("按钮7"), Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.back().text, "请先选择今天一条签到成功的记录！");
}

} // namespace
