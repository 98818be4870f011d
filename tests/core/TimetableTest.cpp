// The timetable and the school's settings on both engines: both tables added to an older
// database at open, sessions stored, changed and removed, what runs at a time with the early
// arrival, the next session of a student, and the school's values shared by two application
// directories of one school.
#include "common/core/Timetable.h"
#include "common/core/Clock.h"
#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

Session session(const QString &project, const QString &shift, int weekday, const QString &start,
                const QString &end) {
    return Session{0, project, shift, weekday, start, end};
}

class TimetableTest : public ::testing::TestWithParam<Place> {
  protected:
    TimetableTest() : app(GetParam()) {}
    void SetUp() override { ASSERT_TRUE(app.open(db)); }
    AppDir app;
    Database db;
};

INSTANTIATE_TEST_SUITE_P(Engines, TimetableTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(TimetableTest, AnOlderDatabaseGainsBothTablesAtOpen) {
    db.close();
    // A database of the layout before both tables: the visit log's (version 1); the server's
    // databases of that time recorded no version at all.
    ASSERT_TRUE(app.exec(QStringLiteral("DROP TABLE Timetable; DROP TABLE Setting; %1; "
                                        "INSERT INTO Trainee (编号) VALUES ('1')")
                             .arg(GetParam() == Place::File ? QStringLiteral("PRAGMA user_version = 1")
                                                            : QStringLiteral("DROP TABLE layoutversion"))));
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "1");
    ASSERT_TRUE(app.open(db));
    const std::optional<QList<Session>> none = readTimetable(db);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
    SchoolSettings school(app.path());
    EXPECT_TRUE(school.readSchool(db));
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "1");
}

TEST_P(TimetableTest, SessionsAreStoredChangedAndRemovedInWeekOrder) {
    Session sat = session("电脑培训", "上午班", 6, "08:30", "11:30");
    Session mon = session("会计", "晚班", 1, "19:00", "21:00");
    ASSERT_TRUE(addSession(db, sat));
    ASSERT_TRUE(addSession(db, mon));
    EXPECT_NE(sat.key, mon.key);
    EXPECT_EQ(*readTimetable(db), (QList<Session>{mon, sat}));

    sat.start = "09:00";
    sat.weekday = 7;
    ASSERT_TRUE(changeSession(db, sat));
    EXPECT_EQ(readTimetable(db)->last(), sat);
    ASSERT_TRUE(removeSession(db, mon.key));
    EXPECT_EQ(*readTimetable(db), QList<Session>{sat});
    // A key no row has changes and removes nothing.
    EXPECT_FALSE(removeSession(db, mon.key));
    Session gone = mon;
    EXPECT_FALSE(changeSession(db, gone));
    // Past midnight is refused before the database is asked.
    Session night = session("电脑培训", "晚班", 5, "22:00", "01:00");
    EXPECT_FALSE(addSession(db, night));
    EXPECT_EQ(readTimetable(db)->size(), 1);
}

TEST_P(TimetableTest, TheSchoolsValuesAreSharedWhereTheSchoolIs) {
    app.writeSettings("[Other]\nLearning=A$1\nMaximum=8\n[Orvane]\nGreeting=你好\nVoice=1\n");
    SchoolSettings one(app.path());
    ASSERT_TRUE(one.readSchool(db));
    // Copied from the file when the table was empty.
    EXPECT_EQ(one.learning(), "A$1");
    ASSERT_TRUE(
        one.writeSchool(db, {settingChange(setting::Greeting, "欢迎"), settingChange(setting::Maximum, "12"),
                             settingChange(setting::ManagementKey, "hash-of-new")}));
    // This PC's file keeps a copy of the school's value and its own.
    EXPECT_EQ(SchoolSettings(app.path()).value(setting::Greeting), "欢迎");
    EXPECT_EQ(SchoolSettings(app.path()).value(setting::Maximum), "12");

    // The table decides the school's keys only; a key the table lacks comes from the file.
    const QString other = app.path() + "/other";
    ASSERT_TRUE(QDir().mkpath(other + "/Config"));
    QFile ini(other + "/Config/user.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        "[Other]\nLearning=B$2\nMaximum=5\nTime=3\n[Orvane]\nGreeting=old\nVoice=0\n[KEY]\nkey=old-hash\n");
    ini.close();
    SchoolSettings two(other);
    EXPECT_EQ(two.value(setting::Greeting), "old");
    ASSERT_TRUE(two.readSchool(db));
    EXPECT_EQ(two.value(setting::Greeting), "欢迎");
    EXPECT_EQ(two.learning(), "A$1");
    EXPECT_EQ(two.managementKey(), "hash-of-new");
    EXPECT_EQ(two.value(setting::Maximum), "5");
    EXPECT_EQ(two.value(setting::Voice), "0");
    EXPECT_EQ(two.number(setting::Time), 3); // no row of Time: the file's
    // A table already filled is not filled again from another file.
    EXPECT_TRUE(adoptSchoolSettings(db, SchoolSettings(other)));
    SchoolSettings again(other);
    ASSERT_TRUE(again.readSchool(db));
    EXPECT_EQ(again.learning(), "A$1");
}

// The school keys the table lacks are the file's as it was when the table was read: one read
// of the file for them all, each value as the file reader gives it (cut at its limit by
// value, whole by whole; missing as missing).
TEST_P(TimetableTest, TheSchoolKeysTheTableLacksAreTheFilesAsReadWithTheTable) {
    const QString longName = QString(6000, QChar(u'校'));
    const QString lacking = "DELETE FROM Setting WHERE 名称 IN ('Repeat', 'Early', 'School', 'Graduated')";
    app.writeSettings("[Other]\nRepeat=15\nEarly=\n[Orvane]\nSchool=" + longName + "\n");
    ASSERT_TRUE(app.exec(lacking));
    SchoolSettings school(app.path());
    ASSERT_TRUE(school.readSchool(db));
    EXPECT_EQ(school.minutes(setting::Repeat, DefaultRepeatMinutes), 15);
    EXPECT_EQ(school.minutes(setting::Early, DefaultEarlyMinutes), DefaultEarlyMinutes);
    EXPECT_EQ(school.whole(setting::Early), QString());
    EXPECT_EQ(school.whole(setting::Graduated), std::nullopt);
    EXPECT_EQ(school.value(setting::Graduated), QString());
    EXPECT_EQ(school.whole(setting::School), longName);
    EXPECT_EQ(school.value(setting::School), readSetting(school.file(), "Orvane", "School"));
    EXPECT_LT(school.value(setting::School).size(), longName.size());
    // Read with the table: a later change of the file waits for the next read of the table.
    app.writeSettings("[Other]\nRepeat=20\n");
    ASSERT_TRUE(app.exec(lacking));
    EXPECT_EQ(school.minutes(setting::Repeat, DefaultRepeatMinutes), 15);
    ASSERT_TRUE(school.readSchool(db));
    EXPECT_EQ(school.minutes(setting::Repeat, DefaultRepeatMinutes), 20);
}

TEST(TimetableOnServer, AValueSavedOnOnePcIsUsedByTheOtherAtItsNextRead) {
    AppDir school(Place::Server);
    school.writeSettings("[Other]\nLearning=A$1\n[Orvane]\nWarning=0\n");
    AppDir second(AppDir::SameSchool{school});
    Database a, b;
    ASSERT_TRUE(school.open(a));
    ASSERT_TRUE(second.open(b));
    SchoolSettings before(second.path());
    ASSERT_TRUE(before.readSchool(b));
    EXPECT_FALSE(before.isOn(setting::Warning));
    SchoolSettings first(school.path());
    ASSERT_TRUE(first.readSchool(a));
    ASSERT_TRUE(first.writeSchool(
        a, {settingChange(setting::Warning, "1"), settingChange(setting::Learning, "C$3")}));
    SchoolSettings after(second.path());
    ASSERT_TRUE(after.readSchool(b));
    EXPECT_TRUE(after.isOn(setting::Warning));
    EXPECT_EQ(after.learning(), "C$3");
}

struct RunningCase {
    const char *name;
    QDateTime now;
    int early;
    QStringList running; // the starts of the sessions running
};

class Running : public ::testing::TestWithParam<RunningCase> {};

// 2024-03-09 is a Saturday (6), 2024-03-10 a Sunday (7).
INSTANTIATE_TEST_SUITE_P(
    Times, Running,
    ::testing::Values(
        RunningCase{"InsideTheSession", makeDateTime(2024, 3, 9, 9, 0), 30, {"08:30"}},
        RunningCase{"TwentyMinutesAheadWithEarly30", makeDateTime(2024, 3, 9, 8, 10), 30, {"08:30"}},
        RunningCase{"TwentyMinutesAheadWithEarly10", makeDateTime(2024, 3, 9, 8, 10), 10, {}},
        RunningCase{"AtTheEndMinute", makeDateTime(2024, 3, 9, 11, 30, 59), 30, {"08:30", "10:00"}},
        RunningCase{"AMinuteAfterTheEnd", makeDateTime(2024, 3, 9, 11, 31), 30, {"10:00"}},
        RunningCase{"OverlappingSessionsBoth", makeDateTime(2024, 3, 9, 11, 0), 0, {"08:30", "10:00"}},
        RunningCase{"AnotherWeekday", makeDateTime(2024, 3, 8, 9, 0), 30, {}},
        RunningCase{"EarlyReachesBackIntoTheDayBefore", makeDateTime(2024, 3, 9, 23, 50), 30, {"00:10"}},
        RunningCase{"NotTheDayBeforeWithoutEarlyEnough", makeDateTime(2024, 3, 9, 23, 30), 30, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(Running, SessionsOfTheWeekdayFromEarlyBeforeTheStartToTheEnd) {
    const QList<Session> week{session("P", "上午班", 6, "08:30", "11:30"),
                              session("P", "加课", 6, "10:00", "12:00"),
                              session("P", "夜班", 7, "00:10", "02:00")};
    QStringList starts;
    for (const Session &s : sessionsRunning(week, GetParam().now, GetParam().early))
        starts << s.start;
    EXPECT_EQ(starts, GetParam().running);
}

TEST(Timetable, RunningSessionsMatchExactlyAsTheTickedPairs) {
    const QList<Session> running{session("电脑培训", "上午班", 6, "08:30", "11:30"),
                                 session("电脑培训", "上午班", 6, "09:00", "10:00")};
    const QString learning = learningOf(running);
    EXPECT_EQ(learning, courseRule("电脑培训", "上午班")); // each pair once
    EXPECT_TRUE(matchesCourseRule(learning, "<XM>电脑培训<KC>Word<BC>上午班,"));
    EXPECT_FALSE(matchesCourseRule(learning, "<XM>电脑培训<KC>Word<BC>下午班,"));
    EXPECT_FALSE(matchesCourseRule(learning, "<XM>电脑培训进阶<KC>Word<BC>上午班,"));
    EXPECT_EQ(sessionText(running.first()), "电脑培训·上午班 08:30–11:30");
}

TEST(Timetable, TheNextSessionOfTheStudentsCourses) {
    const QList<Session> week{session("电脑培训", "上午班", 6, "08:30", "11:30"),
                              session("电脑培训", "上午班", 2, "08:30", "11:30"),
                              session("会计", "晚班", 5, "19:00", "21:00")};
    const QString courses = "<XM>电脑培训<KC>Word<BC>上午班,";
    // Friday 2024-03-08 20:00: Saturday's session is next.
    auto next = nextSession(week, courses, makeDateTime(2024, 3, 8, 20, 0));
    ASSERT_TRUE(next);
    EXPECT_EQ(nextSessionText(*next), "下次上课: 周六 08:30");
    EXPECT_EQ(next->at, makeDateTime(2024, 3, 9, 8, 30));
    // Saturday after the start: next Tuesday.
    next = nextSession(week, courses, makeDateTime(2024, 3, 9, 9, 0));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->at, makeDateTime(2024, 3, 12, 8, 30));
    // The only session a week on.
    next = nextSession({week[0]}, courses, makeDateTime(2024, 3, 9, 12, 0));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->at, makeDateTime(2024, 3, 16, 8, 30));
    EXPECT_FALSE(nextSession(week, "<XM>美术<KC>素描<BC>上午班,", makeDateTime(2024, 3, 9, 9, 0)));
}

TEST(Timetable, WhatASessionMayNotBe) {
    const struct {
        Session s;
        bool stored;
    } cases[] = {
        {session("P", "S", 1, "08:30", "11:30"), true},    {session("P", "S", 1, "00:00", "23:59"), true},
        {session("P", "S", 1, "22:00", "01:00"), false}, // past midnight
        {session("P", "S", 1, "10:00", "10:00"), false},   {session("P", "S", 1, "8:30", "11:30"), false},
        {session("P", "S", 1, "08:30", "24:00"), false},   {session("P", "S", 0, "08:30", "11:30"), false},
        {session("P", "S", 8, "08:30", "11:30"), false},   {session("", "S", 1, "08:30", "11:30"), false},
        {session("P$Q", "S", 1, "08:30", "11:30"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(sessionText(c.s).toStdString());
        EXPECT_EQ(sessionProblem(c.s).isEmpty(), c.stored);
    }
    EXPECT_TRUE(sessionProblem(session("P", "S", 1, "22:00", "01:00")).contains("午夜"));
}

} // namespace
