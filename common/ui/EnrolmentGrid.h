#pragma once
// The enrolment grid: how a report-view list view shows an enrolment text. GUI thread.
#include "common/core/Enrolment.h"

class QTreeWidget;

namespace orvane {

// A cell of the grid: row and column, counted from 0.
struct GridCell {
    int row = -1;
    int column = -1;
    bool operator==(const GridCell &) const = default;
};

// Appends one 90-pixel column per new project (after any existing columns, in order of
// first occurrence), one row per entry, and puts each "course[shift]" in the first empty
// cell of its project's column. Returns the cell of each entry, in entry order.
QList<GridCell> showEnrolmentGrid(QTreeWidget *view, const QList<EnrolmentEntry> &entries);

// Deletes every row and then every column of a list view.
void clearListView(QTreeWidget *view);

} // namespace orvane
