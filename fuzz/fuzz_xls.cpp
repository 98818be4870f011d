// libFuzzer target: any bytes handed to the .xls parsing code, as the parser program runs it
// (the workbook's own records: formula results, shared strings, the compound file), its output
// then read back as the reader reads the program's. freexl itself runs only in the parser
// program, where a crash of its own makes the workbook unreadable.
#include "common/sheet/XlsReader.h"
#include "common/sheet/parser/XlsParse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace orvane;
    const std::string file(reinterpret_cast<const char *>(data), size);
    xlsparse::MemoryOutput names;
    if (!xlsparse::writeSheetNames(file, "", names, xlsparse::Engine::Records))
        return 0;
    const std::optional<QStringList> sheets =
        sheet::decodeXlsSheetNames(QByteArray::fromStdString(names.data));
    if (!sheets)
        __builtin_trap(); // the parser's own output must read back
    for (int i = 0; i < sheets->size() && i < 16; ++i) {
        xlsparse::MemoryOutput rows;
        if (xlsparse::writeRows(file, "", i, 1000, rows, xlsparse::Engine::Records)) {
            const std::optional<sheet::SheetRows> read =
                sheet::decodeXlsRows(QByteArray::fromStdString(rows.data), 1000);
            if (!read)
                __builtin_trap();
            (void)read->text(0, 0);
        }
    }
    return 0;
}
