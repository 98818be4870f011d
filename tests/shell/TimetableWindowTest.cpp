// The window 课程表 on a real database, through its controls: the management password first,
// the week grid of the catalogues' pairs, sessions added, changed and removed, overlaps
// allowed, a session past midnight refused.
#include "shell/TimetableWindow.h"
#include "common/core/PasswordHash.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using orvane::shell::TimetableWindow;

namespace {

// With ORVANE_SHOT_DIR set, a picture of the window for a person to look at.
void shoot(QWidget &w, const QString &name) {
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + '/' + name + ".png");
}

class TimetableWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app.writeSettings(QStringLiteral("[KEY]\nkey=%1\n[Database]\nPassword=472586\n")
                              .arg(hashPassword(QStringLiteral("管理员1"))));
        ASSERT_TRUE(app.exec("INSERT INTO Project (项目名称) VALUES ('电脑培训'), ('会计')"));
        ASSERT_TRUE(app.exec("INSERT INTO Shift (班次名称) VALUES ('上午班'), ('晚班')"));
    }
    void open() {
        w = std::make_unique<TimetableWindow>(ExportTexts{app.dbPath(), app.password(), app.path()});
        ASSERT_TRUE(w->initialise());
        w->show();
        ASSERT_TRUE(waitUntil([this] { return w->isIdle() && grid()->rowCount() > 0; }));
    }
    QTableWidget *grid() const { return w->findChild<QTableWidget *>(QStringLiteral("周课表")); }
    QTreeWidget *list() const { return w->control<QTreeWidget>("节次"); }
    void edit(const QString &project, const QString &shift, int weekday, const QString &start,
              const QString &end) {
        w->control<QComboBox>("项目")->setCurrentText(project);
        w->control<QComboBox>("班次")->setCurrentText(shift);
        w->control<QComboBox>("星期")->setCurrentIndex(weekday - 1);
        w->control<QLineEdit>("开始")->setText(start);
        w->control<QLineEdit>("结束")->setText(end);
    }
    void press(const char *button) {
        QTest::mouseClick(w->control<QPushButton>(button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return w->isIdle(); }));
    }
    // The grid's cell of a pair ("电脑培训·上午班") on a weekday.
    QString cell(const QString &pair, int weekday) const {
        for (int r = 0; r < grid()->rowCount(); ++r)
            if (grid()->verticalHeaderItem(r)->text() == pair)
                return grid()->item(r, weekday - 1)->text();
        return QStringLiteral("<no row>");
    }

    AppDir app;
    ScriptedDialogs dialogs;
    std::unique_ptr<TimetableWindow> w;
};

} // namespace

TEST_F(TimetableWindowTest, OpensOnlyWithTheManagementPassword) {
    dialogs.inputAnswers = {QStringLiteral("错的")};
    TimetableWindow window(ExportTexts{app.dbPath(), app.password(), app.path()});
    EXPECT_EQ(window.run(), 0);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{QStringLiteral("对不起,管理密码错误！")});
}

TEST_F(TimetableWindowTest, AWeekIsFilledChangedAndEmptiedThroughTheControls) {
    open();
    // Every pair of the catalogues is a row; the week's days are the columns.
    EXPECT_EQ(grid()->rowCount(), 4);
    EXPECT_EQ(grid()->horizontalHeaderItem(5)->text(), QStringLiteral("周六"));
    EXPECT_EQ(cell(QStringLiteral("电脑培训·上午班"), 6), "");

    edit(QStringLiteral("电脑培训"), QStringLiteral("上午班"), 6, "08:30", "11:30");
    press("添加");
    // Overlapping sessions are allowed; "9:00" reads as 09:00.
    edit(QStringLiteral("电脑培训"), QStringLiteral("上午班"), 6, "9:00", "10:00");
    press("添加");
    edit(QStringLiteral("会计"), QStringLiteral("晚班"), 1, "19:00", "21:00");
    press("添加");
    EXPECT_TRUE(dialogs.messageTexts().isEmpty());
    shoot(*w, QStringLiteral("timetable"));
    EXPECT_EQ(cell(QStringLiteral("电脑培训·上午班"), 6), QStringLiteral("08:30–11:30\n09:00–10:00"));
    EXPECT_EQ(cell(QStringLiteral("会计·晚班"), 1), QStringLiteral("19:00–21:00"));
    EXPECT_EQ(
        app.joined("SELECT 项目 || '·' || 班次 || '·' || 星期 || '·' || 开始 || '-' || 结束 FROM Timetable "
                   "ORDER BY 序号"),
        QStringLiteral(
            "电脑培训·上午班·6·08:30-11:30,电脑培训·上午班·6·09:00-10:00,会计·晚班·1·19:00-21:00"));

    // Past midnight: refused with a message, nothing stored.
    edit(QStringLiteral("会计"), QStringLiteral("晚班"), 5, "22:00", "01:00");
    press("添加");
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts().first().contains(QStringLiteral("午夜")));
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Timetable"), "3");

    // A click on a cell picks its first session; a change moves it to Sunday.
    for (int r = 0; r < grid()->rowCount(); ++r)
        if (grid()->verticalHeaderItem(r)->text() == QStringLiteral("会计·晚班"))
            emit grid()->cellClicked(r, 0);
    ASSERT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(w->control<QLineEdit>("开始")->text(), "19:00");
    w->control<QComboBox>("星期")->setCurrentIndex(6);
    press("修改");
    EXPECT_EQ(cell(QStringLiteral("会计·晚班"), 1), "");
    EXPECT_EQ(cell(QStringLiteral("会计·晚班"), 7), QStringLiteral("19:00–21:00"));
    EXPECT_EQ(app.queryValue("SELECT 星期 FROM Timetable WHERE 项目 = '会计'"), "7");

    // Removed: the grid and the table lose it.
    for (int i = 0; i < list()->topLevelItemCount(); ++i)
        if (list()->topLevelItem(i)->text(1) == QStringLiteral("会计"))
            list()->setCurrentItem(list()->topLevelItem(i));
    press("删除");
    EXPECT_EQ(cell(QStringLiteral("会计·晚班"), 7), "");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Timetable"), "2");
    EXPECT_EQ(w->sessions().size(), 2);
}
