#pragma once
// The figures of the two statistics windows, counted in one walk of Trainee through a
// window's record set. A student's check-in is known only by 本次签到, so each student counts
// once at most: today, or in the month of the latest check-in. Same threading as RecordSet
// (the window's worker).
#include <QDate>
#include <QString>
#include <array>
#include <optional>

namespace orvane {
class RecordSet;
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
    int students = 0;               // N: every row of Trainee
    int months = 0;                 // M: the current month, 1 to 12
    std::array<int, 12> perMonth{}; // latest check-ins in month i + 1 of the current year
};

// Opens rs on the table Trainee and counts; nothing when the table cannot be read.
std::optional<TodayCounts> countToday(RecordSet &rs, const QDate &today);
std::optional<MonthlyCounts> countMonthly(RecordSet &rs, const QDate &today);

// "一月份" ... "十二月份" for month 1 ... 12.
QString monthLabel(int month);

} // namespace orvane::stats
