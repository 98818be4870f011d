// The launcher's counts of the lists to call, beside the trial count, on both engines: each
// button shows its list's rows as 学员提醒 reads them, a school that cannot be read shows as
// such (never an earlier number), and a click asks for its list.
#include "shell/ListCounts.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/StudentLists.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::shell;
using namespace orvane::test;

namespace {

class ListCountsTest : public ::testing::TestWithParam<Place> {};

INSTANTIATE_TEST_SUITE_P(Engines, ListCountsTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(ListCountsTest, EachButtonShowsItsListsCountAndOpensIt) {
    AppDir app(GetParam());
    if (GetParam() == Place::File)
        app.writeSettings("[Database]\nPassword=" + app.password() + "\n");
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        Session allDay{0, "电脑培训", "上午班", now().date().dayOfWeek(), "00:00", "23:59"};
        ASSERT_TRUE(addSession(db, allDay));
    }
    const QString old = storedDateTime(now().addDays(-40));
    ASSERT_TRUE(app.exec(QStringLiteral("INSERT INTO Trainee (编号, 上课类型, 培训课程, 本次签到) VALUES "
                                        "('1', '正常听课', '<XM>电脑培训<KC>x<BC>上午班,', '%1'), "
                                        "('2', '正常听课', '<XM>会计<KC>x<BC>晚班,', '%1'), "
                                        "('3', '正常听课', '<XM>电脑培训<KC>x<BC>上午班,', '%2')")
                             .arg(old, storedDateTime(now()))));
    // Student 3 has one lesson left.
    ASSERT_TRUE(
        app.exec("INSERT INTO Package (编号, 项目, 课程, 班次, 课时, 已用, 有效期至, 购买时间) VALUES "
                 "('3', '电脑培训', '', '', 10, 9, '', '2026-01-01 10:00:00')"));
    QWidget box;
    ListCounts counts(app.path(), &box);
    ASSERT_EQ(counts.buttons().size(), 3);
    counts.refresh();
    ASSERT_TRUE(waitUntil([&] { return !counts.buttons()[2]->text().endsWith("—"); }, 30000));
    EXPECT_EQ(counts.buttons()[0]->text(), "今日未到 1");
    EXPECT_EQ(counts.buttons()[1]->text(), "课时不足 1");
    EXPECT_EQ(counts.buttons()[2]->text(), "长期未到 2");

    QSignalSpy opened(&counts, &ListCounts::openList);
    counts.buttons()[2]->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().toString(), "长期未到");

    // A school that cannot be read: no number, the reason in the tool tip.
    app.writeSettings("[Database]\nPassword=wrong\n");
    counts.refresh();
    EXPECT_TRUE(waitUntil([&] { return counts.buttons()[2]->text() == "长期未到 无法读取"; }, 30000))
        << counts.buttons()[2]->text().toStdString();
    EXPECT_FALSE(counts.buttons()[2]->toolTip().isEmpty());
}

} // namespace
