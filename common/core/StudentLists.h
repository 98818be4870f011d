#pragma once
// The lists of students a school calls each day: who is missing from the class running now,
// who has stopped coming, which trial students to follow up, whose lessons or packages run
// out. Each list is one entry of
// studentLists(): its title, its own columns after the student's, and how its rows are read
// and counted; a new list is a new entry. A list is read from one state of the school (a read
// transaction) on the caller's connection, on the thread that uses it; the rest is
// thread-safe.
#include "common/core/DeskRules.h"
#include "common/core/Engine.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Timetable.h"
#include "common/core/VisitLog.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvane {

class Database;

namespace lists {

// Set by the launcher in the environment of the window's process: the title of the list the
// window 学员提醒 shows first.
inline constexpr char OpenListVariable[] = "ORVANE_OPEN_LIST";

// The days back a trial is followed up: its end, or the enrolment of one who never came.
inline constexpr int TrialFollowUpDays = 60;
// The days ahead a package's last day makes it one of 即将到期 (today and the next 30).
inline constexpr int EndingSoonDays = 30;

struct ListColumn {
    QString title;
    int width = 80;      // pixels
    bool number = false; // holds numbers ("3", "2.5"; sorted and exported as numbers)
};

// The student's columns every list begins with: 学员编号, 学员姓名, 联系电话, 联系手机,
// 负责老师, 培训课程 (as people read it).
const QList<ListColumn> &studentColumns();

// What a list is read at: the time, the school's values (its table Setting read) and its
// timetable (nothing when it could not be read: the desk then goes by Learning, and so do the
// lists).
struct ListContext {
    QDateTime now;
    SchoolSettings school;
    std::optional<QList<Session>> timetable;
};
// The context of the school db is open on (appDir: its application directory, whose settings
// file gives what the table lacks), at now. Nothing when the school's values cannot be read.
std::optional<ListContext> readContext(Database &db, const QString &appDir, const QDateTime &now);

using RowSink = std::function<void(QStringList &&row)>;
// A row of a list made only when it is wanted: a count makes none.
using RowMaker = std::function<QStringList()>;
using RowFound = std::function<void(const RowMaker &)>;

struct StudentList {
    QString title;
    QList<ListColumn> own; // after studentColumns()
    // Hands each row found (the student's cells, then the list's own, made on demand) to
    // found, in the order the students were registered; inside the caller's read transaction.
    std::function<ReadResult(Database &, const ListContext &, const StopCheck &, const RowFound &)> read;
};

// Every list, in the order the window shows them.
const QList<StudentList> &studentLists();
// The list of that title, or nullptr.
const StudentList *findList(const QString &title);
QStringList listTitles();
// The columns of a list: the student's, then its own.
QList<ListColumn> columnsOf(const StudentList &list);

// The rows of list, read from one state of the school.
ReadResult readList(Database &db, const StudentList &list, const ListContext &context, const StopCheck &stop,
                    const RowSink &sink);
// How many rows readList gives; nothing when the school cannot be read.
std::optional<int> countList(Database &db, const StudentList &list, const ListContext &context);

// Opens the school of appDir and counts the list of that title at now(). Nothing, with
// *error saying why, for a title no list has and a school that cannot be opened or read.
std::optional<int> countSchoolList(const QString &appDir, const QString &title, QString *error);
// The counts of the lists of those titles, from one open of the school of appDir: each with
// its count, or nothing and why (a title no list has, a school that cannot be opened or read).
struct ListCount {
    std::optional<int> count;
    QString error;
};
QList<ListCount> countSchoolLists(const QString &appDir, const QStringList &titles);

// One student's attendance at the timetable's sessions of the student's courses (courses: the
// enrolment text) from the day enrolled to now: held, the sessions that have begun; attended,
// those with an accepted visit from earlyMinutes before their start to their end. A student
// never enrolled (the zero date) counts from the first visit.
struct Attendance {
    int held = 0;
    int attended = 0;
};
Attendance timetableAttendance(const QList<Session> &timetable, const QString &courses, const QDate &enrolled,
                               const QList<QDateTime> &acceptedVisits, const QDateTime &now,
                               int earlyMinutes);

// The attendance of the student of number (the first of that number, as the desk finds it)
// at the school's timetable, from the accepted visits given: nothing when the student or the
// timetable cannot be read, or no session of the timetable is of the student's courses.
std::optional<Attendance> studentAttendance(Database &db, const QString &appDir, const QString &number,
                                            const QList<QDateTime> &acceptedVisits, const QDateTime &now);

// How much of an attendance was missed: None up to 10% of the sessions held, Some past 10%,
// Many past 25%.
enum class Missed { None, Some, Many };
Missed missedShare(const Attendance &a);
// "课程表出勤: 8/10 节 (80%)".
QString attendanceText(const Attendance &a);

} // namespace lists
} // namespace orvane
