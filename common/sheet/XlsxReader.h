#pragma once
// The .xlsx reader: a zip archive read from memory by minizip, its XML parts parsed by expat
// as a stream. Each part expands to at most XlsxPartCap bytes; a document type declaration
// (the only way to entities) or nesting deeper than XmlDepthCap makes the part unreadable.
// Used by one thread at a time.
#include "common/sheet/Workbook.h"

namespace orvane::sheet {

// Null when bytes are not a workbook that can be read.
std::unique_ptr<Workbook> openXlsx(const QByteArray &bytes);

} // namespace orvane::sheet
