#pragma once
// The .xls reader over freexl. freexl reads by path, so the bytes are handed to it through an
// anonymous memory file: what it parses is exactly what was read and checked. freexl 1.0.6
// can crash on a crafted file, so every parse runs in a child process of its own that sends
// the raw cell values back through a pipe: a child that crashes, takes longer than
// XlsChildTimeoutMs or sends more than XlsOutputCap bytes makes the workbook unreadable, and
// the program goes on. Password protected workbooks read as unreadable. Used by one thread
// at a time.
#include "common/sheet/Workbook.h"

namespace orvane::sheet {

inline constexpr int XlsChildTimeoutMs = 30000;
inline constexpr qint64 XlsOutputCap = 256LL * 1024 * 1024;

// Null when bytes are not a workbook freexl can read.
std::unique_ptr<Workbook> openXls(const QByteArray &bytes);

} // namespace orvane::sheet
