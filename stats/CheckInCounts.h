#pragma once
// The figures of the two statistics windows. Today's and the months' latest check-ins are
// counted by the engine through the index on (上课类型, 本次签到): it reads only the check-ins
// of the day or of the year's months, never every student. Each text it gives is then read as
// a date-time here exactly as a record set reads one, so the figures are those of a walk of
// every row. The months the visit log covers count the students of each month from the log.
// Same threading as Database (the window's worker).
#include <QDate>
#include <QString>
#include <array>
#include <optional>

namespace orvane {
class Database;
}

namespace orvane::stats {

// Today's check-ins by class type.
struct TodayCounts {
    int students = 0; // N: every row of Trainee
    int regular = 0;  // R: class type exactly "正常听课"
    int other = 0;    // O: any other class type, the empty one included
    int all = 0;      // A = R + O
};

// Check-ins per month of the current year, from January up to the current month.
struct MonthlyCounts {
    int students = 0; // N: every row of Trainee
    int months = 0;   // M: the current month, 1 to 12
    // Students of month i + 1 of the current year: before logMonth those whose latest
    // check-in falls in it; from logMonth on the distinct students with an accepted visit in
    // the visit log (in logMonth, the month the log began, also those whose latest check-in
    // falls in it).
    std::array<int, 12> perMonth{};
    // The first month (1 to 12) counted from the visit log; 0 when the log covers none of the
    // months shown.
    int logMonth = 0;
    // 课消: the lessons the accepted visits of month i + 1 consumed (an undone one none).
    std::array<double, 12> lessons{};
};

// Nothing when the tables cannot be read.
std::optional<TodayCounts> countToday(Database &db, const QDate &today);
std::optional<MonthlyCounts> countMonthly(Database &db, const QDate &today);

// "一月份" ... "十二月份" for month 1 ... 12.
QString monthLabel(int month);

// The line under the monthly chart: which months are counted how.
QString monthlySourceNote(const MonthlyCounts &c);
// The line of 课消 under it: "课消(课时): 一月份 12  二月份 30.5 ...", every month shown.
QString monthlyLessonsNote(const MonthlyCounts &c);

} // namespace orvane::stats
