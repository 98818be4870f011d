#pragma once
// Today's trial students: how many students of the free-trial or online-enrolment kind
// checked in today. No window and no Qt GUI: the count needs the connection only, so it runs
// the same in a host with or without a QApplication or a display, on any thread.
#include "common/core/ExportTexts.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvane {
class Database;
}

namespace orvane::number {

// Counts the rows of Trainee whose 上课类型 is exactly "免费试听" or "网上报名" and whose
// 本次签到 falls on today's date (now() of the clock). Nothing when the database or the
// table cannot be read. Opens its own connection and closes it again: an open connection
// keeps a restore from replacing the file.
std::optional<int> countTrialStudentsToday(const QString &dbPath, const QString &password);
// The same count on an open connection.
std::optional<int> countTrialStudentsToday(Database &db);

// Why a count could not be taken. The export's result stays the documented one (the last
// count); it leaves one of these in errno, 0 when it counted, so that a host that looks can
// tell a failure from a count:
//   ENOENT  the database file (or its folder) does not exist
//   EILSEQ  the database path is not GBK text (a character of it was lost on the way)
//   EIO     the database does not open with the password, or its table cannot be read
// The library's state behind the export: its copies of the texts and the count of the last
// successful query (0 until one succeeds), returned again when a query fails. Thread-safe:
// calls are taken one at a time.
class TrialCounter {
  public:
    struct Answer {
        int32_t count = 0; // the export's result: this count, or the last one when it failed
        int error = 0;     // 0 when counted; else why not, as an errno value (CountFailure)
    };
    Answer ask(const char *dbPath, const char *password);
    int32_t query(const char *dbPath, const char *password) { return ask(dbPath, password).count; }
    int32_t lastCount() const;

  private:
    mutable std::mutex mutex_;
    TextSlots slots_;
    int32_t count_ = 0;
};

} // namespace orvane::number
