// Every scan at the desk leaves its visit row, on both engines: an accepted check-in together
// with the student's row in one transaction (neither when a write is refused), the other
// outcomes alone.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "registration/CheckIn.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const QDateTime Now = makeDateTime(2024, 3, 5, 10, 0, 0);

class CheckInVisitBase : public ::testing::Test {
  protected:
    explicit CheckInVisitBase(Place engine)
        : app(engine == Place::File ? std::make_unique<AppDir>(true, QString())
                                    : std::make_unique<AppDir>(engine)) {}
    void SetUp() override {
        setProgramDirectoryOverride(app->path());
        app->writeSettings(
            "[Orvane]\nWarning=1\n[Other]\nLearning=项目甲$班次一\nTime=2\nRepeat=0\nDesk=一号台\n");
        // Regular, online enrolment, free trial over, free trial still on, no course now.
        const char *students[][5] = {
            {"1001", "张三", "正常听课", "<XM>项目甲<KC>课程一<BC>班次一,", "2024-03-01 08:00:00"},
            {"1002", "李四", "网上报名", "<XM>项目甲<KC>课程一<BC>班次一,", ""},
            {"1003", "王五", "免费试听", "<XM>项目甲<KC>课程一<BC>班次一,", "2024-03-01 08:00:00"},
            {"1004", "赵六", "正常听课", "<XM>项目乙<KC>课程二<BC>班次二,", ""},
        };
        for (const auto &s : students)
            ASSERT_TRUE(
                app->exec(QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程, 上次签到, "
                                         "本次签到) VALUES ('%1', '%2', '%3', '%4', %5, %5)")
                              .arg(s[0], s[1], s[2], s[3],
                                   *s[4] ? QStringLiteral("'%1'").arg(s[4]) : QStringLiteral("NULL"))));
        ASSERT_TRUE(app->open(db));
        rs.bind(&db);
    }
    void TearDown() override { setProgramDirectoryOverride(QString()); }

    CheckInResult run(const QString &number) {
        CheckIn check(rs, app->path(), nullptr);
        check.setPause({});
        check.setClock([] { return Now; });
        return check.run(number);
    }
    // The visit rows as "编号|姓名|上课类型|签到时间|结果|签到台".
    QString visits() const {
        return app->joined(
            "SELECT 编号 || '|' || 姓名 || '|' || 上课类型 || '|' || 签到时间 || '|' || 结果 || '|' || "
            "签到台 FROM CheckinLog ORDER BY 序号",
            ";");
    }
    QString thisCheckIn(const QString &number) const {
        return app->queryValue(QStringLiteral("SELECT 本次签到 FROM Trainee WHERE 编号 = '%1'").arg(number));
    }

    std::unique_ptr<AppDir> app;
    Database db;
    RecordSet rs;
};

class CheckInVisitTest : public CheckInVisitBase, public ::testing::WithParamInterface<Place> {
  protected:
    CheckInVisitTest() : CheckInVisitBase(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, CheckInVisitTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

// A table of cases run on both engines.
template <typename Case>
class Cases : public CheckInVisitBase, public ::testing::WithParamInterface<std::tuple<Place, Case>> {
  protected:
    Cases() : CheckInVisitBase(std::get<0>(this->GetParam())) {}
    const Case &param() const { return std::get<1>(this->GetParam()); }
};

template <typename Info> std::string caseName(const Info &info) {
    return placeName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

struct OutcomeCase {
    const char *name;
    const char *number;
    CheckInOutcome outcome;
    const char *visit;
};

using Outcome = Cases<OutcomeCase>;

TEST_P(Outcome, EachScanLeavesOneRowWithItsResult) {
    const OutcomeCase &c = param();
    EXPECT_EQ(run(QString::fromUtf8(c.number)).outcome, c.outcome);
    EXPECT_EQ(visits(), QString::fromUtf8(c.visit));
}

INSTANTIATE_TEST_SUITE_P(
    Scans, Outcome,
    ::testing::Combine(
        ::testing::ValuesIn(BothPlaces),
        ::testing::Values(OutcomeCase{"Accepted", "1001", CheckInOutcome::Accepted,
                                      "1001|张三|正常听课|2024-03-05 10:00:00|签到成功|一号台"},
                          OutcomeCase{"OnlineEnrolment", "1002", CheckInOutcome::Refused,
                                      "1002|李四|网上报名|2024-03-05 10:00:00|网上报名|一号台"},
                          OutcomeCase{"TrialOver", "1003", CheckInOutcome::Refused,
                                      "1003|王五|免费试听|2024-03-05 10:00:00|试听时间已到|一号台"},
                          OutcomeCase{"NoCourse", "1004", CheckInOutcome::NoCourse,
                                      "1004|赵六|正常听课|2024-03-05 10:00:00|无课程|一号台"},
                          OutcomeCase{"Unknown", "1001 ", CheckInOutcome::NotFound,
                                      "1001 |||2024-03-05 10:00:00|无记录|一号台"})),
    [](const auto &info) { return caseName(info); });

TEST_P(CheckInVisitTest, AnAcceptedCheckInStoresItsRowAndItsVisitTogether) {
    ASSERT_EQ(run("1001").outcome, CheckInOutcome::Accepted);
    EXPECT_EQ(thisCheckIn("1001"), "2024-03-05 10:00:00");
    // The visit's time is the one the student's row got.
    EXPECT_EQ(
        app->queryValue("SELECT count(*) FROM CheckinLog WHERE 签到时间 = (SELECT 本次签到 FROM Trainee "
                        "WHERE 编号 = '1001')"),
        "1");
    ASSERT_EQ(run("1001").outcome, CheckInOutcome::Accepted);
    EXPECT_EQ(app->queryValue("SELECT count(*) FROM CheckinLog"), "2");
}

TEST_P(CheckInVisitTest, TodaysCountComesFromTheLogBeyondTheRowsTwoTimes) {
    // A visit of yesterday and a refused scan today do not count.
    ASSERT_TRUE(
        app->exec("INSERT INTO CheckinLog (编号, 签到时间, 结果) VALUES ('1001', '2024-03-04 23:59:59', "
                  "'签到成功'), ('1001', '2024-03-05 07:00:00', '无课程')"));
    QList<int> counts;
    for (int i = 0; i < 4; ++i)
        counts << run("1001").visitsToday;
    // The row holds two times at most; the fourth check-in of the day is the fourth.
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 4}));
}

struct RefusedCase {
    const char *name;
    // The write the engine refuses: one of the two.
    const char *event;
    const char *table;
};

using RefusedMidway = Cases<RefusedCase>;

TEST_P(RefusedMidway, StoresNeitherTheCheckInNorTheVisit) {
    ASSERT_TRUE(app->refuse(param().event, param().table));
    EXPECT_EQ(run("1001").outcome, CheckInOutcome::NotStored);
    EXPECT_EQ(thisCheckIn("1001"), "2024-03-01 08:00:00");
    EXPECT_EQ(app->queryValue("SELECT count(*) FROM CheckinLog"), "0");
}

INSTANTIATE_TEST_SUITE_P(Writes, RefusedMidway,
                         ::testing::Combine(::testing::ValuesIn(BothPlaces),
                                            ::testing::Values(
                                                // The student's row is written first, then the visit is
                                                // refused: the row goes back.
                                                RefusedCase{"VisitRefused", "INSERT", "CheckinLog"},
                                                RefusedCase{"StudentRowRefused", "UPDATE", "Trainee"})),
                         [](const auto &info) { return caseName(info); });

TEST_P(CheckInVisitTest, AScanTheLogCannotTakeKeepsItsOutcome) {
    ASSERT_TRUE(app->refuse("INSERT", "CheckinLog"));
    EXPECT_EQ(run("1004").outcome, CheckInOutcome::NoCourse);
    EXPECT_EQ(run("7777").outcome, CheckInOutcome::NotFound);
}

// The decision alone, before anything is stored or said: the course rule first, then the
// class type's refusals, then acceptance.
TEST(DecideCheckIn, CourseRuleThenRefusalsThenAcceptance) {
    const QString taught = QStringLiteral("项目甲$班次一");
    const QString enrolled = QStringLiteral("<XM>项目甲<KC>课程一<BC>班次一,");
    const QString other = QStringLiteral("<XM>项目乙<KC>课程二<BC>班次二,");
    const QDateTime never = zeroDateTime();
    struct Case {
        const char *name;
        QString classType;
        QString courses;
        QDateTime lastCheckIn;
        CheckInRules rules;
        CheckInOutcome outcome;
        RefusalReason refusal;
        QString visitResult;
        std::optional<SettingKey> say;
        bool warn;
        bool noCoursesSet;
    };
    const Case cases[] = {
        {"no course now, warned",
         schema::RegularClass,
         other,
         never,
         {true, taught, 2},
         CheckInOutcome::NoCourse,
         RefusalReason::None,
         schema::visit::NoCourse,
         setting::Warnings,
         true,
         false},
        {"no course now, not warned",
         schema::RegularClass,
         other,
         never,
         {false, taught, 2},
         CheckInOutcome::NoCourse,
         RefusalReason::None,
         schema::visit::NoCourse,
         std::nullopt,
         false,
         false},
        {"no course rule set at all",
         schema::RegularClass,
         enrolled,
         never,
         {true, QString(), 2},
         CheckInOutcome::NoCourse,
         RefusalReason::None,
         schema::visit::NoCourse,
         setting::Warnings,
         true,
         true},
        {"the course rule comes before online enrolment",
         schema::OnlineEnrolment,
         other,
         never,
         {false, taught, 2},
         CheckInOutcome::NoCourse,
         RefusalReason::None,
         schema::visit::NoCourse,
         std::nullopt,
         false,
         false},
        {"online enrolment",
         schema::OnlineEnrolment,
         enrolled,
         never,
         {true, taught, 2},
         CheckInOutcome::Refused,
         RefusalReason::OnlineEnrolment,
         schema::visit::OnlineEnrolment,
         setting::Prompt,
         false,
         false},
        {"free trial over",
         schema::FreeTrial,
         enrolled,
         Now.addSecs(-2 * 3600),
         {true, taught, 2},
         CheckInOutcome::Refused,
         RefusalReason::TrialOver,
         schema::visit::TrialOver,
         setting::Prompt,
         false,
         false},
        {"free trial a second short of over",
         schema::FreeTrial,
         enrolled,
         Now.addSecs(-2 * 3600 + 1),
         {true, taught, 2},
         CheckInOutcome::Accepted,
         RefusalReason::None,
         schema::visit::Accepted,
         setting::Greeting,
         false,
         false},
        {"free trial never checked in",
         schema::FreeTrial,
         enrolled,
         makeDateTime(1899, 1, 1),
         {true, taught, 0},
         CheckInOutcome::Accepted,
         RefusalReason::None,
         schema::visit::Accepted,
         setting::Greeting,
         false,
         false},
        {"regular class",
         schema::RegularClass,
         enrolled,
         Now.addDays(-30),
         {true, taught, 2},
         CheckInOutcome::Accepted,
         RefusalReason::None,
         schema::visit::Accepted,
         setting::Greeting,
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StudentFacts student;
        student.number = QStringLiteral("1001");
        student.classType = c.classType;
        student.courses = c.courses;
        student.lastCheckIn = c.lastCheckIn;
        const CheckInDecision d = decideCheckIn(student, Now, c.rules);
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(d.refusal, c.refusal);
        EXPECT_EQ(d.visitResult, c.visitResult);
        EXPECT_EQ(d.say, c.say);
        EXPECT_EQ(d.warn, c.warn);
        EXPECT_EQ(d.noCoursesSet, c.noCoursesSet);
    }
}

// A date-time of the year 1899 was never set: shown as never, and no trial runs from it.
TEST(NeverSet, TheYear1899MeansNever) {
    for (const QDateTime &t :
         {zeroDateTime(), makeDateTime(1899, 1, 1), makeDateTime(1899, 12, 31, 23, 59, 59)}) {
        SCOPED_TRACE(t.toString(Qt::ISODate).toStdString());
        EXPECT_TRUE(isNeverSet(t.date()));
        EXPECT_EQ(lastVisitText(t), QStringLiteral("从未签到"));
        EXPECT_FALSE(trialOver(t, Now, 0));
    }
    for (const QDateTime &t : {makeDateTime(1900, 1, 1), makeDateTime(1898, 12, 31)}) {
        SCOPED_TRACE(t.toString(Qt::ISODate).toStdString());
        EXPECT_FALSE(isNeverSet(t.date()));
        EXPECT_NE(lastVisitText(t), QStringLiteral("从未签到"));
        EXPECT_TRUE(trialOver(t, Now, 2));
    }
}

} // namespace
