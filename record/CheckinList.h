#pragma once
// Today's check-ins: which students count as checked in today, the rows of the check-in list
// and its export to a workbook. Thread-safe functions, except exportCheckinList (GUI thread,
// it reads the list's model).
#include "common/core/RecordSet.h"
#include "common/sheet/SheetWriter.h"
#include "common/ui/ListExport.h"
#include "common/ui/RowTableModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace orvane::record {

// The list's ten columns: titles and widths in pixels, also the exported sheet's columns.
const std::vector<ColumnSpec> &checkinColumns();

// The search field of the first drop-down list: the item's text and the Trainee column it
// searches.
struct SearchField {
    QString item;
    QString column;
};
const std::vector<SearchField> &searchFields();

// A student is checked in today when the date of the latest check-in is today's date (its
// time of day does not matter; a check-in never recorded is 1899-12-30 and never today).
bool checkedInToday(const QDateTime &checkIn, const QDateTime &now);

// Whole hours from checkIn to now, truncated toward zero after adding 1/172800 hour so that
// a whole number of hours reached in floating point is not cut one short; negative when the
// check-in lies ahead of the clock (the clock was set back).
qint64 hoursSince(const QDateTime &checkIn, const QDateTime &now);

// The ten cells of the list row at position (counted from 1) for the current row of rs,
// whose latest check-in is checkIn.
QStringList checkinRow(int position, const RecordSet &rs, const QDateTime &checkIn, const QDateTime &now);

// Writes the list as shown (a header row of the column titles, then every row: the column NO
// as numbers, 签到时间 as date-time cells, every other cell as text) as the sheet sheetName of a new workbook
// at path. False when it could not be written completely; path then keeps what it held. A cell longer than a
// sheet's cell holds is written cut; cutCells, when given, is set to how many were. How the export writes a
// column of this title.
CellKind exportedKind(const QString &title);
bool exportCheckinList(const RowTableModel &list, const QString &path, const QString &sheetName,
                       int *cutCells = nullptr);

} // namespace orvane::record
