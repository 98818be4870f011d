#pragma once
// The window "已选课程管理": the enrolment list of the student form shown as the enrolment
// grid, as it stood when the window opened, with the pop-up menu whose "清空全部" empties
// the list (after asking). GUI thread.
#include <QDialog>

class QMenu;

namespace orvane::students {

class EnrolmentManageWindow : public QDialog {
    Q_OBJECT
public:
    explicit EnrolmentManageWindow(QWidget *parent = nullptr);

    QMenu *menu() const { return menu_; }

    // Right mouse button on the grid at pos (viewport coordinates): pops up the menu when a
    // row is selected.
    void popUpMenu(const QPoint &pos);
    // "清空全部": asks, and on OK empties the enrolment list; the grid stays as it is.
    void clearAll();

private:
    QMenu *menu_;
};

} // namespace orvane::students
