#pragma once
// Writing a workbook in the Office Open XML format (.xlsx) that holds one sheet of texts: a
// header row of column titles and the rows below it, every cell a text exactly as given.
// The workbook is written beside the target under a name of its own and renamed over the
// target only once it is complete, so a failure (an unwritable folder, a full disk) never
// leaves a half-written file under the target's name, and a file already there stays whole
// until the new one replaces it. Thread-safe: nothing is shared between calls.
#include <QString>
#include <QStringList>
#include <vector>

namespace orvane {

struct SheetColumn {
    QString title;
    int widthPixels = 0; // 0: the sheet's default width
};

struct TextSheet {
    QString name; // 1 to 31 characters, none of []:*?/\ (the workbook's rule for sheet names)
    std::vector<SheetColumn> columns;
    // Cells in column order; a row shorter than the columns has empty cells at its end, and
    // cells beyond the last column are not written.
    std::vector<QStringList> rows;
};

// The most characters a cell of a workbook holds; a longer text is written cut to its first
// SheetCellMaxChars characters (never inside a character made of two UTF-16 units).
inline constexpr int SheetCellMaxChars = 32767;
// The most rows a sheet holds, the header row included.
inline constexpr int SheetMaxRows = 1048576;

// Writes sheet as the only sheet of a new workbook at path, replacing a file of that name.
// False, with path untouched, when the workbook cannot be written completely: the folder is
// missing or unwritable, the disk is full, path names a folder, the sheet name is not
// allowed or there are more rows than a sheet holds. A cell longer than a sheet's cell holds
// is written cut (see SheetCellMaxChars); cutCells, when given, is set to how many were.
bool writeWorkbook(const QString &path, const TextSheet &sheet, int *cutCells = nullptr);

// The text a cell holds for text: text itself, or its first SheetCellMaxChars characters with
// cut set. A pair of UTF-16 units that makes one character is kept whole or left out whole.
QString sheetCellText(const QString &text, bool *cut = nullptr);

} // namespace orvane
