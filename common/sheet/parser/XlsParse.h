#pragma once
// The work of the .xls parser program: the sheet names, or the leading rows of one sheet, of
// a workbook, written as raw values to an output (the program's standard output, which the
// reader in the import reads back with every length checked). freexl reads the cells; the
// workbook's own records add the formula results it leaves out, and read the whole workbook
// when freexl refuses it (as it does a workbook holding an empty text). Plain C++; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane::xlsparse {

// The kinds of cell value in the output.
enum ValueKind : uint8_t {
    IntValue = 1,     // int32
    NumberValue = 2,  // double, a plain number
    TextValue = 3,    // text
    DateTimeText = 4, // text "YYYY-MM-DD HH:MM:SS" (freexl's date and time)
    SerialValue = 5,  // double and a shape byte (1 date, 2 date and time, 3 time of day)
};
inline constexpr uint32_t EndOfCells = 0xffffffffu;

class Output {
  public:
    virtual ~Output() = default;
    bool ok() const { return ok_; }
    void u8(uint8_t v) { put(&v, 1); }
    void u32(uint32_t v) { put(&v, sizeof v); }
    void f64(double v) { put(&v, sizeof v); }
    void text(const std::string &s) {
        u32(uint32_t(s.size()));
        put(s.data(), s.size());
    }

  protected:
    virtual bool write(const void *data, size_t size) = 0;

  private:
    void put(const void *data, size_t size) {
        if (ok_ && size > 0)
            ok_ = write(data, size);
    }
    bool ok_ = true;
};

// An output kept in memory (the parsing code run in the reader's own process: tests, fuzzing).
class MemoryOutput : public Output {
  public:
    std::string data;

  protected:
    bool write(const void *p, size_t size) override {
        data.append(static_cast<const char *>(p), size);
        return true;
    }
};

// How the workbook is read: freexl first (the default), or its own records alone.
enum class Engine { Freexl, Records };

// file: the workbook's bytes; path: a path that names the same bytes (for freexl).
// Sheet names: [count] then [length, UTF-8 bytes] per name.
bool writeSheetNames(const std::string &file, const char *path, Output &out, Engine engine = Engine::Freexl);
// The rows of a sheet from its first row holding a value, at most maxRows of them:
// [first row, 1 when dates count from 1904] then per cell [row, column, kind, value] in row and column order,
// ended by EndOfCells.
bool writeRows(const std::string &file, const char *path, int sheet, int maxRows, Output &out,
               Engine engine = Engine::Freexl);

} // namespace orvane::xlsparse
