/*
 * Builds a fixed sample school around a given time and writes it out. Catalogues and teachers come
 * from static tables. The constructor derives 30 students from the name table by index arithmetic
 * (enrolments, teacher, contacts, check-in times), then addVisits derives a time-ordered visit log
 * from those check-ins. fill inserts projects, shifts, courses, teachers, students and then visits
 * into a NewDatabase. writePhotos paints one portrait per student that has a photo. learningRules
 * and matchesRules use the same project and taughtNow pairs, so a student's hasCourseNow agrees
 * with the Learning rules written into a demo school's settings.
 */
#include "common/school/DemoSchool.h"

#include "common/core/Enrolment.h"
#include "common/core/NewDatabase.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace orvane::school {

namespace {

// One catalogue project; name and taughtNow together form one name$shift rule, and an enrolment
// counts as taught now only with exactly that project and shift.
struct Project {
    QString name;
    QStringList courses;
    QString taughtNow; // the shift that learningRules() names for the project
    QString teacher;
};

// Built on first call and then shared. The order matters: student i's first enrolment and its
// teacher come from projects()[i % 3].
const QList<Project> &projects() {
    static const QList<Project> list = {
        {QStringLiteral("电脑培训"),
         {QStringLiteral("办公软件"), QStringLiteral("平面设计"), QStringLiteral("网页制作")},
         QStringLiteral("上午班"),
         QStringLiteral("李明华")},
        {QStringLiteral("英语"),
         {QStringLiteral("英语口语"), QStringLiteral("商务英语")},
         QStringLiteral("晚班"),
         QStringLiteral("王静怡")},
        {QStringLiteral("会计"),
         {QStringLiteral("初级会计"), QStringLiteral("会计电算化")},
         QStringLiteral("周末班"),
         QStringLiteral("孙雅琴")},
    };
    return list;
}

// The order sets the "next shift" used for students with i % 4 == 1: 上午班 is followed by 下午班, and
// 周末班 wraps round to 上午班.
const QStringList &shifts() {
    static const QStringList list = {QStringLiteral("上午班"), QStringLiteral("下午班"),
                                     QStringLiteral("晚班"), QStringLiteral("周末班")};
    return list;
}

struct Teacher {
    QString number, name, about, phone;
    bool resigned;
};

// The resigned teacher at index 2 is given to student 0 only; every other student gets the teacher
// of its first project.
const QList<Teacher> &teachers() {
    static const QList<Teacher> list = {
        {QStringLiteral("T001"), QStringLiteral("李明华"), QStringLiteral("电脑培训主讲,十年教学经验"),
         QStringLiteral("010-62551001"), false},
        {QStringLiteral("T002"), QStringLiteral("王静怡"), QStringLiteral("英语口语,曾在英国留学"),
         QStringLiteral("010-62551002"), false},
        {QStringLiteral("T003"), QStringLiteral("赵国庆"), QStringLiteral("注册会计师,兼职讲师"),
         QStringLiteral("010-62551003"), true},
        {QStringLiteral("T004"), QStringLiteral("孙雅琴"), QStringLiteral("会计电算化"),
         QStringLiteral("010-62551004"), false},
    };
    return list;
}

struct Person {
    const char *name;
    bool male;
};

// Index i gives student i's name and sex; the referrers are also names taken from this table.
constexpr Person People[] = {
    {"张伟", true},    {"王芳", false}, {"李娜", false}, {"刘洋", true}, {"陈静", false}, {"杨磊", true},
    {"赵敏", false},   {"黄强", true},  {"周婷", false}, {"吴杰", true}, {"徐丽", false}, {"孙浩", true},
    {"马丹", false},   {"朱军", true},  {"胡琳", false}, {"郭涛", true}, {"何雪", false}, {"高峰", true},
    {"林晓红", false}, {"罗斌", true},  {"郑佳", false}, {"梁超", true}, {"谢雨", false}, {"宋鹏", true},
    {"唐玲", false},   {"韩旭", true},  {"冯倩", false}, {"董亮", true}, {"萧雅", false}, {"程刚", true},
};
constexpr int StudentTotal = int(std::size(People));
// The most check-ins placed today, however many students qualify.
constexpr int TodayTotal = 10;

// An invalid time gives an empty string, so a missing time never prints as text.
QString dateTimeText(const QDateTime &t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// An invalid time gives a null QVariant, so an unset check-in or enrolment column stays null
// instead of holding "".
QVariant dateTimeValue(const QDateTime &t) {
    return t.isValid() ? QVariant(dateTimeText(t)) : QVariant();
}

// True as soon as one entry equals some project's name and taughtNow exactly; an empty list gives
// false.
bool matchesRules(const QList<EnrolmentEntry> &entries) {
    for (const EnrolmentEntry &e : entries)
        for (const Project &p : projects())
            if (e.project == p.name && e.shift == p.taughtNow)
                return true;
    return false;
}

// Paints a 240x300 head-and-shoulders figure with the name in white on a dark band along the
// bottom 50 pixels. It returns the image encoded as PNG.
QByteArray portrait(const QString &name, int seed) {
    QImage img(240, 300, QImage::Format_RGB32);
    // For seed 3 the background hue is 141 and the shoulders' hue is 321, on the opposite side of
    // the colour wheel. Because 47 and 360 share no factor, seeds 0 to 29 give 30 different
    // background hues.
    img.fill(QColor::fromHsv((seed * 47) % 360, 60, 235));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((seed * 47 + 180) % 360, 120, 150));
    p.drawEllipse(QRectF(35, 185, 170, 170)); // shoulders
    p.setBrush(QColor(240, 205, 175));
    p.drawRect(QRectF(105, 150, 30, 45)); // neck
    p.drawEllipse(QRectF(75, 55, 90, 110));
    p.setBrush(QColor(45, 35, 30));
    p.drawChord(QRectF(72, 48, 96, 84), 0, 180 * 16); // hair
    p.setBrush(QColor(0, 0, 0, 130));
    p.drawRect(QRectF(0, 250, 240, 50));
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(26);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 250, 240, 50), Qt::AlignCenter, name);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// From the project table this yields "电脑培训$上午班|英语$晚班|会计$周末班".
QString DemoSchool::learningRules() {
    QStringList rules;
    for (const Project &p : projects())
        rules << p.name + '$' + p.taughtNow;
    return rules.join('|');
}

DemoSchool::DemoSchool(const QDateTime &now) : now_(now) {
    const QDate today = now.date();
    // A UTC time daysAgo days before now's date, at h:m.
    auto at = [&](int daysAgo, int h, int m) {
        return QDateTime(today.addDays(-daysAgo), QTime(h, m), Qt::UTC);
    };

    // Today's check-ins are spread over the morning up to a minute ago (over the hours so
    // far when the tool runs early).
    QDateTime first = at(0, 7, 30);
    // Check-ins must lie in the past, so they end a minute before now.
    const QDateTime last = now.addSecs(-60);
    // For example, when now is 07:00, last is 06:59, which is not after 07:30, so the window
    // starts at midnight instead. Just after midnight, last falls on the previous day, and the max
    // below makes the span 0.
    if (last <= first)
        first = at(0, 0, 0);
    // For example, when now is 10:31 the span is 10800 s. The t-th check-in of today lands at
    // first + 10800·(t+1)/11, giving 07:46:21 for the first and 10:13:38 for the tenth. They are
    // spread evenly and always fall strictly inside the window.
    const qint64 span = std::max<qint64>(0, first.secsTo(last));
    int todays = 0;

    for (int i = 0; i < StudentTotal; ++i) {
        Student s;
        // Zero-padded to four digits: i = 0 gives 20260001 and i = 29 gives 20260030.
        s.number = QStringLiteral("2026%1").arg(i + 1, 4, 10, QChar('0'));
        s.name = QString::fromUtf8(People[i].name);
        s.male = People[i].male;
        // Free trial for i = 3, 9, 15, 21 and 27. Online enrolment for i = 6, 14 and 22. All
        // others are regular class.
        if (i % 6 == 3)
            s.classType = schema::FreeTrial;
        else if (i % 8 == 6)
            s.classType = schema::OnlineEnrolment;
        else
            s.classType = schema::RegularClass;

        // One to three enrolments; the first is in the shift taught now unless i % 4 == 1.
        QList<EnrolmentEntry> entries;
        // Entry k uses project (i+k) % 3, course (i/3+k) of that project's list and shift (i+k) %
        // 4.
        for (int k = 0; k < 1 + i % 3; ++k) {
            const Project &p = projects()[(i + k) % projects().size()];
            const QString course = p.courses[(i / 3 + k) % p.courses.size()];
            QString shift = shifts()[(i + k) % shifts().size()];
            // The first entry's shift is overridden. With i % 4 == 1 it becomes the shift after
            // the one taught now. For i = 1 that is 英语 in 周末班, and the second entry, 会计 in 晚班,
            // does not match either, so student 1 has no course now. Later entries can still match
            // by chance.
            if (k == 0)
                shift = i % 4 == 1 ? shifts()[(shifts().indexOf(p.taughtNow) + 1) % shifts().size()]
                                   : p.taughtNow;
            entries.append({p.name, course, shift});
        }
        s.courses = buildEnrolmentText(entries);
        // projects()[i % 3] is the project of entry 0, so the teacher teaches the student's first
        // enrolment.
        s.teacher = i == 0 ? teachers()[2].name : projects()[i % projects().size()].teacher;

        // For i = 26 the referrer is People[1], 王芳.
        if (i % 4 == 2)
            s.referrer = QString::fromUtf8(People[(i + 5) % StudentTotal].name);
        if (i % 3 == 0)
            s.phone = QStringLiteral("010-%1").arg(62000000 + i * 1237);
        // "13", then i % 10, then eight digits. i = 1 gives 13110007919. For i below 30 the
        // eight-digit part never exceeds 10229651, so the number always has 11 digits.
        s.mobile =
            QStringLiteral("13%1%2").arg(i % 10).arg(10000000 + (i * 7919) % 90000000, 8, 10, QChar('0'));
        if (i % 2 == 0)
            s.address = QStringLiteral("北京市海淀区学院路%1号").arg(i + 1);
        static const QStringList remarks = {QStringLiteral("已交全款"),     QString(),
                                            QStringLiteral("周末可能请假"), QString(),
                                            QStringLiteral("需要开具发票"), QString()};
        s.remarks =
            s.classType == schema::OnlineEnrolment ? QStringLiteral("网上报名,待确认") : remarks[i % 6];

        // Enrolment falls 60 days back for i = 0 and 2 days back for i = 29. The floor of 2 keeps
        // every enrolment before today.
        const int enrolDays = std::max(2, 60 - 2 * i);
        s.enrolled = at(enrolDays, 9 + i % 8, (i * 13) % 60);
        s.graduated = i == 22;
        s.completed = i == 24;
        s.hasPhoto = i != 7 && i != 19;

        // Only the desk records check-ins, and it refuses online enrolments and students
        // without a course taught now, so only the others carry check-ins.
        s.hasCourseNow = matchesRules(entries);
        const bool canCheckIn = s.classType != schema::OnlineEnrolment && s.hasCourseNow;
        // Today's check-ins go to qualifying students with i % 3 != 1, taken in index order, until
        // TodayTotal is reached.
        if (canCheckIn && i % 3 != 1 && todays < TodayTotal) {
            s.thisCheckIn = first.addSecs(span * (todays + 1) / (TodayTotal + 1));
            ++todays;
            // Odd-numbered free trials get only today's check-in. The min with enrolDays keeps the
            // earlier check-in no further back than the enrolment day; at 18:xx it also falls
            // after the enrolment hour, which is at most 16.
            if (!(s.classType == schema::FreeTrial && i % 2 == 1))
                s.lastCheckIn = at(std::min(1 + i % 3, enrolDays), 18, 30 - i);
        } else if (canCheckIn && i % 2 == 0 && enrolDays > 7) {
            // An older check-in 1 to 4 days ago, with the previous one two days before it.
            // enrolDays > 7 keeps both after enrolment.
            s.thisCheckIn = at(1 + i % 4, 8, 20 + i);
            s.lastCheckIn = s.thisCheckIn.addDays(-2);
        }
        students_.append(s);
    }
    addVisits();
}

// Turns each student's check-in fields into log rows. Rows carry the student's number, name and
// class type, and the desk alternates by index. Two unknown numbers are added as NoRecord rows at
// the first desk. Finally, a stable sort orders everything by time, so rows with the same time
// keep their insertion order.
void DemoSchool::addVisits() {
    namespace v = schema::visit;
    const QDate today = now_.date();
    const QStringList desks = {QStringLiteral("前台"), QStringLiteral("二楼前台")};
    for (int i = 0; i < students_.size(); ++i) {
        const Student &s = students_[i];
        const QString desk = desks[i % desks.size()];
        const auto visit = [&](const QDateTime &at, const QString &result) {
            visits_.append({s.number, s.name, s.classType, at, result, desk});
        };
        // The desk keeps the last two accepted check-ins in the student's row; the weeks
        // before them are regular visits on working days, from the day after enrolment.
        const QDateTime before = s.lastCheckIn.isValid() ? s.lastCheckIn : s.thisCheckIn;
        // Only regular-class students that have a check-in get history. The history runs from the
        // later of the day after enrolment and 28 days ago, up to the day before their earliest
        // kept check-in.
        if (s.classType == schema::RegularClass && before.isValid()) {
            for (QDate d = std::max(s.enrolled.date().addDays(1), today.addDays(-28)); d < before.date();
                 d = d.addDays(1)) {
                // Sundays are skipped, and so is about one day in three. For i = 0, day 12 is
                // skipped because (12+0) % 3 is 0, while day 13 gives a visit at 10:13.
                if (d.dayOfWeek() == 7 || (d.day() + i) % 3 == 0)
                    continue;
                visit(QDateTime(d, QTime(8 + (i + d.day()) % 11, (i * 7 + d.day()) % 60), Qt::UTC),
                      v::Accepted);
            }
        }
        if (s.lastCheckIn.isValid())
            visit(s.lastCheckIn, v::Accepted);
        if (s.thisCheckIn.isValid())
            visit(s.thisCheckIn, v::Accepted);
        // Scans the desk refused or found no course for, now and then.
        if (s.classType == schema::OnlineEnrolment)
            visit(QDateTime(today.addDays(-(2 + i % 5)), QTime(18, 40), Qt::UTC), v::OnlineEnrolment);
        else if (!s.hasCourseNow && i % 2 == 1)
            visit(QDateTime(today.addDays(-(1 + i % 6)), QTime(9, 15 + i % 40), Qt::UTC), v::NoCourse);
    }
    // Numbers nobody has: a mistyped number and a card of another school.
    for (const auto &[number, daysAgo] :
         {std::pair{QStringLiteral("20260999"), 3}, {QStringLiteral("A7731"), 9}})
        visits_.append({number, QString(), QString(),
                        QDateTime(today.addDays(-daysAgo), QTime(10, 5), Qt::UTC), v::NoRecord, desks[0]});
    // The log is written in the order of the visits.
    std::stable_sort(visits_.begin(), visits_.end(),
                     [](const DemoVisit &a, const DemoVisit &b) { return a.at < b.at; });
}

// Inserts projects, shifts, courses, teachers, students and then the visit log. It stops with
// false at the first insert that fails, and rows already inserted are not undone here.
bool DemoSchool::fill(NewDatabase &db) const {
    for (const Project &p : projects())
        if (!db.insert(schema::Project, {{schema::ProjectName, p.name}}))
            return false;
    for (const QString &s : shifts())
        if (!db.insert(schema::Shift, {{schema::ShiftName, s}}))
            return false;
    for (const Project &p : projects())
        for (const QString &c : p.courses)
            if (!db.insert(schema::Curriculum, {{schema::CourseName, c}}))
                return false;
    for (const Teacher &t : teachers()) {
        using namespace schema::teacher;
        if (!db.insert(schema::Teacher, {{Number, t.number},
                                         {Name, t.name},
                                         {About, t.about},
                                         {Phone, t.phone},
                                         {Resigned, t.resigned}}))
            return false;
    }
    for (const Student &s : students_) {
        using namespace schema::trainee;
        // Sex is stored as the male flag. Unset times go in as nulls through dateTimeValue.
        if (!db.insert(schema::Trainee, {{schema::trainee::Number, s.number},
                                         {schema::trainee::Name, s.name},
                                         {Sex, s.male},
                                         {schema::trainee::Teacher, s.teacher},
                                         {schema::trainee::ClassType, s.classType},
                                         {Referrer, s.referrer},
                                         {Phone, s.phone},
                                         {Mobile, s.mobile},
                                         {Address, s.address},
                                         {Remarks, s.remarks},
                                         {Courses, s.courses},
                                         {Enrolled, dateTimeValue(s.enrolled)},
                                         {LastCheckIn, dateTimeValue(s.lastCheckIn)},
                                         {ThisCheckIn, dateTimeValue(s.thisCheckIn)},
                                         {Graduated, s.graduated},
                                         {Completed, s.completed}}))
            return false;
    }
    return fillVisits(db);
}

// Every visit has a valid time, so the Time column always gets text here.
bool DemoSchool::fillVisits(NewDatabase &db) const {
    namespace v = schema::visit;
    for (const DemoVisit &visit : visits_)
        if (!db.insert(schema::CheckinLog, {{v::Number, visit.number},
                                            {v::Name, visit.name},
                                            {v::ClassType, visit.classType},
                                            {v::Time, dateTimeText(visit.at)},
                                            {v::Result, visit.result},
                                            {v::Desk, visit.desk}}))
            return false;
    return true;
}

// Students without a photo, or for whom photoFile gives an empty path, are skipped. Files that
// could not be written are removed and not counted.
int DemoSchool::writePhotos(const QString &appDir) const {
    int written = 0;
    for (int i = 0; i < students_.size(); ++i) {
        const Student &s = students_[i];
        const QString path = photoFile(appDir, s.number);
        if (!s.hasPhoto || path.isEmpty())
            continue;
        QFile f(path);
        // NewOnly fails when the file already exists, so that file is neither touched nor counted.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            continue; // a photo already there is the school's own
        // A file just created that cannot be limited to its owner is removed instead of being
        // filled.
        if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) { // whatever the umask
            f.remove();
            continue;
        }
        const QByteArray bytes = portrait(s.name, i);
        // A short write or a failed flush removes the partial file, so no truncated PNG is left
        // behind.
        if (f.write(bytes) == bytes.size() && f.flush())
            ++written;
        else
            f.remove();
    }
    return written;
}

int DemoSchool::teacherCount() const {
    return int(teachers().size());
}

// Only check-ins dated today count, including those placed at midnight when the window collapsed.
// A student with no check-in has an invalid date, which never equals today. The result is at most
// TodayTotal.
int DemoSchool::checkedInToday() const {
    return int(std::count_if(students_.begin(), students_.end(),
                             [&](const Student &s) { return s.thisCheckIn.date() == now_.date(); }));
}

int DemoSchool::photoCount() const {
    return int(
        std::count_if(students_.begin(), students_.end(), [](const Student &s) { return s.hasPhoto; }));
}

int DemoSchool::projectCount() const {
    return int(projects().size());
}
int DemoSchool::shiftCount() const {
    return int(shifts().size());
}

// 3 + 2 + 2 = 7 for the table above.
int DemoSchool::courseCount() const {
    int n = 0;
    for (const Project &p : projects())
        n += int(p.courses.size());
    return n;
}

} // namespace orvane::school
