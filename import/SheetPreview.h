#pragma once
// What the preview list shows of a sheet: the sheet names as listed, the row count typed
// in the box, the heading test of the first row and the rows taken. Pure functions, any
// thread.
#include "common/sheet/Workbook.h"
#include "common/ui/RowTableModel.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace orvane::import {

// A sheet as the list of sheets shows it: its name without single quotes and dollar signs.
struct ListedSheet {
    QString name;
    int index = 0; // the sheet's position in the workbook
};
// The sheets to list, in workbook order; the sheet "tblContacts" is left out.
std::vector<ListedSheet> listedSheets(const QStringList &sheetNames);

// The number of rows the text of the count box asks for: its leading number, truncated;
// 0 for a text that is no number or a negative one.
int requestedRows(const QString &countText);

// The title of list column k: "A" to "Z", then empty.
QString columnTitle(int k);

// The heading test: the first row is data, not a heading, when one of its texts, blanks
// removed, is longer than 8 bytes in GBK.
bool firstRowIsData(const QStringList &firstRow);

inline constexpr int MaxPreviewColumns = 255;

struct Preview {
    int columns = 0; // 0 or 1: the sheet holds no usable records
    RowBatch rows;   // each row's texts, one per column, packed as the list keeps them
    // The first row's texts when the heading test found it a heading; empty otherwise.
    QStringList heading;
};

// The preview of a sheet's leading rows (its first row holding a text, then up to n
// records): the first row appears as row 0 only when the heading test finds it is data.
Preview buildPreview(const sheet::SheetRows &sheetRows, int n);

} // namespace orvane::import
