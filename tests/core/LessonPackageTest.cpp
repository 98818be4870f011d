// Lesson packages: which package a check-in consumes from, and the store on both engines (the
// table and the visit log's new columns added to an older database at open, what is left per
// student, the consuming update that never goes past what was bought, corrections logged).
#include "common/core/LessonPackage.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/VisitLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// A fixed day, so validity and expiry outcomes do not depend on the real clock.
const QDate Today(2024, 3, 5);
// The class taught now, as project and shift. Courses is the student's enrolment text, which holds
// this project and another.
const QString Learning = QStringLiteral("项目甲$班次一");
const QString Courses = QStringLiteral("<XM>项目甲<KC>课程一<BC>班次一,<XM>项目乙<KC>课程二<BC>班次二,");

// Builds a package for student 1001. A key of 0 lets addPackage fill in the key, as the later
// b.key > a.key check shows. An empty until means no last day: such a package sorts after dated
// ones and is still counted later.
LessonPackage pkg(qint64 key, const QString &project, const QString &course, const QString &shift,
                  double lessons, double used, const QDate &until = {}) {
    LessonPackage p;
    p.key = key;
    p.number = QStringLiteral("1001");
    p.project = project;
    p.course = course;
    p.shift = shift;
    p.lessons = lessons;
    p.used = used;
    p.validUntil = until;
    return p;
}

// chosen is the key expected from chooseLessonPackage, and lack is the reason when nothing is
// chosen.
struct ChoiceCase {
    const char *name;
    QList<LessonPackage> packages;
    double lessons;
    LessonChoice::Lack lack;
    qint64 chosen; // 0: none
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, ServesTheCourseTaughtNowValidWithLessonsLeftSoonestEndingFirst) {
    const ChoiceCase &c = GetParam();
    const LessonChoice choice = chooseLessonPackage(c.packages, Learning, Courses, Today, c.lessons);
    EXPECT_EQ(choice.lack, c.lack);
    EXPECT_EQ(choice.package ? choice.package->key : 0, c.chosen);
}

using Lack = LessonChoice::Lack;
// Past is the day before Today, and Soon and Later both come after it.
const QDate Soon(2024, 3, 20), Later(2024, 6, 30), Past(2024, 3, 4);

// Traced: in SoonestEndingFirst all three packages serve 项目甲, and package 2 ends on 03-20, before
// package 1's 06-30, while package 3 has no end, so package 2 is chosen. In TooFewForTwo, 10 − 9
// leaves 1, fewer than the 2 asked, giving UsedUp. In Expired, the only package with lessons left
// is past its last day, giving Expired rather than UsedUp.
INSTANTIATE_TEST_SUITE_P(
    Packages, Choice,
    ::testing::Values(
        ChoiceCase{"NoPackages", {}, 1, Lack::NoPackage, 0},
        // A package of the other project is no package of the course taught now.
        ChoiceCase{"OtherProjectOnly", {pkg(1, "项目乙", "", "", 10, 0)}, 1, Lack::NoPackage, 0},
        ChoiceCase{"OtherShiftOnly", {pkg(1, "项目甲", "", "班次二", 10, 0)}, 1, Lack::NoPackage, 0},
        ChoiceCase{"EmptyCourseAndShiftServeTheProject", {pkg(1, "项目甲", "", "", 10, 0)}, 1, Lack::None, 1},
        ChoiceCase{"SoonestEndingFirst",
                   {pkg(1, "项目甲", "", "", 10, 0, Later), pkg(2, "项目甲", "课程一", "班次一", 10, 0, Soon),
                    pkg(3, "项目甲", "", "", 10, 0)},
                   1,
                   Lack::None,
                   2},
        ChoiceCase{"NoEndComesLast",
                   {pkg(1, "项目甲", "", "", 10, 0), pkg(2, "项目甲", "", "", 10, 0, Later)},
                   1,
                   Lack::None,
                   2},
        ChoiceCase{"TheLastDayIsValid", {pkg(1, "项目甲", "", "", 10, 0, Today)}, 1, Lack::None, 1},
        ChoiceCase{"ExpiredSkipped",
                   {pkg(1, "项目甲", "", "", 10, 0, Past), pkg(2, "项目甲", "", "", 10, 0, Later)},
                   1,
                   Lack::None,
                   2},
        ChoiceCase{"UsedUpSkipped",
                   {pkg(1, "项目甲", "", "", 10, 10, Soon), pkg(2, "项目甲", "", "", 5, 0, Later)},
                   1,
                   Lack::None,
                   2},
        ChoiceCase{"TooFewForTwo", {pkg(1, "项目甲", "", "", 10, 9)}, 2, Lack::UsedUp, 0},
        ChoiceCase{"HalfLessons", {pkg(1, "项目甲", "", "", 2.5, 2)}, 0.5, Lack::None, 1},
        ChoiceCase{"AllUsedUp",
                   {pkg(1, "项目甲", "", "", 10, 10), pkg(2, "项目乙", "", "", 10, 0)},
                   1,
                   Lack::UsedUp,
                   0},
        // Lessons left, but only in a package past its last day.
        ChoiceCase{"Expired",
                   {pkg(1, "项目甲", "", "", 10, 10), pkg(2, "项目甲", "", "", 10, 0, Past)},
                   1,
                   Lack::Expired,
                   0}),
    [](const auto &info) { return std::string(info.param.name); });

// lessonsText prints the shortest form, so 0.1 + 0.2 shows as "0.3". parseLessons trims spaces but
// refuses negatives, a second decimal place, exponents and empty text. The last day is shown for
// Soon, fifteen days ahead, but not for Later or for no end.
TEST(LessonTexts, CountsAndValidity) {
    EXPECT_EQ(lessonsText(3), "3");
    EXPECT_EQ(lessonsText(2.5), "2.5");
    EXPECT_EQ(lessonsText(0.1 + 0.2), "0.3");
    EXPECT_EQ(lessonsText(-0.5), "-0.5");
    EXPECT_EQ(lessonsText(-9), "-9");
    EXPECT_EQ(lessonsText(-12.5), "-12.5");
    EXPECT_EQ(lessonsText(1000000), "1000000");
    EXPECT_EQ(parseLessons(" 48 "), 48.0);
    EXPECT_EQ(parseLessons("2.5"), 2.5);
    for (const char *bad : {"", "-1", "2.55", "abc", "1e3"})
        EXPECT_FALSE(parseLessons(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(lessonsLeftText(12, Later, Today), "剩余12课时");
    EXPECT_EQ(lessonsLeftText(2, Soon, Today), "剩余2课时（有效期至2024-03-20）");
    EXPECT_EQ(lessonsLeftText(2, QDate(), Today), "剩余2课时");
}

class PackageStore : public ::testing::TestWithParam<Place> {
  protected:
    PackageStore() : app(GetParam()) {}
    // Every test gets a fresh store of its engine, already open. A failed open stops the test
    // before its body runs.
    void SetUp() override { ASSERT_TRUE(app.open(db)); }
    AppDir app;
    Database db;
};

INSTANTIATE_TEST_SUITE_P(Engines, PackageStore, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(PackageStore, AnOlderDatabaseGainsTheTableAndTheLogsColumnsAtOpen) {
    // Closed so that the next open runs the upgrade on the rebuilt older layout.
    db.close();
    // The layout before packages (version 3): a visit log without 课时 and 课时包, holding a
    // visit; the server's databases then recorded their version in their own table.
    const QString oldLog =
        GetParam() == Place::File
            ? QStringLiteral("CREATE TABLE CheckinLog (序号 INTEGER PRIMARY KEY, 编号 TEXT, 姓名 "
                             "TEXT, 上课类型 TEXT, 签到时间 TEXT, 结果 TEXT, 签到台 TEXT)")
            : QStringLiteral("CREATE TABLE checkinlog (序号 bigint GENERATED BY DEFAULT AS "
                             "IDENTITY PRIMARY KEY, 编号 text, 姓名 text, 上课类型 text, 签到时间 "
                             "text, 结果 text, 签到台 text)");
    // Drops the package table and rebuilds the visit log without the lesson columns, holding one
    // visit. The version is set to 3 so that the open must take the step to 4.
    ASSERT_TRUE(app.exec(
        QStringLiteral("DROP TABLE Package; DROP TABLE CheckinLog; %1; INSERT INTO CheckinLog "
                       "(编号, 签到时间, 结果) VALUES ('1001', '2024-03-01 08:00:00', '签到成功'); %2")
            .arg(oldLog, GetParam() == Place::File ? QStringLiteral("PRAGMA user_version = 3")
                                                   : QStringLiteral("UPDATE layoutversion SET 版本 = 3"))));
    ASSERT_TRUE(app.open(db));
    EXPECT_EQ(db.connection()->layoutVersion(), 4);
    LessonPackage p = pkg(0, "项目甲", "", "", 10, 0);
    EXPECT_TRUE(addPackage(db, p));
    QList<Visit> visits;
    ASSERT_EQ(readStudentVisits(db, "1001", {}, [&](const Visit &v) { visits << v; }), ReadResult::Done);
    ASSERT_EQ(visits.size(), 1);
    EXPECT_EQ(visits[0].lessons, 0);
    // The visit stored before the upgrade reads back with 0 lessons and no package.
    EXPECT_EQ(visits[0].packageKey, 0);
}

// a carries every field, and b carries none of the optional ones. expired belongs to another
// project, and other belongs to student 1002.
TEST_P(PackageStore, StoredPackagesReadBackAndWhatIsLeftCountsOnlyValidOnes) {
    LessonPackage a = pkg(0, "项目甲", "课程一", "班次一", 48, 0, Later);
    a.bought = makeDateTime(2024, 1, 2, 9, 30);
    a.amount = 3600.5;
    a.remark = QStringLiteral("春季");
    LessonPackage b = pkg(0, "项目甲", "", "", 2.5, 0);
    LessonPackage expired = pkg(0, "项目乙", "", "", 10, 0, Past);
    LessonPackage other = pkg(0, "项目甲", "", "", 7, 1);
    other.number = QStringLiteral("1002");
    for (LessonPackage *p : {&a, &b, &expired, &other})
        ASSERT_TRUE(addPackage(db, *p));
    EXPECT_GT(b.key, a.key);

    const std::optional<QList<LessonPackage>> read = readPackages(db, "1001");
    ASSERT_TRUE(read);
    // The expired package of 1001 is still read back, so three are returned, in key order.
    ASSERT_EQ(read->size(), 3);
    EXPECT_EQ(read->at(0), a);
    EXPECT_EQ(read->at(1), b);
    EXPECT_FALSE(read->at(1).amount);

    const std::optional<QHash<QString, double>> all = lessonsLeft(db, Today);
    ASSERT_TRUE(all);
    // For 1001, 48 + 2.5 = 50.5, and the expired 10 are not counted. For 1002, 7 − 1 = 6.
    EXPECT_EQ(*all, (QHash<QString, double>{{"1001", 50.5}, {"1002", 6}}));
    const std::optional<QHash<QString, double>> one = lessonsLeft(db, Today, "1002");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (QHash<QString, double>{{"1002", 6}}));
    // After the last valid day, the package no longer counts.
    EXPECT_EQ(lessonsLeft(db, Later.addDays(1), "1001")->value("1001"), 2.5);
}

// The list a walk reads student by student answers as the lookup of every student does,
// whatever order the walk asks in: the numbers' own order, backwards, repeated, skipping, and
// numbers with no package between those with one (a prefix, a longer one, non-ASCII).
TEST_P(PackageStore, WhatIsLeftReadInTheWalksOrderAnswersAsTheLookupDoes) {
    // Lessons 1 to 6 with 0.5 used each, so 0.5 to 5.5 are left. 1002 has only an expired package
    // and is absent from the lookup.
    const QStringList withPackages{"1001", "1003", "10030", "A7", "学员9", "学员90"};
    double lessons = 1;
    for (const QString &number : withPackages) {
        LessonPackage p = pkg(0, "项目甲", "", "", lessons++, 0.5);
        p.number = number;
        ASSERT_TRUE(addPackage(db, p));
    }
    LessonPackage expired = pkg(0, "项目甲", "", "", 9, 0, Past);
    expired.number = QStringLiteral("1002");
    ASSERT_TRUE(addPackage(db, expired));
    const std::optional<QHash<QString, double>> lookup = lessonsLeft(db, Today);
    ASSERT_TRUE(lookup);
    ASSERT_EQ(lookup->size(), withPackages.size());

    // The walks go ascending with gaps, descending, with repeats and an empty number, and with two
    // numbers far apart.
    const QList<QStringList> walks{
        {"1", "1001", "1002", "1003", "10030", "10031", "2", "A7", "B", "学员", "学员9", "学员90", "学员91"},
        {"学员91", "学员90", "学员9", "A7", "10030", "1003", "1002", "1001", "0"},
        {"1003", "1003", "A7", "1001", "1001", "学员9", "", "10030", "Z"},
        {"1003", "学员90"},
    };
    for (const QStringList &walk : walks) {
        // The list is read afresh for each walk, so each walk starts from its beginning.
        std::optional<LessonsLeftList> list = LessonsLeftList::read(db, Today);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), withPackages.size());
        for (const QString &number : walk) {
            const std::optional<double> left = list->find(number);
            EXPECT_EQ(left.has_value(), lookup->contains(number))
                << walk.join(' ').toStdString() << " at " << number.toStdString();
            if (left) {
                EXPECT_EQ(*left, lookup->value(number)) << number.toStdString();
            }
        }
    }
}

// Traced on 2.5 lessons: using 1 and 1 reaches 2, and a third 1 would reach 3, so it is refused.
// Then 0.5 reaches exactly 2.5, and 0.1 more is refused. Giving back 1 leaves 1.5, and giving back
// 5 stops at 0. An unknown key is refused.
TEST_P(PackageStore, ConsumingNeverGoesPastWhatWasBoughtAndGivingBackNeverBelowNone) {
    LessonPackage p = pkg(0, "项目甲", "", "", 2.5, 0);
    ASSERT_TRUE(addPackage(db, p));
    EXPECT_TRUE(consumeLessons(db, p.key, 1));
    EXPECT_TRUE(consumeLessons(db, p.key, 1));
    EXPECT_FALSE(consumeLessons(db, p.key, 1)); // 0.5 left
    EXPECT_TRUE(consumeLessons(db, p.key, 0.5));
    EXPECT_FALSE(consumeLessons(db, p.key, 0.1));
    EXPECT_EQ(readPackages(db, "1001")->at(0).used, 2.5);
    EXPECT_TRUE(returnLessons(db, p.key, 1));
    EXPECT_EQ(readPackages(db, "1001")->at(0).used, 1.5);
    EXPECT_TRUE(returnLessons(db, p.key, 5));
    EXPECT_EQ(readPackages(db, "1001")->at(0).used, 0);
    EXPECT_FALSE(consumeLessons(db, p.key + 100, 1));
    // Tenths add up exactly: ten of 0.1 use a package of one lesson whole.
    LessonPackage tenths = pkg(0, "项目甲", "", "", 1, 0);
    ASSERT_TRUE(addPackage(db, tenths));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(consumeLessons(db, tenths.key, 0.1)) << i;
    EXPECT_FALSE(consumeLessons(db, tenths.key, 0.1));
}

TEST_P(PackageStore, CorrectionsAndRemovalsAreLoggedWithDeskAndTime) {
    LessonPackage p = pkg(0, "项目甲", "", "", 10, 4);
    ASSERT_TRUE(addPackage(db, p));
    LessonPackage corrected = p;
    corrected.lessons = 12;
    corrected.used = 3;
    const QDateTime at = makeDateTime(2024, 3, 5, 11, 0);
    ASSERT_TRUE(correctPackage(db, corrected, "张三", "前台", at));
    EXPECT_EQ(readPackages(db, "1001")->at(0), corrected);
    ASSERT_TRUE(removePackage(db, corrected, "张三", "前台", at.addSecs(60)));
    EXPECT_TRUE(readPackages(db, "1001")->isEmpty());
    // The logged lesson count is the change in lessons left. The correction moves left from 10 − 4
    // = 6 to 12 − 3 = 9, so it logs 3, and the removal drops those 9, so it logs −9. The replace
    // strips a ".0" that a cast of a real to text may add, so the engines compare alike.
    EXPECT_EQ(
        app.joined("SELECT 编号 || '|' || 姓名 || '|' || 签到时间 || '|' || 结果 || '|' || 签到台 || '|' || "
                   "CAST(课时 AS TEXT) || '|' || CAST(课时包 AS TEXT) FROM CheckinLog ORDER BY 序号",
                   ";")
            .replace(".0|", "|"),
        QStringLiteral("1001|张三|2024-03-05 11:00:00|课时更正|前台|3|%1;"
                       "1001|张三|2024-03-05 11:01:00|课时删除|前台|-9|%1")
            .arg(p.key));
    // A package no longer there is neither corrected nor removed.
    EXPECT_FALSE(correctPackage(db, corrected, "张三", "前台", at));
    // Removing is refused too once the package is gone.
    EXPECT_FALSE(removePackage(db, corrected, "张三", "前台", at));
}

} // namespace
