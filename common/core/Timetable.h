#pragma once
// The school's timetable (table Timetable): the sessions of its week, each a project and a
// shift taught on a weekday from a time to a time. When it holds any session, what the desk
// admits now is made of the sessions running now, matched exactly as the pairs ticked in 设置
// (courseRule); an empty timetable leaves that to [Other] Learning. Reading and writing use
// the caller's connection, on the thread that uses it; the rest is pure and thread-safe.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace orvane {

class Database;

struct Session {
    qint64 key = 0; // 序号; 0 for a session not stored yet
    QString project;
    QString shift;
    int weekday = 1; // 1 = Monday ... 7 = Sunday
    QString start;   // "HH:MM", 24-hour
    QString end;
    bool operator==(const Session &) const = default;
};

// The minutes since midnight of an "HH:MM" text (00:00 to 23:59); -1 for anything else.
int clockMinutes(const QString &hhmm);
// "" when the session can be stored; otherwise why not, as the window says it: no project or
// shift, a weekday outside 1..7, a time that is no "HH:MM", an end not after its start (a
// session ending past midnight is two sessions, one on each day).
QString sessionProblem(const Session &s);

// "周一" ... "周日"; "" outside 1..7.
QString weekdayName(int weekday);
// "电脑培训·上午班 08:30–11:30".
QString sessionText(const Session &s);
// The course rule of the session's project and shift (courseRule).
QString sessionRule(const Session &s);

// The sessions running at now: those of now's weekday whose [start − early, end] holds now's
// time (a start early enough reaches back into the day before), in timetable order.
QList<Session> sessionsRunning(const QList<Session> &sessions, const QDateTime &now, int earlyMinutes);
// The Learning text the sessions make: each session's rule once, in order.
QString learningOf(const QList<Session> &sessions);

// The next time one of the sessions that the enrolment text courses matches begins after
// now, within the coming week (today's later sessions, and today's weekday a week on).
struct NextSession {
    Session session;
    QDateTime at;
};
std::optional<NextSession> nextSession(const QList<Session> &sessions, const QString &courses,
                                       const QDateTime &now);
// "下次上课: 周六 08:30".
QString nextSessionText(const NextSession &next);

// Every session, ordered by weekday, start and key. Nothing when the table cannot be read.
std::optional<QList<Session>> readTimetable(Database &db);
// Stores a new session (its key set on success); false when it cannot be stored. A session
// with a problem (sessionProblem) is never stored.
bool addSession(Database &db, Session &s);
// Changes the stored session of s.key to s; false when it cannot, or no row has that key.
bool changeSession(Database &db, const Session &s);
// Removes the session of key; false when it cannot, or no row has that key.
bool removeSession(Database &db, qint64 key);
// Renames a project (project true) or a shift from from to to in every session, inside the
// caller's write transaction when it has one (a catalogue rename); false when it cannot.
bool renameInTimetable(Database &db, bool project, const QString &from, const QString &to);

} // namespace orvane
