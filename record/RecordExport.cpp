// The library Record: the export 签到记录 and the texts it keeps while loaded.
#include "common/ui/ModuleEntry.h"
#include "record/CheckinListWindow.h"

namespace {
orvane::TextSlots listTexts;
} // namespace

// 签到记录(database path, password)
ORVANE_EXPORT2(checkinRecords, "\xc7\xa9\xb5\xbd\xbc\xc7\xc2\xbc") {
    return orvane::runExport(listTexts, {a, b}, [](const orvane::ExportTexts &texts) {
        return std::make_unique<orvane::record::CheckinListWindow>(texts);
    });
}
