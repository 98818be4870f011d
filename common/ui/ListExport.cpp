/*
 * Exports a list as shown: askExportFile opens the save dialog with the one xlsx filter,
 * exportList copies every model cell's text into a sheet and writes it, and cutCellsNote words the
 * cut-cell count for the success message.
 */
#include "common/ui/ListExport.h"

#include "common/ui/Dialogs.h"

#include <QAbstractItemModel>

namespace orvane {

QString askExportFile(QWidget *parent, const QString &suggested) {
    // The dialog's one filter: the export writes Office Open XML workbooks.
    return askSaveFile(parent, QString(), QStringLiteral("Office表格文件(xlsx) (*.xlsx)"), suggested,
                       QStringLiteral("xlsx"), {QStringLiteral("xls")});
}

QString cutCellsNote(int cutCells) {
    // For example 3 cut cells gives a line naming 3 and the cell limit; 0 or fewer adds nothing.
    return cutCells > 0
               ? QStringLiteral("\n（%1 个单元格超过 %2 字符,已截断）").arg(cutCells).arg(SheetCellMaxChars)
               : QString();
}

bool exportList(const QAbstractItemModel &list, const QString &path, const QString &sheetName,
                std::vector<SheetColumn> columns, int *cutCells) {
    TextSheet sheet;
    sheet.name = sheetName;
    sheet.columns = std::move(columns);
    const int count = list.columnCount();
    const int rows = list.rowCount();
    sheet.rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        cells.reserve(count);
        for (int c = 0; c < count; ++c)
            cells << list.data(list.index(r, c)).toString();
        sheet.rows.push_back(std::move(cells));
    }
    return writeWorkbook(path, sheet, cutCells);
}

} // namespace orvane
