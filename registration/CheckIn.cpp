#include "registration/CheckIn.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/LessonPackage.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/RecordSet.h"
#include "common/core/SafeFile.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"
#include "common/core/VisitLog.h"
#include "common/voice/Voice.h"

#include <QThread>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

const QString NamePlaceholder = QStringLiteral("$姓名$");
const QString LessonsPlaceholder = QStringLiteral("$课时$");
const QString NoRecord = QStringLiteral("无记录");

QByteArray readPhoto(Database *db, const QString &appDir, const QString &number) {
    // A FIFO, a device or a huge file in place of a photo reads as no photo. Only the bytes:
    // decoding them is left to the window, so that neither the decision nor the write nor
    // the greeting waits for a picture.
    return PhotoStore(db, appDir).read(number).value_or(QByteArray());
}

// Every column of the current row as read, to tell whether another desk changed the row.
QStringList rowValues(const RecordSet &rs) {
    QStringList values;
    for (const QString &column : rs.columnNames())
        values << rs.readText(column);
    return values;
}

// The visit row of a scan.
Visit visitOf(const QString &number, const QString &name, const QString &classType, const QDateTime &at,
              const QString &result) {
    return Visit{0, number, name, classType, storedDateTime(at), result, deskName()};
}

// A scan that stores nothing else is logged on its own: its outcome stands whether or not the
// log could take it.
void logAlone(RecordSet &rs, const Visit &visit) {
    if (Database *db = rs.database())
        appendVisit(*db, visit);
}

} // namespace

QString checkInDateText(const QDateTime &t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    QString s = QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    if (tm.second() != 0)
        s += QStringLiteral("%1时%2分%3秒").arg(tm.hour()).arg(tm.minute()).arg(tm.second());
    else if (tm.minute() != 0)
        s += QStringLiteral("%1时%2分").arg(tm.hour()).arg(tm.minute());
    else if (tm.hour() != 0)
        s += QStringLiteral("%1时").arg(tm.hour());
    return s;
}

QString lastVisitText(const QDateTime &t) {
    if (isNeverSet(t.date()))
        return QStringLiteral("从未签到");
    return checkInDateText(t);
}

QString noCoursesSetText() {
    return QStringLiteral("还没有设置当前上课,请在“设置”里选择。");
}

QString outcomeStatusText(const CheckInResult &r) {
    switch (r.outcome) {
    case CheckInOutcome::Accepted: {
        QString text = QStringLiteral("签到成功:%1的签到已记录").arg(r.name);
        if (!r.lessonsWarning.isEmpty())
            text += QStringLiteral(",") + r.lessonsWarning;
        if (r.hasLessons)
            text += QStringLiteral(",") + r.lessonsText;
        return text + QStringLiteral("。");
    }
    case CheckInOutcome::Refused:
        switch (r.refusal) {
        case RefusalReason::LessonsUsedUp:
            return QStringLiteral("未签到:%1的课时已用完。").arg(r.name);
        case RefusalReason::LessonsExpired:
            return QStringLiteral("未签到:%1的课程已过期。").arg(r.name);
        case RefusalReason::OnlineEnrolment:
            return QStringLiteral("未签到:%1是网上报名学员。").arg(r.name);
        case RefusalReason::Graduated:
            return QStringLiteral("未签到:%1已毕业。").arg(r.name);
        case RefusalReason::Completed:
            return QStringLiteral("未签到:%1已结业。").arg(r.name);
        default:
            return QStringLiteral("未签到:%1的免费试听时间已到。").arg(r.name);
        }
    case CheckInOutcome::Repeat:
        return QStringLiteral("%1已签到（%2）,这次刷卡不再记一次签到。").arg(r.name, r.checkedInAt);
    case CheckInOutcome::NoCourse:
        if (r.noCoursesSet)
            return noCoursesSetText();
        return r.nextText.isEmpty() ? QStringLiteral("未签到:%1现在没有课程。").arg(r.name)
                                    : QStringLiteral("未签到:%1现在没有课程,%2。").arg(r.name, r.nextText);
    case CheckInOutcome::NotFound:
        return QStringLiteral("未签到:没有编号%1的学员。").arg(r.number);
    case CheckInOutcome::LookupFailed:
        switch (r.failure) {
        case DbFailure::Busy:
            return QStringLiteral("数据库忙,编号%1未核对,请重试。").arg(r.number);
        case DbFailure::Denied:
            return QStringLiteral("数据库拒绝了此操作(权限不足),编号%1未核对,请联系管理员。").arg(r.number);
        case DbFailure::BadPassword:
            return QStringLiteral("数据库密码错误,编号%1未核对,请检查设置中的数据库密码。").arg(r.number);
        default:
            return QStringLiteral("数据库出错,编号%1未核对,请重试。").arg(r.number);
        }
    case CheckInOutcome::NotStored:
        if (r.failure == DbFailure::Denied)
            return QStringLiteral("对不起,%1的签到未能保存:数据库拒绝了此操作(权限不足),请联系管理员！")
                .arg(r.name);
        if (r.failure == DbFailure::Busy)
            return QStringLiteral("对不起,数据库忙,%1的签到未能保存,请重试！").arg(r.name);
        return QStringLiteral("对不起,%1的签到未能保存,请重新签到！").arg(r.name);
    case CheckInOutcome::NoAnswer:
        return r.found
                   ? QStringLiteral("服务器无响应,%1的签到未保存,请检查网络或服务器后重新签到。").arg(r.name)
                   : QStringLiteral("服务器无响应,编号%1未核对,请检查网络或服务器。").arg(r.number);
    }
    return QString();
}

QString outcomeWords(const CheckInResult &r) {
    switch (r.outcome) {
    case CheckInOutcome::Accepted: {
        QStringList words{QStringLiteral("签到成功")};
        if (!r.lessonsWarning.isEmpty())
            words << r.lessonsWarning;
        if (r.hasLessons)
            words << r.lessonsText;
        return words.join(QStringLiteral("  "));
    }
    case CheckInOutcome::Refused:
        switch (r.refusal) {
        case RefusalReason::LessonsUsedUp:
            return QStringLiteral("未签到:") + schema::visit::LessonsUsedUp;
        case RefusalReason::LessonsExpired:
            return QStringLiteral("未签到:") + schema::visit::LessonsExpired;
        case RefusalReason::OnlineEnrolment:
            return QStringLiteral("未签到:网上报名学员");
        case RefusalReason::Graduated:
            return QStringLiteral("未签到:已毕业");
        case RefusalReason::Completed:
            return QStringLiteral("未签到:已结业");
        default:
            return QStringLiteral("未签到:免费试听时间已到");
        }
    case CheckInOutcome::Repeat:
        return QStringLiteral("已签到（%1）").arg(r.checkedInAt);
    case CheckInOutcome::NoCourse:
        return QStringLiteral("未签到:现在没有课程");
    case CheckInOutcome::NotFound:
        return NoRecord;
    case CheckInOutcome::LookupFailed:
        switch (r.failure) {
        case DbFailure::Busy:
            return QStringLiteral("数据库忙,请重试");
        case DbFailure::Denied:
            return QStringLiteral("数据库拒绝(权限不足)");
        case DbFailure::BadPassword:
            return QStringLiteral("数据库密码错误");
        default:
            return QStringLiteral("数据库出错,请重试");
        }
    case CheckInOutcome::NotStored:
        return r.failure == DbFailure::Denied ? QStringLiteral("未能保存:权限不足")
               : r.failure == DbFailure::Busy ? QStringLiteral("数据库忙,请重试")
                                              : QStringLiteral("未能保存,请重新签到");
    case CheckInOutcome::NoAnswer:
        return QStringLiteral("服务器无响应");
    }
    return QString();
}

int visitsRecordedToday(Database *db, const QString &number, const QDateTime &lastCheckIn,
                        const QDateTime &thisCheckIn, const QDate &today) {
    const int byRow = thisCheckIn.date() != today ? 0 : lastCheckIn.date() == today ? 2 : 1;
    if (!db || number.isEmpty())
        return byRow;
    VisitFilter f;
    f.from = f.to = today;
    f.number = number;
    f.result = schema::visit::Accepted;
    VisitCounts counts;
    if (countVisits(*db, f, false, {}, counts) != ReadResult::Done)
        return byRow;
    int logged = 0;
    for (const auto &[day, perType] : counts)
        for (const auto &[type, n] : perType)
            logged += n;
    // The row's two times still count where the log lacks them (check-ins stored before it).
    return std::max(logged, byRow);
}

QColor outcomeStatusColour(const CheckInResult &r) {
    switch (r.outcome) {
    case CheckInOutcome::Accepted:
        return r.lessonsLow || !r.lessonsWarning.isEmpty() ? LessonsWarnColour : FoundColour;
    case CheckInOutcome::Refused:
        return RefusedColour;
    case CheckInOutcome::Repeat:
        return FoundColour;
    case CheckInOutcome::NoCourse:
        return NoCourseColour;
    case CheckInOutcome::NotFound:
        return NotFoundColour;
    case CheckInOutcome::LookupFailed:
        return LookupFailedColour;
    case CheckInOutcome::NotStored:
        return NotStoredColour;
    case CheckInOutcome::NoAnswer:
        return NoAnswerColour;
    }
    return QColor();
}

CheckInRules checkInRules(const SchoolSettings &school, const std::optional<QList<Session>> &timetable,
                          const QDateTime &now) {
    CheckInRules rules;
    rules.warning = school.isOn(setting::Warning);
    rules.trialHours = school.number(setting::Time);
    rules.repeatMinutes = school.minutes(setting::Repeat, DefaultRepeatMinutes);
    rules.refuseGraduated = school.isOn(setting::Graduated);
    const auto numberOr = [&school](const SettingKey &key, double fallback) {
        return school.value(key).trimmed().isEmpty() ? fallback
                                                     : std::max(0.0, roundLessons(school.number(key)));
    };
    rules.lessons = numberOr(setting::Lessons, DefaultLessons);
    rules.lessonsWarn = numberOr(setting::LessonsWarn, DefaultLessonsWarn);
    rules.refuseWithoutLessons = school.isOn(setting::NoLessons);
    // What is taught now is decided as everywhere else that must agree with the desk.
    TaughtNow taught = taughtNow(school, timetable, now);
    rules.byTimetable = taught.byTimetable;
    rules.timetable = std::move(taught.timetable);
    rules.running = std::move(taught.running);
    rules.learning = std::move(taught.learning);
    return rules;
}

QString runningSessionsText(const CheckInRules &rules) {
    if (!rules.byTimetable)
        return QString();
    QStringList texts;
    for (const Session &s : rules.running)
        texts << sessionText(s);
    return QStringLiteral("当前上课: ") +
           (texts.isEmpty() ? QStringLiteral("无") : texts.join(QStringLiteral("、")));
}

namespace {

// A scan within minutes of the stored check-in at: the same visit, not a new one. A check-in
// time after now (a clock set back) is no repeat.
bool isRepeat(const QDateTime &checkedIn, const QDateTime &now, int minutes) {
    if (minutes <= 0 || isNeverSet(checkedIn.date()) || !checkedIn.isValid())
        return false;
    const qint64 since = checkedIn.msecsTo(now);
    return since >= 0 && since < qint64(minutes) * 60000;
}

} // namespace

CheckInDecision decideCheckIn(const StudentFacts &student, const QDateTime &now, const CheckInRules &rules) {
    CheckInDecision d;
    if (rules.refuseGraduated && (student.graduated || student.completed)) {
        d.outcome = CheckInOutcome::Refused;
        d.refusal = student.graduated ? RefusalReason::Graduated : RefusalReason::Completed;
        d.visitResult = student.graduated ? schema::visit::Graduated : schema::visit::Completed;
        d.say = setting::Prompt;
        return d;
    }
    if (isRepeat(student.thisCheckIn, now, rules.repeatMinutes)) {
        d.outcome = CheckInOutcome::Repeat;
        d.visitResult = schema::visit::Repeat;
        return d;
    }
    if (!matchesCourseRule(rules.learning, student.courses)) {
        d.outcome = CheckInOutcome::NoCourse;
        // With the timetable deciding, an empty rule is only a moment without sessions.
        d.noCoursesSet = !rules.byTimetable && courseRules(rules.learning).isEmpty();
        d.visitResult = schema::visit::NoCourse;
        d.warn = rules.warning;
        if (rules.warning)
            d.say = setting::Warnings;
        return d;
    }
    if (student.classType == schema::OnlineEnrolment)
        d.refusal = RefusalReason::OnlineEnrolment;
    else if (student.classType == schema::FreeTrial && trialOver(student.lastCheckIn, now, rules.trialHours))
        d.refusal = RefusalReason::TrialOver;
    if (d.refusal != RefusalReason::None) {
        d.outcome = CheckInOutcome::Refused;
        d.visitResult = d.refusal == RefusalReason::OnlineEnrolment ? schema::visit::OnlineEnrolment
                                                                    : schema::visit::TrialOver;
        d.say = setting::Prompt;
        return d;
    }
    d.outcome = CheckInOutcome::Accepted;
    d.visitResult = schema::visit::Accepted;
    d.say = setting::Greeting;
    return d;
}

CheckIn::CheckIn(RecordSet &rs, const QString &appDir, Voice *voice)
    : rs_(rs), appDir_(appDir), voice_(voice), pause_([] { QThread::msleep(PauseMs); }), now_(&orvane::now),
      school_(programSettings()) {}

CheckInRules CheckIn::readRules() {
    // One short read of each small table; a school whose tables cannot be read decides by the
    // file, as before them. The sessions running are those of the check's own time (at).
    Database *db = rs_.database();
    const std::optional<qint64> counter =
        db && db->isOpen() ? db->connection()->changeCounter() : std::optional<qint64>();
    if (!counter || counter != tablesRead_) {
        tablesRead_.reset();
        school_ = programSettings();
        timetable_.reset();
        if (db) {
            const bool read = school_.readSchool(*db);
            timetable_ = readTimetable(*db);
            if (read && timetable_)
                tablesRead_ = counter;
        }
    }
    return checkInRules(school_, timetable_, QDateTime());
}

void CheckIn::speak(CheckInResult &r, const QString &text, const QString &name) const {
    QString spoken = text;
    spoken.replace(NamePlaceholder, name);
    r.spoken = spoken;
    if (!spoken.isEmpty() && voice_)
        voice_->speak(spoken);
}

DbFailure CheckIn::failureNow() const {
    Database *db = rs_.database();
    return db ? db->lastFailure() : DbFailure::Other;
}

void CheckIn::clearFailure() const {
    if (Database *db = rs_.database())
        db->clearFailure();
}

CheckInResult CheckIn::notRecorded(CheckInResult r, CheckInOutcome outcome) const {
    // Not recorded: said aloud as well as shown, since the student walks on. A server that did
    // not answer in time or cannot be reached was given up, so nothing of this check is stored
    // later either; it is warned of like a check-in not stored.
    r.outcome = outcome;
    r.colour = outcome == CheckInOutcome::NoAnswer ? NoAnswerColour : NotStoredColour;
    r.writtenBack = false;
    speak(r, school_.value(setting::Warnings), r.name);
    return r;
}

CheckInResult CheckIn::lookupFailed(CheckInResult r) const {
    r.failure = failureNow();
    r.labels[0] = r.number;
    r.outcome = CheckInOutcome::LookupFailed;
    r.colour = LookupFailedColour;
    return r;
}

CheckInResult CheckIn::notFound(CheckInResult r, const CheckInRules &rules) const {
    r.outcome = CheckInOutcome::NotFound;
    r.colour = NotFoundColour;
    r.labels[0] = r.number;
    for (size_t i = 1; i < r.labels.size(); ++i)
        r.labels[i] = NoRecord;
    logAlone(rs_, visitOf(r.number, QString(), QString(), now_(), schema::visit::NoRecord));
    if (rules.warning)
        speak(r, school_.value(setting::Warnings), QString());
    return r;
}

StudentFacts CheckIn::readStudent(CheckInResult &r) const {
    namespace t = schema::trainee;
    StudentFacts s;
    s.number = rs_.readText(t::Number);
    s.name = rs_.readText(t::Name);
    s.classType = rs_.readText(t::ClassType);
    s.courses = rs_.readText(t::Courses);
    s.lastCheckIn = rs_.readDateTime(t::LastCheckIn);
    s.thisCheckIn = rs_.readDateTime(t::ThisCheckIn);
    s.graduated = rs_.readLogical(t::Graduated);
    s.completed = rs_.readLogical(t::Completed);

    r.found = true;
    r.name = s.name;
    r.colour = FoundColour;
    // The last visit is the one this check-in replaces: the stored 本次签到.
    r.labels = {s.number,
                rs_.readLogical(t::Sex) ? QStringLiteral("男") : QStringLiteral("女"),
                s.name,
                rs_.readText(t::Teacher),
                s.classType,
                rs_.readText(t::Referrer),
                checkInDateText(rs_.readDateTime(t::Enrolled)),
                lastVisitText(s.thisCheckIn)};
    r.remarks = rs_.readText(t::Remarks);
    r.graduated = s.graduated;
    r.completed = s.completed;
    r.photo = readPhoto(rs_.database(), appDir_, s.number);
    r.courses = readEnrolmentText(s.courses);
    return s;
}

CheckInResult CheckIn::recordNotAccepted(CheckInResult r, const StudentFacts &s,
                                         const CheckInDecision &d) const {
    logAlone(rs_, visitOf(s.number, s.name, s.classType, r.at, d.visitResult));
    if (d.outcome == CheckInOutcome::Refused)
        r.colour = RefusedColour;
    // Warned, the student's details stay on show in the no-course colour; the result line and
    // the status say the outcome.
    if (d.warn)
        r.colour = NoCourseColour;
    if (d.say)
        speak(r, school_.value(*d.say), s.name);
    r.writtenBack = rs_.writeBack() == 1; // nothing pending: stores nothing
    return r;
}

CheckIn::Stored CheckIn::storeAccepted(CheckInResult &r, const StudentFacts &s,
                                       const CheckInRules &rules) const {
    namespace t = schema::trainee;
    // Everything the write needs is ready before the write lock is taken (the desk's name is
    // read from the settings file): the other desks wait only for the writing itself.
    Visit visit = visitOf(s.number, s.name, s.classType, r.at, schema::visit::Accepted);
    clearFailure();
    Database &db = *rs_.database();
    WriteTransaction transaction(&db);
    const auto failed = [&] {
        r.failure = failureNow();
        transaction.rollback();
        return Stored::Failed;
    };
    if (!transaction.active())
        return failed();
    // The packages are read under the write lock: of two desks, the second sees what the
    // first consumed. The consuming update checks the lessons left again on the row itself.
    std::optional<QList<LessonPackage>> packages = readPackages(db, s.number);
    if (!packages)
        return failed();
    std::optional<LessonPackage> used;
    LessonChoice choice;
    if (!packages->isEmpty() && rules.lessons > 0) {
        for (int tries = 0; tries < 3; ++tries) {
            choice = chooseLessonPackage(*packages, rules.learning, s.courses, r.at.date(), rules.lessons);
            if (!choice.package)
                break;
            clearFailure();
            if (consumeLessons(db, choice.package->key, rules.lessons)) {
                used = choice.package;
                break;
            }
            if (failureNow() != DbFailure::None)
                return failed();
            // Consumed meanwhile: the package counts as used up.
            for (LessonPackage &p : *packages)
                if (p.key == choice.package->key)
                    p.used = p.lessons;
        }
        if (!used && choice.lack != LessonChoice::Lack::NoPackage) {
            const bool expired = choice.lack == LessonChoice::Lack::Expired;
            if (rules.refuseWithoutLessons) {
                transaction.rollback();
                r.refusal = expired ? RefusalReason::LessonsExpired : RefusalReason::LessonsUsedUp;
                return Stored::Refused;
            }
            r.lessonsWarning = expired ? schema::visit::LessonsExpired : schema::visit::LessonsUsedUp;
        }
    }
    if (used) {
        visit.lessons = rules.lessons;
        visit.packageKey = used->key;
    }
    rs_.writeDateTime(t::LastCheckIn, s.thisCheckIn);
    rs_.writeDateTime(t::ThisCheckIn, r.at);
    if (rs_.writeBack() != 1 || !appendVisit(db, visit))
        return failed();
    std::optional<QHash<QString, double>> left;
    if (!packages->isEmpty()) {
        left = lessonsLeft(db, r.at.date(), s.number);
        if (!left)
            return failed();
    }
    if (!transaction.commit())
        return failed();
    r.writtenBack = true;
    ++r.visitsToday;
    if (left) {
        r.hasLessons = true;
        r.consumed = visit.lessons;
        r.lessonsLeft = left->value(s.number, 0);
        r.lessonsText = lessonsLeftText(r.lessonsLeft, used ? used->validUntil : QDate(), r.at.date());
        r.lessonsLow = r.lessonsLeft <= rules.lessonsWarn;
    }
    return Stored::Yes;
}

CheckInResult CheckIn::run(const QString &number) {
    rs_.close();
    if (pause_)
        pause_();

    CheckInResult refusedWrite; // the last check-in whose write was refused
    QStringList refusedRow;     // its row as it was read
    const auto serverGone = [](DbFailure f) {
        return f == DbFailure::Timeout || f == DbFailure::Unreachable;
    };
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        // Settings are read afresh for every round; the desk's own key Voice comes from the
        // application directory, the rest from the program directory.
        CheckInRules rules = readRules();
        CheckInResult r;
        r.number = number;
        clearFailure();
        const bool hit = scanFind(rs_, schema::Trainee, schema::trainee::Number, number);
        // A lookup the engine could not answer proves nothing about the number.
        const bool unanswered = !hit && (!rs_.isOpen() || rs_.lookupFailed());
        if (unanswered && serverGone(failureNow())) {
            CheckInResult gone = refusedRow.isEmpty() ? r : refusedWrite;
            gone.failure = failureNow();
            if (refusedRow.isEmpty())
                gone.labels[0] = number;
            return notRecorded(gone, CheckInOutcome::NoAnswer);
        }
        if (!refusedRow.isEmpty() && (unanswered || (hit && rowValues(rs_) == refusedRow)))
            return notRecorded(refusedWrite,
                               CheckInOutcome::NotStored); // the row is as it was: the write failed
        if (unanswered)
            return lookupFailed(r);
        if (!hit)
            return notFound(r, rules);

        const StudentFacts student = readStudent(r);
        r.at = now_();
        rules = checkInRules(school_, timetable_, r.at);
        r.runningText = runningSessionsText(rules);
        const CheckInDecision d = decideCheckIn(student, r.at, rules);
        if (d.outcome == CheckInOutcome::NoCourse && rules.byTimetable)
            if (const std::optional<NextSession> next = nextSession(rules.timetable, student.courses, r.at))
                r.nextText = nextSessionText(*next);
        if (d.outcome == CheckInOutcome::Repeat)
            r.checkedInAt = student.thisCheckIn.toString(QStringLiteral("HH:mm"));
        r.outcome = d.outcome;
        r.refusal = d.refusal;
        r.noCoursesSet = d.noCoursesSet;
        r.visitsToday = visitsRecordedToday(rs_.database(), student.number, student.lastCheckIn,
                                            student.thisCheckIn, r.at.date());
        if (d.outcome != CheckInOutcome::Accepted)
            return recordNotAccepted(r, student, d);

        // Accepted: stored first, greeted only once it is stored. The student's row and the
        // visit row are one transaction: both are stored or neither.
        const QStringList row = rowValues(rs_);
        const Stored stored = storeAccepted(r, student, rules);
        if (stored == Stored::Yes) {
            if (SchoolSettings(appDir_).isOn(setting::Voice))
                speak(r, school_.value(*d.say), student.name);
            if (r.lessonsLow || !r.lessonsWarning.isEmpty()) {
                // The reminder follows the greeting; it is said whatever Voice says, as the
                // refusals' prompt is: the student is to hear it.
                QString renewal = school_.whole(setting::Renewal).value_or(DefaultRenewal);
                renewal.replace(LessonsPlaceholder, lessonsText(r.lessonsLeft));
                renewal.replace(NamePlaceholder, student.name);
                r.renewal = renewal;
                if (!renewal.isEmpty() && voice_)
                    voice_->speak(renewal);
            }
            if (r.lessonsLow || !r.lessonsWarning.isEmpty())
                r.colour = LessonsWarnColour;
            return r;
        }
        if (stored == Stored::Refused) {
            CheckInDecision refused;
            refused.outcome = CheckInOutcome::Refused;
            refused.refusal = r.refusal;
            refused.visitResult = r.refusal == RefusalReason::LessonsExpired ? schema::visit::LessonsExpired
                                                                             : schema::visit::LessonsUsedUp;
            refused.say = setting::Prompt;
            r.outcome = CheckInOutcome::Refused;
            return recordNotAccepted(r, student, refused);
        }
        if (serverGone(r.failure))
            return notRecorded(r, CheckInOutcome::NoAnswer);
        // Refused by the database: when another desk changed the row meanwhile, the next
        // round finds it changed and decides again on what it holds now.
        refusedWrite = r;
        refusedRow = row;
    }
    return notRecorded(refusedWrite, CheckInOutcome::NotStored);
}

} // namespace orvane
