#pragma once
// Sample data of a small school for a demo application directory: catalogues, teachers,
// students with enrolments, today's check-ins, the visits of the past weeks, and photos. Used by one thread;
// painting the photos needs a QGuiApplication.
#include <QDateTime>
#include <QList>
#include <QString>

namespace orvane {
class NewDatabase;
}

namespace orvane::school {

class DemoSchool {
  public:
    // Dates are laid out around now: enrolments in the past weeks, check-ins earlier today.
    explicit DemoSchool(const QDateTime &now);

    // The course rules of the settings key Learning that some students' enrolments match.
    static QString learningRules();

    bool fill(NewDatabase &db) const;
    // Writes Photos/<编号>.pzv for the students that have a photo, never over an existing
    // file; returns how many were written.
    int writePhotos(const QString &appDir) const;

    int studentCount() const { return int(students_.size()); }
    int teacherCount() const;
    int checkedInToday() const;
    int visitCount() const { return int(visits_.size()); }
    int photoCount() const;
    int projectCount() const;
    int shiftCount() const;
    int courseCount() const;

  private:
    struct Student {
        QString number;
        QString name;
        bool male = false;
        QString teacher;
        QString classType;
        QString referrer;
        QString phone;
        QString mobile;
        QString address;
        QString remarks;
        QString courses;
        QDateTime enrolled;
        QDateTime lastCheckIn; // invalid: never set
        QDateTime thisCheckIn;
        bool graduated = false;
        bool completed = false;
        bool hasPhoto = true;
        bool hasCourseNow = false; // an enrolment matches the course rules
    };

    // One scan at the desk, as the visit log holds it.
    struct DemoVisit {
        QString number;
        QString name;
        QString classType;
        QDateTime at;
        QString result;
        QString desk;
    };
    void addVisits();
    bool fillVisits(NewDatabase &db) const;

    QList<Student> students_;
    QList<DemoVisit> visits_;
    QDateTime now_;
};

} // namespace orvane::school
