#pragma once
// Reading workbooks: the sheets of an Excel 97-2003 file (.xls, through freexl) or an Office
// Open XML file (.xlsx, through minizip and expat), with every cell rendered as the text a
// person typed. Corrupt, truncated, huge or hostile files read as "cannot be read" (a null
// workbook or a failed read), never a crash or a hang: what a file may expand to is bounded.
// A Workbook is used by one thread at a time.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::sheet {

// One cell that holds a text; a row keeps only those, in ascending column order.
struct SheetCell {
    int column = 0; // 0 = column A
    QString text;
};
using SheetRow = std::vector<SheetCell>;

// The leading rows of a sheet, from its first row holding a text on (rows above it, empty,
// are left out); a row without cells is empty.
struct SheetRows {
    std::vector<SheetRow> rows;
    int firstRow = 0;    // the sheet row of rows[0], counted from 0
    int columnCount = 0; // one past the rightmost column holding a text in these rows
    // The text of a cell ("" when the row or cell holds none).
    QString text(int row, int column) const;
};

class Workbook {
  public:
    virtual ~Workbook() = default;
    // The names of the sheets, in workbook order.
    virtual QStringList sheetNames() const = 0;
    // maxRows rows of the sheet from its first row holding a text (fewer when the sheet ends
    // earlier); nullopt when the sheet cannot be read.
    virtual std::optional<SheetRows> readRows(int sheet, int maxRows) = 0;
};

// Limits on what a workbook may expand to.
inline constexpr qint64 XlsxPartCap = 128LL * 1024 * 1024; // uncompressed bytes of one part
inline constexpr int XmlDepthCap = 100;                    // element nesting
inline constexpr int MaxSheetRows = 1048576;
inline constexpr int MaxSheetColumns = 16384;

// Opens the workbook file at path (a regular file within WorkbookFileCap); the format is told
// by the content, not the name. Null when it cannot be read.
std::unique_ptr<Workbook> openWorkbook(const QString &path);
// The same from the bytes of a file.
std::unique_ptr<Workbook> openWorkbookBytes(const QByteArray &bytes);

// Cell rendering shared by the readers.
// A number as typed: whole numbers without ".0" or exponent, others with up to 15
// significant digits and no exponent; "" for NaN and infinities.
QString renderNumber(double value);
// The time of day of a spreadsheet serial as "HH:MM:SS" (a time-only cell); nullopt when it
// is no time (negative, or not finite).
std::optional<QString> renderTimeOfDay(double serial);
// A spreadsheet date serial as "YYYY-MM-DD", with " HH:MM:SS" when it has a time of day;
// nullopt when it is no date (negative, or after 9999-12-31).
std::optional<QString> renderDateSerial(double serial, bool date1904);

} // namespace orvane::sheet
