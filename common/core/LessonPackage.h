#pragma once
// The lessons students bought (table Package): each package is a number of lessons for one
// enrolment (a project, and a course and shift where given; an empty course or shift serves
// any of the project), valid until a day or without end, with what the desk consumed of it.
// The desk consumes from the package that serves the course taught now, is valid today and has
// the lessons left, the one ending soonest first; the lists and the desk ask lessonsLeft how
// many a student has. Reading and writing use the caller's connection, on the thread that uses
// it (inside its write transaction when it has one); the rest is pure and thread-safe.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include "common/core/Engine.h"
#include "common/core/VisitLog.h"

namespace orvane {

class Database;

struct LessonPackage {
    qint64 key = 0; // 序号; 0 for a package not stored yet
    QString number; // the student
    QString project;
    QString course;
    QString shift;
    double lessons = 0; // bought
    double used = 0;    // consumed
    QDate validUntil;   // the last valid day; null: no end
    QDateTime bought;
    std::optional<double> amount;
    QString remark;

    double left() const;
    // Valid on day: no end, or an end not before it.
    bool validOn(const QDate &day) const;
    bool operator==(const LessonPackage &) const = default;
};

// A stored count of lessons as read from a row (a number, or its text on the server); 0 when
// the cell holds none.
double lessonsValue(const ValueView &v);
// A count of lessons rounded to one decimal, as stored.
double roundLessons(double lessons);
// A count of lessons as shown: "3", "2.5".
QString lessonsText(double lessons);
// A count of lessons as typed ("3", "2.5", " 48 "): nothing for a text that is no number of at
// most one decimal, or a negative one.
std::optional<double> parseLessons(const QString &text);

// True when the package serves a course of the course rule learning for a student of the
// enrolment text courses: the student's entries of its project (of its course and shift where
// it names them), and the package's own entry when it names both, matched as the desk matches.
bool servesNow(const LessonPackage &p, const QString &learning, const QString &courses);

// What a check-in consumes from, among the student's packages.
struct LessonChoice {
    enum class Lack {
        None,      // package holds the one to consume from
        NoPackage, // no package serves the course taught now: the check-in is as without packages
        UsedUp,    // the serving packages have too few lessons left
        Expired,   // one that serves with the lessons left is no longer valid
    };
    Lack lack = Lack::NoPackage;
    std::optional<LessonPackage> package;
};
// Among packages, the one serving now (servesNow), valid on today, with at least lessons left,
// the one ending soonest first (no end last; then the oldest bought).
LessonChoice chooseLessonPackage(const QList<LessonPackage> &packages, const QString &learning,
                                 const QString &courses, const QDate &today, double lessons);

// Every package of the student, oldest first. Nothing when the table cannot be read.
std::optional<QList<LessonPackage>> readPackages(Database &db, const QString &number);
// Every package of the school, by student then oldest first (the export of packages).
std::optional<QList<LessonPackage>> readAllPackages(Database &db);
// The lessons left in the packages valid on today, per student (编号): the one student's
// when number is given, every student's with a package otherwise. A student without a valid
// package is not among them. Nothing when the table cannot be read.
std::optional<QHash<QString, double>> lessonsLeft(Database &db, const QDate &today,
                                                  const QString &number = {});

// What is left per student, as lessonsLeft reads it for every student, held in the byte order of
// 编号 for a walk that asks student by student: a walk in that order (a table filled in the
// order of its numbers) finds each student at the place after the last one found, with no
// lookup of its own; any other order is found by halving. Not thread-safe (find moves the
// place on).
class LessonsLeftList {
  public:
    // Nothing when the table cannot be read.
    static std::optional<LessonsLeftList> read(Database &db, const QDate &today);
    // What is left for number; nothing for a student without a valid package.
    std::optional<double> find(QStringView number);
    qsizetype size() const { return qsizetype(entries_.size()); }

  private:
    struct Entry {
        qsizetype offset; // of the number's UTF-8 in bytes_
        qsizetype size;
        double left;
    };
    std::string_view numberAt(size_t i) const;
    QByteArray bytes_;
    std::vector<Entry> entries_;
    size_t next_ = 0;
};

// Stores a new package (its key set on success).
bool addPackage(Database &db, LessonPackage &p);
// Consumes lessons from the package of key, only while that leaves 已用 within 课时: false when
// it would not (another desk consumed them first) or cannot be stored.
bool consumeLessons(Database &db, qint64 key, double lessons);
// Gives lessons back to the package of key (an undone visit); 已用 never goes below 0. False
// when no package has the key or it cannot be stored.
bool returnLessons(Database &db, qint64 key, double lessons);
// Changes the stored package of p.key to p, and logs the change in the visit log (课时更正,
// the change of its lessons, who: desk, when: at), in one write transaction. False when it
// cannot, or no row has that key.
bool correctPackage(Database &db, const LessonPackage &p, const QString &name, const QString &desk,
                    const QDateTime &at);
// Removes the package of key and logs it (课时删除, its lessons left), in one write transaction.
bool removePackage(Database &db, const LessonPackage &p, const QString &name, const QString &desk,
                   const QDateTime &at);

// "剩余12课时", with "（有效期至2024-06-30）" when validUntil ends within 30 days of today.
QString lessonsLeftText(double left, const QDate &validUntil, const QDate &today);

// Undoes an accepted visit of today (key of the visit log): its lessons back to their package,
// the student's 本次签到/上次签到 back to what they were before it (from the log), the visit
// marked 已撤销; one write transaction. What went wrong, or "" when it was undone.
QString undoVisit(Database &db, qint64 visitKey, const QDate &today);
// The student's latest accepted visit of day (the one an undo at a student's row undoes):
// false when the log cannot be read; found empty when there is none.
bool latestAcceptedVisit(Database &db, const QString &number, const QDate &day, std::optional<Visit> &found);
// The question before an undo, naming the student and the visit's time.
QString undoQuestion(const Visit &visit);

} // namespace orvane
