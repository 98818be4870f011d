// The two statistics windows against real databases with a set clock: the figures are read
// back from the chart objects themselves.
#include "common/core/Clock.h"
#include "stats/CheckInCounts.h"
#include "stats/MonthlyReportWindow.h"
#include "stats/StatsCharts.h"
#include "stats/TodayDistributionWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

using namespace orvane;
using namespace orvane::stats;
using namespace orvane::test;

namespace {

// One student: class type and latest check-in as stored (nullopt: never written, NULL).
struct Student {
    std::optional<QString> type;
    std::optional<QString> checkIn;
};

void insert(const AppDir &app, const std::vector<Student> &students) {
    if (students.empty())
        return;
    auto literal = [](const std::optional<QString> &v) {
        return v ? "'" + QString(*v).replace("'", "''") + "'" : QStringLiteral("NULL");
    };
    QStringList rows;
    for (const Student &s : students)
        rows << QString("('S%1', %2, %3)").arg(rows.size()).arg(literal(s.type), literal(s.checkIn));
    ASSERT_TRUE(
        app.exec("INSERT INTO Trainee (\"编号\", \"上课类型\", \"本次签到\") VALUES " + rows.join(',')));
}

QChart *chartOf(const QWidget &w, const char *name) {
    auto *view = w.findChild<QChartView *>(QString::fromUtf8(name));
    return view ? view->chart() : nullptr;
}

QValueAxis *scaleOf(QChart *chart) {
    return qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
}

// What the two charts of "当天签到详情分布图" show.
struct TodayFigures {
    double pieRegular, pieOther, scale, barAll, barRegular, barOther;
    bool operator==(const TodayFigures &) const = default;
};

std::ostream &operator<<(std::ostream &os, const TodayFigures &f) {
    return os << "pie " << f.pieRegular << "/" << f.pieOther << ", scale " << f.scale << ", bars " << f.barAll
              << "/" << f.barRegular << "/" << f.barOther;
}

TodayFigures read(const TodayDistributionWindow &w) {
    auto *pie = qobject_cast<QPieSeries *>(chartOf(w, "饼形图控件1")->series().value(0));
    QChart *barChart = chartOf(w, "柱状图控件1");
    auto *bars = qobject_cast<QBarSeries *>(barChart->series().value(0));
    return {pie->slices().at(0)->value(), pie->slices().at(1)->value(), scaleOf(barChart)->max(),
            bars->barSets().at(0)->at(0), bars->barSets().at(1)->at(0), bars->barSets().at(2)->at(0)};
}

// What the line chart of "每月份签到报表" shows.
struct MonthlyFigures {
    QStringList labels;
    std::vector<double> values;
    double scale;
};

MonthlyFigures read(const MonthlyReportWindow &w) {
    QChart *chart = chartOf(w, "曲线图控件1");
    auto *line = qobject_cast<QLineSeries *>(chart->series().value(0));
    auto *months = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    MonthlyFigures f{months->categoriesLabels(), {}, scaleOf(chart)->max()};
    for (const QPointF &p : line->points())
        f.values.push_back(p.y());
    return f;
}

// Charts that show no figures, only the note.
void expectNoFigures(const TodayDistributionWindow &w, const QString &note) {
    QChart *pieChart = chartOf(w, "饼形图控件1");
    QChart *barChart = chartOf(w, "柱状图控件1");
    for (QChart *chart : {pieChart, barChart}) {
        EXPECT_EQ(chartNote(chart), note);
        for (QAbstractSeries *series : chart->series())
            EXPECT_FALSE(series->isVisible());
    }
    EXPECT_FALSE(scaleOf(barChart)->isVisible());
}
void expectCounting(const TodayDistributionWindow &w) {
    expectNoFigures(w, CountingNote);
}

void expectNoFigures(const MonthlyReportWindow &w, const QString &note) {
    QChart *chart = chartOf(w, "曲线图控件1");
    EXPECT_EQ(chartNote(chart), note);
    EXPECT_FALSE(chart->series().value(0)->isVisible());
    EXPECT_FALSE(scaleOf(chart)->isVisible());
    EXPECT_TRUE(qobject_cast<QLineSeries *>(chart->series().value(0))->points().isEmpty());
}

// Lets the window's count finish and its figures arrive.
void settle(ModuleWindow &w) {
    ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy(); }));
    QCoreApplication::processEvents();
}

class StatsTest : public ::testing::Test {
  protected:
    void setToday(int y, int m, int d) {
        setNowOverride([=] { return makeDateTime(y, m, d, 10, 30); });
    }
    void TearDown() override { setNowOverride({}); }
    ExportTexts texts() const { return {app.dbPath(), app.password(), {}}; }

    AppDir app;
    ScriptedDialogs dialogs;
};

// The counts are the engine's: each case runs on the school's file and on its server.
class StatsOnEngine : public StatsTest, public ::testing::WithParamInterface<Place> {};

INSTANTIATE_TEST_SUITE_P(Engines, StatsOnEngine, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

// One scan in the visit log: time, number, outcome.
struct LoggedVisit {
    const char *time;
    const char *number;
    const char *result;
};

void log(const AppDir &app, const std::vector<LoggedVisit> &visits) {
    QStringList rows;
    for (const LoggedVisit &v : visits)
        rows << QString("('%1', '%2', '学员%2', '正常听课', '%3', '前台')").arg(v.time, v.number, v.result);
    ASSERT_TRUE(app.exec("INSERT INTO CheckinLog (\"签到时间\", \"编号\", \"姓名\", \"上课类型\", \"结果\", "
                         "\"签到台\") VALUES " +
                         rows.join(',')));
}

QString noteOf(const MonthlyReportWindow &w) {
    auto *label = w.findChild<QLabel *>(QStringLiteral("标签1"));
    return label ? label->text() : QStringLiteral("(no 标签1)");
}

} // namespace

TEST_F(StatsTest, TodayWindowHasItsTabsChartsAndDesignData) {
    TodayDistributionWindow w(texts());
    EXPECT_EQ(w.windowTitle(), "当天签到详情分布图");
    EXPECT_EQ(w.size(), QSize(523, 406));
    auto *tabs = w.findChild<QTabWidget *>("高级选择夹1");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "圆形统计");
    EXPECT_EQ(tabs->tabToolTip(0), "直观明了");
    EXPECT_EQ(tabs->tabText(1), "柱形统计");
    EXPECT_EQ(tabs->tabToolTip(1), "仔细 了然");
    EXPECT_EQ(tabs->widget(0)->objectName(), "饼形图控件1");
    EXPECT_EQ(tabs->widget(1)->objectName(), "柱状图控件1");

    QChart *pieChart = chartOf(w, "饼形图控件1");
    EXPECT_EQ(pieChart->title(), "学员签到情况");
    auto *pie = qobject_cast<QPieSeries *>(pieChart->series().value(0));
    ASSERT_NE(pie, nullptr);
    ASSERT_EQ(pie->count(), 2);
    EXPECT_EQ(pie->slices()[0]->label(), "正常听课");
    EXPECT_EQ(pie->slices()[0]->brush().color(), QColor(0, 0, 255));
    EXPECT_EQ(pie->slices()[1]->label(), "免费试听");
    EXPECT_EQ(pie->slices()[1]->brush().color(), QColor(0, 255, 0));

    QChart *barChart = chartOf(w, "柱状图控件1");
    EXPECT_EQ(barChart->title(), "学员基本概况");
    auto *bars = qobject_cast<QBarSeries *>(barChart->series().value(0));
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->count(), 3);
    const std::vector<std::pair<QString, QColor>> sets{
        {"总签到", {255, 0, 0}}, {"正常听课", {0, 0, 255}}, {"免费试听", {255, 0, 255}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bars->barSets()[i]->label(), sets[size_t(i)].first);
        EXPECT_EQ(bars->barSets()[i]->color(), sets[size_t(i)].second);
        EXPECT_EQ(bars->barSets()[i]->count(), 1); // one group
    }
    EXPECT_TRUE(bars->isLabelsVisible());
    EXPECT_EQ(qobject_cast<QBarCategoryAxis *>(barChart->axes(Qt::Horizontal).value(0))->categories(),
              QStringList{QStringLiteral("")});
    EXPECT_EQ(scaleOf(barChart)->titleText(), "人");

    // Until the worker has written, no figure that could be read as real: empty charts that
    // say they are counting.
    expectCounting(w);
}

TEST_P(StatsOnEngine, TodayCountsByExactClassType) {
    setToday(2026, 5, 20);
    struct Case {
        const char *name;
        std::vector<Student> students;
        TodayFigures expected;
    };
    const std::vector<Case> cases{
        {"empty table", {}, {0, 0, 0, 0, 0, 0}},
        {"no check-ins today",
         {{"正常听课", "2026-05-19 23:59:59"},
          {"免费试听", std::nullopt},
          {"正常听课", "2025-05-20 10:00:00"}},
         {0, 0, 3, 0, 0, 0}},
        {"three class types",
         {{"正常听课", "2026-05-20 08:00:00"},
          {"免费试听", "2026-05-20 09:00:00"},
          {"网上报名", "2026-05-20 10:00:00"}},
         {1, 2, 3, 3, 1, 2}},
        {"a trailing blank is another class type",
         {{"正常听课 ", "2026-05-20 08:00:00"}, {"正常听课", "2026-05-20 09:00:00"}},
         {1, 1, 2, 2, 1, 1}},
        {"the whole of today, nothing else",
         {{"正常听课", "2026-05-20 00:00:00"},
          {"正常听课", "2026-05-20 23:59:59"},
          {std::nullopt, "2026-05-20 12:00:00"}, // no class type: counted with the others
          {"", "2026-05-20 12:00:00"},
          {"正常听课", "2026-05-21 00:00:00"}, // tomorrow (a clock set back)
          {"正常听课", "1899-12-30 00:00:00"},
          {"正常听课", "not a date"},
          {"正常听课", "2026-05-20 25:00:00"}}, // not a date-time: reads as never written
         {2, 2, 8, 4, 2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppDir fresh(GetParam());
        insert(fresh, c.students);
        TodayDistributionWindow w({fresh.dbPath(), fresh.password(), fresh.path()});
        ASSERT_TRUE(w.initialise());
        settle(w);
        EXPECT_EQ(read(w), c.expected);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StatsTest, NoCheckInsTodayDrawEmptyPieAndSaySo) {
    setToday(2026, 5, 20);
    insert(app, {{"正常听课", "2026-05-19 08:00:00"}, {"免费试听", std::nullopt}});
    TodayDistributionWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settle(w);
    EXPECT_EQ(read(w), (TodayFigures{0, 0, 2, 0, 0, 0}));
    auto *tabs = w.findChild<QTabWidget *>("高级选择夹1");
    tabs->resize(512, 376);
    QChart *pieChart = chartOf(w, "饼形图控件1");
    EXPECT_EQ(chartNote(pieChart), NobodyTodayNote);
    // Drawn: no slice colour anywhere (two zero slices would be drawn as one whole slice).
    auto *pieView = w.findChild<QChartView *>("饼形图控件1");
    pieView->resize(510, 355);
    const QImage image = pieView->grab().toImage();
    int sliceColoured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(0, 255, 0) || c == QColor(0, 0, 255))
                ++sliceColoured;
        }
    EXPECT_LT(sliceColoured, 200); // the two legend markers at most
    // The bars show their zeros and the scale of all students.
    QChart *barChart = chartOf(w, "柱状图控件1");
    EXPECT_TRUE(barChart->series().value(0)->isVisible());
    EXPECT_EQ(chartNote(barChart), "");

    // A day with a check-in draws the pie and no note.
    insert(app, {{"正常听课", "2026-05-20 08:00:00"}});
    TodayDistributionWindow again(texts());
    ASSERT_TRUE(again.initialise());
    settle(again);
    QChart *pie2 = chartOf(again, "饼形图控件1");
    EXPECT_TRUE(pie2->series().value(0)->isVisible());
    EXPECT_FALSE(pie2->series().value(1)->isVisible());
    EXPECT_EQ(chartNote(pie2), "");
}

TEST_F(StatsTest, TheScaleNeverAsksForMoreThanAFewTicks) {
    // Each change of range or step lays the ticks out anew: no state in between may ask for
    // thousands of them, whatever the scale held before.
    QValueAxis *axis = makePeopleAxis();
    int worst = 0;
    const auto check = [&] {
        if (axis->tickInterval() > 0)
            worst = std::max(worst, int((axis->max() - axis->min()) / axis->tickInterval()));
    };
    QObject::connect(axis, &QValueAxis::rangeChanged, check);
    QObject::connect(axis, &QValueAxis::tickIntervalChanged, check);
    const int maxima[] = {100, 60000, 1000000, 7, 0, 1000000, 10, 999999, 1};
    for (const int m : maxima) {
        SCOPED_TRACE(m);
        setScaleMaximum(axis, m);
        EXPECT_EQ(axis->max(), m);
        EXPECT_LE((axis->max() - axis->min()) / axis->tickInterval(), 10);
    }
    EXPECT_LE(worst, 10);
    delete axis;
}

TEST_F(StatsTest, TodayValuesAreLabelledInPeople) {
    setToday(2026, 5, 20);
    insert(app, {{"正常听课", "2026-05-20 08:00:00"}, {"免费试听", "2026-05-19 08:00:00"}});
    TodayDistributionWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settle(w);
    auto *pie = qobject_cast<QPieSeries *>(chartOf(w, "饼形图控件1")->series().value(0));
    EXPECT_EQ(pie->slices()[0]->label(), "正常听课 1人");
    EXPECT_TRUE(pie->slices()[0]->isLabelVisible());
    // An empty slice has no wedge to label; its count stays in the legend.
    EXPECT_EQ(pie->slices()[1]->label(), "免费试听 0人");
    EXPECT_FALSE(pie->slices()[1]->isLabelVisible());
    auto *bars = qobject_cast<QBarSeries *>(chartOf(w, "柱状图控件1")->series().value(0));
    EXPECT_EQ(bars->labelsFormat(), "@value人");
}

TEST_F(StatsTest, MonthlyWindowHasItsChartAndDesignData) {
    MonthlyReportWindow w(texts());
    EXPECT_EQ(w.windowTitle(), "每月份签到报表");
    EXPECT_EQ(w.size(), QSize(563, 358));
    auto *view = w.findChild<QChartView *>("曲线图控件1");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 560, 328));
    QChart *chart = view->chart();
    EXPECT_TRUE(chart->title().isEmpty());
    auto *line = qobject_cast<QLineSeries *>(chart->series().value(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name(), "听课人数");
    EXPECT_EQ(line->color(), QColor(255, 0, 255));
    EXPECT_TRUE(line->pointLabelsVisible());
    EXPECT_EQ(line->pointLabelsFormat(), "@yPoint人");
    EXPECT_EQ(chart->axes(Qt::Horizontal).value(0)->titleText(), "月份");
    EXPECT_EQ(scaleOf(chart)->titleText(), "人");

    expectNoFigures(w, CountingNote);
}

TEST_P(StatsOnEngine, MonthlyCountsLatestCheckInsOfThisYearUpToThisMonth) {
    const QStringList twelve{"一月份", "二月份", "三月份", "四月份", "五月份",   "六月份",
                             "七月份", "八月份", "九月份", "十月份", "十一月份", "十二月份"};
    const std::vector<Student> school{
        {"正常听课", "2026-01-01 00:00:00"}, {"免费试听", "2026-03-01 08:00:00"},
        {"网上报名", "2026-03-31 23:59:59"}, {"正常听课", "2026-12-31 18:00:00"},
        {"正常听课", "2025-12-15 09:00:00"},                                      // last December
        {"正常听课", "1899-12-30 00:00:00"},                                      // never written
        {"正常听课", std::nullopt},          {"正常听课", "2027-01-02 09:00:00"}, // next year
        {"正常听课", "2026-03-05"},          // a date alone reads as its day
        {"正常听课", "2026-02-30 10:00:00"}, // no such day: never written
        {"正常听课", "2026-03-05 24:00:00"}, // no such time: never written
        {"正常听课", "2026-03-05 9:00:00"},  // not the stored form: never written
    };
    struct Case {
        const char *name;
        QDate today;
        std::vector<Student> students;
        QStringList labels;
        std::vector<double> values;
        double scale;
    };
    const std::vector<Case> cases{
        {"January: one point", {2026, 1, 10}, school, {"一月份"}, {1}, 12},
        {"March: the 1st and the 31st", {2026, 3, 5}, school, twelve.mid(0, 3), {1, 0, 3}, 12},
        {"December: twelve points", {2026, 12, 31}, school, twelve, {1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 12},
        {"an empty table", {2026, 2, 1}, {}, twelve.mid(0, 2), {0, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setToday(c.today.year(), c.today.month(), c.today.day());
        AppDir fresh(GetParam());
        insert(fresh, c.students);
        MonthlyReportWindow w({fresh.dbPath(), fresh.password(), fresh.path()});
        ASSERT_TRUE(w.initialise());
        settle(w);
        const MonthlyFigures f = read(w);
        EXPECT_EQ(f.labels, c.labels);
        EXPECT_EQ(f.values, c.values);
        EXPECT_EQ(f.scale, c.scale);
        // An empty visit log: every month by the latest check-in, and the line says so.
        EXPECT_EQ(noteOf(w), "人数按学员最近一次签到的月份计");
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_P(StatsOnEngine, MonthsTheLogCoversCountEveryStudentWhoCameInThem) {
    setToday(2026, 12, 20);
    AppDir school(GetParam());
    // Latest check-ins: S0 in March (from before the log), S1 to S3 in December.
    insert(school, {{"正常听课", "2026-03-10 09:00:00"},
                    {"正常听课", "2026-12-01 09:00:00"},
                    {"免费试听", "2026-12-02 09:00:00"},
                    {"正常听课", "2026-12-18 09:00:00"},
                    {"正常听课", "2026-10-05 09:00:00"}});
    // The log began on 15 October. S1 came in October, November and December; S2 twice in
    // November and in December; S3 and S4 once each; a refusal and an unknown number make no
    // student.
    log(school, {{"2026-10-15 08:00:00", "S1", "签到成功"},
                 {"2026-10-20 08:00:00", "S1", "签到成功"},
                 {"2026-11-02 08:00:00", "S1", "签到成功"},
                 {"2026-11-03 08:00:00", "S2", "签到成功"},
                 {"2026-11-04 08:00:00", "S2", "签到成功"},
                 {"2026-11-05 08:00:00", "S9", "无课程"},
                 {"2026-11-06 08:00:00", "8888", "无记录"},
                 {"2026-12-01 09:00:00", "S1", "签到成功"},
                 {"2026-12-02 09:00:00", "S2", "签到成功"},
                 {"2026-12-18 09:00:00", "S3", "签到成功"}});
    MonthlyReportWindow w({school.dbPath(), school.password(), school.path()});
    ASSERT_TRUE(w.initialise());
    settle(w);
    const MonthlyFigures f = read(w);
    // March keeps its latest check-in; October is the log's S1 and S4, whose latest check-in
    // on the 5th came before the log; November and December count every student who came.
    EXPECT_EQ(f.values, (std::vector<double>{0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 2, 3}));
    EXPECT_EQ(f.scale, 5);
    EXPECT_EQ(noteOf(w),
              "一月份至九月份按学员最近一次签到的月份计; 十月份起按签到记录计当月签到的学员(每人一次)");
    EXPECT_TRUE(dialogs.shown.empty());
    if (const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR"); !dir.isEmpty()) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        w.grab().save(dir + "/monthly-report-" + QString::fromStdString(placeName(GetParam())) + ".png");
    }

    // A log older than the year covers every month.
    log(school, {{"2025-06-01 08:00:00", "S0", "签到成功"}});
    MonthlyReportWindow again({school.dbPath(), school.password(), school.path()});
    ASSERT_TRUE(again.initialise());
    settle(again);
    EXPECT_EQ(read(again).values, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(noteOf(again), "人数按签到记录计当月签到的学员(每人一次)");
}

// 课消: the lessons the accepted visits of each month consumed; an undone visit, a refusal and
// a correction of a package consume none.
TEST_P(StatsOnEngine, MonthlyLessonsConsumedAreTheAcceptedVisitsLessons) {
    setToday(2026, 3, 20);
    AppDir school(GetParam());
    insert(school, {{"正常听课", "2026-03-10 09:00:00"}});
    ASSERT_TRUE(school.exec(
        "INSERT INTO CheckinLog (签到时间, 编号, 结果, 课时) VALUES "
        "('2025-12-31 09:00:00', 'S1', '签到成功', 1), ('2026-01-05 09:00:00', 'S1', '签到成功', 1), "
        "('2026-01-06 09:00:00', 'S2', '签到成功', 1.5), ('2026-03-01 09:00:00', 'S1', '签到成功', 2), "
        "('2026-03-02 09:00:00', 'S1', '已撤销', 1), ('2026-03-03 09:00:00', 'S1', '课时已用完', 0), "
        "('2026-03-04 09:00:00', 'S1', '课时更正', 5), ('2026-04-01 09:00:00', 'S1', '签到成功', 1)"));
    const std::optional<MonthlyCounts> counts = [&] {
        Database db;
        return school.open(db) ? countMonthly(db, QDate(2026, 3, 20)) : std::nullopt;
    }();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->lessons[0], 2.5);
    EXPECT_EQ(counts->lessons[1], 0);
    EXPECT_EQ(counts->lessons[2], 2);
    EXPECT_EQ(monthlyLessonsNote(*counts), "课消(课时): 一月份 2.5  二月份 0  三月份 2");

    MonthlyReportWindow w({school.dbPath(), school.password(), school.path()});
    ASSERT_TRUE(w.initialise());
    settle(w);
    auto *lessons =
        qobject_cast<QLineSeries *>(w.findChild<QChartView *>("曲线图控件1")->chart()->series().value(1));
    ASSERT_NE(lessons, nullptr);
    EXPECT_EQ(lessons->name(), "课消(课时)");
    EXPECT_EQ(lessons->points(), (QList<QPointF>{{0, 2.5}, {1, 0}, {2, 2}}));
}

TEST_F(StatsTest, TheMonthlyScaleAndMonthNamesAreReadableInEveryMonth) {
    // A hundred students: a scale to 100. Every text the chart lays out is drawn whole ("..."
    // marks one cut for lack of room), and the last month stands inside the chart.
    ASSERT_TRUE(app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                         "INSERT INTO Trainee (\"编号\", \"本次签到\") SELECT 'S' || i, "
                         "'2026-' || printf('%02d', 1 + i % 12) || '-10 09:00:00' FROM n"));
    for (const int month : {1, 5, 9, 10, 12}) {
        SCOPED_TRACE(month);
        setToday(2026, month, 20);
        MonthlyReportWindow w(texts());
        w.show();
        ASSERT_TRUE(w.initialise());
        settle(w);
        QChart *chart = chartOf(w, "曲线图控件1");
        auto *view = w.findChild<QChartView *>("曲线图控件1");
        // The chart lays itself out on an event of its own: let it, as a shown window does.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            chart->layout()->activate();
        }
        view->grab();
        QStringList texts;
        for (QGraphicsItem *item : view->scene()->items()) {
            const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
            if (!text || !text->isVisible())
                continue;
            texts << text->toPlainText();
            EXPECT_FALSE(text->toPlainText().contains("...") || text->toPlainText().contains(QChar(0x2026)))
                << text->toPlainText().toStdString();
            if (text->toPlainText() == monthLabel(month)) {
                const QRectF shown = text->sceneBoundingRect();
                EXPECT_TRUE(chart->geometry().contains(shown))
                    << shown.right() << " > " << chart->geometry().right();
            }
        }
        EXPECT_TRUE(texts.contains(monthLabel(month)));
        EXPECT_TRUE(texts.contains("100")) << texts.join(",").toStdString();
    }
}

TEST_F(StatsTest, UnopenableDatabaseShowsTheMessageAndCountsNothing) {
    const std::vector<std::pair<const char *, ExportTexts>> cases{
        {"wrong password", {app.dbPath(), "wrong", {}}},
        {"missing file", {app.path() + "/data/missing.mdb", app.password(), {}}},
    };
    for (const auto &[name, t] : cases) {
        SCOPED_TRACE(name);
        ScriptedDialogs script;
        TodayDistributionWindow today(t);
        EXPECT_EQ(today.run(), 1);
        MonthlyReportWindow monthly(t);
        EXPECT_EQ(monthly.run(), 1);
        ASSERT_EQ(script.shown.size(), 2u);
        for (const ShownDialog &d : script.shown) {
            EXPECT_EQ(d.text, "对不起,打开数据库文件失败！");
            EXPECT_EQ(d.icon, Icon::Exclamation);
            EXPECT_EQ(d.title, DefaultMessageTitle);
        }
        EXPECT_FALSE(today.worker().isBusy());
        expectCounting(today); // never shown: nothing was counted
        expectNoFigures(monthly, CountingNote);
    }
}

TEST_F(StatsTest, UnreadableTableIsToldNotCountedAsNobody) {
    setToday(2026, 5, 20);
    ASSERT_TRUE(app.exec("DROP TABLE Trainee"));
    TodayDistributionWindow today(texts());
    ASSERT_TRUE(today.initialise());
    settle(today);
    MonthlyReportWindow monthly(texts());
    ASSERT_TRUE(monthly.initialise());
    settle(monthly);
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{ReadFailed.text, ReadFailed.text}));
    expectNoFigures(today, ReadFailedNote);
    expectNoFigures(monthly, ReadFailedNote);
}

TEST_F(StatsTest, ClosingDuringTheCountLeavesTheChartsAlone) {
    setToday(2026, 5, 20);
    // Enough students that the count is still running when the window closes.
    ASSERT_TRUE(app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                         "INSERT INTO Trainee (\"编号\", \"上课类型\", \"本次签到\") "
                         "SELECT 'S' || i, '正常听课', '2026-05-20 09:00:00' FROM n"));
    {
        TodayDistributionWindow today(texts());
        ASSERT_TRUE(today.initialise());
        MonthlyReportWindow monthly(texts());
        ASSERT_TRUE(monthly.initialise());
        today.done(0);
        monthly.done(0);
        QCoreApplication::processEvents();
        // Whatever the workers counted was dropped with the windows' closing.
        expectCounting(today);
        expectNoFigures(monthly, CountingNote);
    }
    // Windows destroyed while counting: their workers finish, and nothing they post arrives.
    for (int i = 0; i < 3; ++i) {
        auto today = std::make_unique<TodayDistributionWindow>(texts());
        auto monthly = std::make_unique<MonthlyReportWindow>(texts());
        ASSERT_TRUE(today->initialise());
        ASSERT_TRUE(monthly->initialise());
        today.reset();
        monthly.reset();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(dialogs.shown.empty());
}
