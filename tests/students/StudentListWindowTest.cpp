// The window "学员管理" against a real database: what it lists, how it searches, and what its
// pop-up menu does to the rows and the photo files, driven through its controls with scripted
// dialogs.
#include "students/StudentListWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

// The message for an action whose database write failed.
const QString Failed = QStringLiteral("学员操作失败！");
// A number searched for and not found.
const QString NotFound = QStringLiteral("对不起,没有找到学员编号含有“%1”的学员！");

// The success of an action on a student, and the delete question, both naming the student.
QString done(const QString &number, const QString &name, const QString &outcome) {
    // The name comes before the number. For example, done("5", "first", "已删除") gives
    // 学员操作成功！学员first(编号5)已删除。
    return QStringLiteral("学员操作成功！学员%1(编号%2)%3。").arg(name, number, outcome);
}
QString graduated(const QString &number, const QString &name) {
    return done(number, name, "已标记为毕业");
}
QString deleted(const QString &number, const QString &name) {
    return done(number, name, "已删除");
}
QString deleteQuestion(const QString &number, const QString &name) {
    return QStringLiteral("该操作不可逆,是否删除该学员信息？\n学员编号:%1  学员姓名:%2").arg(number, name);
}

// One student as the test stores it; "null" columns stay unwritten.
struct Student {
    QString number;
    QString name;
    bool male = false;
    // These defaults serve tests that give only a number and a name. The flags are stored as 0 or
    // 1.
    QString classType = QStringLiteral("正常听课");
    QString teacher = QStringLiteral("李明华");
    bool graduated = false;
    bool completed = false;
};

QString quoted(const QString &s) {
    // Doubles every single quote to make an SQL literal, so O'Neil becomes 'O''Neil'.
    return "'" + QString(s).replace("'", "''") + "'";
}

// Builds one INSERT per student, each ending in ';', so that app.exec runs them all as one batch.
// An empty vector gives "", which open never executes.
QString insertSql(const std::vector<Student> &students) {
    QString sql;
    for (const Student &s : students)
        sql += QString("INSERT INTO Trainee (编号, 姓名, 性别, 上课类型, 负责老师, 毕业, 结业) VALUES "
                       "(%1, %2, %3, %4, %5, %6, %7);")
                   .arg(quoted(s.number), quoted(s.name))
                   .arg(s.male ? 1 : 0)
                   .arg(quoted(s.classType), quoted(s.teacher))
                   .arg(s.graduated ? 1 : 0)
                   .arg(s.completed ? 1 : 0);
    return sql;
}

class StudentListTest : public ::testing::Test {
  protected:
    // The file engine is the default; StudentListOnEngine passes its test parameter instead.
    explicit StudentListTest(Place engine = Place::File) : app(engine) {}
    ExportTexts texts() const { return {app.dbPath(), app.password(), app.path()}; }

    // Opens the window on the students and waits for the opening load.
    std::unique_ptr<StudentListWindow> open(const std::vector<Student> &students = {}) {
        if (!students.empty()) {
            EXPECT_TRUE(app.exec(insertSql(students)));
        }
        auto w = std::make_unique<StudentListWindow>(texts());
        EXPECT_TRUE(w->initialise());
        settle(*w);
        return w;
    }

    // Waits until the window's worker is idle without applying anything it posted.
    static bool waitUntilIdle(StudentListWindow &w) {
        QDeadlineTimer deadline(5000);
        while (w.worker().isBusy() && !deadline.hasExpired())
            QThread::msleep(2);
        return !w.worker().isBusy();
    }
    // Waits until the window's work is done and everything it posted has been applied.
    static void settle(StudentListWindow &w) {
        ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy(); }));
        // Applies everything the now-idle worker posted back.
        QCoreApplication::processEvents();
    }

    // The column of every listed row.
    static QStringList column(const StudentListWindow &w, int c) {
        QStringList out;
        for (int r = 0; r < w.rows()->rowCount(); ++r)
            out << w.rows()->text(r, c);
        return out;
    }
    static QStringList numbers(const StudentListWindow &w) { return column(w, 1); }

    // Only the selection changes here, not the current index. The menu actions work on the
    // selected row.
    static void select(StudentListWindow &w, int row) {
        auto *view = w.control<QTreeView>("超级列表框1");
        view->selectionModel()->select(w.rows()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static void trigger(StudentListWindow &w, const char *action) {
        // Finds the menu action by its object name ("graduate", "complete", "delete", "lessons").
        w.menu()->findChild<QAction *>(action)->trigger();
    }
    static void search(StudentListWindow &w, const QString &criterion, const QString &keyword) {
        w.control<QComboBox>("组合框1")->setCurrentText(criterion);
        w.control<QComboBox>("组合框2")->setEditText(keyword);
        QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
        settle(w);
    }

    // 毕业 and 结业 of each stored row, in table order, as "gc" digits.
    QStringList storedMarks() const {
        // Rows come in rowid order, which is insertion order. "10" means graduated and not
        // completed.
        return app.joined("SELECT CAST(毕业 AS TEXT) || CAST(结业 AS TEXT) FROM Trainee ORDER BY rowid", "|")
            .split('|', Qt::SkipEmptyParts);
    }
    QStringList storedNumbers() const {
        // Students with a NULL 编号 are left out.
        return app.joined("SELECT 编号 FROM Trainee WHERE 编号 IS NOT NULL ORDER BY rowid", "|")
            .split('|', Qt::SkipEmptyParts);
    }
    // Photos are stored as Photos/<number>.pzv under the program directory.
    QString photo(const QString &number) const { return app.path() + "/Photos/" + number + ".pzv"; }
    static void writeFile(const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file's content is irrelevant; only whether the file exists is checked.
        f.write("\x89PNG");
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

// The list on the school's file or on its server alike.
class StudentListOnEngine : public StudentListTest, public ::testing::WithParamInterface<Place> {
  protected:
    StudentListOnEngine() : StudentListTest(GetParam()) {}
};

// Runs each StudentListOnEngine test once per engine in BothPlaces.
INSTANTIATE_TEST_SUITE_P(Engines, StudentListOnEngine, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_F(StudentListTest, WindowHasItsLayoutColumnsAndMenu) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "学员管理");
    EXPECT_EQ(w->size(), QSize(806, 432));
    EXPECT_EQ(w->pos(), QPoint(50, 50));
    EXPECT_EQ(w->control<QLabel>("标签1")->text(), "搜索条件:");
    EXPECT_EQ(w->control<QLabel>("标签2")->text(), "关键字:");
    EXPECT_EQ(w->control<QPushButton>("按钮1")->text(), "搜索");
    EXPECT_EQ(w->control<QPushButton>("按钮2")->text(), "显示全部");

    auto *criterion = w->control<QComboBox>("组合框1");
    EXPECT_FALSE(criterion->isEditable());
    QStringList items;
    for (int i = 0; i < criterion->count(); ++i)
        items << criterion->itemText(i);
    EXPECT_EQ(items, (QStringList{"学员编号", "学员姓名", "上课类型", "负责老师"}));
    EXPECT_EQ(criterion->currentText(), "学员编号");
    auto *keyword = w->control<QComboBox>("组合框2");
    EXPECT_TRUE(keyword->isEditable());
    EXPECT_EQ(keyword->count(), 0);
    EXPECT_EQ(keyword->currentText(), "");

    auto *view = w->control<QTreeView>("超级列表框1");
    EXPECT_EQ(view->geometry(), QRect(1, 33, 799, 367));
    const std::vector<std::pair<QString, int>> columns{
        {"NO", 40},        {"学员编号", 100}, {"学员姓名", 80}, {"性别", 50},      {"上课类型", 70},
        {"报名项目", 180}, {"负责老师", 70},  {"推荐学员", 80}, {"联系电话", 100}, {"联系手机", 90},
        {"联系地址", 100}, {"备注信息", 130}, {"毕业", 40},     {"结业", 40},      {"剩余课时", 64}};
    // Fifteen columns: the fourteen student columns plus 剩余课时.
    ASSERT_EQ(view->model()->columnCount(), int(columns.size()));
    for (int c = 0; c < int(columns.size()); ++c) {
        EXPECT_EQ(view->model()->headerData(c, Qt::Horizontal).toString(), columns[size_t(c)].first);
        // NO is widened to hold the positions of a whole school (seven digits).
        if (c == 0)
            EXPECT_GE(view->columnWidth(c), columns[size_t(c)].second);
        else
            EXPECT_EQ(view->columnWidth(c), columns[size_t(c)].second) << c;
    }

    QStringList menuItems;
    for (QAction *a : w->menu()->actions())
        menuItems << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(menuItems,
              (QStringList{"编辑学员", "-", "学员毕业", "学员结业", "-", "删除学员", "-", "学员课时"}));
    EXPECT_TRUE(dialogs.shown.empty()); // an empty table lists nothing and says nothing
}

TEST_P(StudentListOnEngine, OpeningListsEveryStudentNumberedFromOne) {
    // Every column filled, one with nulls and unusual values, and marks in every combination.
    ASSERT_TRUE(app.exec("INSERT INTO Trainee VALUES ('A1', '张三', 1, '李明华', '正常听课', '王五', "
                         "'010-1', '138', '人民路1号', "
                         "'备注 ', '<XM>电脑培训<KC>办公软件<BC>晚班,<XM>英语<KC>口语<BC>周末班,', "
                         "'2024-01-01 09:00:00', NULL, NULL, "
                         "1, 0);"
                         "INSERT INTO Trainee (编号) VALUES (NULL);"
                         "INSERT INTO Trainee (编号, 姓名, 性别, 毕业, 结业) VALUES ('A3', 'Li', 0, 0, 1);"
                         "INSERT INTO Trainee (编号, 毕业, 结业) VALUES ('A4', 1, 1);"));
    auto w = open();
    // 培训课程 shows each enrolment as 项目·课程·班次, joined by ；, with no empty entry for the trailing
    // comma. Both 0 and NULL 性别 read 女, and a 1 in 毕业 or 结业 reads √. Only the first 14 columns are
    // compared.
    const std::vector<QStringList> expected{
        {"1", "A1", "张三", "男", "正常听课", "电脑培训·办公软件·晚班；英语·口语·周末班", "李明华", "王五",
         "010-1", "138", "人民路1号", "备注 ", "√", ""},
        {"2", "", "", "女", "", "", "", "", "", "", "", "", "", ""},
        {"3", "A3", "Li", "女", "", "", "", "", "", "", "", "", "", "√"},
        {"4", "A4", "", "女", "", "", "", "", "", "", "", "", "√", "√"},
    };
    ASSERT_EQ(w->rows()->rowCount(), int(expected.size()));
    for (int r = 0; r < int(expected.size()); ++r) {
        QStringList row;
        for (int c = 0; c < 14; ++c)
            row << w->rows()->text(r, c);
        EXPECT_EQ(row, expected[size_t(r)]) << "row " << r;
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StudentListTest, OpeningWithWrongPasswordShowsItsMessage) {
    StudentListWindow w({app.dbPath(), "wrong", app.path()});
    // With the wrong database password, initialise fails and exactly one exclamation message is
    // shown.
    EXPECT_FALSE(w.initialise());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "对不起,打开学员报表失败！");
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(dialogs.shown[0].title, "失败");
}

// A number or a name is found by any part of it, the student with that whole number first;
// a class type or a teacher by the whole text. Texts compare exactly (blanks, letter case).
TEST_P(StudentListOnEngine, SearchFindsPartsOfNumbersAndNamesAndWholeOtherTexts) {
    const std::vector<Student> school{
        {"01", "赵六", false, "免费试听", "赵老师"}, {"1", "张三", true, "正常听课", "李明华"},
        {"10", "李四", false, "免费试听", "王静怡"}, {"", "张三", true, "网上报名", ""},
        {"2", "张三 ", false, "正常听课", "李明华"}, {"ab", "Ab", false, "正常听课", "李明华"},
    };
    struct Case {
        const char *name;
        QString criterion;
        QString keyword;
        QStringList listed; // numbers, in list order; empty: the not-found message
        QString notFound;   // what the message names
    };
    // Cases run in order on one window. An empty listed means the not-found message is expected.
    // The message says 含有 for numbers and names, 为 for class types and teachers, and 为空 for an
    // empty keyword.
    const std::vector<Case> cases{
        {"the whole number first, then the numbers holding it", "学员编号", "1", {"1", "01", "10"}, {}},
        {"part of a number", "学员编号", "0", {"01", "10"}, {}},
        {"a whole number alone", "学员编号", "10", {"10"}, {}},
        {"part of a name", "学员姓名", QStringLiteral("李"), {"10"}, {}},
        {"every name holding it, in table order", "学员姓名", QStringLiteral("张"), {"1", "", "2"}, {}},
        {"a blank counts", "学员姓名", QStringLiteral("三 "), {"2"}, {}},
        {"letter case counts",
         "学员编号",
         "AB",
         {},
         QStringLiteral("对不起,没有找到学员编号含有“AB”的学员！")},
        {"no part matches",
         "学员姓名",
         QStringLiteral("钱"),
         {},
         QStringLiteral("对不起,没有找到学员姓名含有“钱”的学员！")},
        {"empty keyword finds the empty number", "学员编号", "", {""}, {}},
        {"empty keyword with no empty name",
         "学员姓名",
         "",
         {},
         QStringLiteral("对不起,没有找到学员姓名为空的学员！")},
        {"empty teacher", "负责老师", "", {""}, {}},
        {"class type, whole", "上课类型", "正常听课", {"1", "2", "ab"}, {}},
        {"teacher, whole", "负责老师", "王静怡", {"10"}, {}},
        {"part of a teacher finds nothing",
         "负责老师",
         QStringLiteral("李"),
         {},
         QStringLiteral("对不起,没有找到负责老师为“李”的学员！")},
    };
    auto w = open(school);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = dialogs.shown.size();
        search(*w, c.criterion, c.keyword);
        EXPECT_EQ(numbers(*w), c.listed);
        QStringList positions;
        for (int i = 1; i <= c.listed.size(); ++i)
            positions << QString::number(i);
        // NO counts the listed rows from 1, whatever their places in the table.
        EXPECT_EQ(column(*w, 0), positions);
        if (c.listed.isEmpty()) {
            ASSERT_EQ(dialogs.shown.size(), before + 1);
            EXPECT_EQ(dialogs.shown.back().text, c.notFound);
            EXPECT_EQ(dialogs.shown.back().icon, Icon::Information);
            EXPECT_EQ(dialogs.shown.back().title, DefaultMessageTitle);
        } else {
            EXPECT_EQ(dialogs.shown.size(), before);
        }
    }
    // 显示全部 brings every student back.
    QTest::mouseClick(w->control<QPushButton>("按钮2"), Qt::LeftButton);
    settle(*w);
    // 显示全部 lists every student again, in table order.
    EXPECT_EQ(numbers(*w), (QStringList{"01", "1", "10", "", "2", "ab"}));
}

TEST_F(StudentListTest, SearchOnAnUnreadableTableIsNotNotFound) {
    auto w = open({{"1", "张三"}});
    // The table is dropped under the open window. The search then reports a connection failure and
    // clears the list, rather than saying not found.
    ASSERT_TRUE(app.exec("DROP TABLE Trainee"));
    search(*w, "学员编号", "1");
    EXPECT_EQ(dialogs.messageTexts(), QStringList{"对不起,连接数据库失败！"});
    EXPECT_EQ(w->rows()->rowCount(), 0);
}

TEST_P(StudentListOnEngine, GraduateAndCompleteLeaveExactlyOneMark) {
    struct Case {
        const char *name;
        bool graduated, completed;
        const char *action;
        QString marks; // 毕业 and 结业 afterwards
    };
    const std::vector<Case> cases{
        {"graduate after complete", false, true, "graduate", "10"},
        {"complete after graduate", true, false, "complete", "01"},
        {"graduate untouched", false, false, "graduate", "10"},
        {"complete untouched", false, false, "complete", "01"},
        {"graduate with both marks", true, true, "graduate", "10"},
        {"graduate again", true, false, "graduate", "10"},
    };
    // One student per case, and one that no action touches.
    std::vector<Student> school;
    // The untouched student "0" keeps "00". Every case adds the marks its action must leave.
    QStringList after{"00"};
    school.push_back({"0", "untouched"});
    for (const Case &c : cases) {
        // The number is the student's index in school, so case i is student i + 1 in row i + 1,
        // which matches done() below.
        Student s{QString::number(school.size()), c.name};
        s.graduated = c.graduated;
        s.completed = c.completed;
        school.push_back(s);
        after << c.marks;
    }
    auto w = open(school);
    for (int i = 0; i < int(cases.size()); ++i) {
        const Case &c = cases[size_t(i)];
        SCOPED_TRACE(c.name);
        const size_t shown = dialogs.shown.size();
        // Row 0 is the untouched student.
        select(*w, i + 1);
        trigger(*w, c.action);
        settle(*w);
        ASSERT_EQ(dialogs.shown.size(), shown + 1);
        EXPECT_EQ(dialogs.shown.back().text,
                  done(QString::number(i + 1), c.name,
                       c.action == std::string("graduate") ? "已标记为毕业" : "已标记为结业"));
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Information);
        EXPECT_EQ(dialogs.shown.back().title, DefaultMessageTitle);
        // The reload shows the marks as stored.
        ASSERT_EQ(w->rows()->rowCount(), int(school.size()));
        EXPECT_EQ(w->rows()->text(i + 1, 12), c.marks[0] == '1' ? "√" : "");
        EXPECT_EQ(w->rows()->text(i + 1, 13), c.marks[1] == '1' ? "√" : "");
    }
    // The stored marks match, including the untouched student's "00".
    EXPECT_EQ(storedMarks(), after);
}

TEST_F(StudentListTest, ActionsOnASharedNumberActOnTheFirstRow) {
    // Two students share number 5; "second" is stored last.
    auto w = open({{"5", "first"}, {"6", "other"}, {"5", "second"}});
    select(*w, 2); // the second row with number 5
    trigger(*w, "graduate");
    settle(*w);
    // Graduating the selected "second" marks the first stored row with that number.
    EXPECT_EQ(storedMarks(), (QStringList{"10", "00", "00"}));
    EXPECT_EQ(column(*w, 2), (QStringList{"first", "other", "second"}));

    dialogs.questionAnswers = {true};
    select(*w, 2);
    trigger(*w, "delete");
    settle(*w);
    EXPECT_EQ(storedNumbers(), (QStringList{"6", "5"}));
    EXPECT_EQ(column(*w, 2), (QStringList{"other", "second"}));
    // The question names the selected row; the result names the student the action fell on.
    EXPECT_EQ(dialogs.shown[1].text, deleteQuestion("5", "second"));
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{graduated("5", "first"), deleted("5", "first")}));
}

TEST_F(StudentListTest, DeleteRemovesTheStudentAndPhoto) {
    struct Case {
        const char *name;
        QString number;
        bool withPhoto;
    };
    const std::vector<Case> cases{
        {"with a photo", "8", true},
        {"without a photo", "9", false},
        {"Chinese number with a photo", "学号8", true},
    };
    // "keep" stays in row 0, so after each deletion the next case moves into row 1, which is the
    // row selected below.
    std::vector<Student> school{{"keep", "甲"}};
    for (const Case &c : cases) {
        school.push_back({c.number, c.name});
        if (c.withPhoto)
            writeFile(photo(c.number));
    }
    writeFile(photo("keep"));
    auto w = open(school);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that shown holds only this case's question and result.
        dialogs.shown.clear();
        dialogs.questionAnswers = {true};
        select(*w, 1);
        trigger(*w, "delete");
        settle(*w);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Question);
        EXPECT_EQ(dialogs.shown[0].text, deleteQuestion(c.number, c.name));
        EXPECT_EQ(dialogs.shown[0].icon, Icon::Question);
        EXPECT_EQ(dialogs.shown[0].title, DefaultMessageTitle);
        EXPECT_EQ(dialogs.shown[1].text, deleted(c.number, c.name));
        EXPECT_FALSE(numbers(*w).contains(c.number));
        EXPECT_FALSE(QFile::exists(photo(c.number)));
    }
    EXPECT_EQ(storedNumbers(), QStringList{"keep"});
    EXPECT_EQ(numbers(*w), QStringList{"keep"});
    EXPECT_TRUE(QFile::exists(photo("keep")));
}

TEST_F(StudentListTest, DeleteNeverRemovesAFileOutsidePhotos) {
    // A number that would lead out of Photos names no photo: the student goes, no file does.
    const QStringList hostile{"../victim", "..\\victim", "sub/../../victim"};
    std::vector<Student> school;
    for (const QString &n : hostile)
        school.push_back({n, "x"});
    auto w = open(school);
    // The file sits in the program directory next to Photos, where each number would lead.
    const QString victim = app.path() + "/victim.pzv";
    writeFile(victim);
    QDir(app.path() + "/Photos").mkpath("sub");
    for (int i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i].toStdString());
        dialogs.questionAnswers = {true};
        // Each deletion removes the first row, so row 0 is always the next student.
        select(*w, 0);
        trigger(*w, "delete");
        settle(*w);
        EXPECT_EQ(w->rows()->rowCount(), hostile.size() - i - 1);
        EXPECT_TRUE(QFile::exists(victim));
    }
    QStringList results;
    for (const QString &n : hostile)
        results << deleted(n, "x");
    // All three deletions report success.
    EXPECT_EQ(dialogs.messageTexts(), results);
}

TEST_F(StudentListTest, FailedWritesSayFailedAndKeepThePhoto) {
    auto w = open({{"3", "丙"}});
    writeFile(photo("3"));
    // Any UPDATE or DELETE on Trainee now aborts.
    ASSERT_TRUE(
        app.exec("CREATE TRIGGER no_update BEFORE UPDATE ON Trainee BEGIN SELECT RAISE(ABORT, 'no'); END;"
                 "CREATE TRIGGER no_delete BEFORE DELETE ON Trainee BEGIN SELECT RAISE(ABORT, 'no'); END;"));
    select(*w, 0);
    trigger(*w, "complete");
    settle(*w);
    dialogs.questionAnswers = {true};
    select(*w, 0);
    trigger(*w, "delete");
    settle(*w);
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{Failed, Failed}));
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
    // Both actions say Failed with an exclamation icon. The marks stay "00", the row stays listed,
    // and since the delete failed the photo is kept.
    EXPECT_EQ(storedMarks(), QStringList{"00"});
    EXPECT_EQ(numbers(*w), QStringList{"3"});
    EXPECT_TRUE(QFile::exists(photo("3")));
}

TEST_F(StudentListTest, ActionOnAStudentGoneMeanwhileSaysNothingAndReloads) {
    auto w = open({{"1", "甲"}, {"2", "乙"}});
    // Student 2 is removed behind the window's back. Graduating it shows no message, and the
    // reload drops it from the list.
    ASSERT_TRUE(app.exec("DELETE FROM Trainee WHERE 编号 = '2'"));
    select(*w, 1);
    trigger(*w, "graduate");
    settle(*w);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(numbers(*w), QStringList{"1"});
}

TEST_F(StudentListTest, CancelledDeleteChangesNothingAndDoesNotReload) {
    auto w = open({{"1", "甲"}, {"2", "乙"}});
    writeFile(photo("2"));
    // A student added elsewhere shows only after a reload.
    ASSERT_TRUE(app.exec(insertSql({{"3", "丙"}})));
    // Answers no to the delete question.
    dialogs.questionAnswers = {false};
    select(*w, 1);
    trigger(*w, "delete");
    // Declining starts no work, so the worker is not busy right after the trigger.
    EXPECT_FALSE(w->worker().isBusy());
    settle(*w);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Question);
    EXPECT_EQ(storedNumbers(), (QStringList{"1", "2", "3"}));
    // With no reload, student 3 does not appear and 2's photo remains.
    EXPECT_EQ(numbers(*w), (QStringList{"1", "2"}));
    EXPECT_TRUE(QFile::exists(photo("2")));
}

TEST_F(StudentListTest, ActionsKeepTheListShowingWhatItShowed) {
    auto w = open({{"1", "甲"}, {"2", "乙"}, {"3", "甲"}, {"4", "丁"}});
    // Students 1 and 3 match, in rows 0 and 1.
    search(*w, "学员姓名", "甲");
    ASSERT_EQ(numbers(*w), (QStringList{"1", "3"}));
    // A search result stays after an action, the acted-on row selected again.
    select(*w, 1);
    trigger(*w, "complete");
    settle(*w);
    EXPECT_EQ(numbers(*w), (QStringList{"1", "3"}));
    EXPECT_EQ(column(*w, 0), (QStringList{"1", "2"}));
    EXPECT_EQ(column(*w, 13), (QStringList{"", "√"}));
    // Student 3, the one completed, is selected again in row 1.
    EXPECT_EQ(w->control<QTreeView>("超级列表框1")->selectionModel()->selectedRows().value(0).row(), 1);
    // Deleting the last match leaves the search empty, without a not-found message.
    for (int i = 0; i < 2; ++i) {
        dialogs.questionAnswers = {true};
        select(*w, 0);
        trigger(*w, "delete");
        settle(*w);
    }
    EXPECT_TRUE(numbers(*w).isEmpty());
    EXPECT_TRUE(dialogs.messageTexts().filter(QStringLiteral("没有找到")).isEmpty());
    // After 显示全部 an action lists every student again.
    QTest::mouseClick(w->control<QPushButton>("按钮2"), Qt::LeftButton);
    settle(*w);
    select(*w, 0);
    trigger(*w, "graduate");
    settle(*w);
    // Student 2 is graduated, and the list shows every remaining student.
    EXPECT_EQ(numbers(*w), (QStringList{"2", "4"}));
    EXPECT_EQ(column(*w, 12), (QStringList{"√", ""}));
}

TEST_F(StudentListTest, RightClickOpensTheMenuOnlyOnASelectedRow) {
    auto w = open({{"1", "甲"}, {"2", "乙"}});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *view = w->control<QTreeView>("超级列表框1");
    // A point near the bottom of the viewport, below the two rows.
    const QPoint empty(200, view->viewport()->height() - 5);
    const QPoint onRow = view->visualRect(w->rows()->index(1, 2)).center();
    // Clicks at the point, then sends the context-menu event separately to the viewport, where the
    // window listens for it.
    const auto rightClick = [&](const QPoint &at) {
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
    };

    rightClick(empty);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
    // On empty space nothing is selected and the menu stays hidden.
    EXPECT_FALSE(w->menu()->isVisible());

    rightClick(onRow); // the press selects the row under the mouse
    EXPECT_TRUE(w->menu()->isVisible());
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 1);
    w->menu()->hide();
    EXPECT_TRUE(dialogs.shown.empty());
}

// What the list shows while a load runs: the rows of the last load, replaced at once by the
// first rows of the new one; the list is never drawn empty between two loads, and ends empty
// only when a load lists nothing.
TEST_F(StudentListTest, TheOldRowsStayUntilTheNewOnesReplaceThem) {
    auto w = open({{"1", "甲"}, {"2", "乙"}, {"3", "甲"}});
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto *view = w->control<QTreeView>("超级列表框1");
    // Counts viewport paints made while the model has no rows. Any such paint means the list was
    // drawn empty between two loads.
    struct Watch : QObject {
        const RowTableModel *rows = nullptr;
        int emptyPaints = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Paint && rows->rowCount() == 0)
                ++emptyPaints;
            return false;
        }
    } watch;
    watch.rows = w->rows();
    view->viewport()->installEventFilter(&watch);
    int resets = 0;
    int removed = 0;
    QObject::connect(w->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Rows must never be removed one by one; each load replaces the rows in a single reset.
    QObject::connect(w->rows(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });

    struct Round {
        const char *name;
        std::function<void()> ask;
        QStringList listed; // afterwards
    };
    const std::vector<Round> rounds{
        {"a student added, then 显示全部",
         [&] {
             ASSERT_TRUE(app.exec(insertSql({{"4", "丁"}})));
             w->control<QPushButton>("按钮2")->click();
         },
         {"1", "2", "3", "4"}},
        {"a search",
         [&] {
             w->control<QComboBox>("组合框1")->setCurrentText("学员姓名");
             w->control<QComboBox>("组合框2")->setEditText("甲");
             w->control<QPushButton>("按钮1")->click();
         },
         {"1", "3"}},
        {"an action reloads the search",
         [&] {
             select(*w, 0);
             trigger(*w, "graduate");
         },
         {"1", "3"}},
        {"显示全部 after a search", [&] { w->control<QPushButton>("按钮2")->click(); }, {"1", "2", "3", "4"}},
    };
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.name);
        const QStringList before = numbers(*w);
        resets = 0;
        round.ask();
        // The load has listed everything; until its rows are applied the list shows the old ones.
        ASSERT_TRUE(waitUntilIdle(*w));
        // The worker is idle, but what it posted is unapplied, so the list still shows the old
        // numbers.
        EXPECT_EQ(numbers(*w), before);
        settle(*w);
        QCoreApplication::processEvents(); // draws the list
        EXPECT_EQ(numbers(*w), round.listed);
        EXPECT_EQ(column(*w, 0).size(), round.listed.size());
        // Exactly one reset per load.
        EXPECT_EQ(resets, 1);
    }
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(watch.emptyPaints, 0);

    // A search without a match ends with an empty list and its message.
    search(*w, "学员编号", "none");
    EXPECT_TRUE(numbers(*w).isEmpty());
    // Index 0 is the graduation message from the third round.
    EXPECT_EQ(dialogs.messageTexts().value(1), NotFound.arg("none")); // after the graduate's message
}

TEST_F(StudentListTest, ASupersededLoadNeverShowsItsRows) {
    // Enough students that a load is still running when the next request comes.
    QString sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
        "INSERT INTO Trainee (编号, 姓名) SELECT 'S' || i, CASE WHEN i % 1000 = 0 THEN '千' ELSE '某' END "
        "FROM n;";
    ASSERT_TRUE(app.exec(sql));
    auto w = open();
    ASSERT_EQ(w->rows()->rowCount(), 6000);

    // Rows that reach the list after the search was asked for are search results only.
    bool searching = false;
    int resets = 0;
    QObject::connect(w->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QStringList foreign;
    // While the search is under way, any row reaching the list whose name is not 千 is recorded by
    // number. Such a row would belong to the 显示全部 load the search replaced.
    const auto check = [&](int first, int last) {
        for (int r = first; searching && r <= last; ++r) {
            if (w->rows()->text(r, 2) != "千")
                foreign << w->rows()->text(r, 1);
        }
    };
    QObject::connect(w->rows(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { check(first, last); });
    // The first rows of a load replace the list's rows in one reset.
    QObject::connect(w->rows(), &QAbstractItemModel::modelReset,
                     [&] { check(0, w->rows()->rowCount() - 1); });
    auto *showAll = w->control<QPushButton>("按钮2");
    auto *find = w->control<QPushButton>("按钮1");
    w->control<QComboBox>("组合框1")->setCurrentText("学员姓名");
    w->control<QComboBox>("组合框2")->setEditText("千");
    const QStringList thousands{"S1000", "S2000", "S3000", "S4000", "S5000", "S6000"};
    struct Round {
        const char *name;
        std::function<void()> beforeSearch;
    };
    const std::vector<Round> rounds{
        // The load has posted all its rows and none has been applied yet.
        {"load finished, rows still queued", [&] { ASSERT_TRUE(waitUntilIdle(*w)); }},
        // The load is still running when the search is asked for: its first rows are shown.
        {"load running",
         [&] {
             const int before = resets;
             // Waits up to 2 seconds for the new load's first reset, so the search is asked for
             // while that load is still running.
             waitUntil([&] { return resets > before; }, 2000);
         }},
        {"load queued", [] {}},
    };
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.name);
        showAll->click();
        round.beforeSearch();
        searching = true;
        find->click();
        settle(*w);
        searching = false;
        EXPECT_EQ(numbers(*w), thousands);
        EXPECT_EQ(column(*w, 0), (QStringList{"1", "2", "3", "4", "5", "6"}));
        EXPECT_TRUE(foreign.isEmpty()) << foreign.size();
    }
    // Two loads in a row list the table once.
    showAll->click();
    ASSERT_TRUE(waitUntilIdle(*w));
    showAll->click();
    settle(*w);
    ASSERT_EQ(w->rows()->rowCount(), 6000);
    // The rows were listed once, not twice: 6000 rows, the last numbered 6000.
    EXPECT_EQ(w->rows()->text(5999, 0), "6000");
    EXPECT_EQ(w->rows()->text(5999, 1), "S6000");
    EXPECT_TRUE(dialogs.shown.empty());
}

} // namespace
