#pragma once
// The export of a list as it is shown into a workbook (.xlsx), the one way every list window
// exports: the save dialog, the sheet written from the list's model, and what the success
// message adds. GUI thread (it reads the model).
#include "common/sheet/SheetWriter.h"

#include <QString>
#include <vector>

class QAbstractItemModel;
class QWidget;

namespace orvane {

// The save dialog of the exports: a chosen name is written as an .xlsx workbook (".xlsx"
// added, ".xls" changed into it) and an existing file replaced only when the user says so.
// "" when cancelled.
QString askExportFile(QWidget *parent, const QString &suggested);

// What the success message of an export adds when cells were cut to what a sheet's cell holds.
QString cutCellsNote(int cutCells);

// Writes the list as shown, in the order shown (a header row of the columns' titles, then every
// row, each cell of its column's kind) as the sheet sheetName of a new workbook at path; columns
// describes the model's columns in order. False when it could not be written completely; path then keeps what
// it held. A cell longer than a sheet's cell holds is written cut; cutCells, when given, is set to how many
// were.
bool exportList(const QAbstractItemModel &list, const QString &path, const QString &sheetName,
                std::vector<SheetColumn> columns, int *cutCells = nullptr);

} // namespace orvane
