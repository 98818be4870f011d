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
        // Joined the layout after schools had databases; added to an older file at open.
        {CheckinLog,
         {{visit::Key, QStringLiteral("INTEGER PRIMARY KEY")},
          {visit::Number, Text},
          {visit::Name, Text},
          {visit::ClassType, Text},
          {visit::Time, Text},
          {visit::Result, Text},
          {visit::Desk, Text}},
         true},
    };
    return tables;
}

const QList<IndexDef> &indexes() {
    static const QList<IndexDef> list{
        {TraineeNumberIndex, Trainee, {trainee::Number}},
        {TraineeCheckInIndex, Trainee, {trainee::ClassType, trainee::ThisCheckIn}, true},
    };
    return list;
}

QString createIndexSql(const IndexDef &index) {
    QStringList columns;
    for (const QString &c : index.columns)
        columns << quotedName(c);
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3);\n")
        .arg(quotedName(index.name), quotedName(index.table), columns.join(QStringLiteral(", ")));
}

QString createSchemaSql() {
    QString sql;
    for (const TableDef &t : layout()) {
        // The visit log has indexes of its own, created with it.
        if (t.name == CheckinLog)
            continue;
        QStringList columns;
        for (const ColumnDef &c : t.columns)
            columns << quotedName(c.name) + ' ' + c.type;
        sql += QStringLiteral("CREATE TABLE %1 (%2);\n").arg(t.name, columns.join(QStringLiteral(", ")));
        for (const IndexDef &i : indexes()) {
            if (i.table == t.name)
                sql += createIndexSql(i);
        }
    }
    return sql + createCheckinLogSql();
}

// The index on 签到时间 carries 上课类型 and 结果 as well: counting a range by class type and
// outcome (the history's chart) then reads the index alone.
QString createCheckinLogSql() {
    return QStringLiteral(
        "CREATE TABLE CheckinLog (\"序号\" INTEGER PRIMARY KEY, \"编号\" TEXT, \"姓名\" TEXT, "
        "\"上课类型\" TEXT, \"签到时间\" TEXT, \"结果\" TEXT, \"签到台\" TEXT);\n"
        "CREATE INDEX CheckinLog_time ON CheckinLog(\"签到时间\", \"上课类型\", \"结果\");\n"
        "CREATE INDEX CheckinLog_number ON CheckinLog(\"编号\", \"签到时间\");\n");
}

QString quotedName(const QString &name) {
    QString q = name;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

} // namespace orvane::schema
