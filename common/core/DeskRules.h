#pragma once
// What the desk decides by, for those that must agree with it: which courses are taught now
// (the sessions of the timetable running now, or [Other] Learning while the timetable is
// empty) and when a free trial is over. The desk and the lists of students to call both use
// these. Thread-safe.
#include "common/core/SchoolSettings.h"
#include "common/core/Timetable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace orvane {

struct TaughtNow {
    // The timetable decides (it holds a session): learning is made of the running sessions.
    bool byTimetable = false;
    QList<Session> timetable{}; // every session
    QList<Session> running{};   // the sessions running now (Early minutes before their start on)
    QString learning;           // the course rule of what is taught now
};

// What is taught at now by the school's values (Learning, Early) and timetable: the sessions
// running now when the timetable holds any, Learning when it holds none or cannot be read.
TaughtNow taughtNow(const SchoolSettings &school, const std::optional<QList<Session>> &timetable,
                    const QDateTime &now);

// True when a free-trial check-in is refused: the previous check-in was set (isNeverSet) and
// at least trialHours whole hours have passed since it.
bool trialOver(const QDateTime &lastCheckIn, const QDateTime &now, double trialHours);

} // namespace orvane
