/*
 * Reads and writes the visit log through SQL texts joined from quoted column names. A VisitFilter
 * becomes a half-open range on the stored time text plus exact matches for its non-empty fields,
 * with numbered parameters. readRows maps each row onto one reused Visit for the callback. The two
 * count functions group by a prefix of the time text. ended turns a cursor's final state into the
 * ReadResult that every read returns.
 */
#include "common/core/VisitLog.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"

#include <QSysInfo>

namespace orvane {

namespace {

namespace vl = schema::visit;

// A column of the visit log as SQL.
QByteArray col(const QString &column) {
    // Quotes a column name and gives it as UTF-8 bytes for joining into SQL.
    return schema::quotedName(column).toUtf8();
}

const QByteArray Table = schema::tableName(schema::CheckinLog).toUtf8();
// Column list of every read, in the order Visit holds them.
const QByteArray VisitColumns = "SELECT " + col(vl::Key) + ", " + col(vl::Number) + ", " + col(vl::Name) +
                                ", " + col(vl::ClassType) + ", " + col(vl::Time) + ", " + col(vl::Result) +
                                ", " + col(vl::Desk) + ", " + col(vl::Lessons) + ", " + col(vl::PackageKey) +
                                " FROM " + Table;
// The key breaks ties between visits stored in the same second, so the order is stable.
const QByteArray NewestFirst = " ORDER BY " + col(vl::Time) + " DESC, " + col(vl::Key) + " DESC";

// The conditions of a filter as fixed SQL with numbered parameters, and their values.
struct Conditions {
    QByteArray sql;
    std::vector<SqlValue> values;
};

// The range is compared as text, which works because stored times are "YYYY-MM-DD HH:MM:SS". The
// upper bound is 00:00:00 of the day after to, exclusive, so every second of to is included.
Conditions conditions(const VisitFilter &f) {
    Conditions c;
    c.sql = " WHERE " + col(vl::Time) + " >= ?1 AND " + col(vl::Time) + " < ?2";
    c.values = {SqlValue::text(dayStart(f.from)), SqlValue::text(dayStart(f.to.addDays(1)))};
    // Pairs each optional filter value with its column; empty values add no condition.
    const std::pair<const QString &, const QString &> optional[] = {
        {f.number, vl::Number}, {f.name, vl::Name}, {f.result, vl::Result}, {f.classType, vl::ClassType}};
    for (const auto &[value, column] : optional) {
        if (value.isEmpty())
            continue;
        c.values.push_back(SqlValue::text(value));
        // The placeholder number is the count of values so far. With number and result given, the
        // SQL ends "… = ?3 AND … = ?4" after the two range bounds.
        c.sql += " AND " + col(column) + " = ?" + QByteArray::number(qsizetype(c.values.size()));
    }
    return c;
}

// Stopped is checked first, so a read that was stopped reports Stopped even if its cursor also
// failed.
ReadResult ended(const Cursor &c) {
    if (c.stopped())
        return ReadResult::Stopped;
    return c.failed() ? ReadResult::Failed : ReadResult::Done;
}

ReadResult readRows(Database &db, const QByteArray &sql, const std::vector<SqlValue> &values,
                    const StopCheck &stop, const std::function<void(const Visit &)> &each) {
    if (!db.isOpen())
        return ReadResult::Failed;
    std::unique_ptr<Cursor> c = db.connection()->query(sql, values, stop);
    // One Visit is reused and every field is overwritten on each row, so the callback's reference
    // is only good during that call.
    Visit v;
    while (c->next()) {
        v.key = c->value(0).i;
        v.number = c->value(1).text();
        v.name = c->value(2).text();
        v.classType = c->value(3).text();
        v.time = c->value(4).text();
        v.result = c->value(5).text();
        v.desk = c->value(6).text();
        const ValueView lessons = c->value(7);
        // 课时 may be stored as integer or real. An integer is converted to double; anything else is
        // read as real.
        v.lessons = lessons.type == ValueType::Integer ? double(lessons.i) : lessons.r;
        v.packageKey = c->value(8).i;
        each(v);
    }
    return ended(*c);
}

} // namespace

// Succeeds only when exactly one row was inserted; lessons are always bound as a real.
bool appendVisit(Database &db, const Visit &visit) {
    if (!db.isOpen())
        return false;
    static const QByteArray insert = "INSERT INTO " + Table + " (" + col(vl::Number) + ", " + col(vl::Name) +
                                     ", " + col(vl::ClassType) + ", " + col(vl::Time) + ", " +
                                     col(vl::Result) + ", " + col(vl::Desk) + ", " + col(vl::Lessons) + ", " +
                                     col(vl::PackageKey) + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    return db.connection()->execute(insert, {SqlValue::text(visit.number), SqlValue::text(visit.name),
                                             SqlValue::text(visit.classType), SqlValue::text(visit.time),
                                             SqlValue::text(visit.result), SqlValue::text(visit.desk),
                                             SqlValue::real(visit.lessons),
                                             SqlValue::integer(visit.packageKey)}) == 1;
}

bool renumberVisits(Database &db, const QString &from, const QString &to) {
    if (!db.isOpen())
        return false;
    static const QByteArray renumber =
        "UPDATE " + Table + " SET " + col(vl::Number) + " = ?1 WHERE " + col(vl::Number) + " = ?2";
    // Zero rows changed still counts as success: a student with no visits.
    return db.connection()->execute(renumber, {SqlValue::text(to), SqlValue::text(from)}) >= 0;
}

QString deskName() {
    const QString desk = programSettings().value(setting::Desk);
    // An empty Desk setting falls back to the host name.
    return desk.isEmpty() ? QSysInfo::machineHostName() : desk;
}

QString dayStart(const QDate &day) {
    // Same fixed form as the stored times, so text comparison orders them correctly.
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

ReadResult readVisits(Database &db, const VisitFilter &filter, const StopCheck &stop,
                      const std::function<void(const Visit &)> &each) {
    const Conditions c = conditions(filter);
    return readRows(db, VisitColumns + c.sql + NewestFirst, c.values, stop, each);
}

ReadResult readStudentVisits(Database &db, const QString &number, const StopCheck &stop,
                             const std::function<void(const Visit &)> &each) {
    return readRows(db, VisitColumns + " WHERE " + col(vl::Number) + " = ?1" + NewestFirst,
                    {SqlValue::text(number)}, stop, each);
}

ReadResult countVisits(Database &db, const VisitFilter &filter, bool byMonth, const StopCheck &stop,
                       VisitCounts &counts) {
    // Cleared first, so after a stop or failure the map holds only the rows read before the read
    // ended.
    counts.clear();
    if (!db.isOpen())
        return ReadResult::Failed;
    const Conditions c = conditions(filter);
    // substr to 7 characters gives "YYYY-MM" and to 10 gives "YYYY-MM-DD". Rows are grouped by
    // period and 上课类型.
    const QByteArray sql = "SELECT substr(" + col(vl::Time) + ", 1, " + (byMonth ? "7" : "10") + "), " +
                           col(vl::ClassType) + ", count(*) FROM " + Table + c.sql + " GROUP BY 1, 2";
    std::unique_ptr<Cursor> rows = db.connection()->query(sql, c.values, stop);
    while (rows->next())
        counts[rows->value(0).text()][rows->value(1).text()] += int(rows->value(2).i);
    return ended(*rows);
}

ReadResult countVisitOutcomes(Database &db, const VisitFilter &filter, bool byMonth, const StopCheck &stop,
                              VisitOutcomeCounts &counts) {
    counts.clear();
    if (!db.isOpen())
        return ReadResult::Failed;
    const Conditions c = conditions(filter);
    const QByteArray sql = "SELECT substr(" + col(vl::Time) + ", 1, " + (byMonth ? "7" : "10") + "), " +
                           col(vl::ClassType) + ", " + col(vl::Result) + ", count(*) FROM " + Table + c.sql +
                           " GROUP BY 1, 2, 3";
    std::unique_ptr<Cursor> rows = db.connection()->query(sql, c.values, stop);
    while (rows->next())
        counts[rows->value(0).text()][{rows->value(1).text(), rows->value(2).text()}] +=
            int(rows->value(3).i);
    return ended(*rows);
}

} // namespace orvane
