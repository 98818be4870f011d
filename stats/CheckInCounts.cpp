#include "stats/CheckInCounts.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"

#include <functional>

namespace orvane::stats {

namespace {

namespace tr = schema::trainee;

// Walks every row of Trainee once, giving visit the date of the row's latest check-in (null
// when never written) and the row itself. The record count when the table could be opened.
std::optional<int> walkCheckIns(RecordSet &rs,
                                const std::function<void(const QDate &, const RecordSet &)> &visit) {
    // The count of students and the rows counted come from one state of the table.
    ReadTransaction snapshot(rs.database());
    // Only the two columns the counts read: every row is visited, none of it copied whole.
    if (!snapshot.active() || !rs.openColumns(schema::Trainee, {tr::ThisCheckIn, tr::ClassType}))
        return std::nullopt;
    rs.moveFirst();
    const int n = rs.recordCount();
    for (int i = 0; i < n; ++i) {
        if (rs.isEof())
            return std::nullopt; // the table could not be read to its end
        const QDate day = rs.readDateTime(tr::ThisCheckIn).date();
        visit(isNeverSet(day) ? QDate() : day, rs);
        rs.moveNext();
    }
    return n;
}

} // namespace

std::optional<TodayCounts> countToday(RecordSet &rs, const QDate &today) {
    TodayCounts c;
    const QByteArray regular = schema::RegularClass.toUtf8();
    int typeColumn = -1;
    const std::optional<int> n = walkCheckIns(rs, [&](const QDate &day, const RecordSet &row) {
        if (day.isNull() || day != today)
            return;
        if (typeColumn < 0)
            typeColumn = row.columnIndex(tr::ClassType);
        ++c.all;
        // Exact comparison: "正常听课 " with a trailing blank is another class type.
        if (row.textEquals(typeColumn, regular))
            ++c.regular;
        else
            ++c.other;
    });
    if (!n)
        return std::nullopt;
    c.students = *n;
    return c;
}

std::optional<MonthlyCounts> countMonthly(RecordSet &rs, const QDate &today) {
    MonthlyCounts c;
    c.months = today.month();
    const int year = today.year();
    const std::optional<int> n = walkCheckIns(rs, [&](const QDate &day, const RecordSet &) {
        // A check-in of another year, or of a month after the current one (a clock set back),
        // has no point on the chart.
        if (day.isNull() || day.year() != year || day.month() > c.months)
            return;
        ++c.perMonth[size_t(day.month() - 1)];
    });
    if (!n)
        return std::nullopt;
    c.students = *n;
    return c;
}

QString monthLabel(int month) {
    static const char *const numerals[] = {"一", "二", "三", "四", "五",   "六",
                                           "七", "八", "九", "十", "十一", "十二"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromUtf8(numerals[month - 1]) + QStringLiteral("月份");
}

} // namespace orvane::stats
