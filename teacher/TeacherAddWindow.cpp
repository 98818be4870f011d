/*
 * The add-teacher window: its form, a check of the typed number and name on the GUI thread, and
 * the insert of one Teacher row on the window's worker. add() copies the four boxes into a
 * NewTeacher and refuses an empty number or name before any database work. It then hands the copy
 * to worker().run, where insertUnique checks the number and writes the columns. The outcome comes
 * back through worker().post, which shows the message and clears the boxes only after a store
 * whose texts are still in them.
 */
#include "teacher/TeacherAddWindow.h"

#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "teacher/TeacherMessages.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace orvane::teacher {

namespace {
WindowSpec addSpec() {
    return {QStringLiteral("新增老师"),
            {461, 209},
            {
                {ControlKind::Label, "标签3", QStringLiteral("老师编号:"), {3, 5, 56, 24}},
                {ControlKind::LineEdit, "编辑框1", {}, {60, 7, 164, 24}},
                {ControlKind::Label, "标签1", QStringLiteral("老师姓名:"), {235, 6, 72, 24}},
                {ControlKind::LineEdit, "编辑框2", {}, {291, 7, 156, 24}},
                {ControlKind::Label, "标签4", QStringLiteral("联系电话:"), {3, 40, 56, 16}},
                {ControlKind::LineEdit, "编辑框4", {}, {60, 39, 164, 24}},
                {ControlKind::Label, "标签2", QStringLiteral("老师简介:"), {3, 74, 64, 16}},
                {ControlKind::TextEdit, "编辑框3", {}, {57, 70, 392, 74}},
                {ControlKind::Button, "按钮1", QStringLiteral("新增"), {346, 147, 95, 27}},
            }};
}

// The texts of one submission; add() copies it into the worker task by value, so typing after the
// click cannot change what is stored.
struct NewTeacher {
    QString number;
    QString name;
    QString about;
    QString phone;
};
} // namespace

// The profile box shows its vertical scroll bar even when the text fits.
TeacherAddWindow::TeacherAddWindow(const ExportTexts &texts) : ModuleWindow(addSpec(), texts) {
    control<QPlainTextEdit>("编辑框3")->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

Message TeacherAddWindow::openFailedMessage() const {
    return OpenFailed;
}
Message TeacherAddWindow::bindFailedMessage() const {
    return BindFailed;
}

void TeacherAddWindow::setUp() {
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &TeacherAddWindow::add);
}

void TeacherAddWindow::add() {
    // The texts as typed when the button was pressed: no trimming, no change of case.
    const NewTeacher t{control<QLineEdit>("编辑框1")->text(), control<QLineEdit>("编辑框2")->text(),
                       control<QPlainTextEdit>("编辑框3")->toPlainText(),
                       control<QLineEdit>("编辑框4")->text()};
    // The number is checked before the name, so with both boxes empty only NumberEmpty is shown.
    if (t.number.isEmpty()) {
        showMessage(this, NumberEmpty);
        return;
    }
    if (t.name.isEmpty()) {
        showMessage(this, NameEmpty);
        return;
    }
    worker().run([this, t] {
        namespace col = schema::teacher;
        // Resigned teachers keep their numbers: the check runs over every row.
        const StoreResult r =
            insertUnique(recordSet(), schema::Teacher, col::Number, t.number, [&](RecordSet &rs) {
                rs.writeText(col::Number, t.number);
                rs.writeText(col::Name, t.name);
                rs.writeText(col::About, t.about);
                rs.writeText(col::Phone, t.phone);
            });
        recordSet().close();
        // Any result other than Duplicate or Stored takes the AddFailed failure message.
        const Message m = r == StoreResult::Duplicate ? NumberExists
                          : r == StoreResult::Stored  ? Added
                                                      : failureMessage(AddFailed);
        worker().post([this, m, t, stored = r == StoreResult::Stored] {
            showMessage(this, m);
            // Ready for the next teacher, as the catalogue windows are for their next name;
            // boxes changed meanwhile keep what was typed.
            auto *number = control<QLineEdit>("编辑框1");
            auto *name = control<QLineEdit>("编辑框2");
            auto *about = control<QPlainTextEdit>("编辑框3");
            auto *phone = control<QLineEdit>("编辑框4");
            // Example: "T01" is stored, but "T02" was typed into the number box before the reply
            // came; the box no longer matches, so nothing is cleared and "T02" stays.
            if (!stored || number->text() != t.number || name->text() != t.name ||
                about->toPlainText() != t.about || phone->text() != t.phone)
                return;
            number->clear();
            name->clear();
            about->clear();
            phone->clear();
            number->setFocus();
        });
    });
}

} // namespace orvane::teacher
