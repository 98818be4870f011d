#include "stats/CheckInCounts.h"

#include "common/core/LessonPackage.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Engine.h"
#include "common/core/Schema.h"

#include <QSet>

#include <functional>
#include <map>

namespace orvane::stats {

namespace {

namespace tr = schema::trainee;
namespace vl = schema::visit;

QByteArray col(const QString &column) {
    return schema::quotedName(column).toUtf8();
}

const QByteArray TraineeTable = schema::tableName(schema::Trainee).toUtf8();
const QByteArray LogTable = schema::tableName(schema::CheckinLog).toUtf8();

// The class types Trainee holds, each found by one step along the index on (上课类型, 本次签到);
// nothing when the table cannot be read.
std::optional<std::vector<QByteArray>> classTypes(Connection &connection) {
    const QByteArray t = col(tr::ClassType);
    std::vector<QByteArray> types;
    for (;;) {
        std::unique_ptr<Cursor> next =
            types.empty()
                ? connection.query("SELECT min(" + t + ") FROM " + TraineeTable)
                : connection.query("SELECT min(" + t + ") FROM " + TraineeTable + " WHERE " + t + " > ?1",
                                   {SqlValue::utf8(types.back())});
        if (!next->next())
            return std::nullopt;
        const ValueView v = next->value(0);
        if (v.type == ValueType::Null)
            return types;
        types.emplace_back(v.bytes.data(), qsizetype(v.bytes.size()));
    }
}

// Runs select (columns of Trainee's rows; @c stands for 本次签到, @t for 上课类型, @n for
// 编号) on the rows whose
// 本次签到 lies from ?1 up to, not including, ?2 as the engine compares texts, then tail; once
// per class type and once for the rows without one, so that each is one range of the index
// on both engines. The rows are the candidates only: a text inside the range may still not
// read as a date-time. Each row goes to each; false when a read failed.
bool eachCheckIn(Connection &connection, const QByteArray &select, const QByteArray &tail,
                 const std::vector<SqlValue> &range, const std::function<void(const Cursor &)> &each) {
    const std::optional<std::vector<QByteArray>> types = classTypes(connection);
    if (!types)
        return false;
    const QByteArray t = col(tr::ClassType), c = col(tr::ThisCheckIn);
    const QByteArray from =
        "SELECT " + QByteArray(select).replace("@c", c).replace("@t", t).replace("@n", col(tr::Number)) +
        " FROM " + TraineeTable + " WHERE ";
    const QByteArray inRange = " AND " + c + " >= ?1 AND " + c + " < ?2";
    for (size_t i = 0; i <= types->size(); ++i) {
        std::vector<SqlValue> values = range;
        QByteArray sql = from;
        if (i < types->size()) {
            values.push_back(SqlValue::utf8((*types)[i]));
            sql += t + " = ?3" + inRange + tail;
        } else {
            sql += t + " IS NULL" + inRange + tail;
        }
        std::unique_ptr<Cursor> rows = connection.query(sql, values);
        while (rows->next())
            each(*rows);
        if (rows->failed())
            return false;
    }
    return true;
}

// True for a text of @c that is "<10 characters> HH:mm:ss" with a valid clock time: such a text
// reads as the date of its first ten characters (when those read as a date). The same on both
// engines: character positions, and single characters compared as the texts compare.
const QByteArray ValidClockTime =
    "length(@c) = 19 AND substr(@c, 11, 1) = ' ' AND substr(@c, 14, 1) = ':' AND substr(@c, 17, 1) = ':' "
    "AND substr(@c, 12, 1) BETWEEN '0' AND '2' AND substr(@c, 13, 1) BETWEEN '0' AND '9' "
    "AND substr(@c, 12, 2) <= '23' AND substr(@c, 15, 1) BETWEEN '0' AND '5' "
    "AND substr(@c, 16, 1) BETWEEN '0' AND '9' AND substr(@c, 18, 1) BETWEEN '0' AND '5' "
    "AND substr(@c, 19, 1) BETWEEN '0' AND '9'";

QDate readDate(const QByteArray &text) {
    const QDate day = readStoredDateTime(text.constData(), int(text.size())).date();
    return isNeverSet(day) ? QDate() : day;
}

QDate readDate(const ValueView &v) {
    if (v.type != ValueType::Text)
        return QDate(); // a null or a number is no date-time
    return readDate(QByteArray(v.bytes.data(), qsizetype(v.bytes.size())));
}

QString dayText(const QDate &day) {
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The texts that begin with a date's "yyyy-MM-dd" (or its "yyyy-MM", "yyyy"): from it up to
// the next one.
std::vector<SqlValue> range(const QString &from, const QString &below) {
    return {SqlValue::text(from), SqlValue::text(below)};
}

std::optional<int> countStudents(Connection &c) {
    std::unique_ptr<Cursor> rows = c.query("SELECT count(*) FROM " + TraineeTable);
    if (!rows->next())
        return std::nullopt;
    return int(rows->value(0).i);
}

// The first day of month of year, as the range's text; the month after December is January
// of the next year.
QString monthStart(int year, int month) {
    return dayText(QDate(year, 1, 1).addMonths(month - 1));
}

// The students whose latest check-in falls in each month of year up to months.
bool countLatestPerMonth(Connection &connection, int year, int months, std::array<int, 12> &perMonth) {
    // Grouped by the day's text where the rest is a valid clock time (a day's check-ins are
    // one row, its rest null); a text of another form is a group of its own, read whole here.
    return eachCheckIn(
        connection,
        "substr(@c, 1, 10), CASE WHEN " + ValidClockTime + " THEN NULL ELSE substr(@c, 11) END, count(*)",
        " GROUP BY 1, 2", range(monthStart(year, 1), monthStart(year, months + 1)), [&](const Cursor &rows) {
            const ValueView day = rows.value(0), rest = rows.value(1);
            QByteArray text(day.bytes.data(), qsizetype(day.bytes.size()));
            // Null: the rest is a valid clock time, and the day's text alone decides, as it
            // does with any valid time after it.
            text += rest.type == ValueType::Null
                        ? QByteArray(" 00:00:00")
                        : QByteArray(rest.bytes.data(), qsizetype(rest.bytes.size()));
            const QDate d = readDate(text);
            // A check-in of a month after the current one (a clock set back) has no point.
            if (d.isValid() && d.year() == year && d.month() <= months)
                perMonth[size_t(d.month() - 1)] += int(rows.value(2).i);
        });
}

// The day of the first visit of the log: null when the log is empty; nothing when it cannot
// be read.
std::optional<QDate> firstVisitDay(Connection &c) {
    std::unique_ptr<Cursor> rows = c.query("SELECT min(" + col(vl::Time) + ") FROM " + LogTable);
    if (!rows->next())
        return std::nullopt;
    return readDate(rows->value(0));
}

// The distinct students with an accepted visit in each month of year from first to months.
bool countLoggedPerMonth(Connection &c, int year, int first, int months, std::array<int, 12> &perMonth) {
    const QByteArray time = col(vl::Time);
    std::unique_ptr<Cursor> rows = c.query(
        "SELECT substr(" + time + ", 1, 7), count(DISTINCT " + col(vl::Number) + ") FROM " + LogTable +
            " WHERE " + time + " >= ?1 AND " + time + " < ?2 AND " + col(vl::Result) + " = ?3 GROUP BY 1",
        {SqlValue::text(monthStart(year, first)), SqlValue::text(monthStart(year, months + 1)),
         SqlValue::text(vl::Accepted)});
    for (int m = first; m <= months; ++m)
        perMonth[size_t(m - 1)] = 0;
    while (rows->next()) {
        const QDate month = QDate::fromString(rows->value(0).text(), QStringLiteral("yyyy-MM"));
        if (month.isValid() && month.year() == year && month.month() >= first && month.month() <= months)
            perMonth[size_t(month.month() - 1)] = int(rows->value(1).i);
    }
    return !rows->failed();
}

// The lessons the accepted visits of each month of the year consumed, up to months.
bool countLessonsPerMonth(Connection &c, int year, int months, std::array<double, 12> &lessons) {
    const QByteArray time = col(vl::Time);
    std::unique_ptr<Cursor> rows = c.query(
        "SELECT substr(" + time + ", 1, 7), sum(" + col(vl::Lessons) + ") FROM " + LogTable + " WHERE " +
            time + " >= ?1 AND " + time + " < ?2 AND " + col(vl::Result) + " = ?3 GROUP BY 1",
        {SqlValue::text(monthStart(year, 1)), SqlValue::text(monthStart(year, months + 1)),
         SqlValue::text(vl::Accepted)});
    while (rows->next()) {
        const QDate month = QDate::fromString(rows->value(0).text(), QStringLiteral("yyyy-MM"));
        const ValueView sum = rows->value(1);
        if (month.isValid() && month.year() == year && month.month() <= months)
            lessons[size_t(month.month() - 1)] = sum.type == ValueType::Integer ? double(sum.i) : sum.r;
    }
    return !rows->failed();
}

// The month the log began held check-ins from before it: its students are those of the log
// and those whose latest check-in falls in it.
std::optional<int> countMonthOfLogStart(Connection &c, int year, int month) {
    const QByteArray time = col(vl::Time);
    const std::vector<SqlValue> span = range(monthStart(year, month), monthStart(year, month + 1));
    QSet<QString> students;
    std::unique_ptr<Cursor> logged =
        c.query("SELECT DISTINCT " + col(vl::Number) + " FROM " + LogTable + " WHERE " + time +
                    " >= ?1 AND " + time + " < ?2 AND " + col(vl::Result) + " = ?3",
                {span[0], span[1], SqlValue::text(vl::Accepted)});
    while (logged->next())
        students.insert(logged->value(0).text());
    if (logged->failed())
        return std::nullopt;
    int withoutNumber = 0; // rows without a number are students of their own
    const bool read = eachCheckIn(c, "@c, @n", {}, span, [&](const Cursor &latest) {
        const QDate d = readDate(latest.value(0));
        if (!d.isValid() || d.year() != year || d.month() != month)
            return;
        const QString number = latest.value(1).text();
        if (number.isEmpty())
            ++withoutNumber;
        else
            students.insert(number);
    });
    if (!read)
        return std::nullopt;
    return int(students.size()) + withoutNumber;
}

} // namespace

std::optional<TodayCounts> countToday(Database &db, const QDate &today) {
    if (!db.isOpen())
        return std::nullopt;
    // The count of students and the rows counted come from one state of the table.
    ReadTransaction snapshot(&db);
    if (!snapshot.active())
        return std::nullopt;
    Connection &connection = *db.connection();
    TodayCounts c;
    const std::optional<int> n = countStudents(connection);
    if (!n)
        return std::nullopt;
    c.students = *n;
    const QString day = dayText(today);
    const QByteArray regular = schema::RegularClass.toUtf8();
    const bool read =
        eachCheckIn(connection, "@c, @t", {}, range(day, dayText(today.addDays(1))), [&](const Cursor &rows) {
            if (readDate(rows.value(0)) != today)
                return;
            ++c.all;
            // Exact comparison: "正常听课 " with a trailing blank is
            // another class type.
            const ValueView type = rows.value(1);
            if (type.type == ValueType::Text &&
                type.bytes == std::string_view(regular.constData(), size_t(regular.size())))
                ++c.regular;
            else
                ++c.other;
        });
    if (!read)
        return std::nullopt;
    return c;
}

std::optional<MonthlyCounts> countMonthly(Database &db, const QDate &today) {
    if (!db.isOpen())
        return std::nullopt;
    ReadTransaction snapshot(&db);
    if (!snapshot.active())
        return std::nullopt;
    Connection &connection = *db.connection();
    MonthlyCounts c;
    c.months = today.month();
    const int year = today.year();
    const std::optional<int> n = countStudents(connection);
    if (!n || !countLatestPerMonth(connection, year, c.months, c.perMonth))
        return std::nullopt;
    c.students = *n;
    if (!countLessonsPerMonth(connection, year, c.months, c.lessons))
        return std::nullopt;

    const std::optional<QDate> first = firstVisitDay(connection);
    if (!first)
        return std::nullopt;
    if (!first->isValid() || first->year() > year || (first->year() == year && first->month() > c.months))
        return c; // the log holds no visit of the months shown
    c.logMonth = first->year() < year ? 1 : first->month();
    if (!countLoggedPerMonth(connection, year, c.logMonth, c.months, c.perMonth))
        return std::nullopt;
    if (first->year() == year) {
        const std::optional<int> started = countMonthOfLogStart(connection, year, c.logMonth);
        if (!started)
            return std::nullopt;
        c.perMonth[size_t(c.logMonth - 1)] = *started;
    }
    return c;
}

QString monthLabel(int month) {
    static const char *const numerals[] = {"一", "二", "三", "四", "五",   "六",
                                           "七", "八", "九", "十", "十一", "十二"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromUtf8(numerals[month - 1]) + QStringLiteral("月份");
}

QString monthlyLessonsNote(const MonthlyCounts &c) {
    QStringList months;
    for (int m = 1; m <= c.months; ++m)
        months << monthLabel(m) + ' ' + lessonsText(c.lessons[size_t(m - 1)]);
    return QStringLiteral("课消(课时): ") + months.join(QStringLiteral("  "));
}

QString monthlySourceNote(const MonthlyCounts &c) {
    const QString latest = QStringLiteral("按学员最近一次签到的月份计");
    const QString logged = QStringLiteral("按签到记录计当月签到的学员(每人一次)");
    if (c.logMonth <= 0 || c.logMonth > c.months)
        return QStringLiteral("人数") + latest;
    if (c.logMonth == 1)
        return QStringLiteral("人数") + logged;
    const QString before =
        c.logMonth == 2 ? monthLabel(1) : monthLabel(1) + QStringLiteral("至") + monthLabel(c.logMonth - 1);
    return before + latest + QStringLiteral("; ") + monthLabel(c.logMonth) + QStringLiteral("起") + logged;
}

} // namespace orvane::stats
