/*
 * Keeps the school's weekly timetable and answers questions about it from clock minutes.
 * sessionProblem gates what may be stored: addSession and changeSession refuse any session it
 * objects to, and every write uses bound parameters on the caller's connection. readTimetable
 * gives the stored rows sorted by weekday, start and key. From such a list, sessionsRunning picks
 * the sessions whose early-arrival window holds now, learningOf turns them into Learning text
 * through each session's course rule, and nextSession finds the earliest coming start among the
 * sessions an enrolment text matches.
 */
#include "common/core/Timetable.h"

#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/Schema.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvane {

namespace {

namespace tt = schema::timetable;

// Quotes a column name for SQL and gives it as UTF-8 bytes, so statements can be built by
// concatenation.
QByteArray col(const QString &column) {
    return schema::quotedName(column).toUtf8();
}

const QByteArray Table = schema::tableName(schema::Timetable).toUtf8();

constexpr int MinutesPerDay = 24 * 60;

} // namespace

int clockMinutes(const QString &hhmm) {
    // Exactly two digits on each side: "08:30" gives 8*60+30 = 510, while "8:30", "24:00" and
    // "12:60" all fail the pattern and give -1.
    static const QRegularExpression form(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch m = form.match(hhmm);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

// The checks run in order and the first one that fails decides the message, so a session with no
// project is never reported for its times.
QString sessionProblem(const Session &s) {
    if (s.project.isEmpty() || s.shift.isEmpty())
        return QStringLiteral("对不起,请选择项目和班次！");
    // Both names must be usable in a course rule, because sessionRule joins them into one.
    if (!usableInCourseRule(s.project) || !usableInCourseRule(s.shift))
        return QStringLiteral("对不起,项目或班次的名称里有 | $ 或 , ,不能排进课程表！");
    if (s.weekday < 1 || s.weekday > 7)
        return QStringLiteral("对不起,请选择星期几！");
    const int start = clockMinutes(s.start);
    const int end = clockMinutes(s.end);
    if (start < 0 || end < 0)
        return QStringLiteral("对不起,时间要写成 时:分 (24小时制,如 08:30)！");
    // Equal times are refused as well, so "08:30" to "08:30" is not a session.
    if (end <= start)
        return QStringLiteral("对不起,结束时间要晚于开始时间: 一节课不能跨过午夜,"
                              "跨过午夜的课请分成两节,每天一节！");
    return QString();
}

QString weekdayName(int weekday) {
    static const QStringList names{QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                   QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                   QStringLiteral("周日")};
    // A weekday outside 1..7 gives an empty text instead of indexing outside the list.
    return weekday >= 1 && weekday <= 7 ? names[weekday - 1] : QString();
}

QString sessionText(const Session &s) {
    return QStringLiteral("%1·%2 %3–%4").arg(s.project, s.shift, s.start, s.end);
}

QString sessionRule(const Session &s) {
    return courseRule(s.project, s.shift);
}

QList<Session> sessionsRunning(const QList<Session> &sessions, const QDateTime &now, int earlyMinutes) {
    const int today = now.date().dayOfWeek();
    const int minute = now.time().hour() * 60 + now.time().minute();
    // A negative earlyMinutes is clamped to 0, so the window never starts after the session does.
    const int early = std::max(0, earlyMinutes);
    QList<Session> running;
    for (const Session &s : sessions) {
        const int start = clockMinutes(s.start);
        const int end = clockMinutes(s.end);
        // Sessions whose times do not parse, or whose end is not after the start, are never
        // reported as running.
        if (start < 0 || end <= start)
            continue;
        const int from = start - early;
        // Today's session; or tomorrow's, when its early arrival reaches back into today.
        const bool todays = s.weekday == today && minute >= from && minute <= end;
        // today % 7 + 1 maps Sunday (7) to Monday (1). Example: a Tuesday 00:10 session with 30
        // early minutes has from = -20, so on Monday it counts from minute -20 + 1440 = 1420, that
        // is from 23:40 on.
        const bool tomorrows = s.weekday == today % 7 + 1 && from < 0 && minute >= from + MinutesPerDay;
        if (todays || tomorrows)
            running << s;
    }
    return running;
}

// Each rule is kept once, in the order of its first session, before learningText makes the text.
QString learningOf(const QList<Session> &sessions) {
    QStringList rules;
    for (const Session &s : sessions)
        if (const QString rule = sessionRule(s); !rules.contains(rule))
            rules << rule;
    return learningText(rules);
}

std::optional<NextSession> nextSession(const QList<Session> &sessions, const QString &courses,
                                       const QDateTime &now) {
    std::optional<NextSession> best;
    const QDate today = now.date();
    const int minute = now.time().hour() * 60 + now.time().minute();
    for (const Session &s : sessions) {
        const int start = clockMinutes(s.start);
        // Only the start is checked here, so a session whose end is malformed can still be the
        // next one.
        if (start < 0 || !matchesCourseRule(sessionRule(s), courses))
            continue;
        // Days ahead, wrapping the week. Example: a Tuesday (2) session seen on Saturday (6) gives
        // (2-6+7)%7 = 3. On the same weekday, a start at or before the current minute moves to a
        // week on.
        int days = (s.weekday - today.dayOfWeek() + 7) % 7;
        if (days == 0 && start <= minute)
            days = 7;
        // Built with now's time spec, so it compares correctly with times derived from now.
        const QDateTime at(today.addDays(days), QTime(start / 60, start % 60), now.timeSpec());
        // Only a strictly earlier time replaces the best, so among equal times the first in list
        // order wins.
        if (!best || at < best->at)
            best = NextSession{s, at};
    }
    return best;
}

QString nextSessionText(const NextSession &next) {
    return QStringLiteral("下次上课: %1 %2").arg(weekdayName(next.session.weekday), next.session.start);
}

// A closed database, or a cursor that failed partway, gives nothing rather than a partial list.
std::optional<QList<Session>> readTimetable(Database &db) {
    if (!db.isOpen())
        return std::nullopt;
    static const QByteArray sql = "SELECT " + col(tt::Key) + ", " + col(tt::Project) + ", " + col(tt::Shift) +
                                  ", " + col(tt::Weekday) + ", " + col(tt::Start) + ", " + col(tt::End) +
                                  " FROM " + Table + " ORDER BY " + col(tt::Weekday) + ", " + col(tt::Start) +
                                  ", " + col(tt::Key);
    std::unique_ptr<Cursor> c = db.connection()->query(sql);
    QList<Session> sessions;
    // The column order of the SELECT matches Session's members; the weekday is narrowed to int.
    while (c->next())
        sessions << Session{c->value(0).i,      c->value(1).text(), c->value(2).text(),
                            int(c->value(3).i), c->value(4).text(), c->value(5).text()};
    if (c->failed())
        return std::nullopt;
    return sessions;
}

// The session is validated before touching the database, and s.key is set only after the insert
// succeeds.
bool addSession(Database &db, Session &s) {
    if (!db.isOpen() || !sessionProblem(s).isEmpty())
        return false;
    static const QByteArray sql = "INSERT INTO " + Table + " (" + col(tt::Project) + ", " + col(tt::Shift) +
                                  ", " + col(tt::Weekday) + ", " + col(tt::Start) + ", " + col(tt::End) +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5)";
    qint64 key = 0;
    if (!db.connection()->insert(schema::Timetable, sql,
                                 {SqlValue::text(s.project), SqlValue::text(s.shift),
                                  SqlValue::integer(s.weekday), SqlValue::text(s.start),
                                  SqlValue::text(s.end)},
                                 &key))
        return false;
    s.key = key;
    return true;
}

bool changeSession(Database &db, const Session &s) {
    if (!db.isOpen() || !sessionProblem(s).isEmpty())
        return false;
    static const QByteArray sql = "UPDATE " + Table + " SET " + col(tt::Project) + " = ?1, " +
                                  col(tt::Shift) + " = ?2, " + col(tt::Weekday) + " = ?3, " + col(tt::Start) +
                                  " = ?4, " + col(tt::End) + " = ?5 WHERE " + col(tt::Key) + " = ?6";
    // Success means exactly one row changed; 0 rows means no session has s.key.
    return db.connection()->execute(sql, {SqlValue::text(s.project), SqlValue::text(s.shift),
                                          SqlValue::integer(s.weekday), SqlValue::text(s.start),
                                          SqlValue::text(s.end), SqlValue::integer(s.key)}) == 1;
}

bool removeSession(Database &db, qint64 key) {
    if (!db.isOpen())
        return false;
    static const QByteArray sql = "DELETE FROM " + Table + " WHERE " + col(tt::Key) + " = ?1";
    // As with changeSession, success means exactly one row deleted.
    return db.connection()->execute(sql, {SqlValue::integer(key)}) == 1;
}

bool renameInTimetable(Database &db, bool project, const QString &from, const QString &to) {
    if (!db.isOpen())
        return false;
    static const QByteArray projects =
        "UPDATE " + Table + " SET " + col(tt::Project) + " = ?1 WHERE " + col(tt::Project) + " = ?2";
    static const QByteArray shifts =
        "UPDATE " + Table + " SET " + col(tt::Shift) + " = ?1 WHERE " + col(tt::Shift) + " = ?2";
    // Any count, zero included, gives true, since a project or shift may appear in no session.
    // Only a negative result gives false.
    return db.connection()->execute(project ? projects : shifts,
                                    {SqlValue::text(to), SqlValue::text(from)}) >= 0;
}

} // namespace orvane
