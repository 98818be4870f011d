#pragma once
// Excel 97-2003 workbooks (BIFF8) read straight from the file: the compound-file container,
// the workbook's sheets, shared strings, number formats and the cells of one sheet, formula
// results included. freexl leaves out formula results and refuses a workbook holding an
// empty text; this reader gives both. Every sector, chain, record and string length is
// checked against the bytes at hand, so a corrupt or hostile file gives fewer cells or none,
// never a read outside the buffer or an endless loop. Plain C++ without Qt: it runs inside
// the small .xls parser program. Any thread; one object per thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::xlsparse {

// The stream "Workbook" (or "Book") of an OLE compound file; nullopt when there is none.
std::optional<std::string> workbookStream(const unsigned char *data, size_t size);

// How a number is shown, by its cell's number format.
enum class NumberShape : uint8_t { Plain, Date, DateTime, Time };

// Which shape a format code gives a number: a date or time code names years, months, days,
// hours or seconds outside quotes, brackets and escapes; "General" is plain. Shared with the
// .xlsx reader, so a cell reads alike from both formats.
NumberShape shapeOfFormatCode(const std::string &code);
// The shape of the built-in number formats (ids 14-22, 27-36, 45-47, 50-58).
NumberShape shapeOfBuiltInFormat(int id);

// One cell's value as stored: a number (with its shape), a text (UTF-8, never empty), a
// boolean or an error (its text, "TRUE"/"FALSE" or "#DIV/0!").
struct Cell {
    enum Kind : uint8_t { Number, Text, Boolean, Error };
    uint32_t row = 0;
    uint16_t column = 0;
    Kind kind = Number;
    NumberShape shape = NumberShape::Plain;
    double number = 0;
    std::string text;
};

class FormulaValues;

class BiffBook {
  public:
    // Reads the workbook globals of a BIFF8 workbook stream; false when it is none, or when
    // it is encrypted.
    bool load(std::string stream);

    const std::vector<std::string> &sheetNames() const { return names_; }
    bool date1904() const { return date1904_; }

    // The cells of a sheet that hold a value, in rows [firstRow, endRow); a text cell whose
    // text is empty holds none. Formula cells only, when formulasOnly. A formula made only of
    // constants, references to cells of its own sheet, "&", "+", "-", "*", "/", a sign,
    // parentheses and CONCATENATE holds the value worked out from them, as the office suite
    // shows it after recalculating (a workbook may carry a result saved wrongly, such as a
    // text saved as 0); any other formula holds its saved result.
    std::vector<Cell> cells(size_t sheet, uint32_t firstRow, uint32_t endRow,
                            bool formulasOnly = false) const;
    // The lowest row holding a value; nullopt when the sheet holds none.
    std::optional<uint32_t> firstRow(size_t sheet, bool formulasOnly = false) const;

  private:
    friend class FormulaValues;
    template <class Sink> void walkSheet(size_t sheet, bool formulasOnly, Sink &&sink) const;
    NumberShape shapeOfXf(uint16_t xf) const;
    std::string sharedString(uint32_t index) const;

    std::string stream_;
    std::vector<std::string> names_;
    std::vector<uint32_t> offsets_;
    std::string sst_;               // every shared string, one after another
    std::vector<uint32_t> sstEnds_; // end of each in sst_
    std::vector<NumberShape> xfShapes_;
    bool date1904_ = false;
};

} // namespace orvane::xlsparse
