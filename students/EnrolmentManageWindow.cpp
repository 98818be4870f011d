#include "students/EnrolmentManageWindow.h"

#include "common/ui/Dialogs.h"
#include "common/ui/Form.h"

#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace orvane::students {

namespace {
WindowSpec manageSpec() {
    WindowSpec spec{QStringLiteral("已选课程管理"),
                    {371, 394},
                    {{ControlKind::ListView, "超级列表框1", {}, {4, 5, 356, 352}},
                     // The menu's two actions, where they are seen.
                     {ControlKind::Button, "按钮1", QStringLiteral("删除课程"), {4, 362, 88, 26}},
                     {ControlKind::Button, "按钮2", QStringLiteral("清空全部"), {100, 362, 88, 26}}}};
    spec.position = {50, 50};
    return spec;
}

const Message clearQuestion{QStringLiteral("即将清除该学员报名信息,是否继续？"), Icon::Question, {}};
} // namespace

EnrolmentManageWindow::EnrolmentManageWindow(QList<EnrolmentEntry> &entries, QWidget *parent)
    : QDialog(parent), entries_(entries) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    buildForm(this, manageSpec());

    menu_ = new QMenu(QStringLiteral("菜单"), this);
    menu_->setObjectName(QStringLiteral("菜单"));
    // Courses are added in the form's picker; here they are only removed.
    QAction *add = menu_->addAction(QStringLiteral("添加课程"));
    add->setObjectName(QStringLiteral("addCourse"));
    add->setVisible(false);
    QAction *edit = menu_->addAction(QStringLiteral("编辑课程"));
    edit->setObjectName(QStringLiteral("editCourse"));
    edit->setVisible(false);
    remove_ = menu_->addAction(QStringLiteral("删除课程"));
    remove_->setObjectName(QStringLiteral("deleteCourse"));
    connect(remove_, &QAction::triggered, this, &EnrolmentManageWindow::removeSelected);
    menu_->addSeparator();
    QAction *clear = menu_->addAction(QStringLiteral("清空全部"));
    clear->setObjectName(QStringLiteral("clearAll"));
    connect(clear, &QAction::triggered, this, &EnrolmentManageWindow::clearAll);

    grid_ = control<QTreeWidget>(this, "超级列表框1");
    // A cell is one course: it is selected on its own, not with its row.
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QTreeWidget::customContextMenuRequested, this, &EnrolmentManageWindow::popUpMenu);
    auto *removeButton = control<QPushButton>(this, "按钮1");
    connect(removeButton, &QPushButton::clicked, this, &EnrolmentManageWindow::removeSelected);
    connect(control<QPushButton>(this, "按钮2"), &QPushButton::clicked, this,
            &EnrolmentManageWindow::clearAll);
    // A course is removed once one is selected in the grid as it stands.
    removeButton->setEnabled(false);
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, removeButton] { removeButton->setEnabled(selectedEntry() >= 0); });
    // The grid is a picture of the list at this moment; it needs no database.
    showGrid();
}

void EnrolmentManageWindow::showGrid() {
    clearListView(grid_);
    shown_ = entries_;
    cells_ = showEnrolmentGrid(grid_, shown_);
}

int EnrolmentManageWindow::selectedEntry() const {
    const QModelIndexList selected = grid_->selectionModel()->selectedIndexes();
    if (selected.isEmpty() || shown_ != entries_)
        return -1;
    return int(cells_.indexOf(GridCell{selected.first().row(), selected.first().column()}));
}

void EnrolmentManageWindow::popUpMenu(const QPoint &pos) {
    if (!grid_->selectionModel()->hasSelection())
        return;
    remove_->setEnabled(selectedEntry() >= 0);
    menu_->popup(grid_->viewport()->mapToGlobal(pos));
}

void EnrolmentManageWindow::removeSelected() {
    const int i = selectedEntry();
    if (i < 0)
        return;
    const EnrolmentEntry &e = entries_[i];
    const QString course = e.project + ReadableNameSeparator + e.course + ReadableNameSeparator + e.shift;
    if (!askQuestion(this,
                     {QStringLiteral("即将删除所选课程“%1”,是否继续？").arg(course), Icon::Question, {}}))
        return;
    entries_.removeAt(i);
    showGrid();
    control<QPushButton>(this, "按钮1")->setEnabled(selectedEntry() >= 0);
}

void EnrolmentManageWindow::clearAll() {
    if (askQuestion(this, clearQuestion))
        entries_.clear();
    // The grid no longer shows the list: nothing in it can be removed.
    control<QPushButton>(this, "按钮1")->setEnabled(selectedEntry() >= 0);
}

} // namespace orvane::students
