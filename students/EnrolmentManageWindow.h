#pragma once
// The window "已选课程管理": the enrolment list of the student form shown as the enrolment
// grid, with the pop-up menu whose "删除课程" removes the entry of the selected cell and
// "清空全部" empties the list (each after asking). GUI thread.
#include "common/core/Enrolment.h"
#include "common/ui/EnrolmentGrid.h"

#include <QDialog>

class QMenu;
class QTreeWidget;

namespace orvane::students {

class EnrolmentManageWindow : public QDialog {
    Q_OBJECT
  public:
    // Shows and changes entries, the form's enrolment list, which outlives the window.
    explicit EnrolmentManageWindow(QList<EnrolmentEntry> &entries, QWidget *parent = nullptr);

    QMenu *menu() const { return menu_; }

    // Right mouse button on the grid at pos (viewport coordinates): pops up the menu when a
    // cell is selected.
    void popUpMenu(const QPoint &pos);
    // "删除课程": asks, naming the course, and on OK removes the entry of the selected cell
    // from the list and the grid.
    void removeSelected();
    // "清空全部": asks, and on OK empties the enrolment list; the grid stays as it is.
    void clearAll();

  private:
    // The index in entries of the selected cell's entry; -1 when the cell holds none, or
    // when the grid no longer shows the list (after "清空全部").
    int selectedEntry() const;
    void showGrid();

    QList<EnrolmentEntry> &entries_;
    QTreeWidget *grid_;
    QMenu *menu_;
    QAction *remove_;
    // What the grid shows: the entries and the cell of each.
    QList<EnrolmentEntry> shown_;
    QList<GridCell> cells_;
};

} // namespace orvane::students
