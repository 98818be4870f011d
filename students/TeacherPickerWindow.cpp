#include "students/TeacherPickerWindow.h"

#include "common/ui/Form.h"

#include <QListWidget>
#include <QPushButton>

namespace orvane::students {

namespace {
WindowSpec pickerSpec() {
    WindowSpec spec{QStringLiteral("欲加入老师"),
                    {187, 294},
                    {{ControlKind::ListBox, "列表框1", {}, {1, 3, 176, 256}},
                     // Takes the selected teacher, as a double click on it does.
                     {ControlKind::Button, "按钮1", QStringLiteral("确定"), {57, 264, 72, 24}}}};
    spec.position = {50, 50};
    return spec;
}
} // namespace

TeacherPickerWindow::TeacherPickerWindow(const QStringList &teachers, QWidget *parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildForm(this, pickerSpec());
    auto *list = control<QListWidget>(this, "列表框1");
    list->addItems(teachers);
    // A double click on an empty part of the list hits no item and does nothing.
    const auto take = [this](QListWidgetItem *item) {
        if (!item)
            return;
        chosen_ = item->text();
        accept();
    };
    connect(list, &QListWidget::itemDoubleClicked, this, take);
    auto *ok = control<QPushButton>(this, "按钮1");
    ok->setDefault(true);
    // Nothing selected: nothing to take.
    ok->setEnabled(false);
    connect(list, &QListWidget::itemSelectionChanged, this,
            [list, ok] { ok->setEnabled(!list->selectedItems().isEmpty()); });
    connect(ok, &QPushButton::clicked, this, [list, take] {
        const QList<QListWidgetItem *> selected = list->selectedItems();
        if (!selected.isEmpty())
            take(selected.first());
    });
}

} // namespace orvane::students
