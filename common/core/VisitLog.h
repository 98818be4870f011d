#pragma once
// The visit log (table CheckinLog): one row per scan at the desk, written by the desk and read
// by the history window, on either engine. Queries are fixed statements with bound values;
// reading can be stopped from another thread. Used on the thread that uses the connection.
#include "common/core/Engine.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace orvane {

class Database;

struct Visit {
    qint64 key = 0;
    QString number;
    QString name;
    QString classType;
    QString time; // 签到时间 as stored: "YYYY-MM-DD HH:MM:SS"
    QString result;
    QString desk;
    double lessons = 0;    // 课时: what the visit consumed (a correction: the change)
    qint64 packageKey = 0; // 课时包: the package they came from; 0 none
};

// A database that lacks CheckinLog gains it at open, as a step of its layout (Layout.h).

// Stores one visit; inside the caller's transaction when one is open, so that a check-in and
// its visit are stored together or not at all.
bool appendVisit(Database &db, const Visit &visit);

// Moves every visit of number from to number to (a student given a new number), inside the
// caller's transaction, so that the student's row and visits change together. False when the
// log could not be changed.
bool renumberVisits(Database &db, const QString &from, const QString &to);

// The name of this desk in the log: [Other] Desk= of the settings file under the program
// directory, else the computer's host name.
QString deskName();

// What the history reads: the days from..to (both included), and optional exact matches.
struct VisitFilter {
    QDate from;
    QDate to;
    QString number;    // "" = any
    QString name;      // "" = any
    QString result;    // "" = any
    QString classType; // "" = any
};

// "YYYY-MM-DD 00:00:00" of a day: the range [from 00:00:00, to + 1 day 00:00:00).
QString dayStart(const QDate &day);

enum class ReadResult { Done, Stopped, Failed };

// A StopCheck (Engine.h) is polled while reading; returning true stops the read (a
// superseded load).

// The visits of the filter, newest first, each handed to each.
ReadResult readVisits(Database &db, const VisitFilter &filter, const StopCheck &stop,
                      const std::function<void(const Visit &)> &each);

// Every visit of one student (exact 编号), newest first.
ReadResult readStudentVisits(Database &db, const QString &number, const StopCheck &stop,
                             const std::function<void(const Visit &)> &each);

// Visits of the filter counted per period ("YYYY-MM-DD" by day, "YYYY-MM" by month) and per
// 上课类型.
using VisitCounts = std::map<QString, std::map<QString, int>>;
ReadResult countVisits(Database &db, const VisitFilter &filter, bool byMonth, const StopCheck &stop,
                       VisitCounts &counts);

// Visits of the filter counted per period (as countVisits) and per 上课类型 and 结果.
using VisitOutcomeCounts = std::map<QString, std::map<std::pair<QString, QString>, int>>;
ReadResult countVisitOutcomes(Database &db, const VisitFilter &filter, bool byMonth, const StopCheck &stop,
                              VisitOutcomeCounts &counts);

} // namespace orvane
