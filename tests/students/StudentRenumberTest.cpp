// A student given a new number in "修改学员" takes the visits of the old number along, in the
// transaction that changes the row, on the school's file and on its server alike.
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/VisitLog.h"
#include "students/StudentSave.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

class StudentRenumber : public ::testing::TestWithParam<Place> {
  protected:
    StudentRenumber() : app(GetParam()) {}
    void SetUp() override {
        ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名, 负责老师) VALUES ('5', '甲', '王老师');"
                             "INSERT INTO Trainee (编号, 姓名, 负责老师) VALUES ('7', '乙', '王老师');"));
        ASSERT_TRUE(app.open(db));
        for (const auto &[time, number] : std::vector<std::pair<QString, QString>>{
                 {"2024-03-01 08:00:00", "5"}, {"2024-03-02 08:00:00", "7"}, {"2024-03-03 08:00:00", "5"}})
            ASSERT_TRUE(appendVisit(db, Visit{0, number, "甲", "正常听课", time, "签到成功", "前台"}));
        rs.bind(&db);
    }

    // The form's edit of the student with this number, saved as newNumber.
    EditResult renumber(const QString &number, const QString &newNumber) {
        EXPECT_TRUE(rs.open(QStringLiteral("select * from Trainee"), RecordSet::SqlText));
        EXPECT_TRUE(rs.findFirst(QStringLiteral("编号"), number));
        const qint64 key = rs.rowKey();
        rs.close();
        const std::optional<StudentEdit> edit = readStudent(rs, key);
        EXPECT_TRUE(edit);
        if (!edit)
            return EditResult::Failed;
        StudentRow row = edit->asRead;
        row.number = newNumber;
        return updateStudent(rs, *edit, row, QString(), std::nullopt);
    }

    // The visits of a number, oldest first, by their times.
    QStringList visitsOf(const QString &number) {
        QStringList times;
        EXPECT_EQ(readStudentVisits(db, number, {}, [&](const Visit &v) { times.prepend(v.time); }),
                  ReadResult::Done);
        return times;
    }

    AppDir app;
    Database db;
    RecordSet rs;
};

INSTANTIATE_TEST_SUITE_P(Engines, StudentRenumber, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(StudentRenumber, TheVisitsFollowTheNewNumber) {
    ASSERT_EQ(renumber("5", "9"), EditResult::Stored);
    EXPECT_EQ(visitsOf("9"), (QStringList{"2024-03-01 08:00:00", "2024-03-03 08:00:00"}));
    EXPECT_EQ(visitsOf("5"), QStringList());
    // Another student's visits stay where they are.
    EXPECT_EQ(visitsOf("7"), QStringList{"2024-03-02 08:00:00"});

    // A number taken by another student is refused, and nothing moves.
    ASSERT_EQ(renumber("9", "7"), EditResult::Duplicate);
    EXPECT_EQ(visitsOf("9").size(), 2);
    EXPECT_EQ(visitsOf("7").size(), 1);
}

TEST_P(StudentRenumber, ALogThatCannotBeChangedLeavesTheRowAsItWas) {
    // The visits cannot move: the row keeps its number too, as one transaction.
    ASSERT_TRUE(app.refuse("UPDATE", "CheckinLog"));
    EXPECT_EQ(renumber("5", "9"), EditResult::Failed);
    ASSERT_TRUE(app.allow("UPDATE", "CheckinLog"));
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee WHERE 编号 = '5'"), "1");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee WHERE 编号 = '9'"), "0");
    EXPECT_EQ(visitsOf("5").size(), 2);
}

TEST_P(StudentRenumber, VisitsStayWhileAnotherStudentKeepsTheOldNumber) {
    // Two students share a number (an import can do that): the visits may be the other's.
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名, 负责老师) VALUES ('5', '丙', '赵老师')"));
    ASSERT_EQ(renumber("5", "9"), EditResult::Stored);
    EXPECT_EQ(visitsOf("5").size(), 2);
    EXPECT_EQ(visitsOf("9"), QStringList());
}

} // namespace
