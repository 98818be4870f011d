// The visit log on both engines: added to an older database at open, the range of days, exact
// search and filters, counts per period, a read stopped midway, and the desk's name.
#include "common/core/VisitLog.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"
#include "tests/support/TestSupport.h"

// Defining SQLITE_HAS_CODEC before the header makes sqlite3_key visible, which the bare connection
// in the open test needs to read the keyed file.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QSysInfo>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Collects the key of every visit that f matches, as decimal text, in the order readVisits
// delivers them. A read that does not end Done fails the expectation, but the keys seen so far are
// still returned.
QStringList keysOf(Database &db, const VisitFilter &f) {
    QStringList keys;
    EXPECT_EQ(readVisits(db, f, {}, [&](const Visit &v) { keys << QString::number(v.key); }),
              ReadResult::Done);
    return keys;
}

// A school on one engine (a plain file, or a database of its own on the test server).
class VisitLogBase : public ::testing::Test {
  protected:
    // The file engine uses the AppDir(bool, QString) constructor and any other engine uses
    // AppDir(engine), so the member must be a pointer. The database itself is opened in SetUp.
    explicit VisitLogBase(Place engine)
        : app(engine == Place::File ? std::make_unique<AppDir>(true, QString())
                                    : std::make_unique<AppDir>(engine)) {}
    void SetUp() override { ASSERT_TRUE(app->open(db)); }

    // Each call appends one row with key 0 and desk "前台". The tests below expect keys 1, 2, 3… in
    // call order, which is how expected key lists are written. The defaults are a normal,
    // successful sign-in of 1001.
    void add(const QString &time, const QString &number = "1001", const QString &name = "张三",
             const QString &type = "正常听课", const QString &result = "签到成功") {
        ASSERT_TRUE(appendVisit(db, Visit{0, number, name, type, time, result, "前台"}));
    }

    std::unique_ptr<AppDir> app;
    Database db;
};

// Only the engine varies: BothPlaces runs each TEST_P once per engine, named by placeName.
class VisitLogTest : public VisitLogBase, public ::testing::WithParamInterface<Place> {
  protected:
    VisitLogTest() : VisitLogBase(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, VisitLogTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

// A table of cases run on both engines: the parameter is the engine and the case.
template <typename Case>
class VisitLogCases : public VisitLogBase, public ::testing::WithParamInterface<std::tuple<Place, Case>> {
  protected:
    // The engine must reach the base before the body runs, so it is read from the tuple in the
    // initialiser. this-> is needed because GetParam comes from a dependent base.
    VisitLogCases() : VisitLogBase(std::get<0>(this->GetParam())) {}
    const Case &param() const { return std::get<1>(this->GetParam()); }
};

// Joins the engine name and the case name with "_", so that each combination gets its own test
// name.
template <typename Info> std::string caseName(const Info &info) {
    return placeName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

TEST(FileVisitLogOpen, AnOlderDatabaseGainsTheTableAtOpenAndKeepsItsRows) {
    AppDir app;
    // A database made before the log: the five tables, one student.
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
    // exec itself opens through Database: look at the file with a bare connection.
    sqlite3 *raw = nullptr;
    // A raw connection with the same key reads sqlite_master without going through Database. The
    // checks therefore see the file as stored.
    ASSERT_EQ(sqlite3_open(app.dbPath().toUtf8().constData(), &raw), SQLITE_OK);
    const QByteArray key = app.password().toUtf8();
    sqlite3_key(raw, key.constData(), int(key.size()));
    // Returns the SQL of the table and its indexes joined by ';'. When nothing exists,
    // group_concat yields NULL and the result stays empty.
    const auto schemaOf = [raw](const char *name) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT group_concat(sql, ';') FROM sqlite_master WHERE tbl_name = ?1", -1,
                           &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        QString out;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    };
    // ... which recorded no layout version.
    ASSERT_TRUE(app.exec("DROP TABLE CheckinLog; PRAGMA user_version = 0"));
    // With the table dropped and user_version 0, the file looks as it did before the log existed.
    ASSERT_EQ(schemaOf("CheckinLog"), "");
    // Taken before the open, to show that the open leaves Trainee's definition unchanged.
    const QString trainee = schemaOf("Trainee");

    Database db;
    // The open adds the log. The three checks look for the desk column and both index names in the
    // combined SQL.
    ASSERT_TRUE(db.open(app.dbPath(), app.password()));
    EXPECT_TRUE(schemaOf("CheckinLog").contains("签到台"));
    EXPECT_TRUE(schemaOf("CheckinLog").contains("CheckinLog_time"));
    EXPECT_TRUE(schemaOf("CheckinLog").contains("CheckinLog_number"));
    EXPECT_EQ(schemaOf("Trainee"), trainee);
    EXPECT_EQ(app.queryValue("SELECT 姓名 FROM Trainee WHERE 编号 = '1001'"), "张三");
    // Appending after the upgrade shows that the new table takes rows.
    EXPECT_TRUE(
        appendVisit(db, Visit{0, "1001", "张三", "正常听课", "2024-03-05 10:00:00", "签到成功", "前台"}));
    sqlite3_close(raw);
}

// A filter of the days [from, to] alone.
VisitFilter days(const QDate &from, const QDate &to) {
    // Only the two days are set; every text stays empty. The "Everything" case shows that empty
    // texts add no condition.
    VisitFilter f;
    f.from = from;
    f.to = to;
    return f;
}

// A filter of texts alone (the days are set by the test).
VisitFilter matching(const QString &number, const QString &name = {}, const QString &result = {},
                     const QString &classType = {}) {
    VisitFilter f;
    f.number = number;
    f.name = name;
    f.result = result;
    f.classType = classType;
    return f;
}

// keys are listed newest first, as readVisits returns them.
struct RangeCase {
    const char *name;
    QDate from, to;
    QStringList keys; // newest first
};

using Range = VisitLogCases<RangeCase>;

// The six times sit on both sides of midnight at a year end, a leap day and month ends. OneMonth
// keeps 4 (1 March 00:00:00) and 5 (31 March 23:59:59) but not 6 (1 April 00:00:00), so the last
// day ends at the next midnight. EndBeforeStart gives nothing rather than a swapped range.
TEST_P(Range, TakesTheFirstDayFromMidnightAndEndsAtMidnightAfterTheLast) {
    // Keys 1..6 in this order.
    for (const char *t : {"2023-12-31 23:59:59", "2024-01-01 00:00:00", "2024-02-29 23:59:59",
                          "2024-03-01 00:00:00", "2024-03-31 23:59:59", "2024-04-01 00:00:00"})
        add(t);
    EXPECT_EQ(keysOf(db, days(param().from, param().to)), param().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Days, Range,
    ::testing::Combine(
        ::testing::ValuesIn(BothPlaces),
        ::testing::Values(RangeCase{"OneMonth", QDate(2024, 3, 1), QDate(2024, 3, 31), {"5", "4"}},
                          RangeCase{"OneDayAtItsEdges", QDate(2024, 3, 1), QDate(2024, 3, 1), {"4"}},
                          RangeCase{"LeapDay", QDate(2024, 2, 29), QDate(2024, 2, 29), {"3"}},
                          RangeCase{"AcrossAMonth", QDate(2024, 2, 29), QDate(2024, 3, 1), {"4", "3"}},
                          RangeCase{"AcrossAYear", QDate(2023, 12, 31), QDate(2024, 1, 1), {"2", "1"}},
                          RangeCase{"NothingInIt", QDate(2024, 1, 2), QDate(2024, 2, 28), {}},
                          RangeCase{"EndBeforeStart", QDate(2024, 3, 31), QDate(2024, 3, 1), {}})),
    [](const auto &info) { return caseName(info); });

// Keys 1 and 3 share 09:00, and the expected order is 2, 3, 1: newest time first, then the later
// key first among equal times.
TEST_P(VisitLogTest, NewestFirstAndEqualTimesInTheOrderTheyCameLast) {
    add("2024-03-05 09:00:00");
    add("2024-03-05 11:00:00");
    add("2024-03-05 09:00:00");
    EXPECT_EQ(keysOf(db, days(QDate(2024, 3, 5), QDate(2024, 3, 5))), (QStringList{"2", "3", "1"}));
}

struct FilterCase {
    const char *name;
    VisitFilter filter; // the days are set by the test
    QStringList keys;
};

using Filter = VisitLogCases<FilterCase>;

// Key 4's number 10011 and name 张三丰 begin with key 1's, so a prefix match would wrongly add it.
// Key 5 has an empty name and class type.
TEST_P(Filter, MatchesWholeTextsOnly) {
    add("2024-03-05 08:00:00", "1001", "张三", "正常听课", "签到成功");     // 1
    add("2024-03-05 09:00:00", "1002", "李四", "免费试听", "试听时间已到"); // 2
    add("2024-03-05 10:00:00", "1001", "张三", "正常听课", "无课程");       // 3
    add("2024-03-05 11:00:00", "10011", "张三丰", "网上报名", "网上报名");  // 4
    add("2024-03-05 12:00:00", "9999", "", "", "无记录");                   // 5
    // The case's texts are kept and the days are pinned to the one day, so all five rows are in
    // range.
    VisitFilter f = param().filter;
    f.from = f.to = QDate(2024, 3, 5);
    EXPECT_EQ(keysOf(db, f), param().keys);
}

// NumberWithATrailingBlank finds nothing, so texts are not trimmed. The SQL-like text finds
// nothing as well, so it is compared as a plain value.
INSTANTIATE_TEST_SUITE_P(
    Searches, Filter,
    ::testing::Combine(
        ::testing::ValuesIn(BothPlaces),
        ::testing::Values(FilterCase{"Everything", {}, {"5", "4", "3", "2", "1"}},
                          FilterCase{"NumberExactly", matching("1001"), {"3", "1"}},
                          FilterCase{"NumberWithATrailingBlank", matching("1001 "), {}},
                          FilterCase{"NameExactlyNotItsStart", matching({}, "张三"), {"3", "1"}},
                          FilterCase{"Result", matching({}, {}, "无记录"), {"5"}},
                          FilterCase{"ClassType", matching({}, {}, {}, "免费试听"), {"2"}},
                          FilterCase{"AllTogether", matching("1001", "张三", "签到成功", "正常听课"), {"1"}},
                          FilterCase{"ASearchTextThatLooksLikeSql", matching("' OR 1=1 --"), {}})),
    [](const auto &info) { return caseName(info); });

TEST_P(VisitLogTest, AStudentsHistoryCoversEveryDate) {
    add("2023-11-02 08:00:00");
    add("2024-03-05 08:00:00", "1002", "李四");
    add("2024-03-06 08:00:00");
    QStringList times;
    // No days are given: the 2023 row is included and 1002's row is left out, newest first.
    EXPECT_EQ(readStudentVisits(db, "1001", {}, [&](const Visit &v) { times << v.time; }), ReadResult::Done);
    EXPECT_EQ(times, (QStringList{"2024-03-06 08:00:00", "2023-11-02 08:00:00"}));
}

// The 23:00 row on 31 January stays on its own day. Counts are keyed by period, then class type.
TEST_P(VisitLogTest, CountsPerDayOrMonthAndClassTypeWithTheFilter) {
    add("2024-01-31 23:00:00");
    add("2024-02-01 08:00:00");
    add("2024-02-01 09:00:00", "1002", "李四", "免费试听");
    add("2024-02-01 10:00:00", "1003", "王五", "免费试听", "试听时间已到");
    add("2024-02-20 10:00:00");
    VisitCounts counts;
    VisitFilter f = days(QDate(2024, 1, 1), QDate(2024, 3, 31));
    ASSERT_EQ(countVisits(db, f, false, {}, counts), ReadResult::Done);
    EXPECT_EQ(counts, (VisitCounts{{"2024-01-31", {{"正常听课", 1}}},
                                   {"2024-02-01", {{"正常听课", 1}, {"免费试听", 2}}},
                                   {"2024-02-20", {{"正常听课", 1}}}}));
    // Adding the result drops key 4. Per month this gives January {正常听课 1} and February {正常听课 2
    // (keys 2, 5), 免费试听 1 (key 3)}. counts is reused, and the exact match shows that nothing of
    // the first call remains.
    f.result = "签到成功";
    ASSERT_EQ(countVisits(db, f, true, {}, counts), ReadResult::Done);
    EXPECT_EQ(counts,
              (VisitCounts{{"2024-01", {{"正常听课", 1}}}, {"2024-02", {{"正常听课", 2}, {"免费试听", 1}}}}));
}

// Counts are keyed by period, then by (class type, result). Rows with an empty class type form
// their own key. The 1 March row falls outside the first range.
TEST_P(VisitLogTest, CountsOutcomesPerPeriodClassTypeAndResult) {
    add("2024-02-01 08:00:00");
    add("2024-02-01 09:00:00", "1002", "李四", "免费试听");
    add("2024-02-01 10:00:00", "1002", "李四", "免费试听", "试听时间已到");
    add("2024-02-01 11:00:00", "8888", "", "", "无记录");
    add("2024-02-02 08:00:00");
    add("2024-03-01 08:00:00", "8888", "", "", "无记录");
    VisitOutcomeCounts counts;
    ASSERT_EQ(countVisitOutcomes(db, days(QDate(2024, 2, 1), QDate(2024, 2, 29)), false, {}, counts),
              ReadResult::Done);
    using Key = std::pair<QString, QString>;
    EXPECT_EQ(counts, (VisitOutcomeCounts{{"2024-02-01",
                                           {{Key{"正常听课", "签到成功"}, 1},
                                            {Key{"免费试听", "签到成功"}, 1},
                                            {Key{"免费试听", "试听时间已到"}, 1},
                                            {Key{"", "无记录"}, 1}}},
                                          {"2024-02-02", {{Key{"正常听课", "签到成功"}, 1}}}}));
    // By month over January to March: the two 正常听课 sign-ins of 1 and 2 February share "2024-02".
    ASSERT_EQ(countVisitOutcomes(db, days(QDate(2024, 1, 1), QDate(2024, 3, 31)), true, {}, counts),
              ReadResult::Done);
    EXPECT_EQ(counts["2024-02"][Key("正常听课", "签到成功")], 2);
    EXPECT_EQ(counts["2024-03"], (std::map<Key, int>{{Key{"", "无记录"}, 1}}));
}

TEST_P(VisitLogTest, AReadStoppedMidwayEndsAsStoppedAndTheConnectionGoesOn) {
    {
        WriteTransaction many(&db);
        // i/600 gives the hours 8 to 12 and i/10%60 the minute, so ten rows share each minute; for
        // example i=615 becomes 09:01:00. All 3000 inserts commit together.
        for (int i = 0; i < 3000; ++i)
            add(QStringLiteral("2024-03-05 %1:%2:00").arg(8 + i / 600).arg(i / 10 % 60, 2, 10, QChar('0')));
        ASSERT_TRUE(many.commit());
    }
    int seen = 0;
    // The stop check turns true after 100 rows, so the read ends Stopped with fewer than 3000 rows
    // delivered.
    EXPECT_EQ(readVisits(
                  db, days(QDate(2024, 3, 5), QDate(2024, 3, 5)), [&] { return seen >= 100; },
                  [&](const Visit &) { ++seen; }),
              ReadResult::Stopped);
    EXPECT_LT(seen, 3000);
    VisitCounts counts;
    // A stop check that is true at once also stops a count.
    EXPECT_EQ(countVisits(
                  db, days(QDate(2024, 3, 5), QDate(2024, 3, 5)), false, [] { return true; }, counts),
              ReadResult::Stopped);
    // A full read afterwards still gets all 3000 rows, so the stopped reads left the connection
    // usable.
    EXPECT_EQ(keysOf(db, days(QDate(2024, 3, 5), QDate(2024, 3, 5))).size(), 3000);
}

TEST_P(VisitLogTest, AClosedOrBrokenDatabaseIsAFailureNotAnEmptyLog) {
    // The table is dropped through the app's own connection. Reads must then report Failed rather
    // than Done with no rows.
    ASSERT_TRUE(app->exec("DROP TABLE CheckinLog"));
    EXPECT_EQ(readVisits(db, days(QDate(2024, 3, 5), QDate(2024, 3, 5)), {}, [](const Visit &) {}),
              ReadResult::Failed);
    EXPECT_FALSE(appendVisit(db, Visit{}));
    // After close, a count also reports Failed.
    db.close();
    VisitCounts counts;
    EXPECT_EQ(countVisits(db, days(QDate(2024, 3, 5), QDate(2024, 3, 5)), false, {}, counts),
              ReadResult::Failed);
}

TEST(VisitLogDesk, TheSettingNamesTheDeskElseTheHostName) {
    AppDir app(false);
    // The settings are read from the overridden program directory. A missing or empty Desk falls
    // back to the host name.
    setProgramDirectoryOverride(app.path());
    EXPECT_EQ(deskName(), QSysInfo::machineHostName());
    app.writeSettings("[Other]\nDesk=二楼前台\n");
    EXPECT_EQ(deskName(), "二楼前台");
    app.writeSettings("[Other]\nDesk=\n");
    EXPECT_EQ(deskName(), QSysInfo::machineHostName());
    // The override is reset so that later tests do not read this directory.
    setProgramDirectoryOverride(QString());
}

} // namespace

// On the server as in the file: a school's database without the log gains it, with its
// indexes, at the next open, and keeps its rows.
TEST(ServerVisitLogOpen, AnOlderDatabaseGainsTheTableAtOpenAndKeepsItsRows) {
    AppDir app(Place::Server);
    // Dropping layoutversion as well makes the server database look as it did before the log.
    ASSERT_TRUE(app.exec("DROP TABLE CheckinLog; DROP TABLE layoutversion; "
                         "INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
    Database db;
    ASSERT_TRUE(app.open(db));
    // pg_indexes lists lower-case names because PostgreSQL folds unquoted identifiers. The key and
    // both indexes must exist after the open.
    EXPECT_EQ(
        app.joined("SELECT indexname FROM pg_indexes WHERE tablename = 'checkinlog' ORDER BY indexname"),
        "checkinlog_number,checkinlog_pkey,checkinlog_time");
    EXPECT_EQ(app.queryValue("SELECT 姓名 FROM Trainee WHERE 编号 = '1001'"), "张三");
    EXPECT_TRUE(
        appendVisit(db, Visit{0, "1001", "张三", "正常听课", "2024-03-05 10:00:00", "签到成功", "前台"}));
    // The first row appended to the new table gets 序号 1.
    EXPECT_EQ(app.queryValue("SELECT 序号 FROM CheckinLog"), "1");
}
