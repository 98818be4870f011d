#include "students/TeacherPickerWindow.h"

#include "common/ui/Form.h"

#include <QListWidget>

namespace orvane::students {

namespace {
WindowSpec pickerSpec() {
    WindowSpec spec{
        QStringLiteral("欲加入老师"), {187, 294}, {{ControlKind::ListBox, "列表框1", {}, {1, 3, 176, 256}}}};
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
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        if (!item)
            return;
        chosen_ = item->text();
        accept();
    });
}

} // namespace orvane::students
