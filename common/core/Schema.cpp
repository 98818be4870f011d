#include "common/core/Schema.h"

#include <QStringList>

namespace orvane::schema {

namespace {
const QString Text = QStringLiteral("TEXT");
const QString Logical = QStringLiteral("INTEGER NOT NULL DEFAULT 0");
} // namespace

const QList<TableDef> &layout() {
    using namespace trainee;
    static const QList<TableDef> tables{
        {Trainee,
         {{Number, Text},   {Name, Text},    {Sex, Logical},         {trainee::Teacher, Text},
          {ClassType, Text}, {Referrer, Text}, {trainee::Phone, Text}, {Mobile, Text},
          {Address, Text},   {Remarks, Text},  {Courses, Text},       {Enrolled, Text},
          {LastCheckIn, Text}, {ThisCheckIn, Text}, {Graduated, Logical}, {Completed, Logical}}},
        {schema::Teacher,
         {{teacher::Number, Text},
          {teacher::Name, Text},
          {teacher::About, Text},
          {teacher::Phone, Text},
          {teacher::Resigned, Logical}}},
        {Project, {{ProjectName, Text}}},
        {Shift, {{ShiftName, Text}}},
        {Curriculum, {{CourseName, Text}}},
    };
    return tables;
}

QString createSchemaSql() {
    QString sql;
    for (const TableDef &t : layout()) {
        QStringList columns;
        for (const ColumnDef &c : t.columns)
            columns << quotedName(c.name) + ' ' + c.type;
        sql += QStringLiteral("CREATE TABLE %1 (%2);\n").arg(t.name, columns.join(QStringLiteral(", ")));
        if (t.name == Trainee)
            sql += QStringLiteral("CREATE INDEX Trainee_number ON Trainee(%1);\n").arg(quotedName(trainee::Number));
    }
    return sql;
}

QString quotedName(const QString &name) {
    QString q = name;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

} // namespace orvane::schema
