// What the statistics read through: a record set opened on a few columns of a table, and the
// reading of stored date-times that every row of a count goes through.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// The printer sits in Qt's namespace so that argument-dependent lookup lets GoogleTest use it when
// a QDateTime comparison fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QDateTime &t, std::ostream *os) {
    *os << t.toString("yyyy-MM-dd HH:mm:ss").toStdString();
}
QT_END_NAMESPACE

using namespace orvane;
namespace tr = orvane::schema::trainee;

namespace {

// Each test gets its own application directory, a database opened on its file and password, and a
// record set bound to that database.
class RecordSetColumnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db.open(app.dbPath(), app.password()));
        ASSERT_TRUE(rs.bind(&db));
    }
    // Members are destroyed in reverse order, so the record set goes first, then the database,
    // then the directory it was opened from.
    test::AppDir app;
    Database db;
    RecordSet rs;
};

} // namespace

TEST_F(RecordSetColumnsTest, ReadsTheNamedColumnsOfEveryRowInOrder) {
    // More rows than one block of the walk holds, one of them deleted.
    ASSERT_TRUE(app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                         "INSERT INTO Trainee (\"编号\", \"姓名\", \"上课类型\", \"本次签到\") "
                         "SELECT 'S' || i, 'N' || i, CASE i % 3 WHEN 0 THEN NULL ELSE '正常听课' END, "
                         "printf('2026-05-%02d 10:00:00', 1 + i % 28) FROM n; "
                         "DELETE FROM Trainee WHERE \"编号\" = 'S300'"));
    // The column list is kept in the order asked for, not the table's order, as the next check
    // shows.
    ASSERT_TRUE(rs.openColumns(schema::Trainee, {tr::ThisCheckIn, tr::Number}));
    EXPECT_EQ(rs.columnNames(), (QStringList{tr::ThisCheckIn, tr::Number}));
    EXPECT_EQ(rs.columnIndex(tr::Name), -1);
    // 600 rows inserted minus the one deleted ('S300') gives 599.
    ASSERT_EQ(rs.recordCount(), 599);
    rs.moveFirst();
    int visited = 0;
    // Rows come back in insertion order, so the loop skips i = 300 to stay in step with the
    // deleted row.
    for (int i = 1; i <= 600; ++i) {
        if (i == 300)
            continue;
        SCOPED_TRACE(i);
        ASSERT_FALSE(rs.isEof());
        EXPECT_EQ(rs.readText(tr::Number), QString("S%1").arg(i));
        // The day cycles through 1 to 28: i = 27 gives 2026-05-28, and i = 28 wraps to 2026-05-01.
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), makeDateTime(2026, 5, 1 + i % 28, 10));
        // A column left out of the open reads as the empty text.
        EXPECT_EQ(rs.readText(tr::Name), QString()); // not opened: the empty value
        rs.moveNext();
        ++visited;
    }
    EXPECT_EQ(visited, 599);
    EXPECT_TRUE(rs.isEof());
}

TEST_F(RecordSetColumnsTest, AFilterWalksItsRowsAloneInOrderAcrossBlocks) {
    // 12,000 rows, of which every other one of type A or B falls in the range: more than one
    // block of the walk, found through the index on type and check-in.
    ASSERT_TRUE(app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
                         "INSERT INTO Trainee (\"编号\", \"上课类型\", \"本次签到\") "
                         "SELECT i, CASE i % 3 WHEN 0 THEN 'A' WHEN 1 THEN 'B' ELSE 'C' END, "
                         "CASE i % 2 WHEN 0 THEN '2026-05-01 10:00:00' ELSE '2026-05-02' END FROM n"));
    RecordSet::RowFilter filter;
    filter.column = tr::ClassType;
    filter.oneOf = {"A", "B"};
    filter.rangeColumn = tr::ThisCheckIn;
    filter.from = "2026-05-01";
    filter.below = "2026-05-02";
    ASSERT_TRUE(rs.openColumns(schema::Trainee, {tr::Number, tr::ClassType}, filter));
    // Only even i falls in the range, because '2026-05-02' is not below the bound. The type must
    // be A (i % 3 == 0) or B (i % 3 == 1), which is two thirds of the 6000 even rows, 4000 in all.
    // For example, i = 6 is kept, i = 2 is type C and i = 3 is odd.
    ASSERT_EQ(rs.recordCount(), 4000);
    rs.moveFirst();
    int last = 0, visited = 0;
    for (; !rs.isEof(); rs.moveNext(), ++visited) {
        const int i = rs.readText(tr::Number).toInt();
        // Each number must be larger than the last, which shows that the rows stay in order across
        // blocks.
        ASSERT_GT(i, last);
        ASSERT_TRUE(i % 2 == 0 && i % 3 != 2) << i;
        last = i;
    }
    EXPECT_EQ(visited, 4000);
    // No value, or a column the table lacks.
    filter.oneOf.clear();
    ASSERT_TRUE(rs.openColumns(schema::Trainee, {tr::Number}, filter));
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_FALSE(rs.moveFirst());
    // A range column the table does not have makes the open fail.
    filter.rangeColumn = QStringLiteral("签到");
    EXPECT_FALSE(rs.openColumns(schema::Trainee, {tr::Number}, filter));
}

TEST_F(RecordSetColumnsTest, OpensOnlyColumnsOfKnownTablesAndWritesNothing) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"编号\", \"姓名\") VALUES ('S1', 'A')"));
    // The opens that fail, in turn: no columns, an unknown column, a table outside the schema, and
    // a column of another table.
    EXPECT_FALSE(rs.openColumns(schema::Trainee, {}));
    EXPECT_FALSE(rs.openColumns(schema::Trainee, {tr::Number, QStringLiteral("编号x")})); // no such column
    EXPECT_FALSE(rs.openColumns(QStringLiteral("sqlite_master"), {QStringLiteral("name")}));
    EXPECT_FALSE(rs.openColumns(schema::Teacher, {tr::Number}));
    ASSERT_TRUE(rs.openColumns(schema::Trainee, {tr::Number, tr::Name}));
    ASSERT_TRUE(rs.moveFirst());
    // A set opened on some columns only refuses writes, adds and deletes, and the stored row stays
    // 'S1' plus 'A'.
    EXPECT_FALSE(rs.writeText(tr::Name, "B"));
    EXPECT_FALSE(rs.addNew());
    EXPECT_FALSE(rs.deleteCurrent());
    EXPECT_EQ(app.queryValue("SELECT group_concat(\"编号\" || \"姓名\") FROM Trainee"), "S1A");
    // The same record set opened whole writes again.
    ASSERT_TRUE(rs.open(schema::Trainee, RecordSet::TableName));
    ASSERT_TRUE(rs.moveFirst());
    EXPECT_TRUE(rs.writeText(tr::Name, "B"));
    EXPECT_EQ(rs.writeBack(), 1);
    EXPECT_EQ(app.queryValue("SELECT \"姓名\" FROM Trainee"), "B");
}

TEST_F(RecordSetColumnsTest, StoredDateTimesReadTheSameInEveryForm) {
    // Every malformed, impossible or out-of-range text reads as this value.
    const QDateTime zero = zeroDateTime();
    const std::vector<std::pair<const char *, QDateTime>> cases{
        {"2024-02-29 23:59:59", makeDateTime(2024, 2, 29, 23, 59, 59)},
        {"2026-12-31 00:00:00", makeDateTime(2026, 12, 31)},
        {"0001-01-01 00:00:00", makeDateTime(1, 1, 1)},
        {"2023-02-29 10:00:00", zero}, // no such day
        {"2024-13-01 10:00:00", zero},
        {"2024-00-10 10:00:00", zero},
        {"2024-01-00 10:00:00", zero},
        {"0000-01-01 10:00:00", zero}, // there is no year 0
        {"2024-01-01 24:00:00", zero},
        {"2024-01-01 23:60:00", zero},
        {"2024-01-01 23:59:60", zero},
        {"2024-01-01 1a:00:00", zero},
        {"2024-01-01T10:00:00", zero},
        {"2024-01-01 10:00", zero},
        {"2024-01-01", makeDateTime(2024, 1, 1)},
        {"1899-12-30 00:00:00", zero},
    };
    // All cases are inserted in one statement in list order, so the walk below pairs each row with
    // its case.
    QStringList rows;
    for (const auto &[text, expected] : cases)
        rows << QString("('%1')").arg(QString::fromLatin1(text));
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"本次签到\") VALUES " + rows.join(',')));
    ASSERT_TRUE(rs.openColumns(schema::Trainee, {tr::ThisCheckIn}));
    rs.moveFirst();
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), expected);
        // The clock fields are also compared on their own, beyond equality of the whole value.
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn).time(), expected.time());
        rs.moveNext();
    }
}
