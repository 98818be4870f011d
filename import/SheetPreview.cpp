/*
 * Turns a workbook's sheet names and rows into what the preview list shows. listedSheets hides one
 * sheet and cleans the names while keeping each sheet's workbook index. requestedRows limits the
 * count box's number to 0 through MaxSheetRows. buildPreview packs the first row and up to n
 * records into one RowBatch, and firstRowIsData decides whether that first row is a heading or a
 * record.
 */
#include "import/SheetPreview.h"

#include "common/core/Gbk.h"
#include "common/core/Settings.h"

#include <algorithm>
#include <cmath>

namespace orvane::import {

std::vector<ListedSheet> listedSheets(const QStringList &sheetNames) {
    std::vector<ListedSheet> out;
    for (int i = 0; i < sheetNames.size(); ++i) {
        // The skipped sheet still uses up its index i, so every later sheet keeps its real
        // workbook position.
        if (sheetNames[i] == QLatin1String("tblContacts"))
            continue;
        QString name = sheetNames[i];
        // Both characters are removed wherever they appear, e.g. "'Sheet1$'" is listed as
        // "Sheet1".
        name.remove(QLatin1Char('\'')).remove(QLatin1Char('$'));
        out.push_back({name, i});
    }
    return out;
}

int requestedRows(const QString &countText) {
    const double n = std::trunc(settingNumber(countText));
    // The negated test also sends a NaN result to 0, not just zero and negative numbers.
    if (!(n > 0))
        return 0;
    // The comparison is made in double before the cast, so a huge typed count becomes MaxSheetRows
    // and does not overflow int.
    return n >= double(sheet::MaxSheetRows) ? sheet::MaxSheetRows : int(n);
}

QString columnTitle(int k) {
    return k >= 0 && k < 26 ? QString(QChar('A' + k)) : QString();
}

bool firstRowIsData(const QStringList &firstRow) {
    for (QString text : firstRow) {
        // ASCII spaces and U+3000 ideographic spaces are removed before measuring, so padding
        // alone never makes a cell count as data.
        text.remove(QLatin1Char(' ')).remove(QChar(0x3000));
        // Length is in GBK bytes, so five Chinese characters (10 bytes) mark the row as data,
        // while four (8 bytes) do not.
        if (gbkLength(text) > 8)
            return true;
    }
    return false;
}

Preview buildPreview(const sheet::SheetRows &sheetRows, int n) {
    Preview p;
    // A record has at most 255 fields, as with the spreadsheet driver; only A to H are stored.
    p.columns = std::min(sheetRows.columnCount, MaxPreviewColumns);
    // With fewer than two columns the preview keeps only its column count, and rows and heading
    // stay empty.
    if (p.columns < 2)
        return p;
    p.rows = RowBatch(p.columns);
    auto addRow = [&](size_t r) {
        int next = 0;
        for (const sheet::SheetCell &cell : sheetRows.rows[r]) {
            if (cell.column >= p.columns)
                break;
            // Empty cells fill each gap so that every text sits in its own column; this needs the
            // row's cells in ascending column order.
            for (; next < cell.column; ++next)
                p.rows.addCell({});
            p.rows.addCell(cell.text);
            ++next;
        }
        p.rows.endRow();
    };
    if (sheetRows.rows.empty())
        return p;
    // The records follow the first row; the preview stops where the sheet ends.
    const size_t records = size_t(std::clamp<qint64>(qint64(sheetRows.rows.size()) - 1, 0, std::max(n, 0)));
    QStringList heading;
    for (int k = 0; k < p.columns; ++k)
        heading << sheetRows.text(0, k);
    const bool headingIsData = firstRowIsData(heading);
    // The extra slot is for row 0, used when the heading test finds that row is data.
    p.rows.reserve(int(records) + 1, 0);
    if (headingIsData)
        addRow(0);
    else
        p.heading = heading;
    for (size_t r = 1; r <= records; ++r)
        addRow(r);
    return p;
}

} // namespace orvane::import
