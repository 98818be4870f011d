/*
 * Lists a catalogue's names and lets the user rename or delete the selected one from a right-click
 * menu. Every database step runs on the window's worker, and every result comes back through post.
 * Rename and delete first count the students whose enrolment uses the name and put that count into
 * the question. The change is queued only after a yes, and load is queued right after it. The menu
 * is built once in the constructor, and setUp wires it to the list and does the first load.
 */
#include "catalogue/CatalogueManageWindow.h"

#include "catalogue/CatalogueRename.h"
#include "common/core/Paths.h"
#include "common/core/Scan.h"
#include "common/core/SchoolSettings.h"

#include <QListWidget>
#include <QMenu>

namespace orvane::catalogue {

namespace {
WindowSpec manageSpec(const CatalogueVariant &v) {
    return {v.manageCaption, v.manageSize, {{ControlKind::ListBox, "列表框1", {}, v.listPlace}}};
}
} // namespace

CatalogueManageWindow::CatalogueManageWindow(const CatalogueVariant &variant, const ExportTexts &texts)
    : ModuleWindow(manageSpec(variant), texts), v_(variant) {
    // The menu is parented to the window. Its two actions stay connected for the window's life,
    // and rename and remove each recheck the selection themselves.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("菜单"));
    QAction *renameAction = menu_->addAction(v_.renameItem);
    renameAction->setObjectName(QStringLiteral("rename"));
    menu_->addSeparator();
    QAction *deleteAction = menu_->addAction(v_.deleteItem);
    deleteAction->setObjectName(QStringLiteral("delete"));
    connect(renameAction, &QAction::triggered, this, &CatalogueManageWindow::rename);
    connect(deleteAction, &QAction::triggered, this, &CatalogueManageWindow::remove);
}

void CatalogueManageWindow::setUp() {
    auto *list = control<QListWidget>("列表框1");
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QListWidget::customContextMenuRequested, this, &CatalogueManageWindow::popUpMenu);
    load();
}

void CatalogueManageWindow::load() {
    worker().run([this] {
        QStringList names;
        // Names are appended in the order the scan visits the rows.
        scanEach(recordSet(), v_.table, [&](RecordSet &rs) {
            names << rs.readText(v_.column);
            return true;
        });
        recordSet().close();
        worker().post([this, names] {
            auto *list = control<QListWidget>("列表框1");
            // Clearing first makes each reload replace the list's items instead of adding to them.
            list->clear();
            list->addItems(names);
        });
    });
}

QString CatalogueManageWindow::selectedName() const {
    const QList<QListWidgetItem *> items = control<QListWidget>("列表框1")->selectedItems();
    // Only the first selected item counts, and an empty selection gives an empty string.
    return items.isEmpty() ? QString() : items.first()->text();
}

void CatalogueManageWindow::popUpMenu(const QPoint &pos) {
    auto *list = control<QListWidget>("列表框1");
    // The menu opens only over a selection, so a click on empty space shows nothing.
    if (list->selectedItems().isEmpty())
        return;
    menu_->popup(list->viewport()->mapToGlobal(pos));
}

void CatalogueManageWindow::rename() {
    auto *list = control<QListWidget>("列表框1");
    if (list->selectedItems().isEmpty())
        return;
    const QString oldName = selectedName();
    const std::optional<QString> entered = askInput(this, v_.renamePrompt, v_.renameTitle, oldName);
    // A cancelled prompt or an empty entry ends quietly, with no message.
    if (!entered || entered->isEmpty())
        return;
    const QString newName = *entered;
    if (const std::optional<Message> refused = refusedName(v_, newName)) {
        showMessage(this, *refused);
        return;
    }
    // The question says how many students the new name reaches before anything changes.
    worker().run([this, oldName, newName] {
        // A negative count means the read failed. The failure message is then shown and the rename
        // question is never asked.
        const int students = studentsUsing(recordSet(), enrolmentField(v_), oldName);
        const Message readFailed = students < 0 ? failureMessage(v_.renameFailed) : Message{};
        worker().post([this, oldName, newName, students, readFailed] {
            if (students < 0) {
                showMessage(this, readFailed);
                return;
            }
            // For example, with nameNoun giving the noun, renaming A to B with 12 students asks
            // whether to change A to B and the enrolment of 12 students.
            const Message question{
                QStringLiteral("即将把%1“%2”改为“%3”,并同时修改%4名学员的报名课程,是否继续？")
                    .arg(nameNoun(v_), oldName, newName, QString::number(students)),
                Icon::Question,
                {}};
            if (!askQuestion(this, question))
                return;
            // The desk reads the course rule from the settings file of the program directory.
            const QString settings = programSettings().file();
            worker().run([this, oldName, newName, settings] {
                const RenameResult r = renameEverywhere(recordSet(), v_, oldName, newName, settings);
                // Only Stored and Failed produce a message; any other result ends silently.
                if (r.result == StoreResult::Stored || r.result == StoreResult::Failed) {
                    const Message m =
                        r.result == StoreResult::Stored ? v_.renamed : failureMessage(v_.renameFailed);
                    worker().post([this, m] { showMessage(this, m); });
                }
            });
            // load is queued behind the rename on the same work queue, so the list is read only
            // after the rename has run. A "no" returns earlier and skips the reload.
            load();
        });
    });
}

void CatalogueManageWindow::remove() {
    auto *list = control<QListWidget>("列表框1");
    if (list->selectedItems().isEmpty())
        return;
    const QString name = selectedName();
    // The question says how many students still name it; their enrolment is left as it is.
    worker().run([this, name] {
        const int students = studentsUsing(recordSet(), enrolmentField(v_), name);
        worker().post([this, name, students] {
            Message question = v_.deleteQuestion;
            // If the count failed, the question is asked unchanged and deletion stays possible.
            if (students >= 0) {
                const QString use =
                    QStringLiteral("(仍有%1名学员报名使用“%2”)").arg(QString::number(students), name);
                const qsizetype comma = question.text.lastIndexOf(u',');
                // The count goes before the last ASCII comma, or at the end if there is none. For
                // example, "Delete it, continue?" becomes "Delete it(仍有3名学员报名使用“X”), continue?".
                question.text.insert(comma < 0 ? question.text.size() : comma, use);
            }
            if (!askQuestion(this, question))
                return;
            worker().run([this, name] {
                const StoreResult r = deleteFirst(recordSet(), v_.table, v_.column, name);
                recordSet().close();
                // As with rename, results other than Stored or Failed show nothing.
                if (r == StoreResult::Stored || r == StoreResult::Failed) {
                    const Message m = r == StoreResult::Stored ? v_.deleted : failureMessage(v_.deleteFailed);
                    worker().post([this, m] { showMessage(this, m); });
                }
            });
            // The reload is queued after the delete job, so it sees the table as the delete left
            // it.
            load();
        });
    });
}

} // namespace orvane::catalogue
