#pragma once
// The .xls reader over freexl. freexl reads by path, so the bytes are handed to it through an
// anonymous memory file: what it parses is exactly what was read and checked. Password
// protected workbooks read as unreadable. Used by one thread at a time.
#include "common/sheet/Workbook.h"

namespace orvane::sheet {

// Null when bytes are not a workbook freexl can read.
std::unique_ptr<Workbook> openXls(const QByteArray &bytes);

} // namespace orvane::sheet
