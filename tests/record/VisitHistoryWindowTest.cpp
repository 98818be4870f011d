// The history window driven through its controls: a real database with a visit log, a fixed
// clock and scripted dialogs.
#include "record/VisitHistoryWindow.h"
#include "common/core/Clock.h"
#include "common/sheet/Workbook.h"
#include "record/VisitChart.h"
#include "record/VisitHistory.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::record;
using namespace orvane::test;

namespace {

// Tuesday 5 March 2024.
const QDateTime Now = makeDateTime(2024, 3, 5, 10, 0, 0);

// Fixture for the history window tests. The clock is fixed at Tuesday 2024-03-05 10:00, and the
// log holds eight scans from 2024-02-29 to 2024-03-06. Five of them fall on 5 March. Several sit
// on the exact edges of a day (23:59:59 and 00:00:00), so a range that is one second or one day
// off changes the counts that the tests check.
class VisitHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setNowOverride([] { return Now; });
        // Each row is time, number, name, class type and result. 2024-02-29 23:59:59 is the last
        // second of February in a leap year, and 2024-03-06 00:00:00 is the first second after
        // today; both are used to check where ranges end.
        const char *visits[][5] = {
            {"2024-02-29 23:59:59", "1001", "张三", "正常听课", "签到成功"},
            {"2024-03-04 08:00:00", "1001", "张三", "正常听课", "签到成功"},
            {"2024-03-05 00:00:00", "1002", "李四", "免费试听", "签到成功"},
            {"2024-03-05 08:30:00", "1001", "张三", "正常听课", "签到成功"},
            {"2024-03-05 09:00:00", "1003", "王五", "网上报名", "网上报名"},
            {"2024-03-05 09:30:00", "8888", "", "", "无记录"},
            {"2024-03-05 23:59:59", "1002", "李四", "免费试听", "试听时间已到"},
            {"2024-03-06 00:00:00", "1001", "张三", "正常听课", "签到成功"},
        };
        // Each scan is inserted on its own, with the desk fixed to 前台; the ASSERT stops SetUp at
        // the first insert that fails.
        for (const auto &v : visits)
            ASSERT_TRUE(app.exec(
                QStringLiteral("INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 签到台) "
                               "VALUES ('%1', '%2', '%3', '%4', '%5', '前台')")
                    .arg(v[0], v[1], v[2], v[3], v[4])));
    }
    // An empty override is passed back so that the fixed clock does not stay in force after the
    // test.
    void TearDown() override { setNowOverride({}); }

    // Builds the window without a third path, initialises it and waits for its first load. EXPECT
    // is used rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
    // a value.
    std::unique_ptr<VisitHistoryWindow> open() {
        auto w = std::make_unique<VisitHistoryWindow>(ExportTexts{app.dbPath(), app.password(), {}});
        EXPECT_TRUE(w->initialise());
        EXPECT_TRUE(waitUntil([&] { return !w->isLoading(); }));
        return w;
    }
    // Waits out the load that a range, filter or search change starts, before the test reads the
    // lists.
    static void settle(VisitHistoryWindow &w) {
        ASSERT_TRUE(waitUntil([&] { return !w.isLoading(); }));
    }
    // Reads column c of every row, top to bottom, so a test can compare both the contents and the
    // order shown.
    static QStringList column(const RowTableModel *m, int c) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->text(r, c);
        return out;
    }

    AppDir app{true, QString()};
    // Records each dialog the window shows in shown, and answers questions and file choices from
    // the questionAnswers and fileAnswers that a test fills.
    ScriptedDialogs dialogs;
};

// Today holds five scans: 1002 at 00:00 and 1001 at 08:30 are accepted (two students), 网上报名 and
// 试听时间已到 are refused (two), and 8888 is unknown (one). The scan at 2024-03-06 00:00:00 stays out
// of today's list.
TEST_F(VisitHistoryTest, OpensOnTodayNewestFirstWithTheCountLine) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "签到历史");
    EXPECT_EQ(w->control<QDateEdit>("日期框1")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(w->control<QDateEdit>("日期框2")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(column(w->visits(), 1),
              (QStringList{"2024-03-05 23:59:59", "2024-03-05 09:30:00", "2024-03-05 09:00:00",
                           "2024-03-05 08:30:00", "2024-03-05 00:00:00"}));
    // Column 0 is a running row number counted in the shown order, not the log key.
    EXPECT_EQ(column(w->visits(), 0), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(column(w->visits(), 5),
              (QStringList{"试听时间已到", "无记录", "网上报名", "签到成功", "签到成功"}));
    // Only accepted check-ins are check-ins and make students; an unknown number is a scan.
    EXPECT_EQ(w->countText(), "共 5 次扫描: 签到成功 2 次 (2 名学员), 未成功 2 次, 未知编号 1 次");
    // A successful open shows no dialog at all.
    EXPECT_TRUE(dialogs.shown.empty());
}

// One quick-range button: a name for the test, the button's object name, the dates both date edits
// must show, and the number of rows then loaded.
struct QuickCase {
    const char *name;
    const char *button;
    QDate from, to;
    int visits;
};

// Combines the fixture with a parameter, so each button starts on freshly inserted scans.
class Quick : public VisitHistoryTest, public ::testing::WithParamInterface<QuickCase> {};

TEST_P(Quick, ButtonsSetTheRangeAndLoadIt) {
    auto w = open();
    QTest::mouseClick(w->control<QPushButton>(GetParam().button), Qt::LeftButton);
    settle(*w);
    EXPECT_EQ(w->control<QDateEdit>("日期框1")->date(), GetParam().from);
    EXPECT_EQ(w->control<QDateEdit>("日期框2")->date(), GetParam().to);
    EXPECT_EQ(w->visits()->rowCount(), GetParam().visits);
}

// This week (Monday 3/4 to Sunday 3/10) and this month both hold the seven scans from 2024-03-04
// 08:00 onwards, since 2/29 is in February. Last month is 2/1 to 2/29 and holds only 2024-02-29
// 23:59:59, which checks both the leap day and that a day's last second is included.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Quick,
    ::testing::Values(QuickCase{"Today", "按钮1", QDate(2024, 3, 5), QDate(2024, 3, 5), 5},
                      QuickCase{"ThisWeekFromMonday", "按钮2", QDate(2024, 3, 4), QDate(2024, 3, 10), 7},
                      QuickCase{"ThisMonth", "按钮3", QDate(2024, 3, 1), QDate(2024, 3, 31), 7},
                      QuickCase{"LastMonthOfALeapYear", "按钮4", QDate(2024, 2, 1), QDate(2024, 2, 29), 1}),
    [](const auto &info) { return std::string(info.param.name); });

// quickRange depends only on the date it is given. Wednesday 2025-01-01 belongs to the week of
// Monday 2024-12-30. Last month from January is December of the year before. Sunday 2024-03-10
// still belongs to the week starting Monday 3/4, so the week ends on Sunday.
TEST(VisitHistoryRanges, AWeekOrMonthAcrossTheYear) {
    EXPECT_EQ(quickRange(QuickRange::ThisWeek, QDate(2025, 1, 1)),
              std::pair(QDate(2024, 12, 30), QDate(2025, 1, 5)));
    EXPECT_EQ(quickRange(QuickRange::LastMonth, QDate(2025, 1, 15)),
              std::pair(QDate(2024, 12, 1), QDate(2024, 12, 31)));
    EXPECT_EQ(quickRange(QuickRange::ThisWeek, QDate(2024, 3, 10)),
              std::pair(QDate(2024, 3, 4), QDate(2024, 3, 10)));
}

// 组合框1 picks the field and 编辑框1 holds the text; 按钮5 runs the search. Over February and March, "张三"
// finds 1001's four accepted scans. The two filter combos reload as soon as they change, with no
// button press. Accepted plus 免费试听 leaves only 1002's 00:00 scan, because its other scan was
// refused.
TEST_F(VisitHistoryTest, SearchAndFiltersNarrowTheList) {
    auto w = open();
    w->setRange(QDate(2024, 2, 1), QDate(2024, 3, 31));
    settle(*w);
    w->control<QComboBox>("组合框1")->setCurrentText("学员姓名");
    w->control<QLineEdit>("编辑框1")->setText("张");
    QTest::mouseClick(w->control<QPushButton>("按钮5"), Qt::LeftButton);
    settle(*w);
    EXPECT_EQ(w->visits()->rowCount(), 0); // whole names only
    EXPECT_EQ(w->countText(), "共 0 次扫描: 签到成功 0 次 (0 名学员), 未成功 0 次, 未知编号 0 次");
    w->control<QLineEdit>("编辑框1")->setText("张三");
    QTest::mouseClick(w->control<QPushButton>("按钮5"), Qt::LeftButton);
    settle(*w);
    EXPECT_EQ(w->countText(), "共 4 次扫描: 签到成功 4 次 (1 名学员), 未成功 0 次, 未知编号 0 次");
    w->control<QLineEdit>("编辑框1")->clear();
    w->control<QComboBox>("组合框2")->setCurrentText("签到成功");
    settle(*w);
    w->control<QComboBox>("组合框3")->setCurrentText("免费试听");
    settle(*w);
    EXPECT_EQ(column(w->visits(), 2), QStringList{"1002"});
    EXPECT_EQ(w->countText(), "共 1 次扫描: 签到成功 1 次 (1 名学员), 未成功 0 次, 未知编号 0 次");
}

// Row 3 is 张三's 08:30 scan today. The student view on tab 2 lists all four of 1001's scans,
// including 3/6 and 2/29, which lie outside today's range. The months run 2024-03 with three scans
// and 2024-02 with one.
TEST_F(VisitHistoryTest, DoubleClickShowsTheStudentsVisitsOfEveryDateWithTotalsPerMonth) {
    auto w = open();
    // The window is shown so that the view has a geometry, and visualRect gives a point that
    // really lies on the row.
    w->show();
    auto *list = w->control<QTreeView>("超级列表框1");
    const QModelIndex zhang = w->visits()->index(3, 1); // 张三 at 08:30 today
    ASSERT_EQ(w->visits()->text(3, 2), "1001");
    // A double click as a mouse makes it: a press and release, then the second press.
    const QPoint at = list->visualRect(zhang).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return !w->isLoadingStudent() && w->studentVisits()->rowCount() > 0; }));
    EXPECT_EQ(w->control<QTabWidget>("选择夹1")->currentIndex(), 2);
    EXPECT_EQ(column(w->studentVisits(), 1), (QStringList{"2024-03-06 00:00:00", "2024-03-05 08:30:00",
                                                          "2024-03-04 08:00:00", "2024-02-29 23:59:59"}));
    EXPECT_EQ(column(w->monthTotalList(), 0), (QStringList{"2024-03", "2024-02"}));
    EXPECT_EQ(column(w->monthTotalList(), 1), (QStringList{"3", "1"}));
}

// Visit fields are positional here, with the time fifth and the result sixth. January holds two
// scans: 23:59:59 on the 31st stays in January, and 无课程 counts in all but not in accepted.
// December 2023 has one scan, in a separate total. In this input, ordered newest first, the totals
// come out in the same order.
TEST(VisitHistoryTotals, CountAcceptedAndEveryScanPerMonth) {
    const std::vector<Visit> visits{{0, "1", "", "", "2024-01-31 23:59:59", "签到成功", ""},
                                    {0, "1", "", "", "2024-01-02 08:00:00", "无课程", ""},
                                    {0, "1", "", "", "2023-12-31 08:00:00", "签到成功", ""}};
    const std::vector<MonthTotal> totals = monthTotals(visits);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].month, "2024-01");
    EXPECT_EQ(totals[0].accepted, 1);
    EXPECT_EQ(totals[0].all, 2);
    EXPECT_EQ(totals[1].month, "2023-12");
    EXPECT_EQ(totals[1].all, 1);
}

// 2/29 to 3/6 is seven days, so the chart has seven daily periods starting at 2024-02-29. Only the
// accepted scans of 1002 and 1001 give class types.
TEST_F(VisitHistoryTest, TheChartStacksAcceptedVisitsByClassTypeAndRefusalsOnRequest) {
    auto w = open();
    w->setRange(QDate(2024, 2, 29), QDate(2024, 3, 6));
    settle(*w);
    VisitChart *chart = w->chart();
    EXPECT_EQ(chart->periods().size(), 7);
    EXPECT_EQ(chart->periods().front(), "2024-02-29");
    // Accepted visits only, by class type: 1002's expired trial and 1003's online enrolment
    // were refused, 8888 is no student.
    EXPECT_EQ(chart->classTypes(), (QStringList{"免费试听", "正常听课"}));
    EXPECT_EQ(chart->value("正常听课", "2024-03-05"), 1);
    EXPECT_EQ(chart->value("免费试听", "2024-03-05"), 1);
    EXPECT_EQ(chart->value("正常听课", "2024-03-01"), 0); // a day without visits still has its place

    // On request the refused scans under their outcomes (one that is also a class type marked
    // as refused) and the unknown numbers, from the counts already read.
    auto *refusals = w->control<QCheckBox>("选择框1");
    ASSERT_NE(refusals, nullptr);
    refusals->setChecked(true);
    // No load has started after the toggle, which shows that the refused series come from the
    // counts the window already holds.
    EXPECT_FALSE(w->isLoading());
    EXPECT_EQ(chart->classTypes(),
              (QStringList{"免费试听", "正常听课", "网上报名", "试听时间已到", "未知编号"}));
    EXPECT_EQ(chart->value("试听时间已到", "2024-03-05"), 1);
    EXPECT_EQ(chart->value("网上报名", "2024-03-05"), 1);
    EXPECT_EQ(chart->value("未知编号", "2024-03-05"), 1);
    EXPECT_EQ(chart->value("免费试听", "2024-03-05"), 1);
    // 8888's empty class type shows only as 未知编号, not under an empty-type label.
    EXPECT_FALSE(chart->classTypes().contains("(无)"));
    refusals->setChecked(false);
    EXPECT_EQ(chart->classTypes(), (QStringList{"免费试听", "正常听课"}));

    // 62 days are drawn by day, 63 by month.
    EXPECT_FALSE(chartByMonth(QDate(2024, 1, 1), QDate(2024, 3, 2)));
    // 1 January to 31 March is 91 days, so the chart is drawn by month. February's single accepted
    // scan is 2/29 23:59:59, and March's three are 3/4, 3/5 08:30 and 3/6 00:00.
    w->setRange(QDate(2024, 1, 1), QDate(2024, 3, 31));
    settle(*w);
    EXPECT_EQ(chart->periods(), (QStringList{"2024-01", "2024-02", "2024-03"}));
    EXPECT_EQ(chart->value("正常听课", "2024-01"), 0);
    EXPECT_EQ(chart->value("正常听课", "2024-02"), 1);
    EXPECT_EQ(chart->value("正常听课", "2024-03"), 3);
}

// On 3/7, 1004 is accepted with the class type 网上报名 and 1005 with none. With refusals on, the
// accepted type keeps its plain name, 1003's refused 网上报名 on 3/5 becomes 网上报名(未成功), and an empty
// type is shown as 未填上课类型. The checkbox is set before the range, so it stays in force for the load
// that setRange starts.
TEST_F(VisitHistoryTest, ARefusalNamedLikeAClassTypeIsMarkedAndAStudentWithoutTypeIsNamed) {
    ASSERT_TRUE(app.exec("INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 签到台) VALUES "
                         "('2024-03-07 08:00:00', '1004', '赵六', '网上报名', '签到成功', '前台'), "
                         "('2024-03-07 09:00:00', '1005', '钱七', '', '签到成功', '前台')"));
    auto w = open();
    w->control<QCheckBox>("选择框1")->setChecked(true);
    w->setRange(QDate(2024, 3, 5), QDate(2024, 3, 7));
    settle(*w);
    VisitChart *chart = w->chart();
    EXPECT_EQ(chart->classTypes(), (QStringList{"免费试听", "未填上课类型", "正常听课", "网上报名",
                                                "网上报名(未成功)", "试听时间已到", "未知编号"}));
    EXPECT_EQ(chart->value("网上报名", "2024-03-07"), 1);
    EXPECT_EQ(chart->value("网上报名(未成功)", "2024-03-05"), 1);
    EXPECT_EQ(chart->value("未填上课类型", "2024-03-07"), 1);
}

// periodLabels maps a period's index to the name shown under it. For 2/20 to 3/21, every second
// index is named (0 to 30, 16 names), and index 10 is 3/1 in leap-year 2024, so it reads "3/1".
// For 62 days, indexes 0, 5, …, 60 give 13 names; index 5 is 1/6, and index 60 is 3/1, so the last
// name carries the month.
TEST_F(VisitHistoryTest, DayNamesStayFewEnoughToBeReadWhole) {
    struct Case {
        const char *name;
        QDate from, to;
        int named;
        QString first, second, last;
    };
    // Every day up to 16 days, every second day up to 31, every fifth up to 62; the month
    // stands at the first name and at the first name of each month.
    const std::vector<Case> cases{
        {"a week", {2024, 3, 4}, {2024, 3, 10}, 7, "3/4", "5", "10"},
        {"31 days", {2024, 3, 1}, {2024, 3, 31}, 16, "3/1", "3", "31"},
        {"across two months", {2024, 2, 20}, {2024, 3, 21}, 16, "2/20", "22", "21"},
        {"62 days", {2024, 1, 1}, {2024, 3, 2}, 13, "1/1", "6", "3/1"},
    };
    auto w = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w->setRange(c.from, c.to);
        settle(*w);
        const QMap<int, QString> labels = w->chart()->periodLabels();
        ASSERT_EQ(labels.size(), c.named);
        EXPECT_EQ(labels.first(), c.first);
        EXPECT_EQ(std::next(labels.begin()).value(), c.second);
        EXPECT_EQ(labels.last(), c.last);
    }
    // The month's first day under a name that skipped it: the next name carries the month.
    w->setRange(QDate(2024, 2, 21), QDate(2024, 3, 22));
    settle(*w);
    // Here 3/1 is index 9, between the named indexes 8 and 10, so index 10 (2 March) is the one
    // that shows the month.
    EXPECT_EQ(w->chart()->periodLabels().value(10), "3/2");
}

// Each March day gets 1 + day % 3 scans at 10:00, 11:00 and 12:00, under numbers 2000, 2001 and
// 2002. The second scan is 免费试听, and the third, on the days that have one, is refused as 试听时间已到.
// Day 2 has three scans, which is what the check near the end relies on.
TEST_F(VisitHistoryTest, AMonthsChartIsDrawnWithEveryNameWhole) {
    // A visit or three on every day of March, some refused.
    QStringList rows;
    for (int day = 1; day <= 31; ++day)
        for (int i = 0; i < 1 + day % 3; ++i)
            rows << QStringLiteral("('2024-03-%1 %2:00:00', '%3', '学员', '%4', '%5', '前台')")
                        .arg(day, 2, 10, QChar('0'))
                        .arg(10 + i)
                        .arg(2000 + i)
                        .arg(i == 1 ? "免费试听" : "正常听课")
                        .arg(i == 2 ? "试听时间已到" : "签到成功");
    // All 62 rows go in as one INSERT, joined by commas.
    ASSERT_TRUE(app.exec("INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 签到台) VALUES " +
                         rows.join(',')));
    auto w = open();
    w->show();
    // The window must be exposed so the chart is laid out at a real size before its texts are
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Refusals are turned on so the legend carries more names, all of which must fit.
    w->control<QCheckBox>("选择框1")->setChecked(true);
    QTest::mouseClick(w->control<QPushButton>("按钮3"), Qt::LeftButton); // 本月
    settle(*w);
    // Tab 1 is brought forward before the chart's layout is driven.
    w->control<QTabWidget>("选择夹1")->setCurrentIndex(1);
    VisitChart *chart = w->chart();
    // Events are processed and the chart layout is activated several times, so that pending
    // resizes settle before any text is read.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        chart->chart()->layout()->activate();
    }
    // Grabbing the chart renders it, so the text items hold what is drawn at its final size.
    chart->grab();
    // Every name under the bars and in the legend is drawn whole ("..." marks one cut short).
    QStringList texts;
    // Only visible text items count. Both three dots and the single ellipsis character mark a name
    // that was cut.
    for (QGraphicsItem *item : chart->scene()->items()) {
        const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (!text || !text->isVisible())
            continue;
        texts << text->toPlainText();
        EXPECT_FALSE(text->toPlainText().contains("...") || text->toPlainText().contains(QChar(0x2026)))
            << text->toPlainText().toStdString();
    }
    // Thirty-one days are named every second day: 3/1, 3, 5 … 29, 31.
    for (const char *name : {"3/1", "3", "29", "31"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(name))) << texts.join(',').toStdString();
    EXPECT_EQ(chart->value("试听时间已到", "2024-03-02"), 1);
    // A screenshot is saved only when the environment variable names a directory.
    if (const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR"); !dir.isEmpty())
        w->grab().save(dir + "/visit-history-chart-31-days.png");
}

// The file dialog proposes the range in its name. The answer "history" has no suffix and is
// written as history.xlsx. March holds seven scans (2/29 falls outside), so the sheet has a header
// plus seven rows, newest first. Row 1 is 3/6 00:00, row 2 is the 试听时间已到 scan at 23:59:59, and row
// 7 is 张三's 3/4 scan.
TEST_F(VisitHistoryTest, ExportsTheShownVisitsUnderADefaultNameOfTheRange) {
    auto w = open();
    w->setRange(QDate(2024, 3, 1), QDate(2024, 3, 31));
    settle(*w);
    QTemporaryDir out;
    const QString file = out.path() + "/history";
    dialogs.fileAnswers.push_back(file);
    QTest::mouseClick(w->control<QPushButton>("按钮6"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].initial, "签到历史-20240301-20240331.xlsx");
    EXPECT_EQ(dialogs.shown[1].text, "导出文件成功！\n" + file + ".xlsx");

    const auto book = sheet::openWorkbook(file + ".xlsx");
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheetNames(), QStringList{"签到历史"});
    const auto rows = book->readRows(0, 100);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 8u);
    EXPECT_EQ(rows->text(0, 1), "签到时间");
    // A date-time cell; read back as a workbook reader shows one at midnight: the date alone.
    EXPECT_EQ(rows->text(1, 1), "2024-03-06");
    EXPECT_EQ(rows->text(7, 3), "张三");
    EXPECT_EQ(rows->text(2, 5), "试听时间已到");
}

// Each case first puts an earlier file at the name the export will write. With no question answer
// queued, the first export must leave that file's bytes as they were.
TEST_F(VisitHistoryTest, TheExportAsksBeforeReplacingTheFileItWrites) {
    auto w = open();
    QTemporaryDir out;
    struct Case {
        const char *typed;
        const char *written;
    };
    // Each name is written as an .xlsx workbook; a dot inside the name is no suffix.
    const std::vector<Case> cases{{"签到记录-2026.12.13", "签到记录-2026.12.13.xlsx"},
                                  {"old.xls", "old.xlsx"},
                                  {"h.xlsx", "h.xlsx"},
                                  {"plain", "plain.xlsx"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString written = out.filePath(c.written);
        QFile::remove(written);
        {
            QFile f(written);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an earlier file");
        }
        // Cancel keeps the file as it was.
        dialogs.shown.clear();
        dialogs.fileAnswers.push_back(out.filePath(c.typed));
        QTest::mouseClick(w->control<QPushButton>("按钮6"), Qt::LeftButton);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::Question);
        // The question names the file, not its full path.
        EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("文件“%1”已存在,是否替换？").arg(c.written));
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "an earlier file");
        f.close();
        // OK replaces it with the workbook.
        dialogs.shown.clear();
        dialogs.questionAnswers.push_back(true);
        dialogs.fileAnswers.push_back(out.filePath(c.typed));
        QTest::mouseClick(w->control<QPushButton>("按钮6"), Qt::LeftButton);
        // messageTexts leaves out the question, so only the success message remains, and it gives
        // the full path written.
        EXPECT_EQ(dialogs.messageTexts(), QStringList{"导出文件成功！\n" + written});
        const auto book = sheet::openWorkbook(written);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->sheetNames(), QStringList{"签到历史"});
    }
    // After all four cases the directory holds exactly the four written names, and hidden files
    // are counted too. No file stands under a typed name such as old.xls or a name ending in .13.
    QStringList expected;
    for (const Case &c : cases)
        expected << c.written;
    expected.sort();
    QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    files.sort();
    EXPECT_EQ(files, expected);
}

// The gate runs on every load, and only the first one blocks. The test thread goes on while that
// load waits, so the gate runs on another thread; this is why the counter is atomic and the
// handshake uses semaphores.
TEST_F(VisitHistoryTest, ASupersededLoadStopsAndShowsNothing) {
    auto w = open();
    QSemaphore entered, release;
    std::atomic<int> loads{0};
    w->setLoadGate([&] {
        if (loads.fetch_add(1) == 0) {
            entered.release();
            release.acquire();
        }
    });
    w->setRange(QDate(2024, 2, 1), QDate(2024, 3, 31)); // held at the gate
    // Waits up to five seconds for the first load to reach the gate.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    w->setRange(QDate(2024, 3, 6), QDate(2024, 3, 6)); // supersedes it
    // Both loads are now pending: the first is held at the gate, and the second has been asked
    // for.
    EXPECT_TRUE(w->isLoading());
    EXPECT_FALSE(w->control<QPushButton>("按钮6")->isEnabled()); // a part of a list is not exported
    // Once released, the February-to-March result is dropped. Only the 3/6 load, the last one
    // asked for, fills the list and the count line.
    release.release();
    settle(*w);
    EXPECT_EQ(column(w->visits(), 1), QStringList{"2024-03-06 00:00:00"});
    EXPECT_EQ(w->countText(), "共 1 次扫描: 签到成功 1 次 (1 名学员), 未成功 0 次, 未知编号 0 次");
    EXPECT_TRUE(w->control<QPushButton>("按钮6")->isEnabled());
}

// The table is dropped after a successful open, so the next search fails to read and shows exactly
// one message.
TEST_F(VisitHistoryTest, ALogThatCannotBeReadIsToldNotShownAsEmpty) {
    auto w = open();
    ASSERT_TRUE(app.exec("DROP TABLE CheckinLog"));
    QTest::mouseClick(w->control<QPushButton>("按钮5"), Qt::LeftButton);
    settle(*w);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"对不起,读取签到历史失败！"});
}

} // namespace
