#pragma once
// The .xls reader. An Excel 97-2003 workbook is parsed by a small program of its own,
// orvane-xls-parser (found through helperProgram), started afresh for every listing and
// every preview with fork and exec: it holds nothing of the importing program (no database
// key, no open files but the workbook and a pipe), runs with an empty environment, and is
// limited to XlsParserMemoryCap bytes of address space and XlsParserCpuSeconds of processor
// time. It gets the workbook's bytes as an anonymous, sealed memory file on its standard input
// and sends the raw cell values back through a pipe. A parser that crashes, runs out of its
// limits, takes longer than XlsChildTimeoutMs or sends more than XlsOutputCap bytes makes the
// workbook unreadable, and the program goes on. Password-protected workbooks read as
// unreadable. Used by one thread at a time.
#include "common/sheet/Workbook.h"

namespace orvane::sheet {

inline constexpr int XlsChildTimeoutMs = 30000;
inline constexpr qint64 XlsOutputCap = 256LL * 1024 * 1024;
inline constexpr qint64 XlsParserMemoryCap = 1024LL * 1024 * 1024;
inline constexpr int XlsParserCpuSeconds = 20;
inline constexpr char XlsParserProgram[] = "orvane-xls-parser";

// Null when bytes are not a workbook that can be read.
std::unique_ptr<Workbook> openXls(const QByteArray &bytes);

// What the parser program sends, read back with every length and place checked (for the
// fuzz target, which feeds them the output of the parsing code run in its own process).
std::optional<QStringList> decodeXlsSheetNames(const QByteArray &data);
std::optional<SheetRows> decodeXlsRows(const QByteArray &data, int maxRows);

} // namespace orvane::sheet
