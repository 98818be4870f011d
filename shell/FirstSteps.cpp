/*
 * Reads whether a school's database has begun its catalogues and students, and turns that into the
 * launcher's first-steps line. readSchoolState opens the school database, reads the course rule
 * through SchoolSettings, then asks five tables in turn for a first row. firstStepsDone and
 * firstStepsText read only the resulting SchoolState, so they can run wherever that state is.
 */
#include "shell/FirstSteps.h"

#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"

#include <QStringList>

namespace orvane::shell {

SchoolState readSchoolState(const QString &appDir) {
    SchoolState s;
    Database db;
    RecordSet rs;
    const bool open = openSchoolDatabase(db, appDir);
    // The school's course rule (its table Setting), this PC's file's when it cannot be read.
    SchoolSettings settings(appDir);
    if (open)
        settings.readSchool(db);
    // coursesChosen is set before the open check, from this PC's settings when the database is
    // closed; the table flags and read then stay false.
    s.coursesChosen = !courseRules(settings.learning()).isEmpty();
    if (!open || !rs.bind(&db))
        return s;
    // One column of the first row is enough: a school's tables are never counted whole.
    const auto hasRow = [&db, &rs](const QString &table, const QString &column, bool *has) {
        // The failure is cleared first so an empty table (no first row, no failure) is told apart
        // from a failed read; only the failed read gives false.
        db.clearFailure();
        if (!rs.openColumns(table, {column}))
            return false;
        *has = rs.moveFirst();
        const bool answered = *has || db.lastFailure() == DbFailure::None;
        rs.close();
        return answered;
    };
    // The && stops at the first table that cannot be answered, leaving read and every later flag
    // false.
    s.read = hasRow(schema::Project, schema::ProjectName, &s.projects) &&
             hasRow(schema::Shift, schema::ShiftName, &s.shifts) &&
             hasRow(schema::Curriculum, schema::CourseName, &s.courses) &&
             hasRow(schema::Teacher, schema::teacher::Number, &s.teachers) &&
             hasRow(schema::Trainee, schema::trainee::Number, &s.students);
    return s;
}

bool firstStepsDone(const SchoolState &s) {
    // teachers is not asked for here, so a school without a teacher but with every other step done
    // gets an empty line.
    return s.read && s.projects && s.shifts && s.courses && s.coursesChosen && s.students;
}

QString firstStepsText(const SchoolState &s) {
    if (!s.read || firstStepsDone(s))
        return QString();
    const auto step = [](const QString &name, bool done) {
        // The label is rich text: a done step gets a tick, a step still to do is bold.
        return done ? name + QStringLiteral(" ✓") : QStringLiteral("<b>%1</b>").arg(name);
    };
    const QStringList catalogues{
        step(QStringLiteral("新增项目"), s.projects), step(QStringLiteral("新增班次"), s.shifts),
        step(QStringLiteral("新增课程"), s.courses), step(QStringLiteral("新增老师"), s.teachers)};
    return QStringLiteral("新学校的第一步: %1 → %2 → %3")
        .arg(catalogues.join(QStringLiteral("、")), step(QStringLiteral("设置 (当前上课)"), s.coursesChosen),
             step(QStringLiteral("添加学员"), s.students));
}

} // namespace orvane::shell
