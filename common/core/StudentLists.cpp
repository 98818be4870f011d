#include "common/core/StudentLists.h"

#include "common/core/Clock.h"
#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/Enrolment.h"
#include "common/core/LessonPackage.h"
#include "common/core/Schema.h"
#include "common/core/School.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvane::lists {

namespace {

namespace tr = schema::trainee;
namespace vl = schema::visit;

QByteArray col(const QString &column) {
    return schema::quotedName(column).toUtf8();
}

// What the lists read of a student.
struct Student {
    QString number;
    QString name;
    QString phone;
    QString mobile;
    QString teacher;
    QString courses;
    QString classType;
    QDateTime enrolled;
    QDateTime last;   // 上次签到: the accepted visit before the latest
    QDateTime latest; // 本次签到: the latest accepted visit
    bool graduated = false;
    bool completed = false;
};

const QStringList &studentReadColumns() {
    static const QStringList columns{tr::Number,      tr::Name,        tr::Phone,     tr::Mobile,
                                     tr::Teacher,     tr::Courses,     tr::ClassType, tr::Enrolled,
                                     tr::LastCheckIn, tr::ThisCheckIn, tr::Graduated, tr::Completed};
    return columns;
}

QByteArray selectStudents(Connection &c, const QByteArray &where) {
    QByteArray sql = "SELECT ";
    const QStringList &columns = studentReadColumns();
    for (int i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + col(columns[i]);
    const QByteArray table = schema::tableName(schema::Trainee).toUtf8();
    return sql + " FROM " + table + " WHERE " + where + " ORDER BY " + c.keyColumn(schema::Trainee);
}

QDateTime dateTimeOf(const ValueView &v) {
    if (v.type != ValueType::Text)
        return zeroDateTime();
    return readStoredDateTime(v.bytes.data(), int(v.bytes.size()));
}

bool logicalOf(const ValueView &v) {
    switch (v.type) {
    case ValueType::Integer:
        return v.i != 0;
    case ValueType::Real:
        return v.r != 0;
    case ValueType::Text:
        return v.text().trimmed().toDouble() != 0;
    default:
        return false;
    }
}

Student studentOf(const Cursor &c) {
    Student s;
    s.number = c.value(0).text();
    s.name = c.value(1).text();
    s.phone = c.value(2).text();
    s.mobile = c.value(3).text();
    s.teacher = c.value(4).text();
    s.courses = c.value(5).text();
    s.classType = c.value(6).text();
    s.enrolled = dateTimeOf(c.value(7));
    s.last = dateTimeOf(c.value(8));
    s.latest = dateTimeOf(c.value(9));
    s.graduated = logicalOf(c.value(10));
    s.completed = logicalOf(c.value(11));
    return s;
}

ReadResult ended(const Cursor &c) {
    if (c.stopped())
        return ReadResult::Stopped;
    return c.failed() ? ReadResult::Failed : ReadResult::Done;
}

// Hands each student of the condition to each.
ReadResult readStudents(Database &db, const QByteArray &where, const std::vector<SqlValue> &values,
                        const StopCheck &stop, const std::function<void(const Student &)> &each) {
    if (!db.isOpen())
        return ReadResult::Failed;
    Connection &c = *db.connection();
    std::unique_ptr<Cursor> rows = c.query(selectStudents(c, where), values, stop);
    while (rows->next())
        each(studentOf(*rows));
    return ended(*rows);
}

QStringList studentCells(const Student &s) {
    return {s.number, s.name, s.phone, s.mobile, s.teacher, readableEnrolment(s.courses)};
}

bool isSet(const QDateTime &t) {
    return t.isValid() && !isNeverSet(t.date());
}

QString shownTime(const QDateTime &t) {
    return isSet(t) ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("从未签到");
}

QString shownDay(const QDateTime &t) {
    return isSet(t) ? t.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// The class type as a condition the engine checks on each row it reads rather than looks up
// in the index on (上课类型, 本次签到): a list takes most of a school's students, and reading
// the table in order costs less than finding each of them through the index.
const QByteArray ClassTypeRead = "coalesce(" + col(tr::ClassType) + ", '')";

const QByteArray NotGraduated =
    "coalesce(" + col(tr::Graduated) + ", 0) = 0 AND coalesce(" + col(tr::Completed) + ", 0) = 0";

// 今日未到: regular students, neither graduated nor completed, enrolled in what is taught now
// (the sessions running now, or Learning while the timetable is empty) and without an
// accepted visit today. The desk stores 本次签到 with every accepted visit, in the visit's
// own transaction, so a visit today is a 本次签到 of today.
ReadResult readAbsentToday(Database &db, const ListContext &cx, const StopCheck &stop,
                           const RowFound &found) {
    const TaughtNow taught = taughtNow(cx.school, cx.timetable, cx.now);
    const CourseRuleMatcher taughtNow(taught.learning);
    if (taughtNow.rules().isEmpty())
        return ReadResult::Done; // nothing is taught now: nobody is missing
    // What each row names: the first running session of the student's, or the first rule of
    // Learning (a pair of the catalogues, or the two texts of a rule written by hand).
    QList<CourseRuleMatcher> sessions;
    for (const Session &session : taught.running)
        sessions << CourseRuleMatcher(sessionRule(session));
    const QDate today = cx.now.date();
    const QByteArray where = ClassTypeRead + " = ?1 AND " + NotGraduated + " AND (" + col(tr::ThisCheckIn) +
                             " IS NULL OR " + col(tr::ThisCheckIn) + " < ?2 OR " + col(tr::ThisCheckIn) +
                             " >= ?3)";
    return readStudents(
        db, where,
        {SqlValue::text(schema::RegularClass), SqlValue::text(dayStart(today)),
         SqlValue::text(dayStart(today.addDays(1)))},
        stop, [&](const Student &s) {
            if (s.classType != schema::RegularClass || s.graduated || s.completed || s.latest.date() == today)
                return;
            const int rule = taughtNow.firstMatch(s.courses);
            if (rule < 0)
                return;
            found([&] {
                QString course;
                QString start;
                if (taught.byTimetable) {
                    for (int i = 0; i < sessions.size(); ++i)
                        if (sessions[i].matches(s.courses)) {
                            course =
                                taught.running[i].project + QStringLiteral("·") + taught.running[i].shift;
                            start = taught.running[i].start;
                            break;
                        }
                } else {
                    const QString &text = taughtNow.rules()[rule];
                    const auto pair = courseRulePair(text);
                    const auto parts = pair ? pair : courseRuleParts(text);
                    course = parts ? parts->first + QStringLiteral("·") + parts->second : text;
                }
                QStringList row = studentCells(s);
                row << course << start << shownTime(s.latest);
                return row;
            });
        });
}

// 长期未到: students neither graduated nor completed whose latest accepted visit is at least
// Absent days ago, or who never came and enrolled at least that long ago (or on a day not
// recorded); the days since either.
ReadResult readLongAbsent(Database &db, const ListContext &cx, const StopCheck &stop, const RowFound &found) {
    const int absentDays = cx.school.minutes(setting::Absent, DefaultAbsentDays);
    const QDate today = cx.now.date();
    const QDate lastDay = today.addDays(-absentDays); // a visit on this day or before counts
    const QByteArray where =
        NotGraduated + " AND (" + col(tr::ThisCheckIn) + " IS NULL OR " + col(tr::ThisCheckIn) + " < ?1)";
    return readStudents(db, where, {SqlValue::text(dayStart(lastDay.addDays(1)))}, stop,
                        [&](const Student &s) {
                            if (s.graduated || s.completed)
                                return;
                            QString days;
                            if (isSet(s.latest)) {
                                if (s.latest.date() > lastDay)
                                    return;
                                days = QString::number(s.latest.date().daysTo(today));
                            } else if (isSet(s.enrolled)) {
                                if (s.enrolled.date() > lastDay)
                                    return;
                                days = QString::number(s.enrolled.date().daysTo(today));
                            }
                            found([&] {
                                QStringList row = studentCells(s);
                                row << s.classType << shownTime(s.latest) << days << shownDay(s.enrolled);
                                return row;
                            });
                        });
}

bool isTrialType(const QString &classType) {
    return classType == schema::FreeTrial || classType == schema::OnlineEnrolment;
}

// 试听跟进: trial students (免费试听, 网上报名) whose trial ended in the last 60 days by the
// desk's rule (its next check-in would be refused), or who never came and enrolled in the last
// 60 days; and the students whose visits of the last 60 days were as trial students and whose
// class type has changed since: they became regular.
ReadResult readTrialFollowUp(Database &db, const ListContext &cx, const StopCheck &stop,
                             const RowFound &found) {
    const double trialHours = cx.school.number(setting::Time);
    const QDateTime since = cx.now.addDays(-TrialFollowUpDays);
    const QDate firstDay = since.date();
    // The students seen at the desk as trial students lately, and when last.
    std::map<QString, QString> trialVisits;
    {
        const QByteArray table = schema::tableName(schema::CheckinLog).toUtf8();
        const QByteArray sql = "SELECT " + col(vl::Number) + ", max(" + col(vl::Time) + ") FROM " + table +
                               " WHERE " + col(vl::Time) + " >= ?1 AND " + col(vl::ClassType) +
                               " IN (?2, ?3) GROUP BY " + col(vl::Number);
        std::unique_ptr<Cursor> c =
            db.connection()->query(sql,
                                   {SqlValue::text(storedDateTime(since)), SqlValue::text(schema::FreeTrial),
                                    SqlValue::text(schema::OnlineEnrolment)},
                                   stop);
        while (c->next())
            trialVisits[c->value(0).text()] = c->value(1).text();
        if (const ReadResult r = ended(*c); r != ReadResult::Done)
            return r;
    }
    auto add = [&](const Student &s, const QString &state, bool changed) {
        found([&] {
            QStringList row = studentCells(s);
            row << s.classType << shownDay(s.enrolled) << shownTime(s.latest) << state
                << (changed ? QStringLiteral("是") : QStringLiteral("否"));
            return row;
        });
    };
    // Through the index on (上课类型, 本次签到): a trial that ended since the first day followed
    // up has its latest visit no earlier than the visit before it, trialHours before that day;
    // the rest never came (本次签到 not set).
    const QDateTime visitFrom = since.addSecs(-qint64(trialHours * 3600.0));
    const QByteArray where = col(tr::ClassType) + " IN (?1, ?2) AND (" + col(tr::ThisCheckIn) +
                             " IS NULL OR " + col(tr::ThisCheckIn) + " < '1900' OR " + col(tr::ThisCheckIn) +
                             " >= ?3)";
    ReadResult r = readStudents(
        db, where,
        {SqlValue::text(schema::FreeTrial), SqlValue::text(schema::OnlineEnrolment),
         SqlValue::text(storedDateTime(visitFrom))},
        stop, [&](const Student &s) {
            if (!isTrialType(s.classType))
                return;
            if (!isSet(s.latest)) {
                if (isSet(s.enrolled) && s.enrolled.date() >= firstDay)
                    add(s, QStringLiteral("从未签到"), false);
                return;
            }
            if (s.classType == schema::OnlineEnrolment) {
                // The desk never admits an online enrolment: its trial is over once it came.
                if (s.latest >= since)
                    add(s, QStringLiteral("网上报名未转正式"), false);
                return;
            }
            // The desk refuses a free trial whose visit before the latest is trialHours old.
            if (!trialOver(s.last, cx.now, trialHours))
                return;
            const QDateTime end = s.last.addSecs(qint64(trialHours * 3600.0));
            if (end >= since)
                add(s, QStringLiteral("试听已结束 %1").arg(end.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                    false);
        });
    if (r != ReadResult::Done || trialVisits.empty())
        return r;
    // Those whose class type has changed since: looked up by number (the first student of each
    // number, as the desk finds it).
    Connection &c = *db.connection();
    const QByteArray byNumber = selectStudents(c, col(tr::Number) + " = ?1") + " LIMIT 1";
    for (const auto &[number, lastTrial] : trialVisits) {
        std::unique_ptr<Cursor> row = c.query(byNumber, {SqlValue::text(number)}, stop);
        if (row->next()) {
            const Student s = studentOf(*row);
            if (!isTrialType(s.classType))
                add(s, QStringLiteral("最后试听 %1").arg(lastTrial.left(16)), true);
            continue;
        }
        if (const ReadResult rr = ended(*row); rr != ReadResult::Done)
            return rr;
    }
    return ReadResult::Done;
}

namespace pk = schema::package;

// The student's columns of the lists read from a join with Package (the student as t).
QByteArray qualifiedStudentColumns() {
    QByteArray out;
    for (const QString &column : studentReadColumns())
        out += (out.isEmpty() ? "t." : ", t.") + col(column);
    return out;
}

// What is left in a package: 课时 − 已用.
const QByteArray PackageLeft = "(p." + col(pk::Lessons) + " - p." + col(pk::Used) + ")";
// A package valid on the day of ?1: no last day, or one not before it.
const QByteArray PackageValid =
    "(coalesce(p." + col(pk::ValidUntil) + ", '') = '' OR p." + col(pk::ValidUntil) + " >= ?1)";

QString packageCourse(const QString &project, const QString &course, const QString &shift) {
    QStringList parts{project};
    if (!course.isEmpty())
        parts << course;
    if (!shift.isEmpty())
        parts << shift;
    return parts.join(QStringLiteral("·"));
}

// 课时不足: students with at least one package whose valid packages leave at most LessonsWarn
// lessons in all (nothing left when none is valid); the lessons left and the soonest last day
// of a valid package that still has lessons.
ReadResult readFewLessons(Database &db, const ListContext &cx, const StopCheck &stop, const RowFound &found) {
    const QString warnText = cx.school.value(setting::LessonsWarn).trimmed();
    const double warn = warnText.isEmpty()
                            ? DefaultLessonsWarn
                            : std::max(0.0, roundLessons(cx.school.number(setting::LessonsWarn)));
    Connection &c = *db.connection();
    const QByteArray trainee = schema::tableName(schema::Trainee).toUtf8();
    const QByteArray package = schema::tableName(schema::Package).toUtf8();
    const QByteArray sums = "SELECT p." + col(pk::Number) + " AS n, " + "sum(CASE WHEN " + PackageValid +
                            " THEN " + PackageLeft + " ELSE 0 END)" + " AS l, " + "min(CASE WHEN " +
                            PackageValid + " AND " + PackageLeft + " > 0 AND coalesce(p." +
                            col(pk::ValidUntil) + ", '') <> '' THEN p." + col(pk::ValidUntil) +
                            " END) AS d FROM " + package + " p GROUP BY p." + col(pk::Number);
    const QByteArray sql = "SELECT " + qualifiedStudentColumns() + ", s.l, s.d FROM " + trainee +
                           " t JOIN (" + sums + ") s ON s.n = t." + col(tr::Number) +
                           " WHERE s.l <= ?2 ORDER BY t." + c.keyColumn(schema::Trainee);
    std::unique_ptr<Cursor> rows = c.query(
        sql, {SqlValue::text(cx.now.date().toString(QStringLiteral("yyyy-MM-dd"))), SqlValue::real(warn)},
        stop);
    while (rows->next()) {
        const Student s = studentOf(*rows);
        const double left = roundLessons(lessonsValue(rows->value(12)));
        if (left > warn)
            continue;
        const QString soonest = rows->value(13).text();
        found([&] {
            QStringList row = studentCells(s);
            row << lessonsText(left) << soonest << shownTime(s.latest);
            return row;
        });
    }
    return ended(*rows);
}

// The packages with lessons left whose last day is in [from, to], each with its student: the
// lists of packages ending soon and of those past their day.
ReadResult readPackagesEnding(Database &db, const QDate &from, const QDate &to, const QDate &today,
                              const StopCheck &stop, const RowFound &found) {
    Connection &c = *db.connection();
    const QByteArray trainee = schema::tableName(schema::Trainee).toUtf8();
    const QByteArray package = schema::tableName(schema::Package).toUtf8();
    const QByteArray sql =
        "SELECT " + qualifiedStudentColumns() + ", p." + col(pk::Project) + ", p." + col(pk::Course) +
        ", p." + col(pk::Shift) + ", " + PackageLeft + ", p." + col(pk::ValidUntil) + " FROM " + package +
        " p JOIN " + trainee + " t ON t." + col(tr::Number) + " = p." + col(pk::Number) +
        " WHERE coalesce(p." + col(pk::ValidUntil) + ", '') <> '' AND p." + col(pk::ValidUntil) +
        " >= ?1 AND p." + col(pk::ValidUntil) + " <= ?2 AND " + PackageLeft + " > 0 ORDER BY t." +
        c.keyColumn(schema::Trainee) + ", p." + col(pk::ValidUntil) + ", p." + col(pk::Key);
    const QString format = QStringLiteral("yyyy-MM-dd");
    std::unique_ptr<Cursor> rows =
        c.query(sql, {SqlValue::text(from.toString(format)), SqlValue::text(to.toString(format))}, stop);
    while (rows->next()) {
        const Student s = studentOf(*rows);
        const QString course =
            packageCourse(rows->value(12).text(), rows->value(13).text(), rows->value(14).text());
        const double left = roundLessons(lessonsValue(rows->value(15)));
        const QString last = rows->value(16).text();
        const QDate lastDay = QDate::fromString(last, format);
        found([&] {
            QStringList row = studentCells(s);
            row << course << lessonsText(left) << last
                << (lastDay.isValid() ? QString::number(std::abs(today.daysTo(lastDay))) : QString());
            return row;
        });
    }
    return ended(*rows);
}

// 即将到期: packages with lessons left whose last day is within 30 days from today (today
// included); the days still valid.
ReadResult readEndingSoon(Database &db, const ListContext &cx, const StopCheck &stop, const RowFound &found) {
    const QDate today = cx.now.date();
    return readPackagesEnding(db, today, today.addDays(EndingSoonDays), today, stop, found);
}

// 已过期: packages with lessons left whose last day has passed; the days since.
ReadResult readExpired(Database &db, const ListContext &cx, const StopCheck &stop, const RowFound &found) {
    const QDate today = cx.now.date();
    return readPackagesEnding(db, QDate(1, 1, 1), today.addDays(-1), today, stop, found);
}

} // namespace

const QList<ListColumn> &studentColumns() {
    static const QList<ListColumn> columns{
        {QStringLiteral("学员编号"), 100}, {QStringLiteral("学员姓名"), 80},
        {QStringLiteral("联系电话"), 100}, {QStringLiteral("联系手机"), 100},
        {QStringLiteral("负责老师"), 70},  {QStringLiteral("培训课程"), 170},
    };
    return columns;
}

const QList<StudentList> &studentLists() {
    static const QList<StudentList> all{
        {QStringLiteral("今日未到"),
         {{QStringLiteral("当前课程"), 140},
          {QStringLiteral("开始时间"), 70},
          {QStringLiteral("上次签到"), 120}},
         &readAbsentToday},
        {QStringLiteral("长期未到"),
         {{QStringLiteral("上课类型"), 70},
          {QStringLiteral("上次签到"), 120},
          {QStringLiteral("未到天数"), 70, true},
          {QStringLiteral("报名时间"), 90}},
         &readLongAbsent},
        {QStringLiteral("试听跟进"),
         {{QStringLiteral("上课类型"), 70},
          {QStringLiteral("报名时间"), 90},
          {QStringLiteral("上次签到"), 120},
          {QStringLiteral("试听情况"), 170},
          {QStringLiteral("已转正式"), 60}},
         &readTrialFollowUp},
        {QStringLiteral("课时不足"),
         {{QStringLiteral("剩余课时"), 70, true},
          {QStringLiteral("最近到期"), 90},
          {QStringLiteral("上次签到"), 120}},
         &readFewLessons},
        {QStringLiteral("即将到期"),
         {{QStringLiteral("课时包"), 150},
          {QStringLiteral("剩余课时"), 70, true},
          {QStringLiteral("有效期至"), 90},
          {QStringLiteral("剩余天数"), 70, true}},
         &readEndingSoon},
        {QStringLiteral("已过期"),
         {{QStringLiteral("课时包"), 150},
          {QStringLiteral("剩余课时"), 70, true},
          {QStringLiteral("有效期至"), 90},
          {QStringLiteral("过期天数"), 70, true}},
         &readExpired},
    };
    return all;
}

const StudentList *findList(const QString &title) {
    for (const StudentList &l : studentLists())
        if (l.title == title)
            return &l;
    return nullptr;
}

QStringList listTitles() {
    QStringList titles;
    for (const StudentList &l : studentLists())
        titles << l.title;
    return titles;
}

QList<ListColumn> columnsOf(const StudentList &list) {
    return studentColumns() + list.own;
}

std::optional<ListContext> readContext(Database &db, const QString &appDir, const QDateTime &now) {
    ListContext cx{now, SchoolSettings(appDir), std::nullopt};
    if (!cx.school.readSchool(db))
        return std::nullopt;
    cx.timetable = readTimetable(db);
    return cx;
}

ReadResult readList(Database &db, const StudentList &list, const ListContext &context, const StopCheck &stop,
                    const RowSink &sink) {
    ReadTransaction snapshot(&db);
    if (!snapshot.active())
        return ReadResult::Failed;
    return list.read(db, context, stop, [&sink](const RowMaker &make) { sink(make()); });
}

std::optional<int> countList(Database &db, const StudentList &list, const ListContext &context) {
    // The rows are found as the list finds them, and none is made.
    ReadTransaction snapshot(&db);
    int n = 0;
    if (!snapshot.active() || list.read(db, context, {}, [&n](const RowMaker &) { ++n; }) != ReadResult::Done)
        return std::nullopt;
    return n;
}

QList<ListCount> countSchoolLists(const QString &appDir, const QStringList &titles) {
    QList<ListCount> counts(titles.size());
    QList<const StudentList *> found;
    for (int i = 0; i < titles.size(); ++i) {
        found << findList(titles[i]);
        if (!found[i])
            counts[i].error = QStringLiteral("没有名单 “%1”; 可以数的有: %2")
                                  .arg(titles[i], listTitles().join(QStringLiteral(", ")));
    }
    if (std::none_of(found.begin(), found.end(), [](const StudentList *l) { return l != nullptr; }))
        return counts;
    // One open (the key's derivation is the costly part of it) and one read of the school's
    // values for all the lists.
    const School school(appDir);
    Database db;
    const bool opened = school.open(db);
    const std::optional<ListContext> cx = opened ? readContext(db, appDir, now()) : std::nullopt;
    for (int i = 0; i < titles.size(); ++i) {
        if (!found[i])
            continue;
        if (!opened) {
            counts[i].error = QStringLiteral("无法打开学校的数据库: %1").arg(db.errorText());
            continue;
        }
        counts[i].count = cx ? countList(db, *found[i], *cx) : std::nullopt;
        if (!counts[i].count)
            counts[i].error = QStringLiteral("无法读取学校的数据库: %1").arg(db.connection()->errorText());
    }
    return counts;
}

std::optional<int> countSchoolList(const QString &appDir, const QString &title, QString *error) {
    const ListCount c = countSchoolLists(appDir, {title}).first();
    *error = c.error;
    return c.count;
}

Attendance timetableAttendance(const QList<Session> &timetable, const QString &courses, const QDate &enrolled,
                               const QList<QDateTime> &acceptedVisits, const QDateTime &now,
                               int earlyMinutes) {
    Attendance a;
    QList<Session> own;
    for (const Session &s : timetable)
        if (clockMinutes(s.start) >= 0 && clockMinutes(s.end) > clockMinutes(s.start) &&
            matchesCourseRule(sessionRule(s), courses))
            own << s;
    if (own.isEmpty())
        return a;
    QHash<QDate, QList<int>> visitMinutes; // the minutes of the day of each accepted visit
    QDate first;
    for (const QDateTime &v : acceptedVisits) {
        if (!isSet(v))
            continue;
        visitMinutes[v.date()] << v.time().hour() * 60 + v.time().minute();
        if (!first.isValid() || v.date() < first)
            first = v.date();
    }
    QDate from = enrolled.isValid() && !isNeverSet(enrolled) ? enrolled : first;
    if (!from.isValid())
        return a;
    const QDate today = now.date();
    const int nowMinute = now.time().hour() * 60 + now.time().minute();
    const int early = std::max(0, earlyMinutes);
    for (QDate d = from; d <= today; d = d.addDays(1)) {
        const QList<int> minutes = visitMinutes.value(d);
        for (const Session &s : own) {
            if (s.weekday != d.dayOfWeek())
                continue;
            const int start = clockMinutes(s.start);
            const int end = clockMinutes(s.end);
            if (d == today && start > nowMinute)
                continue; // not begun yet
            ++a.held;
            if (std::any_of(minutes.begin(), minutes.end(),
                            [&](int m) { return m >= start - early && m <= end; }))
                ++a.attended;
        }
    }
    return a;
}

std::optional<Attendance> studentAttendance(Database &db, const QString &appDir, const QString &number,
                                            const QList<QDateTime> &acceptedVisits, const QDateTime &now) {
    if (!db.isOpen())
        return std::nullopt;
    ReadTransaction snapshot(&db);
    SchoolSettings school(appDir);
    if (!snapshot.active() || !school.readSchool(db))
        return std::nullopt;
    const std::optional<QList<Session>> timetable = readTimetable(db);
    if (!timetable || timetable->isEmpty())
        return std::nullopt;
    Connection &c = *db.connection();
    std::unique_ptr<Cursor> row =
        c.query(selectStudents(c, col(tr::Number) + " = ?1") + " LIMIT 1", {SqlValue::text(number)});
    if (!row->next())
        return std::nullopt;
    const Student s = studentOf(*row);
    const Attendance a =
        timetableAttendance(*timetable, s.courses, isSet(s.enrolled) ? s.enrolled.date() : QDate(),
                            acceptedVisits, now, school.minutes(setting::Early, DefaultEarlyMinutes));
    if (a.held == 0)
        return std::nullopt;
    return a;
}

Missed missedShare(const Attendance &a) {
    if (a.held <= 0)
        return Missed::None;
    const int missed = a.held - a.attended;
    // Whole numbers: past a quarter is 4 × missed > held, past a tenth 10 × missed > held.
    if (4 * missed > a.held)
        return Missed::Many;
    if (10 * missed > a.held)
        return Missed::Some;
    return Missed::None;
}

QString attendanceText(const Attendance &a) {
    const int percent = a.held > 0 ? int(std::lround(100.0 * a.attended / a.held)) : 0;
    return QStringLiteral("课程表出勤: %1/%2 节 (%3%)").arg(a.attended).arg(a.held).arg(percent);
}

} // namespace orvane::lists
