#pragma once
// Today's trial students: how many students of the free-trial or online-enrolment kind
// checked in today. No window and no Qt GUI: the count needs the connection only, so it runs
// the same in a host with or without a QApplication or a display, on any thread.
#include "common/ui/ModuleEntry.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvane::number {

// Counts the rows of Trainee whose 上课类型 is exactly "免费试听" or "网上报名" and whose
// 本次签到 falls on today's date (now() of the clock). Nothing when the database or the
// table cannot be read.
std::optional<int> countTrialStudentsToday(const QString &dbPath, const QString &password);

// The library's state behind the export: its copies of the texts and the count of the last
// successful query (0 until one succeeds), returned again when a query fails. Thread-safe:
// calls are taken one at a time.
class TrialCounter {
public:
    int32_t query(const char *dbPath, const char *password);
    int32_t lastCount() const;

private:
    mutable std::mutex mutex_;
    TextSlots slots_;
    int32_t count_ = 0;
};

} // namespace orvane::number
