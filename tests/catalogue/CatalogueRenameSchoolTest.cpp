// A catalogue rename reaches what the school keeps of the name besides its students: the
// timetable's sessions and the course rule of the school's table Setting (with the settings
// file's copy), on both engines, in the rename's one transaction.
#include "catalogue/CatalogueRename.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::catalogue;
using namespace orvane::test;

namespace {

class RenameSchoolTest : public ::testing::TestWithParam<Place> {
  protected:
    void SetUp() override {
        // The file keeps an older copy of the rule (written first: the test's writer makes the
        // table hold the file's values); the school's table decides.
        app.writeSettings("[Other]\nLearning=英语$早班\n");
        ASSERT_TRUE(app.exec("DELETE FROM Setting"));
        ASSERT_TRUE(app.exec("INSERT INTO Project (项目名称) VALUES ('英语');"
                             "INSERT INTO Shift (班次名称) VALUES ('晚班');"
                             "INSERT INTO Trainee (编号, 培训课程) VALUES ('1', '<XM>英语<KC>口语<BC>晚班,');"
                             "INSERT INTO Timetable (项目, 班次, 星期, 开始, 结束) VALUES "
                             "('英语', '晚班', 1, '18:00', '20:00'), ('电脑', '晚班', 2, '18:00', '20:00'),"
                             "('英语口语', '早班', 3, '08:00', '10:00');"
                             "INSERT INTO Setting (名称, 值) VALUES ('Learning', '英语$晚班|电脑$早班'),"
                             "('School', '一中')"));
        ASSERT_TRUE(app.open(db));
        rs.bind(&db);
    }

    QString sessions() const { return app.joined("SELECT 项目 || '$' || 班次 FROM Timetable ORDER BY 序号"); }
    QString tableLearning() const { return app.queryValue("SELECT 值 FROM Setting WHERE 名称 = 'Learning'"); }
    QString fileLearning() const { return readSetting(file(), "Other", "Learning"); }
    QString file() const { return app.path() + "/Config/user.ini"; }

    AppDir app{GetParam()};
    Database db;
    RecordSet rs;
};

TEST_P(RenameSchoolTest, ProjectAndShiftRenamesReachTheTimetableAndTheSchoolsRule) {
    RenameResult r = renameEverywhere(rs, projectVariant(), "英语", "英语培训", file());
    ASSERT_EQ(r.result, StoreResult::Stored);
    EXPECT_EQ(r.students, 1);
    EXPECT_EQ(sessions(), "英语培训$晚班,电脑$晚班,英语口语$早班");
    EXPECT_EQ(tableLearning(), "英语培训$晚班|电脑$早班");
    EXPECT_EQ(fileLearning(), "英语培训$晚班|电脑$早班"); // the file's copy follows the table
    EXPECT_EQ(app.queryValue("SELECT 值 FROM Setting WHERE 名称 = 'School'"), "一中");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Setting"), "2");

    r = renameEverywhere(rs, shiftVariant(), "晚班", "夜班", file());
    ASSERT_EQ(r.result, StoreResult::Stored);
    EXPECT_EQ(sessions(), "英语培训$夜班,电脑$夜班,英语口语$早班");
    EXPECT_EQ(tableLearning(), "英语培训$夜班|电脑$早班");
    EXPECT_EQ(app.queryValue("SELECT 培训课程 FROM Trainee"), "<XM>英语培训<KC>口语<BC>夜班,");
}

// A rename the database refuses part of leaves the timetable, the school's rule and the file
// as they were; a school whose table holds no rule has its file's rule renamed alone.
TEST_P(RenameSchoolTest, ARefusedRenameChangesNothingAndATableWithoutTheRuleLeavesItToTheFile) {
    const QByteArray settings = fileBytes(file());
    ASSERT_TRUE(app.refuse("UPDATE", "Timetable"));
    EXPECT_EQ(renameEverywhere(rs, projectVariant(), "英语", "英语培训", file()).result, StoreResult::Failed);
    EXPECT_EQ(app.queryValue("SELECT 项目名称 FROM Project"), "英语");
    EXPECT_EQ(sessions(), "英语$晚班,电脑$晚班,英语口语$早班");
    EXPECT_EQ(tableLearning(), "英语$晚班|电脑$早班");
    EXPECT_EQ(fileBytes(file()), settings);
    ASSERT_TRUE(app.allow("UPDATE", "Timetable"));

    ASSERT_TRUE(app.refuse("UPDATE", "Setting"));
    EXPECT_EQ(renameEverywhere(rs, projectVariant(), "英语", "英语培训", file()).result, StoreResult::Failed);
    EXPECT_EQ(sessions(), "英语$晚班,电脑$晚班,英语口语$早班");
    EXPECT_EQ(app.queryValue("SELECT 培训课程 FROM Trainee"), "<XM>英语<KC>口语<BC>晚班,");
    EXPECT_EQ(fileBytes(file()), settings);
    ASSERT_TRUE(app.allow("UPDATE", "Setting"));

    ASSERT_TRUE(app.exec("DELETE FROM Setting WHERE 名称 = 'Learning'"));
    EXPECT_EQ(renameEverywhere(rs, projectVariant(), "英语", "英语培训", file()).result, StoreResult::Stored);
    EXPECT_EQ(fileLearning(), "英语培训$早班");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Setting WHERE 名称 = 'Learning'"), "0");
}

INSTANTIATE_TEST_SUITE_P(Places, RenameSchoolTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

} // namespace
