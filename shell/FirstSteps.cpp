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
    s.coursesChosen = !courseRules(SchoolSettings(appDir).learning()).isEmpty();
    Database db;
    RecordSet rs;
    if (!openSchoolDatabase(db, appDir) || !rs.bind(&db))
        return s;
    // One column is enough to count the rows.
    const auto count = [&rs](const QString &table, const QString &column, int *n) {
        if (!rs.openColumns(table, {column}))
            return false;
        *n = rs.recordCount();
        rs.close();
        return true;
    };
    s.read = count(schema::Project, schema::ProjectName, &s.projects) &&
             count(schema::Shift, schema::ShiftName, &s.shifts) &&
             count(schema::Curriculum, schema::CourseName, &s.courses) &&
             count(schema::Teacher, schema::teacher::Number, &s.teachers) &&
             count(schema::Trainee, schema::trainee::Number, &s.students);
    return s;
}

QString firstStepsText(const SchoolState &s) {
    if (!s.read || (s.projects > 0 && s.shifts > 0 && s.courses > 0 && s.coursesChosen && s.students > 0))
        return QString();
    const auto step = [](const QString &name, bool done) {
        return done ? name + QStringLiteral(" ✓") : QStringLiteral("<b>%1</b>").arg(name);
    };
    const QStringList catalogues{
        step(QStringLiteral("新增项目"), s.projects > 0), step(QStringLiteral("新增班次"), s.shifts > 0),
        step(QStringLiteral("新增课程"), s.courses > 0), step(QStringLiteral("新增老师"), s.teachers > 0)};
    return QStringLiteral("新学校的第一步: %1 → %2 → %3")
        .arg(catalogues.join(QStringLiteral("、")), step(QStringLiteral("设置 (当前上课)"), s.coursesChosen),
             step(QStringLiteral("添加学员"), s.students > 0));
}

} // namespace orvane::shell
