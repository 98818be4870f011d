/*
 * Applies the timetable rule and the trial rule that the desk and the call lists share.
 */
#include "common/core/DeskRules.h"

#include "common/core/Clock.h"

#include <cmath>

namespace orvane {

TaughtNow taughtNow(const SchoolSettings &school, const std::optional<QList<Session>> &timetable,
                    const QDateTime &now) {
    TaughtNow t;
    // A missing or empty timetable falls back to the Learning setting and leaves running empty.
    t.byTimetable = timetable && !timetable->isEmpty();
    if (t.byTimetable) {
        t.timetable = *timetable;
        t.running = sessionsRunning(t.timetable, now, school.minutes(setting::Early, DefaultEarlyMinutes));
        t.learning = learningOf(t.running);
    } else {
        t.learning = school.learning();
    }
    return t;
}

bool trialOver(const QDateTime &lastCheckIn, const QDateTime &now, double trialHours) {
    if (isNeverSet(lastCheckIn.date()))
        return false;
    const double days = double(lastCheckIn.msecsTo(now)) / 86400000.0;
    // Whole hours toward zero; the half second keeps an exact hour from rounding down.
    const double hours = std::trunc(24.0 * days + 1.0 / 172800.0);
    return hours - trialHours >= -0.0000001;
}

} // namespace orvane
