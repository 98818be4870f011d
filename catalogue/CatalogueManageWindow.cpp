#include "catalogue/CatalogueManageWindow.h"

#include "common/core/Scan.h"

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
        scanEach(recordSet(), v_.table, [&](RecordSet &rs) {
            names << rs.readText(v_.column);
            return true;
        });
        recordSet().close();
        worker().post([this, names] {
            auto *list = control<QListWidget>("列表框1");
            list->clear();
            list->addItems(names);
        });
    });
}

QString CatalogueManageWindow::selectedName() const {
    const QList<QListWidgetItem *> items = control<QListWidget>("列表框1")->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void CatalogueManageWindow::popUpMenu(const QPoint &pos) {
    auto *list = control<QListWidget>("列表框1");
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
    if (!entered || entered->isEmpty())
        return;
    const QString newName = *entered;
    if (const std::optional<Message> refused = refusedName(v_, newName)) {
        showMessage(this, *refused);
        return;
    }
    worker().run([this, oldName, newName] {
        const StoreResult r = updateFirst(recordSet(), v_.table, v_.column, oldName,
                                          [&](RecordSet &rs) { rs.writeText(v_.column, newName); });
        recordSet().close();
        if (r == StoreResult::Stored || r == StoreResult::Failed) {
            const Message m = r == StoreResult::Stored ? v_.renamed : v_.renameFailed;
            worker().post([this, m] { showMessage(this, m); });
        }
    });
    load();
}

void CatalogueManageWindow::remove() {
    auto *list = control<QListWidget>("列表框1");
    if (list->selectedItems().isEmpty())
        return;
    if (!askQuestion(this, v_.deleteQuestion))
        return;
    const QString name = selectedName();
    worker().run([this, name] {
        const StoreResult r = deleteFirst(recordSet(), v_.table, v_.column, name);
        recordSet().close();
        if (r == StoreResult::Stored || r == StoreResult::Failed) {
            const Message m = r == StoreResult::Stored ? v_.deleted : v_.deleteFailed;
            worker().post([this, m] { showMessage(this, m); });
        }
    });
    load();
}

} // namespace orvane::catalogue
