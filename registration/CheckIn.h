#pragma once
// One check at the desk, apart from any widget: finds the student by number, applies the
// course rule and the class-type rules, speaks, records the check-in and returns what the
// window is to show. Runs on the desk window's worker, the only user of its record set.
#include "common/core/Enrolment.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <array>
#include <functional>

namespace orvane {

class RecordSet;
class Voice;

enum class CheckInOutcome {
    NotFound, // no student has the number
    NoCourse, // found, but none of the student's courses is being taught now
    Accepted, // found with a course now, check-in recorded
    Refused,  // found with a course now, but online enrolment or the free trial is over
};

// Text colours of the detail labels.
inline const QColor FoundColour{0, 128, 0};
inline const QColor NoCourseColour{144, 0, 255};
inline const QColor NotFoundColour{255, 0, 0};

struct CheckInResult {
    CheckInOutcome outcome = CheckInOutcome::NotFound;
    QColor colour = NotFoundColour;
    // Texts of the eight detail labels: number, sex, name, teacher, class type, referrer,
    // enrolment date, previous check-in.
    std::array<QString, 8> labels;
    // A student was found: the photo, remarks and courses below replace what was shown.
    bool found = false;
    QImage photo; // null when there is no readable photo
    QString remarks;
    QList<EnrolmentEntry> courses;
    QString spoken;           // what was given to the voice; "" when nothing
    bool writtenBack = false; // the found row was written back (also when nothing changed)
};

// A date-time as the desk shows it: "2024年3月5日" followed by "9时", "9时5分" or
// "9时5分7秒", as far as the time of day is not zero.
QString checkInDateText(const QDateTime &t);

// True when one of the entries of an enrolment text contains both texts of one rule of
// Learning ("A$B|C$D"); rules that are not exactly two texts never match.
bool matchesCourseRule(const QString &learning, const QString &courses);

// True when a free-trial check-in is refused: the previous check-in was set (its year is not
// 1899) and at least trialHours whole hours have passed since it.
bool trialOver(const QDateTime &lastCheckIn, const QDateTime &now, double trialHours);

class CheckIn {
  public:
    // appDir is the application directory of the export; voice may be null (silent).
    CheckIn(RecordSet &rs, const QString &appDir, Voice *voice);

    // The pause between closing and reopening the table (500 ms by default).
    void setPause(std::function<void()> pause) { pause_ = std::move(pause); }
    // The current date-time (orvane::now by default).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // numberText gives the number box's text at the moment it is called.
    CheckInResult run(const std::function<QString()> &numberText);

    static constexpr int PauseMs = 500;

  private:
    void speak(CheckInResult &r, const QString &text, const QString &name) const;

    RecordSet &rs_;
    QString appDir_;
    Voice *voice_;
    std::function<void()> pause_;
    std::function<QDateTime()> now_;
};

} // namespace orvane
