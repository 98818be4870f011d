#pragma once
// One check at the desk, apart from any widget: finds the student by number, applies the
// course rule and the class-type rules, records the check-in, speaks, and returns what the
// window is to show. Runs on the desk window's worker, the only user of its record set.
#include "common/core/CourseRule.h"
#include "common/core/DeskRules.h"
#include "common/core/Engine.h"
#include "common/core/Enrolment.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Timetable.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace orvane {

class Database;
class RecordSet;
class Voice;

enum class CheckInOutcome {
    NotFound,     // no student has the number
    NoCourse,     // found, but none of the student's courses is being taught now
    Accepted,     // found with a course now, check-in recorded
    Refused,      // found with a course now, but online enrolment or the free trial is over
    LookupFailed, // the database could not be asked (busy, unreadable): nobody was looked up
    NotStored,    // the check-in was accepted but the database refused to store it
    NoAnswer,     // the server did not answer in time (or cannot be reached): nothing stored,
                  // now or later
    Repeat,       // found, checked in already within the last Repeat minutes: nothing changes
};

enum class RefusalReason {
    None,
    OnlineEnrolment,
    TrialOver,
    Graduated,
    Completed,
    LessonsUsedUp,
    LessonsExpired
};

// Text colours of the detail labels and of the closing status text.
inline const QColor FoundColour{0, 128, 0};
inline const QColor NoCourseColour{144, 0, 255};
inline const QColor NotFoundColour{255, 0, 0};
inline const QColor RefusedColour{220, 100, 0};
inline const QColor LookupFailedColour{0, 80, 200};
inline const QColor NotStoredColour{255, 0, 0};
inline const QColor NoAnswerColour{200, 0, 120};
// An accepted check-in that leaves few lessons, or none.
inline const QColor LessonsWarnColour{220, 100, 0};

struct CheckInResult {
    CheckInOutcome outcome = CheckInOutcome::NotFound;
    RefusalReason refusal = RefusalReason::None;
    DbFailure failure = DbFailure::None; // why a lookup failed or a check-in was not stored
    QString number;                      // the number that was looked up
    QColor colour = NotFoundColour;
    // Texts of the eight detail labels: number, sex, name, teacher, class type, referrer,
    // enrolment date, last visit.
    std::array<QString, 8> labels;
    // A student was found: the photo, remarks and courses below replace what was shown.
    bool found = false;
    QString name;
    // The photo's bytes as stored, undecoded: the window decodes them once the result is
    // shown. Empty when the student has no photo that could be read.
    QByteArray photo;
    QString remarks;
    QList<EnrolmentEntry> courses;
    QString spoken;            // what was given to the voice; "" when nothing
    bool writtenBack = false;  // the found row was written back (also when nothing changed)
    bool noCoursesSet = false; // no course rule is set at all: nobody can have a course now
    bool graduated = false;    // shown beside the name; the desk decides as for anyone else
    bool completed = false;
    QDateTime at; // when a found student's check was decided; unset without a student
    // The student's check-ins recorded today, this one included when it was stored.
    int visitsToday = 0;
    // The sessions of the timetable running at the check ("当前上课: ..."), "" when the
    // timetable is empty (Learning decides) or nothing runs.
    QString runningText;
    // A no-course result: when the student's next session begins ("下次上课: 周六 08:30");
    // "" when the timetable has none for the student.
    QString nextText;
    // A repeat: when the student checked in ("08:31").
    QString checkedInAt;
    // The student has lesson packages: what is left in the valid ones after this check
    // ("剩余N课时", with the validity of the package used when it ends within 30 days).
    bool hasLessons = false;
    double lessonsLeft = 0;
    QString lessonsText;
    double consumed = 0;     // what this check-in consumed
    bool lessonsLow = false; // at most LessonsWarn left: shown in the warning colour, Renewal said
    // Accepted although no valid package of the course has lessons left: "课时已用完" or
    // "课程已过期".
    QString lessonsWarning;
    QString renewal; // the Renewal text said; "" when none
};

// A date-time as the desk shows it: "2024年3月5日" followed by "9时", "9时5分" or
// "9时5分7秒", as far as the time of day is not zero.
QString checkInDateText(const QDateTime &t);

// The last visit as the desk shows it: the date text, or "从未签到" for a date never set.
QString lastVisitText(const QDateTime &t);

// The desk's status while Learning holds no rule: no courses are set, and where to set them.
QString noCoursesSetText();

// What happened, in a few words: "签到成功", the refusal, "无记录", "未能保存", "数据库忙"
// (only for a lock wait), "服务器无响应", "权限不足", ...
QString outcomeWords(const CheckInResult &r);

// The check-ins of a student recorded on the date today before this check: the accepted
// visits of the visit log that day, and never fewer than the row's two visit times tell
// (本次签到 today counts one, 上次签到 today beside it another), which is all there is to go
// by when the log cannot be read (db null, or the log unreadable).
int visitsRecordedToday(Database *db, const QString &number, const QDateTime &lastCheckIn,
                        const QDateTime &thisCheckIn, const QDate &today);

// The closing status text of a check and its colour.
QString outcomeStatusText(const CheckInResult &r);
QColor outcomeStatusColour(const CheckInResult &r);

// What the school's settings and timetable decide a check by.
struct CheckInRules {
    bool warning = false;         // warn aloud when a number has no student or no course now
    QString learning;             // the courses taught now (course rules)
    double trialHours = 0;        // hours a free trial lasts after its first check-in
    int repeatMinutes = 0;        // a scan within this many minutes of the last check-in is a repeat
    bool refuseGraduated = false; // graduated and completed students are refused
    // The timetable decides (it holds a session): learning is made of the running sessions.
    bool byTimetable = false;
    QList<Session> timetable{};        // every session
    QList<Session> running{};          // the sessions running now
    double lessons = 1;                // what an accepted check-in consumes from a package
    double lessonsWarn = 3;            // at most this many left: warned
    bool refuseWithoutLessons = false; // no valid package with lessons left: refused
};
// The rules of the school's settings (school: [Orvane] Warning, [Other] Learning, Time, Early,
// Repeat, Graduated) and its timetable at now: the sessions running now when the timetable
// holds any (Learning is then not used), Learning when it holds none or cannot be read.
CheckInRules checkInRules(const SchoolSettings &school, const std::optional<QList<Session>> &timetable,
                          const QDateTime &now);
// With the timetable deciding: "当前上课: 电脑培训·上午班 08:30–11:30" (sessions joined by
// "、"), "当前上课: 无" when none runs; "" when Learning decides.
QString runningSessionsText(const CheckInRules &rules);

// What a check decides by in the student's row.
struct StudentFacts {
    QString number;
    QString name;
    QString classType;
    QString courses; // the enrolment text
    QDateTime lastCheckIn;
    QDateTime thisCheckIn;
    bool graduated = false;
    bool completed = false;
};

// What a check decides for a found student, before anything is stored or said.
struct CheckInDecision {
    CheckInOutcome outcome = CheckInOutcome::Accepted; // NoCourse, Refused or Accepted
    RefusalReason refusal = RefusalReason::None;
    QString visitResult;       // the result the visit log records for the scan
    bool noCoursesSet = false; // no course: because no course rule is set at all
    bool warn = false;         // no course, warned: the details in its colour, the outcome said
    // The setting whose text is said: the warning, the refusal's prompt, or the greeting (said
    // once the check-in is stored, and only when the desk's Voice is on). None: nothing.
    std::optional<SettingKey> say;
};

// Decides a check of the found student at now: refused (graduated or completed, when the rules
// say so), a repeat (checked in within repeatMinutes), no course now (the course rule),
// refused (online enrolment, or a free trial that is over), or accepted. Reads and stores
// nothing.
CheckInDecision decideCheckIn(const StudentFacts &student, const QDateTime &now, const CheckInRules &rules);

class CheckIn {
  public:
    // appDir is the application directory of the export; voice may be null (silent).
    CheckIn(RecordSet &rs, const QString &appDir, Voice *voice);

    // The pause between closing and reopening the table (500 ms by default).
    void setPause(std::function<void()> pause) { pause_ = std::move(pause); }
    // The current date-time (orvane::now by default).
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // Looks the number up, decides and records; speaks only once the outcome is final, so a
    // greeting is never spoken for a check-in that was not stored.
    CheckInResult run(const QString &number);

    static constexpr int PauseMs = 500;
    // A write refused because another desk changed the row is decided again on the row as
    // it is now, at most this many times in all.
    static constexpr int MaxAttempts = 4;

  private:
    void speak(CheckInResult &r, const QString &text, const QString &name) const;
    DbFailure failureNow() const;
    void clearFailure() const;
    // r said and shown as not stored (NotStored), or as stored nowhere because the server did
    // not answer (NoAnswer).
    CheckInResult notRecorded(CheckInResult r, CheckInOutcome outcome) const;
    // The number of r could not be looked up, or no student has it (logged, and warned of
    // when the rules say so).
    CheckInResult lookupFailed(CheckInResult r) const;
    CheckInResult notFound(CheckInResult r, const CheckInRules &rules) const;
    // The current row's student: fills what r shows of it, and gives what the check decides by.
    StudentFacts readStudent(CheckInResult &r) const;
    // Reads the school's settings (the program directory's file, with the school's table)
    // into school_ and the timetable into timetable_, and gives the rules they make with no
    // session running (checkInRules at the check's time gives those). The two tables are read
    // again only when the database says another connection changed it since (its change
    // counter; every time where it has none); the file is read at every use.
    CheckInRules readRules();
    // A check that stores nothing but its visit (no course, refused): logged, shown, said.
    CheckInResult recordNotAccepted(CheckInResult r, const StudentFacts &s, const CheckInDecision &d) const;
    // The row's two check-in times, the lessons consumed and the visit at r.at, in one
    // transaction. Failed, with r.failure set, when the database refused it; nothing of it is
    // then stored. Refused (nothing stored, r.refusal set) when the student's packages of the
    // course have no lessons left and the rules refuse such a student.
    enum class Stored { Yes, Failed, Refused };
    Stored storeAccepted(CheckInResult &r, const StudentFacts &s, const CheckInRules &rules) const;

    RecordSet &rs_;
    QString appDir_;
    Voice *voice_;
    std::function<void()> pause_;
    std::function<QDateTime()> now_;
    SchoolSettings school_; // as read for the current round
    std::optional<QList<Session>> timetable_;
    std::optional<qint64> tablesRead_; // the change counter the tables were read at
};

} // namespace orvane
