// The course picker of "添加学员" with the window "已选课程管理", and the teacher picker
// "欲加入老师".
#include "students/EnrolmentManageWindow.h"
#include "students/StudentFormState.h"
#include "students/TeacherPickerWindow.h"
#include "tests/students/StudentFormTestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

// Reads each row's text in row order, so the tests can compare a whole list box, duplicates and
// order included, against a QStringList; an empty box gives an empty list.
QStringList listed(const QListWidget *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The grid as "title: cell|cell|..." per column.
QStringList gridColumns(const QTreeWidget *grid) {
    // Every column has one cell per top-level row, so blank cells show as nothing between bars.
    // For example, rows "x[1]" and "" under header "A" give "A: x[1]|".
    QStringList out;
    for (int c = 0; c < grid->columnCount(); ++c) {
        QStringList cells;
        for (int r = 0; r < grid->topLevelItemCount(); ++r)
            cells << grid->topLevelItem(r)->text(c);
        out << grid->headerItem()->text(c) + ": " + cells.join('|');
    }
    return out;
}

} // namespace

TEST_F(StudentFormTest, PickingFollowsProjectCourseShift) {
    // SetUp already holds courses x and y. This third row repeats x, so the course box should list
    // x, y, x rather than merging them.
    ASSERT_TRUE(app.exec("INSERT INTO Curriculum VALUES ('x')")); // duplicates stay
    auto w = open();
    auto *projects = w->control<QListWidget>("列表框1");
    auto *courses = w->control<QListWidget>("列表框2");
    auto *shifts = w->control<QListWidget>("列表框3");
    auto *choice = w->control<QLabel>("标签16");
    EXPECT_EQ(listed(projects), (QStringList{"A", "B"}));

    // pick waits for each load before selecting in the next box. The label then joins the three
    // picks with " >> ".
    pick(*w, "B", "y", "2");
    EXPECT_EQ(choice->text(), "B >> y >> 2");
    // Every course, whichever project was chosen, in table order.
    EXPECT_EQ(listed(courses), (QStringList{"x", "y", "x"}));
    EXPECT_EQ(listed(shifts), (QStringList{"1", "2"}));

    // A new project empties the label and the later boxes: no entry from half a pick.
    selectItem(projects, "A");
    EXPECT_EQ(choice->text(), "");
    EXPECT_EQ(shifts->count(), 0);
    // "按钮4" is the add button. With the course and shift boxes emptied there is no full pick, so
    // it must only show the information message and leave the shared enrolment list empty.
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "请选择学员报名课程！");
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Information);
    EXPECT_EQ(dialogs.shown[0].title, "错误");
    EXPECT_TRUE(studentFormState().enrolments.isEmpty());

    // A new course empties the label too.
    settle(*w);
    pick(*w, "A", "x", "1");
    selectItem(courses, "y");
    EXPECT_EQ(choice->text(), "");
    // Selecting a course starts a shift load. Waiting for it lets selectItem find "2" in the
    // reloaded shift box.
    settle(*w);
    selectItem(shifts, "2");
    EXPECT_EQ(choice->text(), "A >> y >> 2");

    // Adding asks nothing: the form shows the courses added so far.
    auto *chosen = w->control<QLabel>("标签18");
    EXPECT_EQ(chosen->text(), "已选课程(0): 无");
    // Records the dialog count so the next check can prove that the add click asked and told
    // nothing.
    const size_t shownBefore = dialogs.shown.size();
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.size(), shownBefore);
    EXPECT_EQ(chosen->text(), "已选课程(1): A·y·2");
    EXPECT_EQ(studentFormState().enrolments, (QList<EnrolmentEntry>{{"A", "y", "2"}}));
    EXPECT_EQ(choice->text(), "A >> y >> 2"); // the pick stays for another click

    // "刷新" empties the three boxes and the label, reloads the projects, keeps the list.
    ASSERT_TRUE(app.exec("INSERT INTO Project VALUES ('C')"));
    // The refresh link reacts to a press. Its clearing shows at once, but the project reload runs
    // on the worker, which is why the check below polls with waitUntil.
    QTest::mousePress(w->control<QLabel>("超级链接框2"), Qt::LeftButton);
    EXPECT_EQ(choice->text(), "");
    EXPECT_EQ(courses->count(), 0);
    EXPECT_EQ(shifts->count(), 0);
    EXPECT_TRUE(waitUntil([&] { return listed(projects) == QStringList{"A", "B", "C"}; }));
    // The single entry added earlier survives the refresh, because the shared form state is not
    // touched by it.
    EXPECT_EQ(studentFormState().enrolments.size(), 1);
}

TEST_F(StudentFormTest, EnrolmentListIsEmptiedWhenTheFormOpens) {
    // Seeds the state shared across windows, so the test proves open() empties it and does not
    // merely start empty.
    studentFormState().enrolments = {{"old", "entry", "left"}};
    auto w = open();
    EXPECT_TRUE(studentFormState().enrolments.isEmpty());
}

TEST_F(StudentFormTest, CourseWindowShowsTheListAsAGrid) {
    auto w = open();
    // Adds A·x·1 twice and then B·y·2, three entries in all.
    pick(*w, "A", "x", "1");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    settle(*w);
    pick(*w, "B", "y", "2");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);

    // "查看报名课程" opens the window modally.
    QStringList seen;
    {
        // The handler runs inside the window's modal loop. It captures the grid before the watcher
        // rejects the dialog.
        ModalWatcher watcher([&](QDialog *d) {
            seen = gridColumns(control<QTreeWidget>(d, "超级列表框1"));
            EXPECT_EQ(d->size(), QSize(371, 394));
        });
        QTest::mousePress(w->control<QLabel>("超级链接框1"), Qt::LeftButton);
        EXPECT_EQ(watcher.titles, QStringList{"已选课程管理"});
    }
    // The grid has one column per project in first-seen order and one row per entry, with each
    // column filled from the top. Three entries give three rows: A holds x[1] twice and a blank,
    // and B holds y[2] and two blanks.
    EXPECT_EQ(seen, (QStringList{"A: x[1]|x[1]|", "B: y[2]||"}));
    EXPECT_EQ(w->control<QLabel>("标签18")->text(), "已选课程(3): A·x·1；A·x·1；B·y·2");

    // A course removed in that window is gone from the form's line too.
    {
        ModalWatcher watcher([&](QDialog *d) {
            auto *grid = control<QTreeWidget>(d, "超级列表框1");
            // Column 1 is project B, and its row 0 holds y[2]. The queued true answers the
            // confirmation before "按钮1", the remove button, asks it.
            grid->setCurrentItem(grid->topLevelItem(0), 1); // y[2]
            dialogs.questionAnswers.push_back(true);
            QTest::mouseClick(control<QPushButton>(d, "按钮1"), Qt::LeftButton);
        });
        QTest::mousePress(w->control<QLabel>("超级链接框1"), Qt::LeftButton);
    }
    // Only the B entry went, so the form's label now counts 2.
    EXPECT_EQ(w->control<QLabel>("标签18")->text(), "已选课程(2): A·x·1；A·x·1");
}

TEST_F(StudentFormTest, ClearAllAsksAndEmptiesTheListButNotTheGrid) {
    studentFormState().enrolments = {{"A", "x", "1"}, {"B", "y", "2"}};
    // The window edits the list it is given. Passing the shared state lets the checks below read
    // the result from studentFormState().
    EnrolmentManageWindow window(studentFormState().enrolments);
    EXPECT_EQ(window.windowTitle(), "已选课程管理");
    auto *grid = control<QTreeWidget>(&window, "超级列表框1");
    EXPECT_EQ(grid->geometry(), QRect(4, 5, 356, 352));
    EXPECT_EQ(grid->header()->sectionSize(0), 90);
    // A long course and shift widen their column: the cell is shown whole.
    {
        QList<EnrolmentEntry> longOne{{"电脑培训", "办公软件高级应用", "周末上午班"}};
        EnrolmentManageWindow wide(longOne);
        auto *wideGrid = control<QTreeWidget>(&wide, "超级列表框1");
        const QString cell = QStringLiteral("办公软件高级应用[周末上午班]");
        ASSERT_EQ(wideGrid->topLevelItem(0)->text(0), cell);
        // The column must be wider than the rendered text of its longest cell, not merely as wide
        // as the default 90.
        EXPECT_GT(wideGrid->header()->sectionSize(0), wideGrid->fontMetrics().horizontalAdvance(cell));
    }

    // Courses are added in the picker: the menu offers only removing them.
    QStringList actions;
    // Only visible actions count, and separators are written as "-", so hidden items cannot pass
    // as offered ones.
    for (QAction *a : window.menu()->actions()) {
        if (a->isVisible())
            actions << (a->isSeparator() ? "-" : a->text());
    }
    EXPECT_EQ(actions, (QStringList{"删除课程", "-", "清空全部"}));

    // No row selected: the menu does not open.
    window.show();
    // No current item yet, so popUpMenu must leave the menu hidden. The next call, with row 0
    // current, shows it.
    window.popUpMenu({10, 10});
    EXPECT_FALSE(window.menu()->isVisible());
    grid->setCurrentItem(grid->topLevelItem(0));
    window.popUpMenu({10, 10});
    EXPECT_TRUE(window.menu()->isVisible());
    window.menu()->hide();

    struct Row {
        const char *name;
        bool ok;
        int left;
    };
    // Each row queues its answer before triggering. A cancel keeps both entries; a confirm leaves
    // none.
    for (const Row &r : {Row{"cancelled", false, 2}, Row{"confirmed", true, 0}}) {
        SCOPED_TRACE(r.name);
        dialogs.questionAnswers.push_back(r.ok);
        window.menu()->findChild<QAction *>("clearAll")->trigger();
        ASSERT_EQ(dialogs.shown.back().kind, ShownDialog::Question);
        EXPECT_EQ(dialogs.shown.back().text, "即将清除该学员报名信息,是否继续？");
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Question);
        EXPECT_EQ(dialogs.shown.back().title, "信息：");
        EXPECT_EQ(studentFormState().enrolments.size(), r.left);
        // Even after a confirmed clear, the grid still shows both cells, since clearing empties
        // the list only.
        EXPECT_EQ(gridColumns(grid), (QStringList{"A: x[1]|", "B: y[2]|"}));
    }

    // The grid no longer shows the list: removing one of its cells removes nothing.
    studentFormState().enrolments = {{"A", "x", "1"}};
    grid->setCurrentItem(grid->topLevelItem(0), 0);
    window.menu()->findChild<QAction *>("deleteCourse")->trigger();
    EXPECT_EQ(studentFormState().enrolments.size(), 1);
    // The count stays at the two questions asked by the loop above, so deleteCourse asked nothing
    // here.
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(StudentFormTest, DeleteCourseAsksAndRemovesTheSelectedCell) {
    QList<EnrolmentEntry> entries{{"A", "x", "1"}, {"B", "y", "2"}, {"A", "z", "3"}};
    EnrolmentManageWindow window(entries);
    window.show();
    auto *grid = control<QTreeWidget>(&window, "超级列表框1");
    ASSERT_EQ(gridColumns(grid), (QStringList{"A: x[1]|z[3]|", "B: y[2]||"}));
    auto *remove = window.menu()->findChild<QAction *>("deleteCourse");

    // An empty cell holds no course: the item is offered disabled and does nothing.
    grid->setCurrentItem(grid->topLevelItem(1), 1);
    window.popUpMenu({10, 10});
    EXPECT_FALSE(remove->isEnabled());
    window.menu()->hide();
    // Triggering the disabled action must show no question and change nothing.
    remove->trigger();
    EXPECT_TRUE(dialogs.shown.empty());

    struct Step {
        const char *name;
        bool ok;
        QList<EnrolmentEntry> left;
        QStringList grid;
    };
    // Both steps work on the same entries. The cancel must leave all three, and the confirm
    // removes only z[3], which shrinks the grid to two rows.
    const std::vector<Step> steps{
        {"cancelled", false, entries, {"A: x[1]|z[3]|", "B: y[2]||"}},
        {"confirmed", true, {{"A", "x", "1"}, {"B", "y", "2"}}, {"A: x[1]|", "B: y[2]|"}},
    };
    // The window's own button does what the menu does, once a course is selected.
    auto *removeButton = control<QPushButton>(&window, "按钮1");
    EXPECT_EQ(removeButton->text(), "删除课程");
    EXPECT_EQ(control<QPushButton>(&window, "按钮2")->text(), "清空全部");
    EXPECT_FALSE(removeButton->isEnabled());
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Row 1 of column A is z[3]. The selection maps to the third entry, not to the second row
        // of the list.
        grid->setCurrentItem(grid->topLevelItem(1), 0); // z[3], the third entry
        window.popUpMenu({10, 10});
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_TRUE(removeButton->isEnabled());
        window.menu()->hide();
        dialogs.questionAnswers.push_back(step.ok);
        remove->trigger();
        ASSERT_EQ(dialogs.shown.back().kind, ShownDialog::Question);
        // The question names the entry with its three parts joined by "·".
        EXPECT_EQ(dialogs.shown.back().text, "即将删除所选课程“A·z·3”,是否继续？");
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Question);
        EXPECT_EQ(entries, step.left);
        EXPECT_EQ(gridColumns(grid), step.grid);
    }
    // The same course entered twice: the selected one of them goes.
    entries = {{"A", "x", "1"}, {"A", "x", "1"}, {"B", "y", "2"}};
    EnrolmentManageWindow twice(entries);
    auto *twiceGrid = control<QTreeWidget>(&twice, "超级列表框1");
    // Row 1 of column A is the second of the two equal A·x·1 entries. Removing it must drop
    // exactly one of the pair.
    twiceGrid->setCurrentItem(twiceGrid->topLevelItem(1), 0);
    dialogs.questionAnswers.push_back(true);
    twice.removeSelected();
    EXPECT_EQ(entries, (QList<EnrolmentEntry>{{"A", "x", "1"}, {"B", "y", "2"}}));
}

TEST_F(StudentFormTest, ClearedListIsSavedEmpty) {
    auto w = open();
    pick(*w, "A", "x", "1");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    dialogs.questionAnswers.push_back(true);
    {
        // The window works on the form's own enrolment list. The scope destroys it before the form
        // saves.
        EnrolmentManageWindow window(w->enrolments(), w.get());
        window.clearAll();
    }
    fillRequired(*w, "C1");
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    // An emptied list is stored as an empty course column, not left out of the row.
    EXPECT_EQ(stored("C1", "培训课程"), "");
}

TEST_F(StudentFormTest, EmptyListShowsAnEmptyGridWithoutMenu) {
    studentFormState().enrolments.clear();
    EnrolmentManageWindow window(studentFormState().enrolments);
    window.show();
    auto *grid = control<QTreeWidget>(&window, "超级列表框1");
    // With no entries there is no project, so the grid has no column at all.
    EXPECT_EQ(grid->columnCount(), 0);
    EXPECT_EQ(grid->topLevelItemCount(), 0);
    window.popUpMenu({5, 5});
    EXPECT_FALSE(window.menu()->isVisible());
}

TEST_F(StudentFormTest, TeacherPickerFillsTheResponsibleTeacher) {
    // The rows include a duplicate name and a resigned teacher ("离职" = 1). Both must appear in the
    // picker in table order.
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\", \"离职\") VALUES ('王老师', 0), ('赵老师', 1), "
                         "('王老师', 0)"));
    // Two openings of the form while the library stays loaded: each lists every teacher once.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        auto w = open();
        QStringList offered;
        ModalWatcher watcher([&](QDialog *d) {
            auto *list = control<QListWidget>(d, "列表框1");
            offered = listed(list);
            EXPECT_EQ(d->size(), QSize(187, 294));
            EXPECT_EQ(list->geometry(), QRect(1, 3, 176, 256));
            // The resigned teacher is offered; a double click on it chooses it.
            QListWidgetItem *item = list->item(1);
            // Item 1 is "赵老师", the resigned teacher. The double click on it must fill the teacher
            // box.
            doubleClick(list->viewport(), list->visualItemRect(item).center());
        });
        QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
        EXPECT_EQ(watcher.titles, QStringList{"欲加入老师"});
        EXPECT_EQ(offered, (QStringList{"王老师", "赵老师", "王老师"}));
        EXPECT_EQ(w->control<QLineEdit>("编辑框6")->text(), "赵老师");
    }
}

TEST_F(StudentFormTest, TeacherPickerTakesTheSelectedTeacherWithItsButton) {
    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('王老师'), ('赵老师')"));
    auto w = open();
    bool enabledBeforeChoice = true;
    ModalWatcher watcher([&](QDialog *d) {
        auto *list = control<QListWidget>(d, "列表框1");
        auto *ok = control<QPushButton>(d, "按钮1");
        EXPECT_EQ(ok->text(), "确定");
        // The button starts disabled and must become usable once a row is current.
        enabledBeforeChoice = ok->isEnabled();
        list->setCurrentRow(1);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
    EXPECT_EQ(watcher.titles, QStringList{"欲加入老师"});
    EXPECT_FALSE(enabledBeforeChoice);
    EXPECT_EQ(w->control<QLineEdit>("编辑框6")->text(), "赵老师");
}

TEST_F(StudentFormTest, TeacherPickerClosedOtherwiseChangesNothing) {
    // The picker is built straight from a list of names, without a form.
    TeacherPickerWindow picker({"王老师"});
    picker.show();
    auto *list = control<QListWidget>(&picker, "列表框1");
    // A double click below the last name hits no item: the picker stays open.
    doubleClick(list->viewport(), QPoint(20, 200));
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.chosen(), "");

    ASSERT_TRUE(app.exec("INSERT INTO Teacher (\"老师姓名\") VALUES ('王老师')"));
    auto w = open();
    setText(*w, "编辑框6", "typed");
    // With no handler, the watcher only records the title and rejects the picker.
    ModalWatcher watcher; // closes the picker without a choice
    QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
    EXPECT_EQ(watcher.titles, QStringList{"欲加入老师"});
    EXPECT_EQ(w->control<QLineEdit>("编辑框6")->text(), "typed");
}

TEST_F(StudentFormTest, NoTeachersMeansTheButtonDoesNothing) {
    auto w = open();
    ModalWatcher watcher;
    QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
    // Gives the watcher's 10 ms timer several ticks, so a picker that opened would have been seen.
    QTest::qWait(50);
    EXPECT_TRUE(watcher.titles.isEmpty());
    EXPECT_EQ(w->control<QLineEdit>("编辑框6")->text(), "");
}
