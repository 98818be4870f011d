// The window "新增老师" driven through its controls with scripted dialogs against a real
// database.
#include "teacher/TeacherAddWindow.h"
#include "teacher/TeacherMessages.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::teacher;
using namespace orvane::test;

namespace {

// Every teacher row in table order as "number|name|about|phone|resigned".
QStringList storedTeachers(const AppDir &app) {
    // All rows come back as one value because queryValue returns a single value. A NULL
    // introduction or phone shows as "NULL", while empty text stays empty, as in "T02|张|||0".
    const QString all = app.queryValue(
        "SELECT group_concat(r, char(30)) FROM (SELECT \"老师编号\" || '|' || \"老师姓名\" || '|' || "
        "ifnull(\"老师简介\", 'NULL') || '|' || ifnull(\"联系电话\", 'NULL') || '|' || \"离职\" AS r "
        "FROM Teacher ORDER BY rowid)");
    // An empty table gives "", which becomes no rows rather than one empty row.
    return all.isEmpty() ? QStringList() : all.split(QChar(30)); // texts may hold line breaks
}

struct Typed {
    QString number, name, about, phone;
};

class AddTeacherTest : public ::testing::Test {
  protected:
    // The window gets the school's file and password; the default AppDir is a file school.
    ExportTexts texts() const { return {app.dbPath(), app.password(), {}}; }

    // Types into the four boxes, presses "新增" and waits for one more message box.
    void add(TeacherAddWindow &w, const Typed &t) {
        w.control<QLineEdit>("编辑框1")->setText(t.number);
        w.control<QLineEdit>("编辑框2")->setText(t.name);
        w.control<QPlainTextEdit>("编辑框3")->setPlainText(t.about);
        w.control<QLineEdit>("编辑框4")->setText(t.phone);
        // Counting before the click lets the wait see the new box. Waiting for the worker to go
        // idle and then processing events gives any second box time to appear, which the last
        // check would catch.
        const size_t before = dialogs.shown.size();
        QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() > before; }));
        ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.shown.size(), before + 1);
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

void expectMessage(const ShownDialog &d, const Message &m) {
    EXPECT_EQ(d.kind, ShownDialog::MessageBox);
    EXPECT_EQ(d.text, m.text);
    EXPECT_EQ(d.icon, m.icon);
    EXPECT_EQ(d.title, m.title);
}

} // namespace

TEST_F(AddTeacherTest, LayoutAndTheFirstTeacherOfAnEmptyTable) {
    TeacherAddWindow w(texts());
    ASSERT_TRUE(w.initialise());
    EXPECT_EQ(w.windowTitle(), "新增老师");
    EXPECT_EQ(w.size(), QSize(461, 209));
    struct Place {
        const char *name;
        QString text;
        QRect place;
    };
    for (const Place &p : std::vector<Place>{{"标签3", "老师编号:", {3, 5, 56, 24}},
                                             {"标签1", "老师姓名:", {235, 6, 72, 24}},
                                             {"标签4", "联系电话:", {3, 40, 56, 16}},
                                             {"标签2", "老师简介:", {3, 74, 64, 16}}}) {
        ASSERT_NE(w.control<QLabel>(p.name), nullptr) << p.name;
        EXPECT_EQ(w.control<QLabel>(p.name)->text(), p.text);
        EXPECT_EQ(w.control<QLabel>(p.name)->geometry(), p.place);
    }
    EXPECT_EQ(w.control<QLineEdit>("编辑框1")->geometry(), QRect(60, 7, 164, 24));
    EXPECT_EQ(w.control<QLineEdit>("编辑框2")->geometry(), QRect(291, 7, 156, 24));
    EXPECT_EQ(w.control<QLineEdit>("编辑框4")->geometry(), QRect(60, 39, 164, 24));
    EXPECT_EQ(w.control<QPlainTextEdit>("编辑框3")->geometry(), QRect(57, 70, 392, 74));
    EXPECT_EQ(w.control<QPushButton>("按钮1")->text(), "新增");
    EXPECT_EQ(w.control<QPushButton>("按钮1")->geometry(), QRect(346, 147, 95, 27));

    // A line break in the introduction is stored as typed, and a new teacher is stored as not
    // resigned (0).
    add(w, {"G-001", "王 芳", "第一行\n第二行", "010-1234"});
    expectMessage(dialogs.shown.back(), Added);
    EXPECT_EQ(storedTeachers(app), QStringList{"G-001|王 芳|第一行\n第二行|010-1234|0"});
    // The boxes are emptied for the next teacher; the record set is given up after the add.
    for (const char *box : {"编辑框1", "编辑框2", "编辑框4"})
        EXPECT_EQ(w.control<QLineEdit>(box)->text(), "") << box;
    EXPECT_EQ(w.control<QPlainTextEdit>("编辑框3")->toPlainText(), "");
    EXPECT_FALSE(w.recordSet().isOpen());
    // A refused add leaves what was typed, to be corrected.
    add(w, {"G-001", "李", "", ""});
    expectMessage(dialogs.shown.back(), NumberExists);
    EXPECT_EQ(w.control<QLineEdit>("编辑框1")->text(), "G-001");
    EXPECT_EQ(w.control<QLineEdit>("编辑框2")->text(), "李");
}

TEST_F(AddTeacherTest, ChecksAndDuplicates) {
    // A resigned teacher still holds its number.
    ASSERT_TRUE(
        app.exec("INSERT INTO Teacher (\"老师编号\", \"老师姓名\", \"离职\") VALUES ('T01', '老李', 1)"));
    TeacherAddWindow w(texts());
    ASSERT_TRUE(w.initialise());
    struct Row {
        const char *name;
        Typed typed;
        const Message &expected;
    };
    const std::vector<Row> rows{
        {"nothing typed", {"", "", "", ""}, NumberEmpty},
        {"name without number", {"", "张", "", ""}, NumberEmpty},
        {"number without name: only the name message", {"T02", "", "简介", "123"}, NameEmpty},
        {"number of a resigned teacher", {"T01", "张", "", ""}, NumberExists},
        {"empty phone and introduction", {"T02", "张", "", ""}, Added},
        {"pressed again unchanged", {"T02", "张", "", ""}, NumberExists},
        {"leading blank", {" T02", "张", "", ""}, Added},
        {"trailing blank", {"T02 ", "张", "", ""}, Added},
        {"other letter case", {"t02", "张", "", ""}, Added},
        {"other case of the resigned number", {"t01", "赵", "", "9"}, Added},
    };
    // The rows run in order on one window, so "pressed again unchanged" meets the T02 just added.
    // Numbers are compared exactly: a blank or another letter case makes a new number, and an
    // empty phone or introduction is stored as empty text, not NULL.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        add(w, r.typed);
        expectMessage(dialogs.shown.back(), r.expected);
    }
    EXPECT_EQ(storedTeachers(app), (QStringList{"T01|老李|NULL|NULL|1", "T02|张|||0", " T02|张|||0",
                                                "T02 |张|||0", "t02|张|||0", "t01|赵||9|0"}));
}

TEST_F(AddTeacherTest, ALongNameIsStoredWhole) {
    // Beyond the 32,767 characters a one-line box holds by default: nothing may be cut off.
    TeacherAddWindow w(texts());
    ASSERT_TRUE(w.initialise());
    const QString name = QStringLiteral("王老师").repeated(13334); // 40,002 characters
    add(w, {"T-LONG", name, "", ""});
    expectMessage(dialogs.shown.back(), Added);
    // Read back from the database, so the whole name must have been written.
    EXPECT_EQ(app.queryValue("SELECT \"老师姓名\" FROM Teacher WHERE \"老师编号\" = 'T-LONG'"), name);
}

TEST_F(AddTeacherTest, TwoQuickClicksAddOnce) {
    TeacherAddWindow w(texts());
    ASSERT_TRUE(w.initialise());
    w.control<QLineEdit>("编辑框1")->setText("Q1");
    w.control<QLineEdit>("编辑框2")->setText("快");
    auto *button = w.control<QPushButton>("按钮1");
    // Both clicks come before any event is processed: one row is stored, and the second add is
    // answered as a duplicate rather than dropped silently.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{Added.text, NumberExists.text}));
    EXPECT_EQ(storedTeachers(app), QStringList{"Q1|快|||0"});
}

TEST_F(AddTeacherTest, AFailedWriteIsToldAsAFailure) {
    TeacherAddWindow w(texts());
    ASSERT_TRUE(w.initialise());
    // The table cannot be read any more: the add must not report success or a duplicate.
    ASSERT_TRUE(app.exec("ALTER TABLE Teacher RENAME TO Gone"));
    // The renamed table makes the add fail in the database.
    add(w, {"T9", "某", "", ""});
    expectMessage(dialogs.shown.back(), AddFailed);
}

TEST(TeacherWindowsOpening, AMissingDatabaseShowsTheOpenMessageOnly) {
    ScriptedDialogs dialogs;
    // No AppDir: the path cannot exist, so opening fails.
    TeacherAddWindow w({"/nonexistent/data.mdb", "x", {}});
    EXPECT_FALSE(w.initialise());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    expectMessage(dialogs.shown[0], OpenFailed);
}
