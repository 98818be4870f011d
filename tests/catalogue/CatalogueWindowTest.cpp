// The catalogue windows of all three variants, driven through their controls with scripted
// dialogs against a real database.
#include "catalogue/CatalogueAddWindow.h"
#include "catalogue/CatalogueManageWindow.h"
#include "catalogue/CatalogueRename.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace orvane;
using namespace orvane::catalogue;
using namespace orvane::test;

namespace {

struct VariantCase {
    const char *name;
    const CatalogueVariant &(*variant)();
};

class CatalogueTest : public ::testing::TestWithParam<VariantCase> {
  protected:
    const CatalogueVariant &v() const { return GetParam().variant(); }
    ExportTexts texts() const { return {app.dbPath(), app.password(), {}}; }

    // The names in the table, in insertion order.
    QStringList stored() const {
        QStringList out;
        const QString all =
            app.queryValue(QString("SELECT group_concat(\"%1\", '|') FROM (SELECT \"%1\" FROM %2 "
                                   "ORDER BY rowid)")
                               .arg(v().column, v().table));
        if (!all.isEmpty() || app.queryValue(QString("SELECT count(*) FROM %1").arg(v().table)) != "0")
            out = all.split('|');
        return out;
    }
    void insert(const QStringList &names) const {
        for (const QString &n : names)
            ASSERT_TRUE(
                app.exec(QString("INSERT INTO %1 (\"%2\") VALUES ('%3')").arg(v().table, v().column, n)));
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

QStringList listed(const CatalogueManageWindow &w) {
    QStringList out;
    auto *list = w.control<QListWidget>("列表框1");
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void select(CatalogueManageWindow &w, int row) {
    auto *list = w.control<QListWidget>("列表框1");
    list->setCurrentRow(row);
    list->item(row)->setSelected(true);
}

void trigger(CatalogueManageWindow &w, const char *action) {
    w.menu()->findChild<QAction *>(action)->trigger();
}

} // namespace

// The add window is checked against the variant's caption, size and edit-box place. The button is
// expected to read "添加" both on screen and in the variant's own buttonText. An Escape press must
// neither close the window nor bring up any dialog.
TEST_P(CatalogueTest, AddWindowHasItsLayoutAndTexts) {
    CatalogueAddWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    EXPECT_EQ(w.windowTitle(), v().addCaption);
    EXPECT_EQ(w.size(), v().addSize);
    // The three windows' buttons read alike.
    EXPECT_EQ(w.control<QPushButton>("按钮1")->text(), "添加");
    EXPECT_EQ(v().buttonText, "添加");
    EXPECT_EQ(w.control<QLineEdit>("编辑框1")->geometry(), v().editPlace);

    // Escape does not close the window.
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
}

// Enter in the name box adds the name, and the focus stays in the box (after a refusal too),
// so names are typed one after another without the mouse.
TEST_P(CatalogueTest, EnterAddsAndTheFocusStaysInTheNameBox) {
    // "Word" is stored first so that typing it again is refused. The stored list at the end
    // therefore starts with it, followed by the three accepted names in the order they were typed.
    insert({"Word"});
    CatalogueAddWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    w.show();
    QApplication::setActiveWindow(&w);
    QTRY_VERIFY(w.isActiveWindow());
    auto *edit = w.control<QLineEdit>("编辑框1");
    edit->setFocus();
    // Each row pairs a typed name with the message expected. The expectation is held by reference
    // so that the loop can tell an add from a refusal by address.
    struct Row {
        QString typed;
        const Message &expected;
    };
    const std::vector<Row> rows{
        {"新名称", v().added}, {"Word", v().nameExists}, {"", v().nameEmpty}, {"第二", v().added}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed.toStdString());
        const size_t before = dialogs.shown.size();
        edit->insert(r.typed); // typed: keyClicks takes Latin-1 only
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == before + 1; }));
        EXPECT_EQ(dialogs.shown.back().text, r.expected.text);
        EXPECT_EQ(QApplication::focusWidget(), edit);
        // A refused name stays in the box, so it is cleared here. Otherwise the next typed name
        // would be appended to it. After an add, the window empties the box itself.
        if (&r.expected != &v().added)
            edit->clear();
    }
    // The button pressed with the mouse gives the focus back to the box as well.
    edit->insert("第三");
    const size_t before = dialogs.shown.size();
    QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == before + 1; }));
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(stored(), (QStringList{"Word", "新名称", "第二", "第三"}));
}

TEST_P(CatalogueTest, AddStoresExactNamesAndRefusesDuplicates) {
    insert({"Word"});
    CatalogueAddWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    auto *edit = w.control<QLineEdit>("编辑框1");
    auto *button = w.control<QPushButton>("按钮1");
    struct Row {
        QString typed;
        const Message &expected;
    };
    // Names are compared exactly. "word" and "Word " differ from "Word" by case and by a trailing
    // blank, so both are stored. The second "新名称" is refused because the row before it stored that
    // name.
    const std::vector<Row> rows{
        {"", v().nameEmpty},  {"Word", v().nameExists}, {"word", v().added},
        {"Word ", v().added}, {"新名称", v().added},    {"新名称", v().nameExists},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.typed.toStdString());
        const size_t before = dialogs.shown.size();
        edit->setText(r.typed);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == before + 1; }));
        const ShownDialog &d = dialogs.shown.back();
        EXPECT_EQ(d.text, r.expected.text);
        EXPECT_EQ(d.icon, r.expected.icon);
        EXPECT_EQ(d.title, r.expected.title);
        // After an add the box is ready for the next name; otherwise it keeps its text.
        EXPECT_EQ(edit->text(), &r.expected == &v().added ? QString() : r.typed);
    }
    // Only the four accepted names follow the seeded "Word", in rowid order. The refused empty
    // name and the duplicates leave no row.
    EXPECT_EQ(stored(), (QStringList{"Word", "word", "Word ", "新名称"}));
}

// Names that would break the enrolment texts built from them: "," ends an entry, and the
// tags mark its parts whatever their case.
const QStringList BreakingNames{"办公,软件", "<XM>办公", "办公<kc>", "<Bc>", "   ", "\u3000"};

// Each breaking name is checked twice: once through refusedName directly, and once through the
// window. Both must give the same exclamation message, which begins with "对不起," and the variant's
// label without its colon.
TEST_P(CatalogueTest, AddRefusesNamesThatBreakEnrolmentTexts) {
    CatalogueAddWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    auto *edit = w.control<QLineEdit>("编辑框1");
    for (const QString &name : BreakingNames) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<Message> refused = refusedName(v(), name);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->icon, Icon::Exclamation);
        EXPECT_TRUE(refused->text.startsWith(QStringLiteral("对不起,") + QString(v().labelText).remove(':')));
        const size_t before = dialogs.shown.size();
        edit->setText(name);
        QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
        // The count is taken right after the click without waiting, so the refusal has to be shown
        // before any background work starts.
        ASSERT_EQ(dialogs.shown.size(), before + 1);
        EXPECT_EQ(dialogs.shown.back().text, refused->text);
        EXPECT_EQ(edit->text(), name); // left to be corrected
    }
    // The worker is drained before the table is read, so that a stray pending write could not land
    // after the check.
    w.worker().waitForDone();
    EXPECT_EQ(stored(), QStringList());
    // Blanks inside a name, full-width commas and other brackets are fine.
    for (const QString &name :
         {QStringLiteral("办公 软件"), QStringLiteral("办公，软件"), QStringLiteral("<XY>")})
        EXPECT_FALSE(refusedName(v(), name)) << name.toStdString();
}

// Each breaking name gets a fresh window and script. shown[0] is the rename prompt answered with
// the name, and shown[1] must be the same refusal the add window gives. The table keeps "a".
TEST_P(CatalogueTest, RenameRefusesNamesThatBreakEnrolmentTexts) {
    insert({"a"});
    for (const QString &name : BreakingNames) {
        SCOPED_TRACE(name.toStdString());
        ScriptedDialogs script;
        script.inputAnswers.push_back(name);
        CatalogueManageWindow w(v(), texts());
        ASSERT_TRUE(w.initialise());
        ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 1; }));
        select(w, 0);
        trigger(w, "rename");
        w.worker().waitForDone();
        ASSERT_EQ(script.shown.size(), 2u);
        EXPECT_EQ(script.shown[1].text, refusedName(v(), name)->text);
        EXPECT_EQ(stored(), QStringList{"a"});
    }
}

// Both clicks are queued before the first add has been answered. The second click must see the
// stored name and be refused, so exactly one row results and the messages come as "added" then
// "exists".
TEST_P(CatalogueTest, TwoQuickClicksAddOnce) {
    CatalogueAddWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    w.control<QLineEdit>("编辑框1")->setText("快");
    auto *button = w.control<QPushButton>("按钮1");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.messageTexts(), (QStringList{v().added.text, v().nameExists.text}));
    EXPECT_EQ(stored(), QStringList{"快"});
}

// Rows are inserted as b, a, c. The list must show them in rowid order, not sorted, and opening
// the window must show no dialog.
TEST_P(CatalogueTest, ManageWindowListsInTableOrder) {
    insert({"b", "a", "c"});
    CatalogueManageWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    EXPECT_EQ(w.windowTitle(), v().manageCaption);
    EXPECT_EQ(w.size(), v().manageSize);
    ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 3; }));
    EXPECT_EQ(listed(w), (QStringList{"b", "a", "c"}));
    EXPECT_TRUE(dialogs.shown.empty());
}

// Each row gets its own AppDir holding a, b, a, so one row's rename cannot leak into the next. The
// question answer is queued in case a confirmation is asked.
TEST_P(CatalogueTest, RenameOutcomes) {
    struct Row {
        const char *name;
        std::optional<QString> answer;
        QStringList after;
        QStringList messages;
    };
    // Renaming to an existing name or to the same name still stores and reports success, so
    // duplicates are allowed. A cancelled prompt (nullopt) or an emptied answer changes nothing
    // and shows no message.
    const std::vector<Row> rows{
        {"to a new name", QString("x"), {"x", "b", "a"}, {v().renamed.text}},
        {"to an existing name", QString("b"), {"b", "b", "a"}, {v().renamed.text}},
        {"to the same name", QString("a"), {"a", "b", "a"}, {v().renamed.text}},
        {"cancelled", std::nullopt, {"a", "b", "a"}, {}},
        {"emptied", QString(""), {"a", "b", "a"}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        AppDir fresh;
        ASSERT_TRUE(fresh.exec(
            QString("INSERT INTO %1 (\"%2\") VALUES ('a'),('b'),('a')").arg(v().table, v().column)));
        ScriptedDialogs script;
        script.inputAnswers.push_back(r.answer);
        script.questionAnswers.push_back(true);
        CatalogueManageWindow w(v(), {fresh.dbPath(), fresh.password(), {}});
        ASSERT_TRUE(w.initialise());
        ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 3; }));
        // As a worked case, selecting row 2 ("a") with answer "x" gives x, b, a. The first row is
        // the one changed, and the prompt starts with "a".
        select(w, 2); // the second "a": the first row with that name is the one renamed
        trigger(w, "rename");
        ASSERT_FALSE(script.shown.empty());
        EXPECT_EQ(script.shown[0].kind, ShownDialog::Input);
        EXPECT_EQ(script.shown[0].text, v().renamePrompt);
        EXPECT_EQ(script.shown[0].title, v().renameTitle);
        EXPECT_EQ(script.shown[0].initial, "a");
        // The wait covers worker idleness, the reloaded list and the messages together. The two
        // checks after it then report which part differed if the wait timed out.
        EXPECT_TRUE(waitUntil([&] {
            return !w.worker().isBusy() && listed(w) == r.after && script.messageTexts() == r.messages;
        }));
        EXPECT_EQ(listed(w), r.after);
        EXPECT_EQ(script.messageTexts(), r.messages);
        if (!r.messages.isEmpty()) {
            EXPECT_EQ(script.shown.back().title, DefaultMessageTitle);
        }
    }
}

// Deleting also acts on the first row with the selected name. Row 2 is selected, yet the result is
// b, a, because the first "a" is the one removed.
TEST_P(CatalogueTest, DeleteOutcomes) {
    insert({"a", "b", "a"});
    CatalogueManageWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 3; }));

    // Answering no must stop after the question. Draining the worker proves that no message and no
    // delete follow.
    dialogs.questionAnswers = {false};
    select(w, 0);
    trigger(w, "delete");
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == 1; }));
    w.worker().waitForDone();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Question);
    // The question says how many students still name it (none here).
    EXPECT_EQ(dialogs.shown[0].text,
              QString(v().deleteQuestion.text).replace(",是否继续？", "(仍有0名学员报名使用“a”),是否继续？"));
    EXPECT_EQ(dialogs.shown[0].title, DefaultMessageTitle);
    EXPECT_EQ(stored(), (QStringList{"a", "b", "a"}));

    dialogs.questionAnswers = {true};
    select(w, 2);
    trigger(w, "delete");
    ASSERT_TRUE(waitUntil([&] { return listed(w) == QStringList({"b", "a"}); }));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{v().deleted.text});
    EXPECT_EQ(stored(), (QStringList{"b", "a"}));
}

// The row is deleted behind the window's back. Confirming a delete of the vanished name must show
// no message and just reload the list empty.
TEST_P(CatalogueTest, RenameOrDeleteOfAVanishedNameOnlyReloads) {
    insert({"a"});
    CatalogueManageWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 1; }));
    ASSERT_TRUE(app.exec(QString("DELETE FROM %1").arg(v().table)));
    dialogs.questionAnswers = {true};
    select(w, 0);
    trigger(w, "delete");
    ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy() && listed(w).isEmpty(); }));
    EXPECT_TRUE(dialogs.messageTexts().isEmpty());
}

// A request with no selection must leave the menu hidden. With a row selected, the menu opens
// holding rename, a separator and delete, in that order.
TEST_P(CatalogueTest, MenuOpensOnlyWithASelection) {
    insert({"a"});
    CatalogueManageWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    w.show();
    auto *list = w.control<QListWidget>("列表框1");
    ASSERT_TRUE(waitUntil([&] { return list->count() == 1; }));
    list->clearSelection();
    Q_EMIT list->customContextMenuRequested(QPoint(5, 200));
    EXPECT_FALSE(w.menu()->isVisible());
    select(w, 0);
    Q_EMIT list->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(w.menu()->isVisible());
    const QList<QAction *> actions = w.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), v().renameItem);
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), v().deleteItem);
    w.menu()->hide();
}

// Both a wrong and an empty password must make the add window fail. The manage window fails on a
// missing file. Each run returns 1 after showing its own open-failed message, and the add window
// never becomes visible.
TEST_P(CatalogueTest, UnopenableDatabaseShowsItsMessageAndCloses) {
    for (const QString &password : {QString("wrong"), QString()}) {
        SCOPED_TRACE(password.toStdString());
        ScriptedDialogs script;
        CatalogueAddWindow add(v(), {app.dbPath(), password, {}});
        EXPECT_EQ(add.run(), 1);
        CatalogueManageWindow manage(v(), {app.path() + "/data/missing.mdb", app.password(), {}});
        EXPECT_EQ(manage.run(), 1);
        ASSERT_EQ(script.shown.size(), 2u);
        EXPECT_EQ(script.shown[0].text, v().addOpenFailed.text);
        EXPECT_EQ(script.shown[0].icon, v().addOpenFailed.icon);
        EXPECT_EQ(script.shown[0].title, v().addOpenFailed.title);
        EXPECT_EQ(script.shown[1].text, v().manageOpenFailed.text);
        EXPECT_EQ(script.shown[1].title, v().manageOpenFailed.title);
        EXPECT_FALSE(add.isVisible());
    }
}

// Enrolment texts of students for the variant under test: one entry naming name in the
// variant's own place (or in another place when elsewhere), the other places fixed.
QString enrolment(const CatalogueVariant &v, const QString &name, bool elsewhere = false) {
    // As an example, for a course variant with elsewhere set, the field moves to Project, giving
    // an entry with project 英语 and the fixed course. Moving to Course only when the variant's own
    // field is Project keeps it off the variant's place. The trailing "," closes the entry.
    EnrolmentEntry e{"项目甲", "课程甲", "班次甲"};
    EnrolmentField f = enrolmentField(v);
    if (elsewhere)
        f = f == EnrolmentField::Project ? EnrolmentField::Course : EnrolmentField::Project;
    (f == EnrolmentField::Project ? e.project : f == EnrolmentField::Course ? e.course : e.shift) = name;
    return entryText(e) + ",";
}
// This lowercases the three tags, to prove that renaming matches them whatever their case.
QString lowerMarkers(QString s) {
    return s.replace("<XM>", "<xm>").replace("<KC>", "<kc>").replace("<BC>", "<bc>");
}

class CatalogueRenameTest : public CatalogueTest {
  protected:
    // The program directory is pointed at app.path(), so the rename edits the settings file under
    // that folder. TearDown clears the override so later tests are unaffected.
    void SetUp() override {
        setProgramDirectoryOverride(app.path());
        insert({"英语", "别的"});
        // Three students name 英语 in the variant's place; others only look alike.
        const QStringList courses{
            enrolment(v(), "英语"),
            enrolment(v(), "别的") + enrolment(v(), "英语"),
            lowerMarkers(enrolment(v(), "英语")),
            enrolment(v(), "英语", true),
            enrolment(v(), "英语口语"),
            "英语",
        };
        for (int i = 0; i < courses.size(); ++i)
            ASSERT_TRUE(app.exec(
                QString("INSERT INTO Trainee (编号, 培训课程) VALUES ('%1', '%2')").arg(i).arg(courses[i])));
        app.writeSettings(SettingsText.arg("英语"));
    }
    void TearDown() override { setProgramDirectoryOverride({}); }

    // Returns the Trainee texts in rowid order, split on '|', so index i matches student i.
    QStringList storedCourses() const {
        return app
            .queryValue(
                "SELECT group_concat(培训课程, '|') FROM (SELECT 培训课程 FROM Trainee ORDER BY rowid)")
            .split('|');
    }
    // Raw file bytes, so GBK encoding and untouched lines are compared byte for byte.
    QByteArray settingsBytes() const { return fileBytes(app.path() + "/Config/user.ini"); }

    // Unknown keys, a comment and another section around the course rule, in GBK.
    const QString SettingsText = "; 本校设置\r\n[Orvane]\r\nVoice=1\r\n[Other]\r\nMaximum=8\r\n"
                                 "learning = %1$晚班|电脑$%1|英语口语$%1$x\r\nUnknown=保留\r\n";
};

// shown[0] is the rename prompt and shown[1] the confirmation with the student count. Students 0–2
// take the new name, while rows 3–5 must equal their earlier texts.
TEST_P(CatalogueRenameTest, RenameReachesTheStudentsAndTheCourseRule) {
    const QStringList before = storedCourses();
    CatalogueManageWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 2; }));
    dialogs.inputAnswers.push_back(QString("英语培训"));
    dialogs.questionAnswers.push_back(true);
    select(w, 0);
    trigger(w, "rename");
    ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy() && dialogs.messageTexts().size() == 1; }));
    EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::Question);
    EXPECT_EQ(
        dialogs.shown[1].text,
        QString("即将把%1“英语”改为“英语培训”,并同时修改3名学员的报名课程,是否继续？").arg(nameNoun(v())));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{v().renamed.text});
    EXPECT_EQ(stored(), (QStringList{"英语培训", "别的"}));
    EXPECT_EQ(storedCourses(),
              (QStringList{enrolment(v(), "英语培训"), enrolment(v(), "别的") + enrolment(v(), "英语培训"),
                           lowerMarkers(enrolment(v(), "英语培训")), before[3], before[4], before[5]}));
    // Only the rule's parts that are the name change; every other byte of the file stays.
    QString expected = SettingsText.arg("英语培训");
    expected.replace("learning = ", "Learning=");
    EXPECT_EQ(settingsBytes(), toGbk(expected));
    // In Qt's permission bits, 0x0070 is the group mask and 0x0007 is the other mask, so zero here
    // means neither has any access.
    EXPECT_EQ(QFileInfo(app.path() + "/Config/user.ini").permissions().toInt() & 0x0077, 0); // owner only

    // A delete says how many students still name it.
    dialogs.questionAnswers.push_back(false);
    ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 2 && listed(w)[0] == "英语培训"; }));
    select(w, 0);
    trigger(w, "delete");
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown.back().kind == ShownDialog::Question; }));
    EXPECT_EQ(dialogs.shown.back().text,
              QString(v().deleteQuestion.text)
                  .replace(",是否继续？", "(仍有3名学员报名使用“英语培训”),是否继续？"));
}

// The trigger aborts the update of student 2, halfway through the student writes. The rename must
// then report renameFailed and leave the table, every course text and the settings file exactly as
// before.
TEST_P(CatalogueRenameTest, ARefusedStudentWriteRenamesNothing) {
    const QStringList courses = storedCourses();
    const QByteArray settings = settingsBytes();
    ASSERT_TRUE(app.exec("CREATE TRIGGER refuse BEFORE UPDATE ON Trainee WHEN OLD.编号 = '2' "
                         "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    CatalogueManageWindow w(v(), texts());
    ASSERT_TRUE(w.initialise());
    ASSERT_TRUE(waitUntil([&] { return listed(w).size() == 2; }));
    dialogs.inputAnswers.push_back(QString("英语培训"));
    dialogs.questionAnswers.push_back(true);
    select(w, 0);
    trigger(w, "rename");
    ASSERT_TRUE(waitUntil([&] { return !w.worker().isBusy() && dialogs.messageTexts().size() == 1; }));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{v().renameFailed.text});
    EXPECT_EQ(stored(), (QStringList{"英语", "别的"}));
    EXPECT_EQ(storedCourses(), courses);
    EXPECT_EQ(settingsBytes(), settings);
}

// Each variant's name becomes the instance suffix.
INSTANTIATE_TEST_SUITE_P(Variants, CatalogueRenameTest,
                         ::testing::Values(VariantCase{"Project", &projectVariant},
                                           VariantCase{"Shift", &shiftVariant},
                                           VariantCase{"Curriculum", &curriculumVariant}),
                         [](const auto &info) { return std::string(info.param.name); });

// A settings file that cannot be written undoes the database changes: the process may not
// write files past a size the new settings file needs.
TEST(CatalogueRename, AnUnwritableCourseRuleRenamesNothing) {
    // renameEverywhere is called here directly on an opened database, without a window. This
    // isolates the settings write as the failing step.
    AppDir app;
    const CatalogueVariant &v = projectVariant();
    ASSERT_TRUE(app.exec("INSERT INTO Project VALUES ('英语');"
                         "INSERT INTO Trainee (编号, 培训课程) VALUES ('1', '<XM>英语<KC>口语<BC>晚班,')"));
    // A comment makes the file larger than the limit below; the database stays far smaller.
    app.writeSettings("; " + QString(300 * 1024, 'x') + "\n[Other]\nLearning=英语$晚班\n");
    const QString file = app.path() + "/Config/user.ini";
    const QByteArray settings = fileBytes(file);
    Database db;
    RecordSet rs;
    ASSERT_TRUE(db.open(app.dbPath(), app.password()));
    rs.bind(&db);

    // SIGXFSZ is ignored, so going past the limit makes the write fail instead of ending the
    // process. The 200 KiB limit is below the 300 KiB settings file but far above the database's
    // needs.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 200 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const RenameResult r = renameEverywhere(rs, v, "英语", "英语培训", file);
    // The limit and handler are restored before any check, so later writes in this process are
    // unlimited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.result, StoreResult::Failed);
    EXPECT_EQ(app.queryValue("SELECT 项目名称 FROM Project"), "英语");
    EXPECT_EQ(app.queryValue("SELECT 培训课程 FROM Trainee"), "<XM>英语<KC>口语<BC>晚班,");
    EXPECT_EQ(fileBytes(file), settings);
    // With room to write, the same rename goes through whole.
    const RenameResult ok = renameEverywhere(rs, v, "英语", "英语培训", file);
    EXPECT_EQ(ok.result, StoreResult::Stored);
    EXPECT_EQ(ok.students, 1);
    EXPECT_EQ(readSetting(file, "Other", "Learning"), "英语培训$晚班");
}

// This instantiates the base fixture for the same three variants. Its name lambda gives each
// instance the variant's name as suffix.
INSTANTIATE_TEST_SUITE_P(Variants, CatalogueTest,
                         ::testing::Values(VariantCase{"Project", &projectVariant},
                                           VariantCase{"Shift", &shiftVariant},
                                           VariantCase{"Curriculum", &curriculumVariant}),
                         [](const auto &info) { return std::string(info.param.name); });
