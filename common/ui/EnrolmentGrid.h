#pragma once
// The enrolment grid: how a report-view list view shows an enrolment text. GUI thread.
#include "common/core/Enrolment.h"

class QTreeWidget;

namespace orvane {

// Appends one 90-pixel column per new project (after any existing columns, in order of
// first occurrence), one row per entry, and puts each "course[shift]" in the first empty
// cell of its project's column.
void showEnrolmentGrid(QTreeWidget *view, const QList<EnrolmentEntry> &entries);

// Deletes every row and then every column of a list view.
void clearListView(QTreeWidget *view);

} // namespace orvane
