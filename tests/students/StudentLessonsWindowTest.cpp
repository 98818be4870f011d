// The window "学员课时" and the 剩余课时 column of "学员管理" against a real database on both
// engines, driven through their controls with scripted dialogs: a renewal, a correction and a
// removal behind the management password (logged with the desk's name), fields that are no
// lessons refused, and the list ordered by what is left.
#include "students/StudentLessonsWindow.h"
#include "common/core/LessonPackage.h"
#include "common/core/Paths.h"
#include "common/sheet/Workbook.h"
#include "students/StudentListWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

class StudentLessons : public ::testing::TestWithParam<Place> {
  protected:
    StudentLessons() : app(GetParam()) {}
    void SetUp() override {
        setProgramDirectoryOverride(app.path());
        // The [KEY] value is the management password: the correction and removal below accept 8888
        // and refuse 1234. Desk is the name expected in the 签到台 column of CheckinLog.
        app.writeSettings("[KEY]\nkey=8888\n[Other]\nDesk=前台一号\n");
        // Student 1001 has two enrolments, so the renewal combo has two items. Student 1002 has
        // one, and 1003 has none, which leaves its 剩余课时 cell empty in the list test.
        ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名, 培训课程) VALUES "
                             "('1001', '张三', '<XM>英语<KC>英语口语<BC>晚班,<XM>电脑<KC>办公<BC>上午班,'), "
                             "('1002', '李四', '<XM>英语<KC>英语口语<BC>晚班,'), ('1003', '王五', '')"));
    }
    // Clears the directory override so that a later test does not read this test's AppDir.
    void TearDown() override { setProgramDirectoryOverride(QString()); }
    ExportTexts texts() const { return {app.dbPath(), app.password(), app.path()}; }

    // Pumps events until the window's worker is idle, then pumps once more so that results the
    // worker posted back are applied before the test reads any control.
    static void settle(ModuleWindow &w) {
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            return !w.worker().isBusy();
        }));
        QCoreApplication::processEvents();
    }
    // If initialise fails, that is recorded, but the window is still returned so the test can
    // report its other failures too.
    std::unique_ptr<StudentLessonsWindow> open(const QString &number = QStringLiteral("1001")) {
        auto w = std::make_unique<StudentLessonsWindow>(texts(), number);
        EXPECT_TRUE(w->initialise());
        settle(*w);
        return w;
    }
    // An invalid until date unchecks 选择框1 and leaves the date box alone; that is how a package
    // without 有效期至 is entered.
    static void fill(StudentLessonsWindow &w, int enrolment, const QString &lessons, const QString &used,
                     const QDate &until, const QString &amount, const QString &remark) {
        w.control<QComboBox>("组合框1")->setCurrentIndex(enrolment);
        w.control<QLineEdit>("编辑框1")->setText(lessons);
        w.control<QLineEdit>("编辑框2")->setText(used);
        w.control<QCheckBox>("选择框1")->setChecked(until.isValid());
        if (until.isValid())
            w.control<QDateEdit>("日期框1")->setDate(until);
        w.control<QLineEdit>("编辑框3")->setText(amount);
        w.control<QLineEdit>("编辑框4")->setText(remark);
    }
    void press(StudentLessonsWindow &w, const char *button) {
        QTest::mouseClick(w.control<QPushButton>(button), Qt::LeftButton);
        settle(w);
    }
    // Sets the current index and also selects the whole row. The lessons window fills its fields
    // from the chosen package, as the check on 编辑框2 after selecting shows.
    static void select(QTreeView *view, int row) {
        view->setCurrentIndex(view->model()->index(row, 0));
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Flattens every Package row, in 序号 order, to 编号|项目|课程|班次|课时|已用|有效期至|金额|备注, joined by ';'. The
    // replaces drop a .0 or .00 before a separator, so 48.0 reads 48 while 10.5 stays. A package
    // with 48 lessons, 10 used and no date, amount or remark gives "1001|英语|英语口语|晚班|48|10|||". No
    // rows gives "".
    QString packages() const {
        return app
            .joined(
                "SELECT 编号 || '|' || 项目 || '|' || 课程 || '|' || 班次 || '|' || CAST(课时 AS TEXT) || "
                "'|' || CAST(已用 AS TEXT) || '|' || coalesce(有效期至, '') || '|' || "
                "coalesce(CAST(金额 AS TEXT), '') || '|' || 备注 FROM Package ORDER BY 序号",
                ";")
            .replace(".0|", "|")
            .replace(".00|", "|");
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

// Each test runs once per engine in BothPlaces and is named by placeName, so a failure shows which
// engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, StudentLessons, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(StudentLessons, ARenewalAddsAPackageForTheChosenEnrolment) {
    auto w = open();
    // The combo holds one item per enrolment parsed from 培训课程, written as 项目·课程·班次.
    ASSERT_EQ(w->control<QComboBox>("组合框1")->count(), 2);
    EXPECT_EQ(w->control<QComboBox>("组合框1")->itemText(1), "电脑·办公·上午班");
    // Lessons that are no number of at most one decimal are refused; nothing is stored.
    fill(*w, 0, "2.55", "", QDate(), "", "");
    // 按钮1 is the renewal. After the refusal the Package table must still be empty.
    press(*w, "按钮1");
    EXPECT_EQ(dialogs.messageTexts().last(), "请输入正确的课时(数字,最多一位小数)！");
    EXPECT_EQ(packages(), "");

    fill(*w, 0, "48", "", QDate(2030, 6, 30), "3600", "春季班");
    press(*w, "按钮1");
    EXPECT_EQ(dialogs.messageTexts().last(), "续费成功！张三增加48课时。");
    // The renewal lands on enrolment 0 (英语·英语口语·晚班) with 已用 0 and with the date, amount and remark
    // typed in.
    EXPECT_EQ(packages(), "1001|英语|英语口语|晚班|48|0|2030-06-30|3600|春季班");
    fill(*w, 1, "10.5", "", QDate(), "", "");
    press(*w, "按钮1");
    ASSERT_EQ(w->packagesList()->rowCount(), 2);
    EXPECT_EQ(w->packagesList()->text(1, 1), "电脑·办公·上午班");
    EXPECT_EQ(w->packagesList()->text(1, 4), "10.5");
    // 58.5 = 48 + 10.5, since neither package has any lessons used.
    EXPECT_TRUE(w->control<QLabel>("标签1")->text().contains("有效课时剩余: 58.5"));
}

TEST_P(StudentLessons, CorrectionsAndRemovalsAskThePasswordAndAreLogged) {
    // The package is stored directly with 10 used, so the correction has a value to change from.
    LessonPackage p;
    p.number = "1001";
    p.project = "英语";
    p.course = "英语口语";
    p.shift = "晚班";
    p.lessons = 48;
    p.used = 10;
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        ASSERT_TRUE(addPackage(db, p));
    }
    auto w = open();
    auto *view = w->control<QTreeView>("超级列表框1");
    select(view, 0);
    EXPECT_EQ(w->control<QLineEdit>("编辑框2")->text(), "10"); // the fields show the package

    // A wrong password changes nothing.
    w->control<QLineEdit>("编辑框2")->setText("8");
    // The reply to the password prompt shown by 按钮2, the correction.
    dialogs.inputAnswers = {QString("1234")};
    press(*w, "按钮2");
    EXPECT_EQ(dialogs.messageTexts().last(), "对不起,管理密码错误！");
    // The password prompt was shown with masked input.
    EXPECT_TRUE(
        std::any_of(dialogs.shown.begin(), dialogs.shown.end(), [](const auto &d) { return d.masked; }));
    EXPECT_EQ(packages(), "1001|英语|英语口语|晚班|48|10|||");

    dialogs.inputAnswers = {QString("8888")};
    press(*w, "按钮2");
    EXPECT_EQ(dialogs.messageTexts().last(), "课时已更正。");
    EXPECT_EQ(packages(), "1001|英语|英语口语|晚班|48|8|||");

    // The row is selected again, then 按钮3 asks for the password and a yes/no question, and both
    // are answered here.
    select(view, 0);
    dialogs.inputAnswers = {QString("8888")};
    dialogs.questionAnswers = {true};
    press(*w, "按钮3");
    EXPECT_EQ(dialogs.messageTexts().last(), "课时记录已删除。");
    EXPECT_EQ(packages(), "");
    EXPECT_EQ(w->packagesList()->rowCount(), 0);
    // Who and when: the desk's name, in the visit log beside the visits.
    EXPECT_EQ(app.joined("SELECT 编号 || '|' || 结果 || '|' || 签到台 FROM CheckinLog ORDER BY 序号", ";"),
              "1001|课时更正|前台一号;1001|课时删除|前台一号");
}

TEST_P(StudentLessons, TheStudentListShowsWhatIsLeftAndSortsByIt) {
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        // 1001 is left with (20 − 2) + (3 − 0) = 21 and 1002 with 5 − 2.5 = 2.5. 1003 has no
        // package, so its cell is empty rather than 0.
        for (const auto &[number, lessons, used] :
             {std::tuple{"1001", 20.0, 2.0}, std::tuple{"1002", 5.0, 2.5}, std::tuple{"1001", 3.0, 0.0}}) {
            LessonPackage p;
            p.number = number;
            p.project = "英语";
            p.lessons = lessons;
            p.used = used;
            ASSERT_TRUE(addPackage(db, p));
        }
    }
    auto w = std::make_unique<StudentListWindow>(texts());
    ASSERT_TRUE(w->initialise());
    settle(*w);
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < w->rows()->rowCount(); ++r)
            out << w->rows()->text(r, c);
        return out;
    };
    ASSERT_EQ(w->rows()->headerData(14, Qt::Horizontal).toString(), "剩余课时");
    EXPECT_EQ(column(14), (QStringList{"21", "2.5", ""}));
    auto *view = w->control<QTreeView>("超级列表框1");
    // The selected student stays selected wherever the order puts the row.
    select(view, 0);
    // Emitting the header signal sorts by 剩余课时. The order is 2.5 then 21, with the empty cell
    // last, so 1001, selected at row 0, moves to row 1.
    view->header()->sectionClicked(14);
    EXPECT_EQ(column(1), (QStringList{"1002", "1001", "1003"}));
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_EQ(view->currentIndex().row(), 1);
    // The NO column is numbered again in the new order.
    EXPECT_EQ(column(0), (QStringList{"1", "2", "3"}));
    view->header()->sectionClicked(14);
    // The second click reverses the order to 21 then 2.5; the empty cell stays last.
    EXPECT_EQ(column(1), (QStringList{"1001", "1002", "1003"}));
    // The third click brings back the first order, so row 0 is 1002 for the menu check below.
    view->header()->sectionClicked(14);

    // The menu opens the lessons of the student selected in the sorted list.
    select(view, 0);
    QString shown;
    // Stands in for the modal lessons window: it lets the window load, keeps its header label, and
    // rejects the dialog so that exec returns.
    dialogs.onWindow = [&](QDialog &window) {
        auto &lessons = static_cast<StudentLessonsWindow &>(window);
        settle(lessons);
        shown = lessons.control<QLabel>("标签1")->text();
        return int(QDialog::Rejected);
    };
    w->menu()->findChild<QAction *>("lessons")->trigger();
    EXPECT_TRUE(shown.contains("李四 (编号 1002)")) << shown.toStdString();
}

// 导出课时: every package of the school with its student's name and what is left, for the
// accounts; an expired package says so.
TEST_P(StudentLessons, EveryPackageIsExportedWithWhatIsLeft) {
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        LessonPackage p;
        p.number = "1002";
        p.project = "英语";
        p.course = "英语口语";
        p.shift = "晚班";
        p.lessons = 10.5;
        p.used = 2;
        p.amount = 800;
        // 1002: 10.5 lessons with 2 used leaves 8.5, and its amount is 800.
        ASSERT_TRUE(addPackage(db, p));
        // The same package is reused for 1001. The amount is reset so its 金额 cell is empty, and
        // the 2020 date makes the export mark it 过期.
        p.number = "1001";
        p.lessons = 5;
        p.used = 0;
        p.amount.reset();
        p.validUntil = QDate(2020, 1, 1);
        ASSERT_TRUE(addPackage(db, p));
    }
    auto w = std::make_unique<StudentListWindow>(texts());
    ASSERT_TRUE(w->initialise());
    settle(*w);
    const QString file = app.path() + "/课时.xlsx";
    // Answers the save-file dialog with this path.
    dialogs.fileAnswers = {file};
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    // The export can end after the click returns, so the test waits for its result message.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !dialogs.messageTexts().isEmpty();
    }));
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("导出文件成功！"))
        << dialogs.messageTexts().last().toStdString();
    const std::unique_ptr<sheet::Workbook> book = sheet::openWorkbook(file);
    ASSERT_TRUE(book);
    const std::optional<sheet::SheetRows> rows = book->readRows(0, 10);
    ASSERT_TRUE(rows);
    // One header row plus the two packages.
    ASSERT_EQ(rows->rows.size(), 3u);
    QStringList lines;
    for (int r = 0; r < 3; ++r) {
        QStringList cells;
        // Only these columns are compared.
        for (int c : {1, 2, 3, 6, 7, 8, 9, 10, 12})
            cells << rows->text(r, c);
        lines << cells.join('|');
    }
    EXPECT_EQ(lines,
              (QStringList{"学员编号|学员姓名|项目|课时|已用|剩余|有效期至|有效|金额",
                           "1001|张三|英语|5|0|5|2020-01-01|过期|", "1002|李四|英语|10.5|2|8.5||是|800"}));
}

} // namespace
