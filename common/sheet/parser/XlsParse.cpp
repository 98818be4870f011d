// Two readers of one .xls, each for what the other cannot give:
// - freexl reads every BIFF version an .xls may be, 2 to 8 (Excel 2.x to 97-2003), including
//   the pre-Unicode ones whose texts are in the workbook's code page, which freexl converts.
//   It leaves formula cells empty, and refuses some BIFF8 workbooks (one holding an empty
//   text, for instance).
// - The workbook's own records (Biff.cpp) read BIFF8 only, and give what freexl leaves out:
//   the formula cells, with their results worked out where a saved result may be wrong.
// So a workbook is read by freexl with the formula cells added from the records, and by the
// records alone when freexl refuses it. Replacing freexl by the records would drop the older
// workbooks and their code pages; tests/sheet checks that both read the checked-in
// workbooks alike.
#include "common/sheet/parser/XlsParse.h"

#include "common/sheet/parser/Biff.h"

#include <freexl.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace orvane::xlsparse {

namespace {

// Rows and columns of a BIFF8 sheet.
constexpr uint32_t MaxRows = 65536;
constexpr uint32_t MaxColumns = 256;

// A workbook freexl opened, closed with the object.
class FreexlBook {
  public:
    explicit FreexlBook(const char *path) {
        const void *h = nullptr;
        if (freexl_open(path, &h) != FREEXL_OK || !h)
            return;
        // freexl reports success with no workbook for some files it cannot read.
        unsigned int password = 0;
        if (freexl_get_info(h, FREEXL_BIFF_PASSWORD, &password) != FREEXL_OK) {
            freexl_close(h);
            return;
        }
        handle_ = h;
        protected_ = password == FREEXL_BIFF_OBFUSCATED;
    }
    ~FreexlBook() {
        if (handle_)
            freexl_close(handle_);
    }
    FreexlBook(const FreexlBook &) = delete;
    FreexlBook &operator=(const FreexlBook &) = delete;

    const void *handle() const { return handle_; }
    bool isProtected() const { return protected_; }

  private:
    const void *handle_ = nullptr;
    bool protected_ = false;
};

// A value as written, with its place.
struct Value {
    Value(uint32_t r, uint32_t c, ValueKind k) : row(r), column(c), kind(k) {}
    uint32_t row;
    uint32_t column;
    ValueKind kind;
    double number = 0;
    int32_t integer = 0;
    uint8_t shape = 0;
    std::string text;
};

Value fromCell(const Cell &c) {
    Value v(c.row, c.column, TextValue);
    switch (c.kind) {
    case Cell::Number:
        v.number = c.number;
        if (c.shape == NumberShape::Plain) {
            v.kind = NumberValue;
        } else {
            v.kind = SerialValue;
            v.shape = c.shape == NumberShape::Date ? 1 : c.shape == NumberShape::DateTime ? 2 : 3;
        }
        break;
    default:
        v.text = c.text;
        break;
    }
    return v;
}

// The freexl value of a cell, nullopt when it holds none.
std::optional<Value> freexlValue(const void *h, uint32_t r, uint32_t c) {
    FreeXL_CellValue v;
    if (freexl_get_cell_value(h, r, static_cast<unsigned short>(c), &v) != FREEXL_OK)
        return std::nullopt;
    Value out(r, c, TextValue);
    switch (v.type) {
    case FREEXL_CELL_INT:
        out.kind = IntValue;
        out.integer = v.value.int_value;
        return out;
    case FREEXL_CELL_DOUBLE:
        out.kind = NumberValue;
        out.number = v.value.double_value;
        return out;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
    case FREEXL_CELL_DATETIME:
        if (!v.value.text_value || !*v.value.text_value)
            return std::nullopt;
        out.kind = v.type == FREEXL_CELL_DATETIME ? DateTimeText : TextValue;
        out.text = v.value.text_value;
        return out;
    default:
        return std::nullopt;
    }
}

void writeValues(std::vector<Value> &values, uint32_t first, bool date1904, Output &out) {
    std::stable_sort(values.begin(), values.end(), [](const Value &a, const Value &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    out.u32(first);
    out.u8(date1904 ? 1 : 0);
    const Value *last = nullptr;
    for (const Value &v : values) {
        if (!out.ok())
            return;
        // A cell given twice keeps its first value (freexl's before the records').
        if (last && last->row == v.row && last->column == v.column)
            continue;
        last = &v;
        out.u32(v.row);
        out.u32(v.column);
        out.u8(v.kind);
        switch (v.kind) {
        case IntValue:
            out.u32(uint32_t(v.integer));
            break;
        case NumberValue:
            out.f64(v.number);
            break;
        case SerialValue:
            out.f64(v.number);
            out.u8(v.shape);
            break;
        default:
            out.text(v.text);
            break;
        }
    }
    out.u32(EndOfCells);
}

std::optional<BiffBook> recordsOf(const std::string &file) {
    std::optional<std::string> stream =
        workbookStream(reinterpret_cast<const unsigned char *>(file.data()), file.size());
    if (!stream)
        return std::nullopt;
    BiffBook book;
    if (!book.load(std::move(*stream)))
        return std::nullopt;
    return book;
}

} // namespace

bool writeSheetNames(const std::string &file, const char *path, Output &out, Engine engine) {
    std::vector<std::string> names;
    if (engine == Engine::Freexl) {
        FreexlBook xl(path);
        if (xl.handle()) {
            if (xl.isProtected())
                return false;
            unsigned int count = 0;
            if (freexl_get_info(xl.handle(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
                return false;
            for (unsigned int i = 0; i < std::min(count, 65535u); ++i) {
                const char *name = nullptr;
                if (freexl_get_worksheet_name(xl.handle(), static_cast<unsigned short>(i), &name) !=
                        FREEXL_OK ||
                    !name)
                    break;
                names.emplace_back(name);
            }
            out.u32(uint32_t(names.size()));
            for (const std::string &n : names)
                out.text(n);
            return out.ok();
        }
    }
    const std::optional<BiffBook> book = recordsOf(file);
    if (!book)
        return false;
    names = book->sheetNames();
    if (names.size() > 65535)
        names.resize(65535);
    out.u32(uint32_t(names.size()));
    for (const std::string &n : names)
        out.text(n);
    return out.ok();
}

bool writeRows(const std::string &file, const char *path, int sheet, int maxRows, Output &out,
               Engine engine) {
    if (sheet < 0 || maxRows < 0)
        return false;
    const uint32_t take = uint32_t(std::min<int64_t>(maxRows, MaxRows));
    const std::optional<BiffBook> book = recordsOf(file);
    std::vector<Value> values;
    if (engine == Engine::Freexl) {
        FreexlBook xl(path);
        if (xl.handle()) {
            if (xl.isProtected() ||
                freexl_select_active_worksheet(xl.handle(), static_cast<unsigned short>(sheet)) != FREEXL_OK)
                return false;
            unsigned int rows = 0;
            unsigned short columns = 0;
            if (freexl_worksheet_dimensions(xl.handle(), &rows, &columns) != FREEXL_OK)
                return false;
            rows = std::min(rows, MaxRows);
            const uint32_t cols = std::min<uint32_t>(columns, MaxColumns);
            // freexl leaves formula cells empty: their results come from the records.
            uint32_t start = MaxRows;
            if (book)
                start = book->firstRow(size_t(sheet), true).value_or(MaxRows);
            for (uint32_t r = 0; r < std::min(rows, start); ++r) {
                bool any = false;
                for (uint32_t c = 0; c < cols && !any; ++c)
                    any = freexlValue(xl.handle(), r, c).has_value();
                if (any)
                    start = r;
            }
            if (start == MaxRows)
                start = 0;
            const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(start) + take, MaxRows));
            for (uint32_t r = start; r < std::min(end, rows); ++r)
                for (uint32_t c = 0; c < cols; ++c)
                    if (std::optional<Value> v = freexlValue(xl.handle(), r, c))
                        values.push_back(std::move(*v));
            if (book)
                for (const Cell &c : book->cells(size_t(sheet), start, end, true))
                    if (c.column < MaxColumns)
                        values.push_back(fromCell(c));
            writeValues(values, start, book && book->date1904(), out);
            return out.ok();
        }
    }
    if (!book || size_t(sheet) >= book->sheetNames().size())
        return false;
    const uint32_t start = book->firstRow(size_t(sheet)).value_or(0);
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(start) + take, MaxRows));
    for (const Cell &c : book->cells(size_t(sheet), start, end))
        if (c.column < MaxColumns)
            values.push_back(fromCell(c));
    writeValues(values, start, book->date1904(), out);
    return out.ok();
}

} // namespace orvane::xlsparse
