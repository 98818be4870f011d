// The lists of students to call, each against a small school built for it, on both engines:
// the day boundary, graduated students, a session that ended a minute ago, the Learning rule
// of an empty timetable, the Absent days, a trial that ended yesterday and a trial student
// who became regular; the counts equal the rows; one student's attendance at the timetable.
#include "common/core/StudentLists.h"
#include "common/core/Clock.h"
#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Wednesday 2026-12-09 09:00.
const QDateTime Now = makeDateTime(2026, 12, 9, 9, 0, 0);

QString at(const QDateTime &t) {
    return storedDateTime(t);
}

const QString Computer = QStringLiteral("<XM>电脑培训<KC>办公软件<BC>上午班,");
const QString English = QStringLiteral("<XM>英语<KC>英语口语<BC>晚班,");

class StudentListsTest : public ::testing::TestWithParam<Place> {
  protected:
    StudentListsTest() : app(GetParam()) {}
    void SetUp() override {
        setNowOverride([] { return Now; });
        // The count opens the school as the launcher does, with the settings' password.
        if (GetParam() == Place::File)
            app.writeSettings("[Database]\nPassword=" + app.password() + "\n");
        ASSERT_TRUE(app.open(db));
    }
    void TearDown() override { setNowOverride({}); }

    // A student; an empty class type is 正常听课, an empty date-time never set.
    void add(const QString &number, const QString &type = {}, const QString &courses = Computer,
             const QString &latest = {}, const QString &previous = {}, const QString &enrolled = {},
             int graduated = 0, int completed = 0) {
        const QString classType = type.isEmpty() ? QStringLiteral("正常听课") : type;
        auto text = [](const QString &v) { return v.isEmpty() ? QStringLiteral("NULL") : "'" + v + "'"; };
        ASSERT_TRUE(app.exec(
            QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程, 本次签到, 上次签到, "
                           "报名时间, 毕业, 结业, 联系手机, 负责老师) VALUES "
                           "('%1', '学员%1', '%2', '%3', %4, %5, %6, %7, %8, '1390000%1', '王老师')")
                .arg(number, classType, courses, text(latest), text(previous), text(enrolled))
                .arg(graduated)
                .arg(completed)));
    }
    void session(const QString &project, const QString &shift, int weekday, const QString &start,
                 const QString &end) {
        Session s{0, project, shift, weekday, start, end};
        ASSERT_TRUE(addSession(db, s));
    }
    void schoolValue(const QString &key, const QString &value) {
        ASSERT_TRUE(
            app.exec(QStringLiteral("INSERT INTO Setting (名称, 值) VALUES ('%1', '%2')").arg(key, value)));
    }
    // The rows of the list at Now, each as its cells.
    QList<QStringList> rows(const QString &title) {
        const lists::StudentList *list = lists::findList(title);
        EXPECT_TRUE(list);
        if (!list)
            return {};
        const std::optional<lists::ListContext> cx = lists::readContext(db, app.path(), Now);
        EXPECT_TRUE(cx);
        if (!cx)
            return {};
        QList<QStringList> all;
        EXPECT_EQ(lists::readList(db, *list, *cx, {}, [&](QStringList &&row) { all << row; }),
                  ReadResult::Done);
        // Every row has a cell per column, and the count is the rows.
        for (const QStringList &row : all)
            EXPECT_EQ(row.size(), lists::columnsOf(*list).size());
        EXPECT_EQ(lists::countList(db, *list, *cx), all.size());
        QString error;
        EXPECT_EQ(lists::countSchoolList(app.path(), title, &error), all.size()) << error.toStdString();
        return all;
    }
    QStringList numbers(const QString &title) {
        QStringList n;
        for (const QStringList &row : rows(title))
            n << row.first();
        return n;
    }
    // The cell of column of the row of number.
    QString cell(const QString &title, const QString &number, const QString &column) {
        const lists::StudentList *list = lists::findList(title);
        int c = -1;
        const QList<lists::ListColumn> columns = lists::columnsOf(*list);
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].title == column)
                c = i;
        for (const QStringList &row : rows(title))
            if (row.first() == number)
                return row.value(c);
        return QStringLiteral("<no row>");
    }

    AppDir app;
    Database db;
};

INSTANTIATE_TEST_SUITE_P(Engines, StudentListsTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(StudentListsTest, AbsentTodayAreTheRegularStudentsOfTheSessionsRunningNowWithoutAVisitToday) {
    session("电脑培训", "上午班", 3, "08:30", "11:30");
    session("英语", "晚班", 3, "07:00", "08:59");                           // ended a minute ago
    session("英语", "晚班", 4, "08:30", "11:30");                           // tomorrow
    add("A1", {}, Computer, at(Now.addDays(-1).addSecs(-9 * 3600 + 3599))); // yesterday 23:59:59
    add("A2", {}, Computer, "2026-12-09 00:00:00");                         // today at midnight
    add("A3", {}, Computer, {}, {}, {}, 1);                                 // graduated
    add("A4", {}, Computer, {}, {}, {}, 0, 1);                              // completed
    add("A5", {}, English);                                                 // session ended
    add("A6", QStringLiteral("免费试听"), Computer);                        // not regular
    add("A7", QStringLiteral("正常听课 "), Computer);                       // not exactly regular
    add("A8", {}, Computer);                                                // never came
    add("A9", {}, Computer + English, "2026-12-02 10:00:00");
    EXPECT_EQ(numbers("今日未到"), (QStringList{"A1", "A8", "A9"}));
    EXPECT_EQ(cell("今日未到", "A9", "当前课程"), "电脑培训·上午班");
    EXPECT_EQ(cell("今日未到", "A9", "开始时间"), "08:30");
    EXPECT_EQ(cell("今日未到", "A8", "上次签到"), "从未签到");
    EXPECT_EQ(cell("今日未到", "A8", "联系手机"), "1390000A8");
    EXPECT_EQ(cell("今日未到", "A8", "培训课程"), "电脑培训·办公软件·上午班");

    // Early minutes before the English class of tomorrow do not reach today.
    schoolValue("Early", "30");
    EXPECT_EQ(numbers("今日未到").size(), 3);
}

TEST_P(StudentListsTest, AbsentTodayGoesByLearningWhileTheTimetableIsEmpty) {
    add("L1", {}, Computer);
    add("L2", {}, English);
    // Nothing taught: nobody is missing.
    EXPECT_TRUE(numbers("今日未到").isEmpty());
    schoolValue("Learning", courseRule("英语", "晚班"));
    EXPECT_EQ(numbers("今日未到"), QStringList{"L2"});
    EXPECT_EQ(cell("今日未到", "L2", "当前课程"), "英语·晚班");
    EXPECT_EQ(cell("今日未到", "L2", "开始时间"), "");
    // A timetable with any session decides instead, and none of it runs at nine on Sunday.
    session("英语", "晚班", 7, "09:00", "10:00");
    EXPECT_TRUE(numbers("今日未到").isEmpty());
}

TEST_P(StudentListsTest, LongAbsentAreThoseWithoutAVisitForAbsentDaysOrNeverSinceEnrolling) {
    add("B1", QStringLiteral("免费试听"), Computer, "2026-11-25 20:00:00"); // 14 days ago
    add("B2", {}, Computer, "2026-11-26 08:00:00");                         // 13 days ago
    add("B3", {}, Computer, {}, {}, "2026-11-19 10:00:00");                 // never, enrolled 20 days ago
    add("B4", {}, Computer, {}, {}, "2026-12-06 10:00:00");                 // never, enrolled 3 days ago
    add("B5", {}, Computer, "2026-08-01 10:00:00", {}, {}, 0, 1);           // completed
    add("B6", {}, Computer, "2026-08-01 10:00:00", {}, {}, 1, 0);           // graduated
    add("B7", {}, Computer);                                                // never, enrolment not recorded
    EXPECT_EQ(numbers("长期未到"), (QStringList{"B1", "B3", "B7"}));
    EXPECT_EQ(cell("长期未到", "B1", "未到天数"), "14");
    EXPECT_EQ(cell("长期未到", "B3", "未到天数"), "20");
    EXPECT_EQ(cell("长期未到", "B3", "上次签到"), "从未签到");
    EXPECT_EQ(cell("长期未到", "B7", "未到天数"), "");
    // The school's Absent days.
    schoolValue("Absent", "13");
    EXPECT_EQ(numbers("长期未到"), (QStringList{"B1", "B2", "B3", "B7"}));
    ASSERT_TRUE(app.exec("UPDATE Setting SET 值 = '20' WHERE 名称 = 'Absent'"));
    EXPECT_EQ(numbers("长期未到"), (QStringList{"B3", "B7"}));
}

TEST_P(StudentListsTest, TrialFollowUpListsEndedAndNeverStartedTrialsAndThoseWhoBecameRegular) {
    schoolValue("Time", "24");
    const QString ft = QStringLiteral("免费试听");
    // Trial over yesterday at nine: the visit before the latest was two days ago.
    add("C1", ft, Computer, at(Now.addDays(-1)), at(Now.addDays(-2)));
    add("C2", ft, Computer, at(Now.addSecs(-3600)), at(Now.addSecs(-7200)));       // 23 hours left
    add("C3", ft, Computer, at(Now.addDays(-5)));                                  // came once
    add("C4", ft, Computer, {}, {}, at(Now.addDays(-10)));                         // never came
    add("C5", QStringLiteral("网上报名"), Computer, {}, {}, at(Now.addDays(-70))); // too long ago
    add("C6", QStringLiteral("网上报名"), Computer, {}, {}, at(Now.addDays(-59)));
    add("C7", ft, Computer, at(Now.addDays(-60)), at(Now.addDays(-62))); // ended 61 days ago
    add("C8", {}, Computer, at(Now.addDays(-1)));                        // regular now
    ASSERT_TRUE(app.exec(
        QStringLiteral("INSERT INTO CheckinLog (编号, 姓名, 上课类型, 签到时间, 结果, 签到台) VALUES "
                       "('C8', '学员C8', '免费试听', '%1', '签到成功', 'D'), "
                       "('C9', '学员C9', '免费试听', '2026-06-01 10:00:00', '签到成功', 'D')")
            .arg(at(Now.addDays(-5)))));
    add("C9", {}, Computer); // became regular, but its trial was long ago
    EXPECT_EQ(numbers("试听跟进"), (QStringList{"C1", "C4", "C6", "C8"}));
    EXPECT_EQ(cell("试听跟进", "C1", "试听情况"), "试听已结束 2026-12-08 09:00");
    EXPECT_EQ(cell("试听跟进", "C1", "已转正式"), "否");
    EXPECT_EQ(cell("试听跟进", "C4", "试听情况"), "从未签到");
    EXPECT_EQ(cell("试听跟进", "C8", "已转正式"), "是");
    EXPECT_EQ(cell("试听跟进", "C8", "上课类型"), "正常听课");
}

// The lists of packages: few lessons left in the valid packages (LessonsWarn), packages ending
// within 30 days (today included) and past their day, with lessons left.
TEST_P(StudentListsTest, PackageListsGoByWhatIsLeftAndTheLastValidDay) {
    for (const char *n : {"P1", "P2", "P3", "P4", "P5", "P6", "P7"})
        add(n);
    // A package: student, course, lessons bought, used, last valid day ("" none).
    auto package = [&](const QString &number, const QString &course, const QString &lessons,
                       const QString &used, const QString &last) {
        ASSERT_TRUE(
            app.exec(QStringLiteral("INSERT INTO Package (编号, 项目, 课程, 班次, 课时, 已用, 有效期至, "
                                    "购买时间) VALUES ('%1', '电脑培训', '%2', '', %3, %4, '%5', "
                                    "'2026-09-01 10:00:00')")
                         .arg(number, course, lessons, used, last)));
    };
    package("P1", "办公软件", "48", "45.5", "");         // 2.5 left, no end
    package("P2", "办公软件", "48", "10", "2027-06-30"); // 38 left
    package("P3", "办公软件", "10", "2", "2026-12-08");  // expired yesterday: nothing valid left
    package("P4", "办公软件", "10", "7", "2026-12-09");  // 3 left, ends today
    package("P4", "", "20", "20", "2026-12-20");         // used up
    package("P5", "办公软件", "10", "4", "2027-01-08");  // 6 left, ends in 30 days
    package("P5", "", "10", "10", "2026-01-01");         // used up, long past
    package("P6", "办公软件", "10", "1", "2027-01-09");  // ends in 31 days
    EXPECT_EQ(numbers("课时不足"), (QStringList{"P1", "P3", "P4"}));
    EXPECT_EQ(cell("课时不足", "P1", "剩余课时"), "2.5");
    EXPECT_EQ(cell("课时不足", "P3", "剩余课时"), "0");
    EXPECT_EQ(cell("课时不足", "P4", "最近到期"), "2026-12-09");
    EXPECT_EQ(numbers("即将到期"), (QStringList{"P4", "P5"}));
    EXPECT_EQ(cell("即将到期", "P5", "剩余天数"), "30");
    EXPECT_EQ(cell("即将到期", "P4", "课时包"), "电脑培训·办公软件");
    EXPECT_EQ(numbers("已过期"), QStringList{"P3"});
    EXPECT_EQ(cell("已过期", "P3", "过期天数"), "1");
    EXPECT_EQ(cell("已过期", "P3", "剩余课时"), "8");
    // The school's LessonsWarn.
    schoolValue("LessonsWarn", "6");
    EXPECT_EQ(numbers("课时不足"), (QStringList{"P1", "P3", "P4", "P5"}));
}

TEST_P(StudentListsTest, ACountOfAnUnknownListOrAnUnreadableSchoolIsNoCount) {
    QString error;
    EXPECT_FALSE(lists::countSchoolList(app.path(), "课时不足X", &error));
    EXPECT_TRUE(error.contains("今日未到")) << error.toStdString();
    db.close();
    app.writeSettings("[Database]\nPassword=wrong\n");
    error.clear();
    EXPECT_FALSE(lists::countSchoolList(app.path(), "长期未到", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TimetableAttendance, CountsTheBegunSessionsOfTheStudentsCoursesAndTheVisitsWithinThem) {
    const QList<Session> timetable{
        {1, "电脑培训", "上午班", 3, "08:30", "10:00"},
        {2, "电脑培训", "上午班", 5, "14:00", "16:00"},
        {3, "英语", "晚班", 3, "08:30", "10:00"}, // not the student's
    };
    const QDate enrolled(2026, 11, 25); // a Wednesday
    // Sessions: Wed 25, Fri 27, Wed 2, Fri 4, Wed 9 (begun at 08:30; Now is 09:00) = 5.
    const QList<QDateTime> visits{
        makeDateTime(2026, 11, 25, 8, 5),   // 25 minutes early: within Early 30
        makeDateTime(2026, 11, 27, 16, 30), // after the end
        makeDateTime(2026, 12, 4, 14, 10),
        makeDateTime(2026, 12, 9, 8, 40),
    };
    const lists::Attendance a = lists::timetableAttendance(timetable, Computer, enrolled, visits, Now, 30);
    EXPECT_EQ(a.held, 5);
    EXPECT_EQ(a.attended, 3);
    EXPECT_EQ(lists::timetableAttendance(timetable, Computer, enrolled, visits, Now, 10).attended, 2);
    // Not begun yet today: not held.
    EXPECT_EQ(lists::timetableAttendance(timetable, Computer, enrolled, visits, Now.addSecs(-3600), 30).held,
              4);
    // Courses the timetable does not have: nothing to count.
    EXPECT_EQ(lists::timetableAttendance(timetable, QStringLiteral("<XM>会计<KC>x<BC>周末班,"), enrolled,
                                         visits, Now, 30)
                  .held,
              0);
}

} // namespace
