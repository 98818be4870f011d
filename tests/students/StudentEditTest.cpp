// "编辑学员": the student form opened on a row of the list, captioned "修改学员", and its save,
// which changes that row (found by its key) with the checks of adding, moves the photo with a
// changed number and refuses to overwrite another desk's change.
#include "common/core/Database.h"
#include "students/EnrolmentManageWindow.h"
#include "students/StudentListWindow.h"
#include "tests/students/StudentFormTestSupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

const QString Saved = QStringLiteral("恭喜:保存学员数据成功！");

class StudentEditTest : public StudentFormTest {
  protected:
    void SetUp() override {
        StudentFormTest::SetUp();
        // Two students with one number, told apart by their key (rowid 1 and 2), and a third.
        ASSERT_TRUE(app.exec(
            "INSERT INTO Trainee VALUES ('5', '甲', 1, '王老师', '正常听课', '', '010', '138', '东路', "
            "'备一', "
            "'<xm>A<kc>x<bc>1,', '2024-02-03 08:07:09', NULL, NULL, 0, 0);"
            "INSERT INTO Trainee VALUES ('5', '乙', 1, '赵老师', 'VIP', '甲', '020', '139', '西路', '备二', "
            "'<XM>A<KC>x<BC>1,<XM>B<KC>y<BC>2,', '2024-05-06 10:11:12', NULL, NULL, 0, 0);"
            "INSERT INTO Trainee (编号, 姓名) VALUES ('7', '丙');"));
        writePhoto("5", "photo-of-5");
    }

    void writePhoto(const QString &number, const QByteArray &bytes) const {
        QFile f(photo(number));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString photo(const QString &number) const { return app.path() + "/Photos/" + number + ".pzv"; }
    QString column(int rowid, const QString &name) const {
        return app.queryValue(
            QStringLiteral("SELECT \"%1\" FROM Trainee WHERE rowid = %2").arg(name).arg(rowid));
    }
    QString row(int rowid) const {
        return app.queryValue(
            QStringLiteral("SELECT 编号||'|'||姓名||'|'||性别||'|'||负责老师||'|'||上课类型||'|'||"
                           "推荐学员||'|'||联系电话||'|'||联系手机||'|'||联系地址||'|'||备注||'|'||"
                           "培训课程||'|'||报名时间 FROM Trainee WHERE rowid = %1")
                .arg(rowid));
    }

    // The form "修改学员" on the row with this key, as the list opens it.
    std::unique_ptr<StudentFormWindow> openEdit(qint64 key) {
        Database db;
        RecordSet rs;
        EXPECT_TRUE(db.open(app.dbPath(), app.password()));
        rs.bind(&db);
        const std::optional<StudentEdit> edit = readStudent(rs, key, app.path());
        EXPECT_TRUE(edit.has_value());
        auto w = std::make_unique<StudentFormWindow>(texts(), edit.value_or(StudentEdit{}));
        EXPECT_TRUE(w->initialise());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        settle(*w);
        return w;
    }
};

// From the list: the selected one of two rows with one number is opened, filled, changed
// field by field, and selected again after the reload.
TEST_F(StudentEditTest, EditFromTheListChangesTheSelectedRowField) {
    struct Case {
        const char *name;
        std::function<void(StudentFormWindow &)> change;
        QString column;
        QString stored;
    };
    const auto edit = [](const char *box, QString text) {
        return [box, text](StudentFormWindow &w) { w.control<QLineEdit>(box)->setText(text); };
    };
    const std::vector<Case> cases{
        {"name", edit("编辑框2", "乙改"), "姓名", "乙改"},
        {"phone", edit("编辑框3", "021"), "联系电话", "021"},
        {"mobile", edit("编辑框4", "150"), "联系手机", "150"},
        {"address", edit("编辑框5", "南路"), "联系地址", "南路"},
        {"teacher", edit("编辑框6", "钱老师"), "负责老师", "钱老师"},
        {"referrer", edit("编辑框7", ""), "推荐学员", ""},
        {"remarks", edit("编辑框8", "新备注"), "备注", "新备注"},
        {"sex", [](StudentFormWindow &w) { w.control<QComboBox>("组合框1")->setCurrentText("女"); }, "性别",
         "0"},
        {"class type",
         [](StudentFormWindow &w) { w.control<QComboBox>("组合框2")->setCurrentText("免费试听"); },
         "上课类型", "免费试听"},
        // The date changes; the time of day stays the student's own.
        {"date", [](StudentFormWindow &w) { w.control<QDateEdit>("日期框1")->setDate(QDate(2025, 1, 2)); },
         "报名时间", "2025-01-02 10:11:12"},
        {"a course removed",
         [&](StudentFormWindow &w) {
             EnrolmentManageWindow courses(w.enrolments(), &w);
             auto *grid = control<QTreeWidget>(&courses, "超级列表框1");
             grid->setCurrentItem(grid->topLevelItem(0), 0);
             dialogs.questionAnswers.push_back(true);
             courses.removeSelected();
         },
         "培训课程", "<XM>B<KC>y<BC>2,"},
    };
    StudentListWindow list(texts());
    ASSERT_TRUE(list.initialise());
    settle(list);
    const QString first = row(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *view = list.control<QTreeView>("超级列表框1");
        view->selectionModel()->select(list.rows()->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QString before = row(2);
        QString message;
        StudentRow shown;
        ModalWatcher watcher([&](QDialog *d) {
            auto *form = qobject_cast<StudentFormWindow *>(d);
            ASSERT_NE(form, nullptr);
            shown.name = form->control<QLineEdit>("编辑框2")->text();
            shown.classType = form->control<QComboBox>("组合框2")->currentText();
            c.change(*form);
            message = save(*form);
        });
        list.menu()->findChild<QAction *>("edit")->trigger();
        ASSERT_TRUE(waitUntil([&] { return !watcher.titles.isEmpty(); }));
        EXPECT_EQ(watcher.titles, QStringList{"修改学员"});
        settle(list);
        EXPECT_EQ(message, Saved);
        EXPECT_EQ(shown.name, c.name == std::string("name") ? "乙" : column(2, "姓名"));
        EXPECT_EQ(shown.classType, c.name == std::string("class type") ? "VIP" : column(2, "上课类型"));
        EXPECT_EQ(column(2, c.column), c.stored);
        // Only that column changed, and only in the selected row.
        QStringList was = before.split('|'), now = row(2).split('|');
        for (int k = 0; k < was.size(); ++k) {
            if (was[k] != now[k]) {
                EXPECT_EQ(now[k], c.stored) << k;
            }
        }
        EXPECT_EQ(row(1), first);
        // The list shows the change, with the row selected again.
        EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 1);
        EXPECT_EQ(list.rows()->text(1, 2), column(2, "姓名"));
    }
}

TEST_F(StudentEditTest, FormIsFilledFromTheRow) {
    auto w = openEdit(1);
    EXPECT_EQ(w->windowTitle(), "修改学员");
    EXPECT_EQ(w->control<QLineEdit>("编辑框1")->text(), "5");
    EXPECT_EQ(w->control<QLineEdit>("编辑框2")->text(), "甲");
    EXPECT_EQ(w->control<QComboBox>("组合框1")->currentText(), "男");
    EXPECT_EQ(w->control<QLineEdit>("编辑框8")->text(), "备一");
    EXPECT_EQ(w->control<QDateEdit>("日期框1")->dateTime(), QDateTime(QDate(2024, 2, 3), QTime(8, 7, 9)));
    EXPECT_EQ(w->enrolments(), (QList<EnrolmentEntry>{{"A", "x", "1"}}));
    EXPECT_EQ(w->picture(), "photo-of-5");
    // The library's list of "添加学员" is not the edited student's.
    EXPECT_TRUE(studentFormState().enrolments.isEmpty());

    // Saved untouched, the row keeps every byte, markers in lower case included.
    const QString before = row(1);
    EXPECT_EQ(save(*w), Saved);
    EXPECT_EQ(row(1), before);
    // 重填 fills the form with the student again, with the student's own photo in place of
    // one chosen meanwhile.
    setText(*w, "编辑框2", "别的");
    const QString png = app.path() + "/other.png";
    writePng(png, Qt::red);
    dialogs.fileAnswers.push_back(png);
    w->choosePhoto();
    ASSERT_NE(w->picture(), "photo-of-5");
    QTest::mouseClick(w->control<QPushButton>("按钮3"), Qt::LeftButton);
    EXPECT_EQ(w->control<QLineEdit>("编辑框2")->text(), "甲");
    EXPECT_EQ(w->picture(), "photo-of-5");
    // Saved after 重填, the photo stays the student's.
    EXPECT_EQ(save(*w), Saved);
    EXPECT_EQ(fileBytes(photo("5")), "photo-of-5");
}

TEST_F(StudentEditTest, ChangedNumberIsCheckedAndTakesThePhoto) {
    struct Case {
        const char *name;
        QString number;
        QString message;
        QString stored;  // 编号 of the row afterwards
        QString photoAt; // number whose photo file holds the picture
    };
    const std::vector<Case> cases{
        {"taken number refused", "7", "对不起,该学员的编号已经存在,请不要重复添加！", "5", "5"},
        {"same number kept", "5", Saved, "5", "5"},
        {"free number takes the photo", "9", Saved, "9", "9"},
    };
    auto w = openEdit(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setText(*w, "编辑框1", c.number);
        EXPECT_EQ(save(*w), c.message);
        EXPECT_EQ(column(1, "编号"), c.stored);
        EXPECT_EQ(fileBytes(photo(c.photoAt)), "photo-of-5");
    }
    // The other row of the old number keeps it, and so its photo file.
    EXPECT_EQ(column(2, "编号"), "5");
    EXPECT_EQ(fileBytes(photo("5")), "photo-of-5");

    // A newly chosen picture goes under the number saved.
    const QString png = app.path() + "/new.png";
    {
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG-new");
    }
    dialogs.fileAnswers.push_back(png);
    w->choosePhoto();
    setText(*w, "编辑框1", "10");
    EXPECT_EQ(save(*w), Saved);
    EXPECT_EQ(fileBytes(photo("10")), "\x89PNG-new");
    EXPECT_FALSE(QFile::exists(photo("9"))); // nobody has 9 any more
}

TEST_F(StudentEditTest, AnotherDesksChangeIsToldNotOverwritten) {
    struct Case {
        const char *name;
        QString meanwhile; // SQL run between opening and saving
        QString message;
        QString nameAfter; // 姓名 of row 1 afterwards
    };
    const std::vector<Case> cases{
        {"a check-in is no conflict", "UPDATE Trainee SET 本次签到 = '2026-03-14 09:00:00' WHERE rowid = 1",
         Saved, "甲改"},
        {"a graduation is no conflict", "UPDATE Trainee SET 毕业 = 1 WHERE rowid = 1", Saved, "甲改"},
        {"a changed name", "UPDATE Trainee SET 姓名 = '他人改' WHERE rowid = 1",
         "对不起,该学员的资料已被他人修改,请关闭窗口重新打开后再修改！", "他人改"},
        {"a changed enrolment", "UPDATE Trainee SET 培训课程 = '' WHERE rowid = 1",
         "对不起,该学员的资料已被他人修改,请关闭窗口重新打开后再修改！", "甲"},
        {"the row deleted", "DELETE FROM Trainee WHERE rowid = 1", "对不起,该学员已被删除,无法保存！", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            app.exec("DELETE FROM Trainee WHERE rowid = 1; INSERT INTO Trainee (rowid, 编号, 姓名, 负责老师, "
                     "培训课程) VALUES (1, '5', '甲', '王老师', '<XM>A<KC>x<BC>1,')"));
        auto w = openEdit(1);
        setText(*w, "编辑框2", "甲改");
        ASSERT_TRUE(app.exec(c.meanwhile));
        EXPECT_EQ(save(*w), c.message);
        EXPECT_EQ(column(1, "姓名"), c.nameAfter);
        EXPECT_EQ(w->savedChanges(), c.message == Saved);
    }
}

} // namespace
