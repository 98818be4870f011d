// The check-in list window driven through its controls: a real database, a fixed clock and
// scripted dialogs.
#include "record/CheckinListWindow.h"
#include "common/core/Clock.h"
#include "record/CheckinList.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <atomic>

using namespace orvane;
using namespace orvane::record;
using namespace orvane::test;

namespace {

// The text a search shows when it lists no rows; "显示全部" never shows it, even when its list is
// empty.
const QString NothingFound = QStringLiteral("对不起,没有找到相关签到信息！");

// One Trainee row as the tests insert it; the defaults make a male student of 李老师 in one course,
// so most cases need only a number and a check-in time.
struct Student {
    Student(QString number, QString checkIn, QString name = QStringLiteral("张三"), bool male = true,
            QString teacher = QStringLiteral("李老师"), QString type = QStringLiteral("正常听课"),
            QString courses = QStringLiteral("<XM>英语<KC>口语<BC>晚班,"), QString remarks = {})
        : number(number), checkIn(checkIn), name(name), male(male), teacher(teacher), type(type),
          courses(courses), remarks(remarks) {}
    QString number;
    QString checkIn; // "YYYY-MM-DD HH:MM:SS", "" = never checked in
    QString name;
    bool male;
    QString teacher;
    QString type;
    QString courses;
    QString remarks;
};

// Makes an SQL string literal and doubles each single quote, so "王'小明" is written as '王''小明' and
// reaches the table as typed.
QString quoted(const QString &text) {
    return "'" + QString(text).replace("'", "''") + "'";
}

// Builds one INSERT for a student; male becomes 1 or 0, and an empty checkIn becomes NULL rather
// than '', so "never checked in" is a missing time, not an empty text.
QString insertSql(const Student &s) {
    return QStringLiteral(
               "INSERT INTO Trainee (编号, 姓名, 性别, 负责老师, 上课类型, 培训课程, 备注, 本次签到) "
               "VALUES (%1, %2, %3, %4, %5, %6, %7, %8)")
        .arg(quoted(s.number), quoted(s.name), s.male ? "1" : "0", quoted(s.teacher), quoted(s.type),
             quoted(s.courses), quoted(s.remarks),
             s.checkIn.isEmpty() ? QStringLiteral("NULL") : quoted(s.checkIn));
}

// An ASSERT in a void helper returns only from the helper on failure; the calling test goes on.
void insert(const AppDir &app, const Student &s) {
    ASSERT_TRUE(app.exec(insertSql(s)));
}

// Every test starts at 2024-03-05 10:00, so "today" is 2024-03-05; TearDown clears the override so
// that later code sees the real clock again.
class CheckinListTest : public ::testing::Test {
  protected:
    void SetUp() override { setClock(makeDateTime(2024, 3, 5, 10, 0, 0)); }
    void TearDown() override { setNowOverride({}); }

    // The lambda holds its own copy of t, so every read of the clock gives that instant until it
    // is set again.
    void setClock(const QDateTime &t) {
        setNowOverride([t] { return t; });
    }
    // Open settings for the fixture's database, with the third member left empty.
    ExportTexts texts() const { return {app.dbPath(), app.password(), {}}; }

    // Presses a button and waits until the fill it started has shown its last rows.
    void press(CheckinListWindow &w, const char *button) {
        QTest::mouseClick(w.control<QPushButton>(button), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !w.isFilling(); }));
    }
    // On the non-editable 组合框1, setCurrentText selects an existing item only, so a field name not
    // in its list leaves the choice unchanged; the keyword is typed into the editable 组合框2 and 搜索
    // is pressed.
    void search(CheckinListWindow &w, const QString &field, const QString &keyword) {
        w.control<QComboBox>("组合框1")->setCurrentText(field);
        w.control<QComboBox>("组合框2")->setEditText(keyword);
        press(w, "按钮1");
    }

    // The window lists today's students as it opens: a press before that list is done does
    // nothing, so the tests wait for it.
    static void settleOpening(CheckinListWindow &w) {
        ASSERT_TRUE(waitUntil([&] { return !w.isFilling(); }));
    }

    AppDir app{true, QString()}; // unkeyed: quick to open for every row the tests add
    ScriptedDialogs dialogs;
};

// The texts of column c from top to bottom; column 0 holds the NO positions and column 1 the 学员编号.
QStringList column(const CheckinListWindow &w, int c) {
    QStringList out;
    for (int r = 0; r < w.list()->rowCount(); ++r)
        out << w.list()->text(r, c);
    return out;
}

QStringList row(const CheckinListWindow &w, int r) {
    QStringList out;
    for (int c = 0; c < w.list()->columnCount(); ++c)
        out << w.list()->text(r, c);
    return out;
}

} // namespace

// The student is inserted before the window opens, so only the fill started by opening can list
// it.
TEST_F(CheckinListTest, OpensWithItsControlsAndTodaysStudentsListed) {
    insert(app, {"1", "2024-03-05 09:00:00"});
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    EXPECT_EQ(w.windowTitle(), "学员签到情况");
    EXPECT_EQ(w.size(), QSize(736, 424));
    EXPECT_EQ(w.control<QLabel>("标签1")->text(), "搜索条件:");
    EXPECT_EQ(w.control<QLabel>("标签2")->text(), "关键字:");
    auto *field = w.control<QComboBox>("组合框1");
    EXPECT_FALSE(field->isEditable());
    QStringList items;
    for (int i = 0; i < field->count(); ++i)
        items << field->itemText(i);
    EXPECT_EQ(items, (QStringList{"学员编号", "学员姓名", "上课类型", "负责老师"}));
    EXPECT_EQ(field->currentText(), "学员编号");
    auto *keyword = w.control<QComboBox>("组合框2");
    EXPECT_TRUE(keyword->isEditable());
    EXPECT_EQ(keyword->count(), 0);
    EXPECT_EQ(keyword->currentText(), "");
    EXPECT_EQ(w.control<QPushButton>("按钮1")->text(), "搜索");
    EXPECT_EQ(w.control<QPushButton>("按钮2")->text(), "显示全部");
    EXPECT_EQ(w.control<QPushButton>("按钮3")->text(), "导出表格");

    auto *view = w.control<QTreeView>("超级列表框1");
    // The view shows the window's list model directly, so reading w.list() reads what is on
    // screen.
    ASSERT_EQ(view->model(), w.list());
    const std::vector<std::pair<QString, int>> columns{
        {"NO", 40},        {"学员编号", 100}, {"学员姓名", 80},  {"性别", 50},   {"上课类型", 70},
        {"报名项目", 100}, {"负责老师", 70},  {"备注信息", 130}, {"已签到", 80}, {"签到时间", 140}};
    ASSERT_EQ(w.list()->columnCount(), static_cast<int>(columns.size()));
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        EXPECT_EQ(w.list()->headerData(c, Qt::Horizontal).toString(), columns[c].first);
        // NO is widened to hold the positions of a whole school (seven digits).
        if (c == 0)
            EXPECT_GE(view->columnWidth(c), columns[c].second);
        else
            EXPECT_EQ(view->columnWidth(c), columns[c].second) << c;
    }
    // Today's students are listed at opening, as 显示全部 lists them.
    QCoreApplication::processEvents();
    // The processEvents call above delivers any rows still queued before column 1 is read.
    EXPECT_EQ(column(w, 1), QStringList{"1"});
    EXPECT_TRUE(dialogs.shown.empty());
}

// The view keeps 3 pixels left and right, 35 above and 5 below: at 1000×600 it is 994 wide (1000 −
// 6) and 560 high (600 − 35 − 5).
TEST_F(CheckinListTest, TheListFollowsTheWindowSize) {
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    w.show();
    auto *view = w.control<QTreeView>("超级列表框1");
    const std::vector<std::pair<QSize, QRect>> sizes{
        {QSize(736, 424), QRect(3, 35, 730, 384)},
        {QSize(1000, 600), QRect(3, 35, 994, 560)},
        {QSize(400, 200), QRect(3, 35, 394, 160)},
    };
    for (const auto &[size, place] : sizes) {
        // Resizing a shown window takes effect through events, so the geometry is read only once
        // the new size has been applied.
        w.resize(size);
        ASSERT_TRUE(waitUntil([&] { return w.size() == size; }));
        EXPECT_EQ(view->geometry(), place);
        EXPECT_EQ(w.control<QPushButton>("按钮3")->geometry(), QRect(659, 4, 64, 24)); // nothing else moves
    }
}

// Only check-ins on today's calendar date are listed; the hours are the whole hours from check-in
// to now, cut toward zero: 2 h 59 min gives 2, 90 minutes ahead (−1.5) gives −1, and 23:59:59 seen
// at 00:01 (about −23.98) gives −23.
TEST_F(CheckinListTest, TodaysTestAndHourCount) {
    struct Case {
        const char *name;
        QDateTime now;
        QString checkIn;
        QString hours; // "" = not listed
    };
    // One minute after midnight, so a check-in two minutes earlier is already yesterday's.
    const QDateTime early = makeDateTime(2024, 3, 5, 0, 1, 0);
    const QDateTime ten = makeDateTime(2024, 3, 5, 10, 0, 0);
    const std::vector<Case> cases{
        {"yesterday 23:59 at 00:01", early, "2024-03-04 23:59:00", ""},
        {"today 00:00 at 00:01", early, "2024-03-05 00:00:00", "0小时"},
        {"today 00:00 at 10:00", ten, "2024-03-05 00:00:00", "10小时"},
        {"30 minutes ago", ten, "2024-03-05 09:30:00", "0小时"},
        {"2 h 59 min ago", ten, "2024-03-05 07:01:00", "2小时"},
        {"exactly 3 hours ago", ten, "2024-03-05 07:00:00", "3小时"},
        {"1 second short of 3 hours", ten, "2024-03-05 07:00:01", "2小时"},
        {"90 minutes ahead", ten, "2024-03-05 11:30:00", "-1小时"},
        {"30 minutes ahead", ten, "2024-03-05 10:30:00", "0小时"},
        {"today 23:59:59 at 00:01", early, "2024-03-05 23:59:59", "-23小时"},
        {"same day a year ago", ten, "2023-03-05 09:00:00", ""},
        {"tomorrow 00:00", ten, "2024-03-06 00:00:00", ""},
        {"never checked in", ten, "", ""},
        {"not a date", ten, "gestern", ""},
    };
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves exactly one student, so the list holds either no row or one.
        ASSERT_TRUE(app.exec("DELETE FROM Trainee; " + insertSql({"1", c.checkIn})));
        // The clock is changed after the window has opened; the hours shown follow the clock at
        // the time of the press.
        setClock(c.now);
        press(w, "按钮2");
        if (c.hours.isEmpty()) {
            EXPECT_EQ(w.list()->rowCount(), 0);
        } else {
            ASSERT_EQ(w.list()->rowCount(), 1);
            EXPECT_EQ(w.list()->text(0, 8), c.hours);
        }
    }
    EXPECT_TRUE(dialogs.shown.empty()); // "显示全部" never shows a message
}

TEST_F(CheckinListTest, ShowAllListsTodaysStudentsInTableOrderNumberedFromOne) {
    insert(app, {"0012", "2024-03-05 08:00:00", "王'小明", true, "李老师", "免费试听",
                 "<XM>数学<KC>代数<BC>早班,", "备注 'a'"});
    insert(app, {"0013", "2024-03-04 08:00:00", "昨天", true});
    insert(app, {"0011", "2024-03-05 09:59:00", "李红", false, "", "网上报名", "", ""});
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    // A second press gives the same two rows, numbered from 1 again, so a fill replaces the list
    // instead of adding to it; the rows keep insertion order (0012 before 0011), and yesterday's
    // 0013 is left out.
    for (int press_ = 0; press_ < 2; ++press_) {
        SCOPED_TRACE(press_);
        press(w, "按钮2");
        ASSERT_EQ(w.list()->rowCount(), 2);
        EXPECT_EQ(row(w, 0), (QStringList{"1", "0012", "王'小明", "男", "免费试听", "数学·代数·早班",
                                          "李老师", "备注 'a'", "2小时", "2024-03-05 08:00:00"}));
        EXPECT_EQ(row(w, 1), (QStringList{"2", "0011", "李红", "女", "网上报名", "", "", "", "0小时",
                                          "2024-03-05 09:59:00"}));
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// A match must equal the whole field: no trimming, no prefix and no case folding, and only among
// students checked in today.
TEST_F(CheckinListTest, SearchIsAnExactMatchOnTheChosenFieldAmongTodaysStudents) {
    insert(app, {"1001", "2024-03-05 08:00:00", "张三", true, "李老师", "正常听课"});
    insert(app, {"1002", "2024-03-05 08:00:00", "张三丰", true, "王老师", "免费试听"});
    insert(app, {"1003", "2024-03-04 08:00:00", "张三", true, "李老师", "正常听课"}); // yesterday
    // A student with an empty number and teacher "Li", for the cases about empty keywords and
    // letter case.
    insert(app, {"", "2024-03-05 09:00:00", "无号", false, "Li", "网上报名"});
    insert(app, {"1004", "2024-03-05 09:00:00", "张三", false, "李老师", "正常听课"});
    struct Case {
        const char *name;
        QString field;
        QString keyword;
        QStringList numbers; // listed, in order; none: the not-found message
    };
    const std::vector<Case> cases{
        {"number", "学员编号", "1001", {"1001"}},
        {"number with a trailing blank", "学员编号", "1001 ", {}},
        {"number of yesterday's student", "学员编号", "1003", {}},
        {"empty keyword finds the empty number", "学员编号", "", {""}},
        {"name, every today's match in order", "学员姓名", "张三", {"1001", "1004"}},
        {"first character of a name", "学员姓名", "张", {}},
        {"class type", "上课类型", "免费试听", {"1002"}},
        {"teacher", "负责老师", "王老师", {"1002"}},
        {"teacher in other letter case", "负责老师", "li", {}},
        {"teacher, empty keyword, nobody without one", "负责老师", "", {}},
    };
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a not-found case must show exactly one message of its own.
        dialogs.shown.clear();
        search(w, c.field, c.keyword);
        EXPECT_EQ(column(w, 1), c.numbers);
        if (c.numbers.isEmpty()) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, NothingFound);
            EXPECT_EQ(dialogs.shown[0].icon, Icon::Information);
            EXPECT_EQ(dialogs.shown[0].title, DefaultMessageTitle);
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            // The expected positions run from 1 up to the number of rows listed.
            QStringList numbered;
            for (int i = 1; i <= c.numbers.size(); ++i)
                numbered << QString::number(i);
            EXPECT_EQ(column(w, 0), numbered);
        }
    }
}

// An empty keyword matches an empty number only among today's students; yesterday's empty number
// does not count.
TEST_F(CheckinListTest, EmptyNumberKeywordWithoutSuchStudentIsNotFound) {
    insert(app, {"1001", "2024-03-05 08:00:00"});
    insert(app, {"", "2024-03-04 08:00:00"}); // empty number, but yesterday
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    search(w, "学员编号", "");
    EXPECT_EQ(w.list()->rowCount(), 0);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{NothingFound});
}

TEST_F(CheckinListTest, ShowAllOnADayWithoutCheckinsShowsNothing) {
    insert(app, {"1", "2024-03-04 08:00:00"});
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    press(w, "按钮2");
    EXPECT_EQ(w.list()->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Row r should hold number 2(r+1) padded to six digits (r = 0 gives "000002"), and rows BatchRows
// − 1 and BatchRows lie on either side of the first batch boundary.
TEST_F(CheckinListTest, LargeListsArriveWholeAndInOrder) {
    // More rows than one batch, every other one checked in today.
    const int students = CheckinListWindow::BatchRows * 5 + 37;
    // The recursive CTE counts i from 1 to students; even i are checked in today, and the other
    // columns keep the table's defaults.
    ASSERT_TRUE(app.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO Trainee (编号, 本次签到) SELECT printf('%06d', i), "
                       "CASE WHEN i % 2 = 0 THEN '2024-03-05 08:00:00' ELSE '2024-03-04 08:00:00' END FROM n")
            .arg(students)));
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    press(w, "按钮2");
    const int listed = students / 2;
    ASSERT_EQ(w.list()->rowCount(), listed);
    for (int r : {0, CheckinListWindow::BatchRows - 1, CheckinListWindow::BatchRows, listed - 1}) {
        EXPECT_EQ(w.list()->text(r, 0), QString::number(r + 1));
        EXPECT_EQ(w.list()->text(r, 1), QString::asprintf("%06d", 2 * (r + 1)));
    }
}

// The gate runs at the start of each fill, counts it and blocks on the semaphore; the main thread
// goes on clicking meanwhile, so the gate runs off it, and fills is therefore atomic.
TEST_F(CheckinListTest, APressDuringARunningFillStartsNoSecond) {
    insert(app, {"1", "2024-03-05 08:00:00"});
    insert(app, {"2", "2024-03-05 08:00:00"});
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    std::atomic<int> fills{0};
    QSemaphore hold;
    w.setFillGate([&] {
        ++fills;
        hold.acquire();
    });
    QTest::mouseClick(w.control<QPushButton>("按钮2"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return fills == 1; }));
    // Both fill buttons while the first fill holds the record set.
    QTest::mouseClick(w.control<QPushButton>("按钮2"), Qt::LeftButton);
    w.control<QComboBox>("组合框2")->setEditText("nobody");
    QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
    // Three permits free the held fill and would let any second fill through the gate to be
    // counted rather than block forever, so fills == 1 proves that none started.
    hold.release(3);
    ASSERT_TRUE(waitUntil([&] { return !w.isFilling(); }));
    // The short wait gives any fill started late the time to reach the gate before the count is
    // read.
    QTest::qWait(50);
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(column(w, 1), (QStringList{"1", "2"}));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(w.worker().isBusy());

    // Once it has ended, a press fills again.
    press(w, "按钮2");
    // The gate is still set, and two of the three permits are left, so this fill passes it without
    // blocking and raises the count to 2.
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(column(w, 0), (QStringList{"1", "2"}));
}

// The table is renamed after the opening fill, so both buttons must report a database failure with
// an Error icon and an empty list, not the not-found message.
TEST_F(CheckinListTest, AnUnreadableTableIsToldNotTakenForNothingFound) {
    insert(app, {"1", "2024-03-05 08:00:00"});
    CheckinListWindow w(texts());
    ASSERT_TRUE(w.initialise());
    settleOpening(w);
    ASSERT_TRUE(app.exec("ALTER TABLE Trainee RENAME TO Gone"));
    for (const char *button : {"按钮1", "按钮2"}) {
        SCOPED_TRACE(button);
        dialogs.shown.clear();
        press(w, button);
        EXPECT_EQ(w.list()->rowCount(), 0);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "对不起,连接数据库失败！");
        EXPECT_EQ(dialogs.shown[0].icon, Icon::Error);
    }
}

TEST_F(CheckinListTest, AFailedOpenIsToldAndTheWindowNeverShows) {
    struct Case {
        const char *name;
        QString path;
        QString password;
    };
    // A default AppDir gives a real database file and its password, so each case changes only the
    // path or only the password.
    const AppDir keyed;
    const std::vector<Case> cases{
        {"missing file", keyed.path() + "/data/none.mdb", keyed.password()},
        {"wrong password", keyed.dbPath(), "wrong"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        // initialise returns false and the window is never shown; the one message carries the
        // title "失败", not the default title.
        CheckinListWindow w({c.path, c.password, {}});
        EXPECT_FALSE(w.initialise());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "对不起,打开学员报表失败！");
        EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
        EXPECT_EQ(dialogs.shown[0].title, "失败");
    }
}
