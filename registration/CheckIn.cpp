#include "registration/CheckIn.h"

#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/Settings.h"
#include "registration/Voice.h"

#include <QFile>
#include <QThread>
#include <cmath>

namespace orvane {

namespace {

const QString DeskSection = QStringLiteral("Orvane");
const QString OtherSection = QStringLiteral("Other");
const QString NamePlaceholder = QStringLiteral("$姓名$");
const QString NoRecord = QStringLiteral("无记录");
const QString NoCourse = QStringLiteral("无课程");

QImage readPhoto(const QString &appDir, const QString &number) {
    const QString path = photoFile(appDir, number);
    if (path.isEmpty())
        return QImage();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QImage();
    QImage image;
    image.loadFromData(f.readAll());
    return image;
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

bool matchesCourseRule(const QString &learning, const QString &courses) {
    const QStringList entries = splitPieces(courses, QStringLiteral(","));
    for (const QString &rule : splitPieces(learning, QStringLiteral("|"))) {
        const QStringList parts = splitPieces(rule, QStringLiteral("$"));
        if (parts.size() != 2)
            continue;
        for (const QString &entry : entries) {
            // An empty part is found in every entry that is not empty itself.
            if (!entry.isEmpty() && entry.contains(parts[0]) && entry.contains(parts[1]))
                return true;
        }
    }
    return false;
}

bool trialOver(const QDateTime &lastCheckIn, const QDateTime &now, double trialHours) {
    if (lastCheckIn.date().year() == 1899)
        return false;
    const double days = double(lastCheckIn.msecsTo(now)) / 86400000.0;
    // Whole hours toward zero; the half second keeps an exact hour from rounding down.
    const double hours = std::trunc(24.0 * days + 1.0 / 172800.0);
    return hours - trialHours >= -0.0000001;
}

CheckIn::CheckIn(RecordSet &rs, const QString &appDir, Voice *voice)
    : rs_(rs), appDir_(appDir), voice_(voice), pause_([] { QThread::msleep(PauseMs); }), now_(&orvane::now) {}

void CheckIn::speak(CheckInResult &r, const QString &text, const QString &name) const {
    QString spoken = text;
    spoken.replace(NamePlaceholder, name);
    r.spoken = spoken;
    if (!spoken.isEmpty() && voice_)
        voice_->speak(spoken);
}

CheckInResult CheckIn::run(const std::function<QString()> &numberText) {
    namespace t = schema::trainee;
    // Settings are read afresh at every use; the desk's own keys Maximum and Voice come from
    // the application directory, the rest from the program directory.
    const QString programIni = settingsFile(programDirectory());
    const QString appIni = settingsFile(appDir_);
    CheckInResult r;

    rs_.close();
    if (pause_)
        pause_();
    // A table that cannot be opened finds nobody, like an unknown number.
    if (!scanFind(rs_, schema::Trainee, t::Number, numberText())) {
        r.outcome = CheckInOutcome::NotFound;
        r.colour = NotFoundColour;
        r.labels[0] = numberText();
        for (size_t i = 1; i < r.labels.size(); ++i)
            r.labels[i] = NoRecord;
        if (readSetting(programIni, DeskSection, QStringLiteral("Warning")) == QLatin1String("1"))
            speak(r, readSetting(programIni, DeskSection, QStringLiteral("Warnings")), QString());
        return r;
    }

    const QString number = rs_.readText(t::Number);
    const QString name = rs_.readText(t::Name);
    const QString classType = rs_.readText(t::ClassType);
    const QString courses = rs_.readText(t::Courses);
    const QDateTime lastCheckIn = rs_.readDateTime(t::LastCheckIn);
    const QDateTime thisCheckIn = rs_.readDateTime(t::ThisCheckIn);

    r.found = true;
    r.colour = FoundColour;
    r.labels = {number,
                rs_.readLogical(t::Sex) ? QStringLiteral("男") : QStringLiteral("女"),
                name,
                rs_.readText(t::Teacher),
                classType,
                rs_.readText(t::Referrer),
                checkInDateText(rs_.readDateTime(t::Enrolled)),
                checkInDateText(lastCheckIn)};
    r.remarks = rs_.readText(t::Remarks);
    r.photo = readPhoto(appDir_, number);
    r.courses = readEnrolmentText(courses);

    if (matchesCourseRule(readSetting(programIni, OtherSection, QStringLiteral("Learning")), courses)) {
        QString speech;
        if (readSetting(appIni, DeskSection, QStringLiteral("Voice")) == QLatin1String("1"))
            speech = readSetting(programIni, DeskSection, QStringLiteral("Greeting"));
        const QDateTime now = now_();
        bool refused = false;
        if (classType == schema::OnlineEnrolment)
            refused = true;
        else if (classType == schema::FreeTrial)
            refused = trialOver(lastCheckIn, now,
                                readSettingNumber(programIni, OtherSection, QStringLiteral("Time")));
        if (refused) {
            r.outcome = CheckInOutcome::Refused;
            speech = readSetting(programIni, DeskSection, QStringLiteral("Prompt"));
        } else {
            r.outcome = CheckInOutcome::Accepted;
            rs_.writeDateTime(t::LastCheckIn, thisCheckIn);
            rs_.writeDateTime(t::ThisCheckIn, now);
        }
        speak(r, speech, name);
    } else {
        r.outcome = CheckInOutcome::NoCourse;
        if (readSetting(programIni, DeskSection, QStringLiteral("Warning")) == QLatin1String("1")) {
            r.colour = NoCourseColour;
            for (size_t i = 1; i < r.labels.size(); ++i)
                r.labels[i] = NoCourse;
            speak(r, readSetting(programIni, DeskSection, QStringLiteral("Warnings")), name);
        }
    }
    // A failed write back is not told: the greeting has been spoken, the check-in is lost.
    r.writtenBack = rs_.writeBack() == 1;
    return r;
}

} // namespace orvane
