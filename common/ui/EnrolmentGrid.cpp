/*
 * Lays enrolment entries into a tree widget as a grid: one column per project, each entry's
 * "course[shift]" in the first free row of its project's column, and the row and column where each
 * entry landed returned in entry order. clearListView removes the rows and columns so that the
 * next grid starts empty.
 */
#include "common/ui/EnrolmentGrid.h"

#include <QTreeWidget>

namespace orvane {

namespace {
int columnWithTitle(const QTreeWidget *view, const QString &title) {
    const QTreeWidgetItem *header = view->headerItem();
    for (int c = 0; c < view->columnCount(); ++c)
        if (header->text(c) == title)
            return c;
    return -1;
}
} // namespace

QList<GridCell> showEnrolmentGrid(QTreeWidget *view, const QList<EnrolmentEntry> &entries) {
    QList<GridCell> cells;
    for (const EnrolmentEntry &e : entries) {
        // A project that already has a column, from an earlier call or an earlier entry, gets no
        // second one.
        if (columnWithTitle(view, e.project) >= 0)
            continue;
        const int c = view->columnCount();
        view->setColumnCount(c + 1);
        view->headerItem()->setText(c, e.project);
        view->setColumnWidth(c, 90);
    }
    int column = 0;
    for (const EnrolmentEntry &e : entries) {
        const int found = columnWithTitle(view, e.project);
        if (found >= 0)
            column = found;
        // One new row per entry guarantees a free cell in its column. Entries of projects A, A and
        // B on an empty view land at (0,0), (1,0) and (0,1), leaving row 2 empty.
        view->addTopLevelItem(new QTreeWidgetItem(view));
        const QString cell = e.course + '[' + e.shift + ']';
        for (int r = 0; r < view->topLevelItemCount(); ++r) {
            QTreeWidgetItem *row = view->topLevelItem(r);
            if (row->text(column).isEmpty()) {
                row->setText(column, cell);
                cells.append({r, column});
                break;
            }
        }
    }
    // A column is at least 90 pixels, and as wide as its longest course and shift: a cell is
    // never cut ("办公软件[上…").
    for (int c = 0; c < view->columnCount(); ++c) {
        view->resizeColumnToContents(c);
        if (view->columnWidth(c) < 90)
            view->setColumnWidth(c, 90);
    }
    return cells;
}

void clearListView(QTreeWidget *view) {
    view->clear();
    view->setColumnCount(0);
}

} // namespace orvane
