/*
 * Keeps each student's lesson packages in the package table and keeps them consistent with the
 * visit log. Writes go through SQL that the engine checks on the row itself (consuming, giving
 * back), or through a WriteTransaction that pairs each package change with a log row. Reads come
 * back as LessonPackage lists or as per-student sums of lessons left. The sums come either as a
 * hash or as LessonsLeftList, a flat sorted buffer searched with a moving cursor.
 * chooseLessonPackage picks the package a visit draws on, and undoVisit reverses an accepted visit
 * of today along with the student's check-in times.
 */
#include "common/core/LessonPackage.h"

#include "common/core/Clock.h"
#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/Enrolment.h"
#include "common/core/Schema.h"
#include "common/core/VisitLog.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

namespace pk = schema::package;
namespace vl = schema::visit;

QByteArray col(const QString &column) {
    return schema::quotedName(column).toUtf8();
}

const QByteArray Table = schema::tableName(schema::Package).toUtf8();
const QByteArray Log = schema::tableName(schema::CheckinLog).toUtf8();
const QString DayFormat = QStringLiteral("yyyy-MM-dd");

// The columns are selected in a fixed order, and readRows reads them by index 0 to 10, so a column
// added here must also be read there at the matching index.
const QByteArray Columns = "SELECT " + col(pk::Key) + ", " + col(pk::Number) + ", " + col(pk::Project) +
                           ", " + col(pk::Course) + ", " + col(pk::Shift) + ", " + col(pk::Lessons) + ", " +
                           col(pk::Used) + ", " + col(pk::ValidUntil) + ", " + col(pk::Bought) + ", " +
                           col(pk::Amount) + ", " + col(pk::Remark) + " FROM " + Table;

// Gives null when the database is closed or the cursor fails, and an empty list when no row
// matches. An empty or malformed valid-until text gives an invalid QDate, which means no end date.
// The amount stays unset only for a SQL NULL.
std::optional<QList<LessonPackage>> readRows(Database &db, const QByteArray &sql,
                                             const std::vector<SqlValue> &params) {
    if (!db.isOpen())
        return std::nullopt;
    std::unique_ptr<Cursor> c = db.connection()->query(sql, params);
    QList<LessonPackage> packages;
    while (c->next()) {
        LessonPackage p;
        p.key = c->value(0).i;
        p.number = c->value(1).text();
        p.project = c->value(2).text();
        p.course = c->value(3).text();
        p.shift = c->value(4).text();
        p.lessons = lessonsValue(c->value(5));
        p.used = lessonsValue(c->value(6));
        p.validUntil = QDate::fromString(c->value(7).text(), DayFormat);
        const QString bought = c->value(8).text();
        if (!bought.isEmpty()) {
            const QByteArray b = bought.toUtf8();
            p.bought = readStoredDateTime(b.constData(), int(b.size()));
        }
        if (c->value(9).type != ValueType::Null)
            p.amount = lessonsValue(c->value(9));
        p.remark = c->value(10).text();
        packages << p;
    }
    if (c->failed())
        return std::nullopt;
    return packages;
}

// An invalid date is stored as empty text, not NULL. The valid-until checks in lessonsLeft use
// coalesce(..., '') = '', so they treat both the same as no end date.
SqlValue dayValue(const QDate &day) {
    return SqlValue::text(day.isValid() ? day.toString(DayFormat) : QString());
}

// The order of these values is the ?1 to ?10 order of the insert and update statements. Lessons
// are rounded to tenths and the amount to hundredths, for example 19.996 becomes 1999.6, then
// 2000, then 20.00.
std::vector<SqlValue> rowValues(const LessonPackage &p) {
    return {SqlValue::text(p.number),
            SqlValue::text(p.project),
            SqlValue::text(p.course),
            SqlValue::text(p.shift),
            SqlValue::real(roundLessons(p.lessons)),
            SqlValue::real(roundLessons(p.used)),
            dayValue(p.validUntil),
            SqlValue::text(p.bought.isValid() ? storedDateTime(p.bought) : QString()),
            p.amount ? SqlValue::real(std::round(*p.amount * 100) / 100) : SqlValue::null(),
            SqlValue::text(p.remark)};
}

// A package's change in the visit log: who (the desk) and when, the student, the change.
bool logChange(Database &db, const LessonPackage &p, const QString &name, const QString &desk,
               const QDateTime &at, const QString &result, double lessons) {
    // The visit key 0 and the rounded change are handed to appendVisit together with the package's
    // key, so the log row points back to the package.
    return appendVisit(db, Visit{0, p.number, name, QString(), storedDateTime(at), result, desk,
                                 roundLessons(lessons), p.key});
}

// Gives lessons back to the package of key: the rows changed, -1 on failure.
qint64 giveBack(Connection &c, qint64 key, double lessons) {
    // ?1 appears twice: the used count drops by the lessons given back but never goes below 0. For
    // example, used 0.5 with 1 given back becomes 0. A removed package changes 0 rows, which is
    // not a failure here.
    static const QByteArray sql = "UPDATE " + Table + " SET " + col(pk::Used) + " = CASE WHEN " +
                                  col(pk::Used) + " - ?1 < 0 THEN 0 ELSE round(" + col(pk::Used) +
                                  " - ?1, 1) END WHERE " + col(pk::Key) + " = ?2";
    return c.execute(sql, {SqlValue::real(std::round(lessons * 10) / 10), SqlValue::integer(key)});
}

} // namespace

double lessonsValue(const ValueView &v) {
    switch (v.type) {
    case ValueType::Integer:
        return double(v.i);
    case ValueType::Real:
        return v.r;
    case ValueType::Text:
        return v.text().toDouble();
    default:
        return 0;
    }
}

// The rounding removes floating-point noise: 10 minus 3.3 is shown and compared as 6.7.
double LessonPackage::left() const {
    return roundLessons(lessons - used);
}

// A package with no end date is always valid, and one ending on day is still valid on that day.
bool LessonPackage::validOn(const QDate &day) const {
    return !validUntil.isValid() || validUntil >= day;
}

// std::round rounds halves away from zero: 2.25 gives 22.5, then 23, then 2.3, and -0.25 gives
// -0.3.
double roundLessons(double lessons) {
    return std::round(lessons * 10) / 10;
}

QString lessonsText(double lessons) {
    // Tenths as a whole number: no text of the double's own to trim (lists write one per row).
    const qint64 tenths = std::llround(lessons * 10);
    const QString whole = QString::number(tenths / 10);
    if (tenths % 10 == 0)
        return whole;
    const QString sign = tenths < 0 && tenths > -10 ? QStringLiteral("-") : QString();
    return sign + whole + '.' + QString::number(std::abs(tenths % 10));
}

// Accepts 1 to 7 digits with at most one decimal digit after the text is trimmed. There is no
// sign, so "-1" is rejected, and so are "1.", ".5" and "1.25".
std::optional<double> parseLessons(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^\\d{1,7}(\\.\\d)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    return t.toDouble();
}

// A package serves the student when one of the enrolment entries has its project, its course and
// shift (each checked only when the package names one), and passes the course rule of learning. A
// package naming both a course and a shift can also serve through its own entry alone.
bool servesNow(const LessonPackage &p, const QString &learning, const QString &courses) {
    const auto matches = [&](const EnrolmentEntry &e) {
        return matchesCourseRule(learning, entryText(e) + ',');
    };
    for (const EnrolmentEntry &e : readEnrolmentText(courses))
        if (e.project == p.project && (p.course.isEmpty() || e.course == p.course) &&
            (p.shift.isEmpty() || e.shift == p.shift) && matches(e))
            return true;
    return !p.course.isEmpty() && !p.shift.isEmpty() && matches(EnrolmentEntry{p.project, p.course, p.shift});
}

// Only packages that serve now are considered. Among valid ones with room for the need, the chosen
// one ends sooner, a dated one beats one with no end, and the lower key breaks ties. Once a
// package fits, the lack is None. When no package fits, Expired wins whenever an expired package
// would have had room. Otherwise a serving package that is used up or expired only moves NoPackage
// to UsedUp.
LessonChoice chooseLessonPackage(const QList<LessonPackage> &packages, const QString &learning,
                                 const QString &courses, const QDate &today, double lessons) {
    LessonChoice choice;
    const double need = roundLessons(lessons);
    for (const LessonPackage &p : packages) {
        if (!servesNow(p, learning, courses))
            continue;
        // Both sides are rounded tenths, so used 9.5 plus need 0.5 exactly reaches lessons 10 and
        // counts as enough.
        const bool enough = roundLessons(p.used + need) <= p.lessons;
        if (!p.validOn(today)) {
            if (enough && choice.lack != LessonChoice::Lack::None)
                choice.lack = LessonChoice::Lack::Expired;
            else if (choice.lack == LessonChoice::Lack::NoPackage)
                choice.lack = LessonChoice::Lack::UsedUp;
            continue;
        }
        if (!enough) {
            if (choice.lack == LessonChoice::Lack::NoPackage)
                choice.lack = LessonChoice::Lack::UsedUp;
            continue;
        }
        const auto sooner = [](const LessonPackage &a, const LessonPackage &b) {
            if (a.validUntil.isValid() != b.validUntil.isValid())
                return a.validUntil.isValid();
            if (a.validUntil != b.validUntil)
                return a.validUntil < b.validUntil;
            return a.key < b.key;
        };
        if (!choice.package || sooner(p, *choice.package))
            choice.package = p;
        choice.lack = LessonChoice::Lack::None;
    }
    return choice;
}

// Ordered by key, so the rows come in the order they were inserted by key. Null means a read
// failure, not that the student has no packages.
std::optional<QList<LessonPackage>> readPackages(Database &db, const QString &number) {
    return readRows(db, Columns + " WHERE " + col(pk::Number) + " = ?1 ORDER BY " + col(pk::Key),
                    {SqlValue::text(number)});
}

std::optional<QList<LessonPackage>> readAllPackages(Database &db) {
    return readRows(db, Columns + " ORDER BY " + col(pk::Number) + ", " + col(pk::Key), {});
}

// Sums lessons minus used over the packages still valid on today. The day texts in yyyy-MM-dd form
// compare correctly as text. An empty number reads every student, any other number reads that one.
// A student with no valid package has no entry, and null means the database is closed or the query
// failed.
std::optional<QHash<QString, double>> lessonsLeft(Database &db, const QDate &today, const QString &number) {
    if (!db.isOpen())
        return std::nullopt;
    const QByteArray valid =
        " WHERE (coalesce(" + col(pk::ValidUntil) + ", '') = '' OR " + col(pk::ValidUntil) + " >= ?1)";
    const QByteArray select = "SELECT " + col(pk::Number) + ", sum(" + col(pk::Lessons) + " - " +
                              col(pk::Used) + ") FROM " + Table + valid;
    std::vector<SqlValue> params{dayValue(today)};
    QByteArray sql = select;
    if (!number.isEmpty()) {
        sql += " AND " + col(pk::Number) + " = ?2";
        params.push_back(SqlValue::text(number));
    }
    sql += " GROUP BY " + col(pk::Number);
    std::unique_ptr<Cursor> c = db.connection()->query(sql, params);
    QHash<QString, double> left;
    if (number.isEmpty())
        left.reserve(1024);
    while (c->next())
        left.insert(c->value(0).text(), roundLessons(lessonsValue(c->value(1))));
    if (c->failed())
        return std::nullopt;
    return left;
}

namespace {

// key against a number's UTF-8 in the order of its bytes (negative: key first). Numbers are
// ASCII as a rule: compared in place; any other key is compared as UTF-8.
int compareNumber(QStringView key, std::string_view number) {
    // Compares UTF-16 units with bytes while both stay ASCII. The first non-ASCII unit switches to
    // a whole UTF-8 comparison, which keeps the byte order the sort in read uses. For example,
    // "A12" against "A2" is -1, because '1' is less than '2'. A non-ASCII byte in number outranks
    // any ASCII unit, as its UTF-8 lead byte would.
    const qsizetype common = std::min(key.size(), qsizetype(number.size()));
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t c = key[i].unicode();
        if (c >= 0x80) {
            const QByteArray utf8 = key.toUtf8();
            const int order = std::string_view(utf8.constData(), size_t(utf8.size())).compare(number);
            return order < 0 ? -1 : order > 0 ? 1 : 0;
        }
        const auto b = static_cast<unsigned char>(number[size_t(i)]);
        if (c != b)
            return c < b ? -1 : 1;
    }
    // One is the start of the other: the shorter comes first, whatever the rest holds.
    return key.size() < qsizetype(number.size()) ? -1 : key.size() > qsizetype(number.size()) ? 1 : 0;
}

} // namespace

// One grouped query fills a single byte buffer, with each entry holding an offset, a length and
// the rounded sum. ordered stays true only for strictly rising numbers, so a repeated number also
// triggers the sort.
std::optional<LessonsLeftList> LessonsLeftList::read(Database &db, const QDate &today) {
    if (!db.isOpen())
        return std::nullopt;
    static const QByteArray sql = "SELECT " + col(pk::Number) + ", sum(" + col(pk::Lessons) + " - " +
                                  col(pk::Used) + ") FROM " + Table + " WHERE (coalesce(" +
                                  col(pk::ValidUntil) + ", '') = '' OR " + col(pk::ValidUntil) +
                                  " >= ?1) GROUP BY " + col(pk::Number);
    std::unique_ptr<Cursor> c = db.connection()->query(sql, {dayValue(today)});
    LessonsLeftList list;
    bool ordered = true;
    while (c->next()) {
        const std::string_view number = c->value(0).bytes;
        if (ordered && !list.entries_.empty() && list.numberAt(list.entries_.size() - 1) >= number)
            ordered = false;
        list.entries_.push_back(
            {list.bytes_.size(), qsizetype(number.size()), roundLessons(lessonsValue(c->value(1)))});
        list.bytes_.append(number.data(), qsizetype(number.size()));
    }
    if (c->failed())
        return std::nullopt;
    // An engine that groups without an index answers in no order of ours.
    if (!ordered)
        std::sort(list.entries_.begin(), list.entries_.end(), [&list](const Entry &a, const Entry &b) {
            const std::string_view bytes(list.bytes_.constData(), size_t(list.bytes_.size()));
            return bytes.substr(size_t(a.offset), size_t(a.size)) <
                   bytes.substr(size_t(b.offset), size_t(b.size));
        });
    return list;
}

std::string_view LessonsLeftList::numberAt(size_t i) const {
    return std::string_view(bytes_.constData() + entries_[i].offset, size_t(entries_[i].size));
}

// next_ makes lookups in rising order cost one comparison each. The first check handles a hit at
// next_. The second handles a number falling between next_-1 and next_, which returns null without
// moving. Anything else takes the binary search, which leaves next_ at the lower bound. For
// example, with A1, A3, A5: looking up A1 hits and next_ becomes 1; A2 falls before A3 and after
// A1, so it returns null; A3 then hits.
std::optional<double> LessonsLeftList::find(QStringView number) {
    const size_t n = entries_.size();
    // The walk's own order: the student is at the next place, or falls between the last one
    // found and it.
    if (next_ < n) {
        const int order = compareNumber(number, numberAt(next_));
        if (order == 0)
            return entries_[next_++].left;
        if (order < 0 && (next_ == 0 || compareNumber(number, numberAt(next_ - 1)) > 0))
            return std::nullopt;
    } else if (n == 0 || compareNumber(number, numberAt(n - 1)) > 0) {
        return std::nullopt;
    }
    size_t low = 0;
    size_t high = n;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (compareNumber(number, numberAt(middle)) > 0)
            low = middle + 1;
        else
            high = middle;
    }
    next_ = low;
    if (low < n && compareNumber(number, numberAt(low)) == 0)
        return entries_[next_++].left;
    return std::nullopt;
}

// An empty number or project, or negative lessons, are refused before any SQL runs. p.key is set
// only when the insert succeeds.
bool addPackage(Database &db, LessonPackage &p) {
    if (!db.isOpen() || p.number.isEmpty() || p.project.isEmpty() || p.lessons < 0)
        return false;
    static const QByteArray sql = "INSERT INTO " + Table + " (" + col(pk::Number) + ", " + col(pk::Project) +
                                  ", " + col(pk::Course) + ", " + col(pk::Shift) + ", " + col(pk::Lessons) +
                                  ", " + col(pk::Used) + ", " + col(pk::ValidUntil) + ", " + col(pk::Bought) +
                                  ", " + col(pk::Amount) + ", " + col(pk::Remark) +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
    qint64 key = 0;
    if (!db.connection()->insert(schema::Package, sql, rowValues(p), &key))
        return false;
    p.key = key;
    return true;
}

// True only when exactly one row changed. With lessons 10 and used 9.5, consuming 1 gives 10.5,
// which is more than 10, so no row changes and the result is false. A removed package also gives
// false.
bool consumeLessons(Database &db, qint64 key, double lessons) {
    if (!db.isOpen())
        return false;
    // The condition is checked by the engine on the row as it is when written: of two desks
    // consuming the last lesson, the second changes no row.
    static const QByteArray sql = "UPDATE " + Table + " SET " + col(pk::Used) + " = round(" + col(pk::Used) +
                                  " + ?1, 1) WHERE " + col(pk::Key) + " = ?2 AND round(" + col(pk::Used) +
                                  " + ?1, 1) <= " + col(pk::Lessons);
    return db.connection()->execute(sql, {SqlValue::real(roundLessons(lessons)), SqlValue::integer(key)}) ==
           1;
}

// False when the package no longer exists, because 0 rows changed.
bool returnLessons(Database &db, qint64 key, double lessons) {
    return db.isOpen() && giveBack(*db.connection(), key, lessons) == 1;
}

// The current row is read inside the same write transaction, so the change that is logged is the
// difference between the new and the old lessons left. For example, left 6 before and lessons 12
// with used 4 after logs +2. Any failure returns false without committing.
bool correctPackage(Database &db, const LessonPackage &p, const QString &name, const QString &desk,
                    const QDateTime &at) {
    if (!db.isOpen() || p.key <= 0 || p.lessons < 0 || p.used < 0)
        return false;
    WriteTransaction transaction(&db);
    if (!transaction.active())
        return false;
    const std::optional<QList<LessonPackage>> before =
        readRows(db, Columns + " WHERE " + col(pk::Key) + " = ?1", {SqlValue::integer(p.key)});
    if (!before || before->size() != 1)
        return false;
    static const QByteArray sql =
        "UPDATE " + Table + " SET " + col(pk::Number) + " = ?1, " + col(pk::Project) + " = ?2, " +
        col(pk::Course) + " = ?3, " + col(pk::Shift) + " = ?4, " + col(pk::Lessons) + " = ?5, " +
        col(pk::Used) + " = ?6, " + col(pk::ValidUntil) + " = ?7, " + col(pk::Bought) + " = ?8, " +
        col(pk::Amount) + " = ?9, " + col(pk::Remark) + " = ?10 WHERE " + col(pk::Key) + " = ?11";
    std::vector<SqlValue> values = rowValues(p);
    values.push_back(SqlValue::integer(p.key));
    if (db.connection()->execute(sql, values) != 1 ||
        !logChange(db, p, name, desk, at, vl::PackageChanged, p.left() - before->first().left()))
        return false;
    return transaction.commit();
}

// The logged change is taken from p as the caller holds it, not from the deleted row, so p should
// match what is stored.
bool removePackage(Database &db, const LessonPackage &p, const QString &name, const QString &desk,
                   const QDateTime &at) {
    if (!db.isOpen() || p.key <= 0)
        return false;
    WriteTransaction transaction(&db);
    static const QByteArray sql = "DELETE FROM " + Table + " WHERE " + col(pk::Key) + " = ?1";
    if (!transaction.active() || db.connection()->execute(sql, {SqlValue::integer(p.key)}) != 1 ||
        !logChange(db, p, name, desk, at, vl::PackageRemoved, -p.left()))
        return false;
    return transaction.commit();
}

// The end date is added only while it is between today and 30 days ahead. A package ending today
// is included, and one ending in 31 days is not.
QString lessonsLeftText(double left, const QDate &validUntil, const QDate &today) {
    QString text = QStringLiteral("剩余%1课时").arg(lessonsText(left));
    if (validUntil.isValid() && validUntil >= today && today.daysTo(validUntil) <= 30)
        text += QStringLiteral("（有效期至%1）").arg(validUntil.toString(DayFormat));
    return text;
}

// Returns an empty text on success, or otherwise a message for the desk. All changes share one
// write transaction and are committed only at the end.
QString undoVisit(Database &db, qint64 visitKey, const QDate &today) {
    namespace t = schema::trainee;
    if (!db.isOpen())
        return QStringLiteral("数据库没有打开。");
    WriteTransaction transaction(&db);
    if (!transaction.active())
        return QStringLiteral("数据库忙,请重试。");
    Connection &c = *db.connection();
    static const QByteArray visitSql =
        "SELECT " + col(vl::Number) + ", " + col(vl::Time) + ", " + col(vl::Result) + ", " +
        col(vl::Lessons) + ", " + col(vl::PackageKey) + " FROM " + Log + " WHERE " + col(vl::Key) + " = ?1";
    QString number, time, result;
    double lessons = 0;
    qint64 package = 0;
    {
        std::unique_ptr<Cursor> v = c.query(visitSql, {SqlValue::integer(visitKey)});
        if (!v->next())
            return v->failed() ? QStringLiteral("签到记录读取失败,请重试。")
                               : QStringLiteral("没有这条签到记录。");
        number = v->value(0).text();
        time = v->value(1).text();
        result = v->value(2).text();
        lessons = lessonsValue(v->value(3));
        package = v->value(4).i;
    }
    if (result != vl::Accepted)
        return result == vl::Undone ? QStringLiteral("这次签到已经撤销过了。")
                                    : QStringLiteral("只能撤销签到成功的记录。");
    // The stored time starts with the day in yyyy-MM-dd form, so only visits of today pass.
    if (!time.startsWith(today.toString(DayFormat)))
        return QStringLiteral("只能撤销今天的签到。");

    // The condition on Accepted makes a second, concurrent undo of the same visit change 0 rows
    // and stop here, so the lessons are given back once.
    static const QByteArray mark = "UPDATE " + Log + " SET " + col(vl::Result) + " = ?1 WHERE " +
                                   col(vl::Key) + " = ?2 AND " + col(vl::Result) + " = ?3";
    if (c.execute(mark, {SqlValue::text(vl::Undone), SqlValue::integer(visitKey),
                         SqlValue::text(vl::Accepted)}) != 1)
        return QStringLiteral("签到记录没能改动,请重试。");
    // A package removed since keeps nothing to give back to.
    if (package > 0 && lessons > 0 && giveBack(c, package, lessons) < 0)
        return QStringLiteral("课时没能退回,请重试。");

    // The accepted visit of the student before a time, from the log; the zero date when the
    // log holds none.
    const auto acceptedBefore = [&](const QString &before) {
        // This runs after the visit is marked Undone, and it also requires a time strictly before,
        // so the undone visit itself is never found again.
        static const QByteArray sql = "SELECT " + col(vl::Time) + " FROM " + Log + " WHERE " +
                                      col(vl::Number) + " = ?1 AND " + col(vl::Result) + " = ?2 AND " +
                                      col(vl::Time) + " < ?3 ORDER BY " + col(vl::Time) + " DESC LIMIT 1";
        const QString found =
            queryText(c, sql, {SqlValue::text(number), SqlValue::text(vl::Accepted), SqlValue::text(before)});
        return found.isEmpty() ? storedDateTime(zeroDateTime()) : found;
    };
    static const QByteArray rowSql = "SELECT " + col(t::LastCheckIn) + ", " + col(t::ThisCheckIn) + " FROM " +
                                     schema::tableName(schema::Trainee).toUtf8() + " WHERE " +
                                     col(t::Number) + " = ?1";
    QString last, current;
    {
        std::unique_ptr<Cursor> row = c.query(rowSql, {SqlValue::text(number)});
        if (row->next()) {
            last = row->value(0).text();
            current = row->value(1).text();
        } else if (row->failed()) {
            return QStringLiteral("学员资料读取失败,请重试。");
        }
    }
    QString newLast = last, newCurrent = current;
    // When the undone visit was this check-in, the last one moves up to this check-in, or to the
    // zero date when it is empty. The new last check-in is then looked up in the log before it,
    // unless the new one is the never-set date. When only the last check-in was the undone visit,
    // the last check-in is looked up before its time.
    if (current == time) {
        newCurrent = last.isEmpty() ? storedDateTime(zeroDateTime()) : last;
        newLast = isNeverSet(QDate::fromString(newCurrent.left(10), DayFormat))
                      ? storedDateTime(zeroDateTime())
                      : acceptedBefore(newCurrent);
    } else if (last == time) {
        newLast = acceptedBefore(time);
    }
    if (newLast != last || newCurrent != current) {
        static const QByteArray update = "UPDATE " + schema::tableName(schema::Trainee).toUtf8() + " SET " +
                                         col(t::LastCheckIn) + " = ?1, " + col(t::ThisCheckIn) +
                                         " = ?2 WHERE " + col(t::Number) + " = ?3";
        // A missing student row changes 0 rows, which is accepted. Only a failed statement stops
        // the undo.
        if (c.execute(update, {SqlValue::text(newLast), SqlValue::text(newCurrent), SqlValue::text(number)}) <
            0)
            return QStringLiteral("学员资料没能改动,请重试。");
    }
    return transaction.commit() ? QString() : QStringLiteral("没能保存,请重试。");
}

// found is reset first, so a day without an accepted visit leaves it empty. Only the first visit
// the reader passes is kept. The result is true when the read finished, even if nothing was found.
bool latestAcceptedVisit(Database &db, const QString &number, const QDate &day, std::optional<Visit> &found) {
    found.reset();
    VisitFilter f;
    f.from = f.to = day;
    f.number = number;
    f.result = vl::Accepted;
    return readVisits(db, f, {}, [&](const Visit &v) {
               if (!found)
                   found = v;
           }) == ReadResult::Done;
}

QString undoQuestion(const Visit &visit) {
    // mid(11) drops the day in yyyy-MM-dd form and the separator after it, leaving the time of
    // day.
    return QStringLiteral("是否撤销学员%1（编号%2）在%3的签到？\n撤销后本次签到不再计入统计,所用课时退回。")
        .arg(visit.name, visit.number, visit.time.mid(11));
}

} // namespace orvane
