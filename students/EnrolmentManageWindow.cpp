#include "students/EnrolmentManageWindow.h"

#include "common/ui/Dialogs.h"
#include "common/ui/EnrolmentGrid.h"
#include "common/ui/Form.h"
#include "students/StudentFormState.h"

#include <QMenu>
#include <QTreeWidget>

namespace orvane::students {

namespace {
WindowSpec manageSpec() {
    WindowSpec spec{QStringLiteral("已选课程管理"),
                    {371, 394},
                    {{ControlKind::ListView, "超级列表框1", {}, {4, 5, 356, 352}}}};
    spec.position = {50, 50};
    return spec;
}

const Message clearQuestion{QStringLiteral("即将清除该学员报名信息,是否继续？"), Icon::Question, {}};
} // namespace

EnrolmentManageWindow::EnrolmentManageWindow(QWidget *parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildForm(this, manageSpec());

    menu_ = new QMenu(QStringLiteral("菜单"), this);
    menu_->setObjectName(QStringLiteral("菜单"));
    // "添加课程", "编辑课程" and "删除课程" are offered but do nothing.
    menu_->addAction(QStringLiteral("添加课程"))->setObjectName(QStringLiteral("addCourse"));
    menu_->addAction(QStringLiteral("编辑课程"))->setObjectName(QStringLiteral("editCourse"));
    menu_->addAction(QStringLiteral("删除课程"))->setObjectName(QStringLiteral("deleteCourse"));
    menu_->addSeparator();
    QAction *clear = menu_->addAction(QStringLiteral("清空全部"));
    clear->setObjectName(QStringLiteral("clearAll"));
    connect(clear, &QAction::triggered, this, &EnrolmentManageWindow::clearAll);

    auto *grid = control<QTreeWidget>(this, "超级列表框1");
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QTreeWidget::customContextMenuRequested, this, &EnrolmentManageWindow::popUpMenu);
    // The grid is a picture of the list at this moment; it needs no database.
    showEnrolmentGrid(grid, studentFormState().enrolments);
}

void EnrolmentManageWindow::popUpMenu(const QPoint &pos) {
    auto *grid = control<QTreeWidget>(this, "超级列表框1");
    if (grid->selectedItems().isEmpty())
        return;
    menu_->popup(grid->viewport()->mapToGlobal(pos));
}

void EnrolmentManageWindow::clearAll() {
    if (askQuestion(this, clearQuestion))
        studentFormState().enrolments.clear();
}

} // namespace orvane::students
