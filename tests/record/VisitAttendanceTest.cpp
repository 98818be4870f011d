// 签到历史's student view: the share of the student's timetable sessions attended since
// enrolling, in the warning colour past a tenth missed and in red past a quarter, on both
// engines; nothing for a student whose courses the timetable does not hold.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Timetable.h"
#include "record/VisitHistoryWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::record;
using namespace orvane::test;

namespace {

// Wednesday 2026-12-09 11:00: the sessions held since Monday 2026-11-23 are those of the 23rd,
// 25th, 30th, 2nd, 7th and 9th.
const QDateTime Now = makeDateTime(2026, 12, 9, 11, 0, 0);
const char *const SessionDays[] = {"2026-11-23", "2026-11-25", "2026-11-30",
                                   "2026-12-02", "2026-12-07", "2026-12-09"};

struct Case {
    const char *number;
    const char *courses;
    int attended; // of the six sessions, the first ones
    const char *text;
    const char *colour; // in the label's style; "" none
};

class VisitAttendanceTest : public ::testing::TestWithParam<Place> {
  protected:
    VisitAttendanceTest() : app(GetParam()) {}
    void SetUp() override {
        setNowOverride([] { return Now; });
    }
    void TearDown() override { setNowOverride({}); }
    AppDir app;
    ScriptedDialogs dialogs;
};

INSTANTIATE_TEST_SUITE_P(Engines, VisitAttendanceTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(VisitAttendanceTest, TheStudentViewShowsTheShareOfTimetableSessionsAttended) {
    const Case cases[] = {
        {"S6", "<XM>电脑培训<KC>办公软件<BC>上午班,", 6, "课程表出勤: 6/6 节 (100%)", ""},
        {"S5", "<XM>电脑培训<KC>办公软件<BC>上午班,", 5, "课程表出勤: 5/6 节 (83%)", "#c07000"},
        {"S4", "<XM>电脑培训<KC>办公软件<BC>上午班,", 4, "课程表出勤: 4/6 节 (67%)", "#c00000"},
        {"SX", "<XM>会计<KC>会计基础<BC>周末班,", 2, "", ""},
    };
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        for (int weekday : {1, 3}) {
            Session s{0, "电脑培训", "上午班", weekday, "08:30", "10:00"};
            ASSERT_TRUE(addSession(db, s));
        }
    }
    QString sql;
    for (const Case &c : cases) {
        sql += QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程, 报名时间) VALUES "
                              "('%1', '学员%1', '正常听课', '%2', '2026-11-23 00:00:00');")
                   .arg(c.number, c.courses);
        for (int i = 0; i < c.attended; ++i)
            sql +=
                QStringLiteral("INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 签到台) VALUES "
                               "('%1 08:20:00', '%2', '学员%2', '正常听课', '签到成功', '前台');")
                    .arg(SessionDays[i], c.number);
        // A scan that was no visit does not count.
        sql += QStringLiteral("INSERT INTO CheckinLog (签到时间, 编号, 姓名, 上课类型, 结果, 签到台) VALUES "
                              "('2026-12-09 08:40:00', '%1', '学员%1', '正常听课', '无课程', '前台');")
                   .arg(c.number);
    }
    ASSERT_TRUE(app.exec(sql));

    VisitHistoryWindow w(ExportTexts{app.dbPath(), app.password(), app.path()});
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return !w.isLoading(); }));
    for (const Case &c : cases) {
        w.showStudent(c.number);
        ASSERT_TRUE(waitUntil([&] { return !w.isLoadingStudent(); }));
        EXPECT_EQ(w.attendanceLabel()->text(), c.text) << c.number;
        if (*c.colour)
            EXPECT_TRUE(w.attendanceLabel()->styleSheet().contains(c.colour)) << c.number;
        else
            EXPECT_EQ(w.attendanceLabel()->styleSheet(), "") << c.number;
    }
}

} // namespace
