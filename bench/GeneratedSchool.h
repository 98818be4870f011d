#pragma once
// Encrypted school databases of generated students for the benchmarks: every column of Trainee
// filled the way the modules fill it, built once per school size per run in a temporary
// directory of their own (or, with ORVANE_BENCH_SCHOOLS naming a folder, kept there and used
// again by later runs).
// Threading: one thread at a time (the benchmark's main thread).
#include "common/core/Enrolment.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <map>

struct sqlite3;

namespace benchmark {
class State;
}

namespace orvane {
class Database;
class RecordSet;
} // namespace orvane

namespace orvane::bench {

class GeneratedSchool {
  public:
    static inline const QString Password = QStringLiteral("472586");

    // With lastStudentCourses, the last student of every school is a regular student enrolled
    // in exactly those courses (the random draws, and so every other student, stay as they are).
    explicit GeneratedSchool(const QList<EnrolmentEntry> &lastStudentCourses = {});

    // The student number of student i: "XY" and six digits.
    static QString studentNumber(int i);

    // The database of n students, built on first use; empty when it could not be built.
    QString path(int n);

    // Opens the database at path on db with rs bound to it, as a window holds them; when that
    // fails the benchmark is skipped and false returned.
    static bool openRecordSet(benchmark::State &state, const QString &path, Database &db, RecordSet &rs);
    // A plain keyed SQLite connection to the database at path, or null (nothing left open).
    static sqlite3 *openConnection(const QString &path);

  private:
    bool build(const QString &path, int n) const;

    QList<EnrolmentEntry> lastStudentCourses_;
    QTemporaryDir dir_;
    std::map<int, QString> paths_;
};

} // namespace orvane::bench
