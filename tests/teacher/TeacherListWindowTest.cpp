// The window "老师管理" driven through its controls, its menu and scripted dialogs against a
// real database.
#include "teacher/TeacherListWindow.h"
#include "teacher/TeacherMessages.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::teacher;
using namespace orvane::test;

namespace {

// number, name, phone, resigned, about
struct Teacher {
    QString number, name, phone;
    // Inserted into the SQL unquoted, so it is stored as a number; 1 is listed as "√" in the
    // resigned column and 0 as an empty cell, as SchoolListed shows.
    int resigned;
    QString about;
};

// Each value is pasted between single quotes as it stands, so a trailing blank such as "T04 " is
// stored exactly. The first arg call fills %1 to %3 and the second and third fill %4 and %5.
// ASSERT_TRUE in this void helper returns only from the helper on failure, and the calling test
// goes on.
void insert(const AppDir &app, const std::vector<Teacher> &rows) {
    for (const Teacher &t : rows)
        ASSERT_TRUE(
            app.exec(QString("INSERT INTO Teacher (\"老师编号\", \"老师姓名\", \"联系电话\", \"离职\", "
                             "\"老师简介\") VALUES ('%1', '%2', '%3', %4, '%5')")
                         .arg(t.number, t.name, t.phone)
                         .arg(t.resigned)
                         .arg(t.about)));
}

// Every teacher row in table order as "number|name|resigned".
QStringList stored(const AppDir &app) {
    // Rows come back in rowid order, which is insertion order, joined by commas, so no stored
    // number or name may contain a comma.
    const QString all = app.queryValue("SELECT group_concat(r, ',') FROM (SELECT \"老师编号\" || '|' || "
                                       "\"老师姓名\" || '|' || \"离职\" AS r FROM Teacher ORDER BY rowid)");
    // An empty table gives an empty value, and splitting an empty string would give one empty
    // entry, so that case returns an empty list instead.
    return all.isEmpty() ? QStringList() : all.split(',');
}

// The list as shown: each row's six columns joined by "|".
QStringList listed(const TeacherListWindow &w) {
    QStringList out;
    // Reads the window's model rather than the view, so it compares the text the model holds,
    // whatever the view has scrolled or drawn.
    const RowTableModel *m = w.rows();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->text(r, c);
        out << cells.join('|');
    }
    return out;
}

void settle(TeacherListWindow &w) {
    // Loading runs on the window's worker. Waiting for it to go idle and then handling pending
    // events once lets the finished results reach the list before the test reads it.
    ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy(); }));
    QCoreApplication::processEvents();
}

void showAll(TeacherListWindow &w) {
    QTest::mouseClick(w.control<QPushButton>("按钮2"), Qt::LeftButton);
    settle(w);
}

void search(TeacherListWindow &w, const QString &criterion, const QString &keyword) {
    // The criterion box is not editable, so setting its text selects the item with that text.
    w.control<QComboBox>("组合框1")->setCurrentText(criterion);
    w.control<QLineEdit>("编辑框1")->setText(keyword);
    QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
    settle(w);
}

void select(TeacherListWindow &w, int row) {
    auto *view = w.control<QTreeView>("超级列表框1");
    // ClearAndSelect with Rows replaces any earlier selection with the whole given row, so an
    // action applies to that row alone.
    view->selectionModel()->select(w.rows()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void trigger(TeacherListWindow &w, const char *action) {
    // Actions are found by object name ("edit", "resign", "delete"), not by their menu text.
    // Triggering one directly skips showing the menu.
    w.menu()->findChild<QAction *>(action)->trigger();
    settle(w);
}

// T01 and T03 share a name so that a name search finds two rows. T04 has a trailing blank to show
// that searching matches exactly. Only T01 is resigned.
const std::vector<Teacher> School{
    {"T01", "王芳", "111", 1, "语文"},
    {"T02", "李明", "222", 0, ""},
    {"T03", "王芳", "", 0, "数学"},
    {"T04 ", "赵强", "444", 0, "英语"},
};

// Column NO counts from 1, a resigned teacher shows "√", and an empty phone or profile leaves an
// empty cell.
const QStringList SchoolListed{"1|T01|王芳|111|√|语文", "2|T02|李明|222||", "3|T03|王芳|||数学",
                               "4|T04 |赵强|444||英语"};

} // namespace

TEST(TeacherList, OpensWithItsLayoutAndEveryTeacherListed) {
    struct Case {
        const char *name;
        std::vector<Teacher> rows;
        QStringList expected;
    };
    // Each case builds its own database, so the empty table and the four teachers never share
    // state.
    for (const Case &c :
         std::vector<Case>{{"empty table", {}, {}}, {"four teachers", School, SchoolListed}}) {
        SCOPED_TRACE(c.name);
        AppDir app;
        insert(app, c.rows);
        ScriptedDialogs dialogs;
        TeacherListWindow w({app.dbPath(), app.password(), {}});
        ASSERT_TRUE(w.initialise());
        EXPECT_EQ(w.windowTitle(), "老师管理");
        EXPECT_EQ(w.size(), QSize(553, 339));
        auto *criterion = w.control<QComboBox>("组合框1");
        EXPECT_FALSE(criterion->isEditable());
        EXPECT_EQ(criterion->currentText(), "老师编号");
        ASSERT_EQ(criterion->count(), 2);
        EXPECT_EQ(criterion->itemText(1), "老师姓名");
        EXPECT_EQ(w.control<QLabel>("标签1")->text(), "搜索条件:");
        EXPECT_EQ(w.control<QPushButton>("按钮1")->text(), "搜索");
        EXPECT_EQ(w.control<QPushButton>("按钮2")->text(), "显示全部");
        EXPECT_EQ(w.control<QTreeView>("超级列表框1")->geometry(), QRect(1, 32, 543, 272));
        QStringList titles;
        for (int i = 0; i < w.rows()->columnCount(); ++i)
            titles << w.rows()->headerData(i, Qt::Horizontal).toString();
        EXPECT_EQ(titles, (QStringList{"NO", "老师编号", "老师姓名", "联系电话", "离职", "老师简介"}));
        EXPECT_EQ(w.control<QTreeView>("超级列表框1")->columnWidth(5), 200);

        // The opening list is loaded by the worker, so the test waits before comparing. Showing
        // all afterwards must give the same rows.
        settle(w);
        EXPECT_EQ(listed(w), c.expected); // listed at opening
        showAll(w);
        EXPECT_EQ(listed(w), c.expected);
        // Even an empty table opens and shows all without any message.
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

// The tables of cases use plain databases: each keyed open costs a key derivation.
TEST(TeacherList, Search) {
    AppDir app(true, QString());
    insert(app, School);
    struct Case {
        const char *name;
        QString criterion;
        QString keyword;
        QStringList expected; // the list afterwards
        QStringList messages;
    };
    // Matching is exact. Case counts, blanks are not trimmed, and a number only matches the number
    // column. So "T04" misses the stored "T04 ", and " 李明" misses "李明". Results are renumbered
    // from 1. An empty keyword warns and leaves the previous list in place.
    const std::vector<Case> cases{
        {"empty keyword leaves the list", "老师编号", "", SchoolListed, {KeywordEmpty.text}},
        {"by number", "老师编号", "T02", {"1|T02|李明|222||"}, {}},
        {"every equal name, numbered from 1",
         "老师姓名",
         "王芳",
         {"1|T01|王芳|111|√|语文", "2|T03|王芳|||数学"},
         {}},
        {"a resigned teacher with its mark", "老师编号", "T01", {"1|T01|王芳|111|√|语文"}, {}},
        {"stored with a trailing blank", "老师编号", "T04", {}, {NotFound.text}},
        {"exactly with the blank", "老师编号", "T04 ", {"1|T04 |赵强|444||英语"}, {}},
        {"keyword with a leading blank", "老师姓名", " 李明", {}, {NotFound.text}},
        {"other letter case", "老师编号", "t02", {}, {NotFound.text}},
        {"a name searched as a number", "老师编号", "李明", {}, {NotFound.text}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs dialogs;
        // The searches never change the table, so one database serves every case, with a fresh
        // window and fresh dialogs for each.
        TeacherListWindow w({app.dbPath(), app.password(), {}});
        ASSERT_TRUE(w.initialise());
        showAll(w);
        search(w, c.criterion, c.keyword);
        EXPECT_EQ(listed(w), c.expected);
        EXPECT_EQ(dialogs.messageTexts(), c.messages);
        for (const ShownDialog &d : dialogs.shown) {
            EXPECT_EQ(d.title, DefaultMessageTitle);
            // The empty-keyword warning uses the exclamation icon, and "not found" uses the
            // information icon.
            EXPECT_EQ(d.icon, d.text == KeywordEmpty.text ? Icon::Exclamation : Icon::Information);
        }
    }
}

TEST(TeacherList, MenuInItsOrderAndOnlyOnASelectedRow) {
    AppDir app;
    insert(app, School);
    ScriptedDialogs dialogs;
    TeacherListWindow w({app.dbPath(), app.password(), {}});
    ASSERT_TRUE(w.initialise());
    QStringList items;
    for (QAction *a : w.menu()->actions())
        items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"编辑用户", "-", "用户离职", "-", "删除用户"}));

    w.show();
    showAll(w);
    auto *view = w.control<QTreeView>("超级列表框1");
    // The signal is emitted directly rather than by a right click. With no row selected, no menu
    // appears.
    emit view->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(w.menu()->isVisible());
    select(w, 1);
    emit view->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(w.menu()->isVisible());
    w.menu()->hide();

    // "编辑用户" does nothing.
    trigger(w, "edit");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(listed(w), SchoolListed);
    EXPECT_EQ(stored(app), (QStringList{"T01|王芳|1", "T02|李明|0", "T03|王芳|0", "T04 |赵强|0"}));
}

TEST(TeacherList, ResignAndDelete) {
    // Rows 0 and 2 share the number T01, and T03 is already resigned. The cases show that an
    // action finds its row by number, and that the first stored row with that number is the one
    // changed.
    const std::vector<Teacher> twoT01{{"T01", "王芳", "", 0, ""},
                                      {"T02", "李明", "", 0, ""},
                                      {"T01", "张伟", "", 0, ""},
                                      {"T03", "赵强", "", 1, ""}};
    enum Load { All, SearchLi };
    struct Case {
        const char *name;
        Load load;
        int row;
        const char *action;
        bool ok;           // the answer to the question
        bool goneBefore;   // the row's number is deleted by someone else first
        QStringList after; // the table afterwards
        QStringList messages;
        QStringList numbersListed; // column 1 of the list afterwards
    };
    const QStringList untouched{"T01|王芳|0", "T02|李明|0", "T01|张伟|0", "T03|赵强|1"};
    const QStringList allListed{"T01", "T02", "T01", "T03"};
    const std::vector<Case> cases{
        {"resign",
         All,
         1,
         "resign",
         true,
         false,
         {"T01|王芳|0", "T02|李明|1", "T01|张伟|0", "T03|赵强|1"},
         {ActionQuestion.text, ActionDone.text},
         allListed},
        {"cancelled", All, 1, "resign", false, false, untouched, {ActionQuestion.text}, allListed},
        {"resigning twice",
         All,
         3,
         "resign",
         true,
         false,
         untouched,
         {ActionQuestion.text, ActionDone.text},
         allListed},
        {"two rows with one number: the first is resigned",
         All,
         2,
         "resign",
         true,
         false,
         {"T01|王芳|1", "T02|李明|0", "T01|张伟|0", "T03|赵强|1"},
         {ActionQuestion.text, ActionDone.text},
         allListed},
        {"two rows with one number: the first is deleted",
         All,
         2,
         "delete",
         true,
         false,
         {"T02|李明|0", "T01|张伟|0", "T03|赵强|1"},
         {ActionQuestion.text, ActionDone.text},
         {"T02", "T01", "T03"}},
        {"delete cancelled", All, 0, "delete", false, false, untouched, {ActionQuestion.text}, allListed},
        {"an action on a search result reloads the whole table",
         SearchLi,
         0,
         "delete",
         true,
         false,
         {"T01|王芳|0", "T01|张伟|0", "T03|赵强|1"},
         {ActionQuestion.text, ActionDone.text},
         {"T01", "T01", "T03"}},
        {"the number is gone: unknown error, list unchanged",
         All,
         1,
         "resign",
         true,
         true,
         {"T01|王芳|0", "T01|张伟|0", "T03|赵强|1"},
         {ActionQuestion.text, ActionUnknown.text},
         allListed},
        {"deleting a number that is gone",
         SearchLi,
         0,
         "delete",
         true,
         true,
         {"T01|王芳|0", "T01|张伟|0", "T03|赵强|1"},
         {ActionQuestion.text, ActionUnknown.text},
         {"T02"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppDir app(true, QString());
        insert(app, twoT01);
        ScriptedDialogs dialogs;
        // One answer is given per question. False cancels, leaving the table as it was with only
        // the question shown.
        dialogs.questionAnswers = {c.ok};
        TeacherListWindow w({app.dbPath(), app.password(), {}});
        ASSERT_TRUE(w.initialise());
        if (c.load == All)
            showAll(w);
        else
            search(w, "老师姓名", "李明");
        // The row is deleted from the database after the list was loaded, so the list still offers
        // T02. The action then finds nothing and reports the unknown-error message.
        if (c.goneBefore) {
            ASSERT_TRUE(app.exec("DELETE FROM Teacher WHERE \"老师编号\" = 'T02'"));
        }
        select(w, c.row);
        trigger(w, c.action);
        EXPECT_EQ(stored(app), c.after);
        QStringList shown;
        for (const ShownDialog &d : dialogs.shown) {
            shown << d.text;
            EXPECT_EQ(d.title, DefaultMessageTitle);
            // Only the confirmation question carries the question icon. Every outcome message uses
            // the information icon.
            EXPECT_EQ(d.kind == ShownDialog::Question ? Icon::Question : Icon::Information, d.icon);
        }
        EXPECT_EQ(shown, c.messages);
        QStringList numbers;
        for (int r = 0; r < w.rows()->rowCount(); ++r) {
            numbers << w.rows()->text(r, 1);
            // After any action the NO column must count 1, 2, … again, whether or not rows were
            // removed.
            EXPECT_EQ(w.rows()->text(r, 0), QString::number(r + 1));
        }
        EXPECT_EQ(numbers, c.numbersListed);
    }
}

TEST(TeacherList, AnUnreadableTableIsToldNotShownAsEmpty) {
    AppDir app;
    insert(app, School);
    ScriptedDialogs dialogs;
    TeacherListWindow w({app.dbPath(), app.password(), {}});
    ASSERT_TRUE(w.initialise());
    settle(w); // the opening's list, read before the table goes
    // Renaming the table makes every later read fail. Both the show-all and the search must report
    // ReadFailed and leave the list empty rather than showing the opening's rows.
    ASSERT_TRUE(app.exec("ALTER TABLE Teacher RENAME TO Gone"));
    showAll(w);
    search(w, "老师编号", "T01");
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{ReadFailed.text, ReadFailed.text}));
    EXPECT_TRUE(listed(w).isEmpty());
}

TEST(TeacherList, AMissingDatabaseShowsTheOpenMessageOnly) {
    ScriptedDialogs dialogs;
    // The path does not exist, so opening fails. initialise returns false after exactly one
    // message, with the literal title "提示" and the information icon.
    TeacherListWindow w({"/nonexistent/data.mdb", "x", {}});
    EXPECT_FALSE(w.initialise());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, OpenFailed.text);
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Information);
    EXPECT_EQ(dialogs.shown[0].title, "提示");
}
