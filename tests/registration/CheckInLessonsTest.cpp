// What a check-in consumes from the student's lesson packages, on both engines: the package of
// the course taught now, the warning when few are left, both ways of treating a student with
// none left, nothing for a repeated scan or a student without packages, the last lesson at two
// desks at once consumed once, and an undone check-in giving back its lesson and both dates.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/LessonPackage.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "common/core/VisitLog.h"
#include "registration/CheckIn.h"
#include "tests/support/RecordingVoice.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Tuesday 2024-03-05 10:00, which run uses unless a test passes another time.
const QDateTime Now = makeDateTime(2024, 3, 5, 10, 0, 0);
// The settings file with more lines of [Other] and [Orvane].
QString settings(const QString &other = {}, const QString &orvane = {}) {
    return QStringLiteral("[Orvane]\nVoice=1\nGreeting=欢迎$姓名$\nPrompt=对不起$姓名$\n") + orvane +
           QStringLiteral("[Other]\nLearning=项目甲$班次一\nDesk=一号台\n") +
           (other.contains("Repeat=") ? QString() : QStringLiteral("Repeat=0\n")) + other;
}

// Runs on both engines. 1001 has earlier visit dates of 3/1 and 3/4; 1002 has no dates and gets no
// packages.
class CheckInLessons : public ::testing::TestWithParam<Place> {
  protected:
    CheckInLessons() : app(GetParam()) {}
    void SetUp() override {
        // The program directory points at app's directory, so the settings written there are the
        // ones in force.
        setProgramDirectoryOverride(app.path());
        app.writeSettings(settings());
        ASSERT_TRUE(
            app.exec("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程, 上次签到, 本次签到) VALUES "
                     "('1001', '张三', '正常听课', '<XM>项目甲<KC>课程一<BC>班次一,', "
                     "'2024-03-01 08:00:00', '2024-03-04 09:00:00'), "
                     "('1002', '李四', '正常听课', '<XM>项目甲<KC>课程一<BC>班次一,', NULL, NULL)"));
        // The fixture's own connection, used by the RecordSet and by addPackage.
        ASSERT_TRUE(app.open(db));
        rs.bind(&db);
    }
    void TearDown() override { setProgramDirectoryOverride(QString()); }

    // Each call builds a fresh CheckIn with an empty pause and a clock fixed at at. voice is
    // shared by every run in a test, so spoken() accumulates across runs.
    CheckInResult run(const QString &number, const QDateTime &at = Now) {
        CheckIn check(rs, app.path(), &voice);
        check.setPause({});
        check.setClock([at] { return at; });
        return check.run(number);
    }
    // Adds a package for 1001 unless another number is given. An empty until date is what most
    // tests pass. The returned key is the one addPackage sets.
    qint64 add(const QString &project, double lessons, double used, const QDate &until = {},
               const QString &number = QStringLiteral("1001")) {
        LessonPackage p;
        p.number = number;
        p.project = project;
        p.lessons = lessons;
        p.used = used;
        p.validUntil = until;
        EXPECT_TRUE(addPackage(db, p));
        return p.key;
    }
    double used(qint64 key) const {
        return app.queryValue(QStringLiteral("SELECT 已用 FROM Package WHERE 序号 = %1").arg(key)).toDouble();
    }
    // The visits as "结果|课时|课时包".
    QString visits() const {
        // 课时 is cast to an integer, so "1" reads the same on both engines; a visit that used no
        // package shows 0 for both 课时 and 课时包.
        return app.joined(
            "SELECT 结果 || '|' || CAST(CAST(课时 AS INTEGER) AS TEXT) || '|' || CAST(课时包 AS TEXT) "
            "FROM CheckinLog ORDER BY 序号",
            ";");
    }

    AppDir app;
    Database db;
    RecordSet rs;
    RecordingVoice voice;
};

INSTANTIATE_TEST_SUITE_P(Engines, CheckInLessons, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

// other belongs to another project, and expired ended on 3/4, before today. Of the two valid 项目甲
// packages, soon ends first (3/20 against 6/30), so its used count goes from 2 to 3. The 27 left
// includes other, which is still valid until 3/10.
TEST_P(CheckInLessons, ConsumesFromTheValidPackageOfTheCourseNowThatEndsSoonest) {
    const qint64 other = add("项目乙", 10, 0, QDate(2024, 3, 10));
    const qint64 later = add("项目甲", 10, 0, QDate(2024, 6, 30));
    const qint64 soon = add("项目甲", 10, 2, QDate(2024, 3, 20));
    const qint64 expired = add("项目甲", 10, 0, QDate(2024, 3, 4));
    const CheckInResult r = run("1001");
    ASSERT_EQ(r.outcome, CheckInOutcome::Accepted);
    EXPECT_EQ(used(soon), 3);
    EXPECT_EQ(used(later) + used(other) + used(expired), 0);
    EXPECT_EQ(visits(), QStringLiteral("签到成功|1|%1").arg(soon));
    // Left in every valid package: 10 + 10 + 7; the validity of the package used ends soon.
    EXPECT_TRUE(r.hasLessons);
    EXPECT_EQ(r.lessonsLeft, 27);
    EXPECT_EQ(r.lessonsText, "剩余27课时（有效期至2024-03-20）");
    EXPECT_FALSE(r.lessonsLow);
    EXPECT_EQ(outcomeStatusColour(r), FoundColour);
    EXPECT_TRUE(outcomeWords(r).contains("剩余27课时"));
    EXPECT_EQ(voice.spoken(), QStringList{"欢迎张三"});
}

// Both the package and the visit's 课时 take the two lessons.
TEST_P(CheckInLessons, ALessonsSettingOfTwoConsumesTwo) {
    app.writeSettings(settings("Lessons=2\n"));
    const qint64 p = add("项目甲", 10, 0);
    ASSERT_EQ(run("1001").outcome, CheckInOutcome::Accepted);
    EXPECT_EQ(used(p), 2);
    EXPECT_EQ(visits(), QStringLiteral("签到成功|2|%1").arg(p));
}

// 5 lessons with 1 used leave 3 after this visit, which is low by default. With LessonsWarn=1, the
// visit at 11:00 leaves 2 (not low, no renewal text), and the one at 12:00 leaves 1, which is low
// and uses the school's template.
TEST_P(CheckInLessons, AtMostLessonsWarnLeftIsShownInTheWarningColourAndRenewalSaid) {
    add("项目甲", 5, 1); // 4 left: 3 after the first visit
    CheckInResult r = run("1001");
    ASSERT_EQ(r.outcome, CheckInOutcome::Accepted);
    EXPECT_TRUE(r.lessonsLow);
    EXPECT_EQ(r.lessonsLeft, 3);
    EXPECT_EQ(outcomeStatusColour(r), LessonsWarnColour);
    EXPECT_EQ(voice.spoken(), (QStringList{"欢迎张三", "张三，您的课时还剩3节，请及时续费"}));

    // The school's own threshold and text.
    app.writeSettings(settings("LessonsWarn=1\n", "Renewal=$姓名$只剩$课时$节\n"));
    r = run("1001", Now.addSecs(3600));
    EXPECT_EQ(r.lessonsLeft, 2);
    EXPECT_FALSE(r.lessonsLow);
    EXPECT_TRUE(r.renewal.isEmpty());
    r = run("1001", Now.addSecs(7200));
    EXPECT_TRUE(r.lessonsLow);
    EXPECT_EQ(r.renewal, "张三只剩1节");
}

// One way of having no lessons left: the NoLessons value written, whether the package is expired
// rather than used up, the outcome, and the words that are expected.
struct NoLessonsCase {
    const char *name;
    const char *setting; // NoLessons
    bool expired;        // lessons left, but past the package's last day
    CheckInOutcome outcome;
    const char *words; // the warning or the refusal's visit result
};

class NoLessons : public CheckInLessons {};

TEST_P(NoLessons, AcceptedAndWarnedOrRefusedAndLogged) {
    // The settings "0" and empty both accept; only "1" refuses.
    const NoLessonsCase cases[] = {
        {"UsedUpAccepted", "0", false, CheckInOutcome::Accepted, "课时已用完"},
        {"ExpiredAccepted", "", true, CheckInOutcome::Accepted, "课程已过期"},
        {"UsedUpRefused", "1", false, CheckInOutcome::Refused, "课时已用完"},
        {"ExpiredRefused", "1", true, CheckInOutcome::Refused, "课程已过期"},
    };
    for (const NoLessonsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears packages and log and puts 本次签到 back to 3/4, so the refused cases can
        // show the date left alone.
        ASSERT_TRUE(app.exec("DELETE FROM Package; DELETE FROM CheckinLog; UPDATE Trainee SET 本次签到 = "
                             "'2024-03-04 09:00:00' WHERE 编号 = '1001'"));
        app.writeSettings(settings(QStringLiteral("NoLessons=%1\n").arg(c.setting)));
        // The expired package still has all 10 lessons, but its last day is 3/4; the used-up
        // package has 10 of 10 used.
        const qint64 p = c.expired ? add("项目甲", 10, 0, QDate(2024, 3, 4)) : add("项目甲", 10, 10);
        const CheckInResult r = run("1001");
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(used(p), c.expired ? 0 : 10);
        const QString words = QString::fromUtf8(c.words);
        if (c.outcome == CheckInOutcome::Accepted) {
            EXPECT_EQ(r.lessonsWarning, words);
            EXPECT_TRUE(outcomeWords(r).contains(words));
            EXPECT_EQ(outcomeStatusColour(r), LessonsWarnColour);
            // Accepted without a usable package, the visit uses no lesson and no package, and 本次签到
            // moves to now.
            EXPECT_EQ(visits(), "签到成功|0|0");
            EXPECT_EQ(app.queryValue("SELECT 本次签到 FROM Trainee WHERE 编号 = '1001'"),
                      "2024-03-05 10:00:00");
        } else {
            // Refused, the words carry 未签到:, the log's result is the warning itself, and 本次签到
            // stays at 3/4.
            EXPECT_EQ(outcomeWords(r), "未签到:" + words);
            EXPECT_EQ(visits(), words + "|0|0");
            EXPECT_EQ(voice.spoken().last(), "对不起张三");
            EXPECT_EQ(app.queryValue("SELECT 本次签到 FROM Trainee WHERE 编号 = '1001'"),
                      "2024-03-04 09:00:00");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, NoLessons, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(CheckInLessons, WithoutPackagesOrOnARepeatedScanNothingIsConsumed) {
    // A student without packages is checked in as ever: nothing about lessons.
    CheckInResult r = run("1002");
    ASSERT_EQ(r.outcome, CheckInOutcome::Accepted);
    EXPECT_FALSE(r.hasLessons);
    EXPECT_EQ(outcomeWords(r), "签到成功");
    EXPECT_EQ(visits(), "签到成功|0|0");
    EXPECT_EQ(voice.spoken(), QStringList{"欢迎李四"});

    // With Repeat=10, a second scan five minutes later is a repeat: it is logged as 重复刷卡 with no
    // lesson, and the package stays at 1 used.
    app.writeSettings(settings("Repeat=10\n"));
    const qint64 p = add("项目甲", 10, 0);
    ASSERT_EQ(run("1001").outcome, CheckInOutcome::Accepted);
    r = run("1001", Now.addSecs(5 * 60));
    EXPECT_EQ(r.outcome, CheckInOutcome::Repeat);
    EXPECT_EQ(used(p), 1);
    EXPECT_EQ(visits(), QStringLiteral("签到成功|0|0;签到成功|1|%1;重复刷卡|0|0").arg(p));
}

// Two desks, each its own process and connection, check in the student with one lesson left at
// the same moment, many times over: the lesson is consumed once, the other desk refuses.
TEST_P(CheckInLessons, TheLastLessonAtTwoDesksAtOnceIsConsumedOnce) {
    // NoLessons=1 makes the desk that loses the race refuse, which gives exit code 11, instead of
    // accepting without a lesson.
    app.writeSettings(settings("NoLessons=1\n"));
    // The race is run several times, because a single round could pass by timing alone.
    constexpr int Rounds = 6;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app.exec("DELETE FROM Package; DELETE FROM CheckinLog"));
        const qint64 p = add("项目甲", 1, 0);
        // Each child blocks reading one byte from the pipe before checking in. The parent writes
        // two bytes, so both desks start together.
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        QList<pid_t> desks;
        for (int d = 0; d < 2; ++d) {
            const pid_t pid = fork();
            if (pid == 0) {
                char go;
                // Each child opens its own connection after the fork instead of using the
                // parent's.
                Database own;
                if (!app.open(own) || read(start[0], &go, 1) != 1)
                    _exit(90);
                RecordSet deskRows;
                deskRows.bind(&own);
                CheckIn check(deskRows, app.path(), nullptr);
                check.setPause({});
                check.setClock([] { return Now; });
                const CheckInResult r = check.run("1001");
                // 10 accepted, 11 refused, 12 any other outcome.
                _exit(r.outcome == CheckInOutcome::Accepted  ? 10
                      : r.outcome == CheckInOutcome::Refused ? 11
                                                             : 12);
            }
            desks << pid;
        }
        // The parent closes its read end, writes both bytes, then closes the write end.
        close(start[0]);
        ASSERT_EQ(write(start[1], "gg", 2), 2);
        close(start[1]);
        QList<int> codes;
        for (pid_t pid : desks) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child that did not exit normally counts as -1.
            codes << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        // Sorted, so it does not matter which desk won.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (QList<int>{10, 11}));
        EXPECT_EQ(used(p), 1);
        EXPECT_EQ(app.queryValue("SELECT count(*) FROM CheckinLog WHERE 课时 > 0"), "1");
        EXPECT_EQ(app.queryValue("SELECT count(*) FROM CheckinLog WHERE 结果 = '课时已用完'"), "1");
    }
}

// The two earlier visits are in the log, and the undo restores 上次签到 and 本次签到 to them. visit is the
// newest key, today's check-in. Before the undo, today's accepted counts hold one entry.
TEST_P(CheckInLessons, AnUndoneCheckInGivesBackItsLessonAndBothDatesAndStopsCounting) {
    // The two visits before, as the log holds them.
    ASSERT_TRUE(
        app.exec("INSERT INTO CheckinLog (编号, 签到时间, 结果) VALUES ('1001', '2024-03-01 08:00:00', "
                 "'签到成功'), ('1001', '2024-03-04 09:00:00', '签到成功')"));
    const qint64 p = add("项目甲", 10, 0);
    ASSERT_EQ(run("1001").outcome, CheckInOutcome::Accepted);
    ASSERT_EQ(used(p), 1);
    const qint64 visit = app.queryValue("SELECT max(序号) FROM CheckinLog").toLongLong();
    VisitFilter today;
    today.from = today.to = Now.date();
    today.result = schema::visit::Accepted;
    VisitCounts counts;
    ASSERT_EQ(countVisits(db, today, false, {}, counts), ReadResult::Done);
    EXPECT_EQ(counts.size(), 1u);

    // Only a visit of today, and only once.
    EXPECT_FALSE(undoVisit(db, visit, Now.date().addDays(1)).isEmpty());
    EXPECT_FALSE(undoVisit(db, visit - 1, Now.date()).isEmpty());
    EXPECT_EQ(undoVisit(db, visit, Now.date()), QString());
    EXPECT_FALSE(undoVisit(db, visit, Now.date()).isEmpty());

    // The lesson is back in the package, both dates are back at 3/1 and 3/4, and the row stays in
    // the log as 已撤销. It no longer counts among today's accepted visits or the visits recorded
    // today.
    EXPECT_EQ(used(p), 0);
    EXPECT_EQ(app.joined("SELECT 上次签到 || '|' || 本次签到 FROM Trainee WHERE 编号 = '1001'"),
              "2024-03-01 08:00:00|2024-03-04 09:00:00");
    EXPECT_EQ(app.queryValue(QStringLiteral("SELECT 结果 FROM CheckinLog WHERE 序号 = %1").arg(visit)),
              "已撤销");
    ASSERT_EQ(countVisits(db, today, false, {}, counts), ReadResult::Done);
    EXPECT_TRUE(counts.empty());
    EXPECT_EQ(visitsRecordedToday(&db, "1001", makeDateTime(2024, 3, 1, 8, 0), makeDateTime(2024, 3, 4, 9, 0),
                                  Now.date()),
              0);
    // Checked in again, the next visit consumes again.
    ASSERT_EQ(run("1001", Now.addSecs(60)).outcome, CheckInOutcome::Accepted);
    EXPECT_EQ(used(p), 1);
}

} // namespace
