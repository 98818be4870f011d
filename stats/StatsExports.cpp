// The library Stats: the exports 学员统计 and 月份统计. Both windows open the database with the
// one copy of the path and of the password that the latest call of either export stored.
#include "common/ui/ModuleEntry.h"
#include "stats/MonthlyReportWindow.h"
#include "stats/TodayDistributionWindow.h"

namespace {
orvane::TextSlots statsTexts;
} // namespace

// 学员统计(database path, password)
ORVANE_EXPORT2(todayDistribution, "\xd1\xa7\xd4\xb1\xcd\xb3\xbc\xc6") {
    return orvane::runExport(statsTexts, {a, b}, [](const orvane::ExportTexts &texts) {
        return std::make_unique<orvane::stats::TodayDistributionWindow>(texts);
    });
}

// 月份统计(database path, password)
ORVANE_EXPORT2(monthlyReport, "\xd4\xc2\xb7\xdd\xcd\xb3\xbc\xc6") {
    return orvane::runExport(statsTexts, {a, b}, [](const orvane::ExportTexts &texts) {
        return std::make_unique<orvane::stats::MonthlyReportWindow>(texts);
    });
}
