#pragma once
// Writing a workbook in the Office Open XML format (.xlsx) that holds one sheet: a header row
// of column titles and the rows below it, each cell the text given, written as a text, or, in
// a column of numbers or of date-times, as a number or a date-time cell when the text is one
// (so that the office suite sorts and sums them), shown as the text was.
// The workbook is written beside the target under a name of its own and renamed over the
// target only once it is complete, so a failure (an unwritable folder, a full disk) never
// leaves a half-written file under the target's name, and a file already there stays whole
// until the new one replaces it. Thread-safe: nothing is shared between calls.
#include <QString>
#include <QStringList>
#include <vector>

namespace orvane {

// What the cells of a column below its title are written as. A text that is not of the
// column's kind ("", "无", a cut value) is written as a text all the same.
enum class CellKind {
    Text,
    // A decimal number such as "12", "-3" or "4.5" (no blanks, no leading zero but in "0.x",
    // no "+", no exponent): a number cell. Texts that only look like numbers ("007") stay texts.
    Number,
    // "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd" (from 1900 on): a date-time cell shown the same way.
    DateTime,
};

struct SheetColumn {
    QString title;
    int widthPixels = 0; // 0: the sheet's default width
    CellKind kind = CellKind::Text;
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
