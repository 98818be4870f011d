// The library Record: the exports 签到记录 and 签到历史 and the texts they keep while loaded.
#include "common/ui/ModuleEntry.h"
#include "record/CheckinListWindow.h"
#include "record/VisitHistoryWindow.h"

namespace {
orvane::TextSlots listTexts;
orvane::TextSlots historyTexts;
} // namespace

// 签到记录(database path, password)
ORVANE_EXPORT2(checkinRecords, "\xc7\xa9\xb5\xbd\xbc\xc7\xc2\xbc") {
    return orvane::runExport(listTexts, {a, b}, [](const orvane::ExportTexts &texts) {
        return std::make_unique<orvane::record::CheckinListWindow>(texts);
    });
}

// 签到历史(database path, password)
ORVANE_EXPORT2(visitHistory, "\xc7\xa9\xb5\xbd\xc0\xfa\xca\xb7") {
    return orvane::runExport(historyTexts, {a, b}, [](const orvane::ExportTexts &texts) {
        return std::make_unique<orvane::record::VisitHistoryWindow>(texts);
    });
}
