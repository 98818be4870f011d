#include "common/core/Schema.h"

#include "common/core/Layout.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvane::schema {

namespace {
const QString Text = QStringLiteral("TEXT");
const QString Logical = QStringLiteral("INTEGER NOT NULL DEFAULT 0");
// Lessons: a number with at most one decimal, kept exact on the server.
const QString LessonCount = QStringLiteral("REAL NOT NULL DEFAULT 0");
// Money: optional, rounded to cents when stored.
const QString Money = QStringLiteral("REAL");
} // namespace

const QList<TableDef> &layout() {
    using namespace trainee;
    static const QList<TableDef> tables{
        {Trainee,
         {{Number, Text},
          {Name, Text},
          {Sex, Logical},
          {trainee::Teacher, Text},
          {ClassType, Text},
          {Referrer, Text},
          {trainee::Phone, Text},
          {Mobile, Text},
          {Address, Text},
          {Remarks, Text},
          {Courses, Text},
          {Enrolled, Text},
          {LastCheckIn, Text},
          {ThisCheckIn, Text},
          {Graduated, Logical},
          {Completed, Logical}}},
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
          {visit::Desk, Text},
          {visit::Lessons, LessonCount, true},
          {visit::PackageKey, QStringLiteral("INTEGER NOT NULL DEFAULT 0"), true}},
         true},
        {Timetable,
         {{timetable::Key, QStringLiteral("INTEGER PRIMARY KEY")},
          {timetable::Project, Text},
          {timetable::Shift, Text},
          {timetable::Weekday, QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
          {timetable::Start, Text},
          {timetable::End, Text}},
         true},
        // One row per name (SchoolSettings changes a name's row or adds it, in one write
        // transaction).
        {Setting,
         {{QStringLiteral("序号"), QStringLiteral("INTEGER PRIMARY KEY")},
          {schoolsetting::Name, Text},
          {schoolsetting::Value, Text}},
         true},
        {Package,
         {{package::Key, QStringLiteral("INTEGER PRIMARY KEY")},
          {package::Number, Text},
          {package::Project, Text},
          {package::Course, Text},
          {package::Shift, Text},
          {package::Lessons, LessonCount},
          {package::Used, LessonCount},
          {package::ValidUntil, Text},
          {package::Bought, Text},
          {package::Amount, Money},
          {package::Remark, Text}},
         true},
    };
    return tables;
}

const TableDef &photoTable() {
    static const TableDef table{
        Photo,
        {{photo::Number, QStringLiteral("TEXT PRIMARY KEY")}, {photo::Picture, QStringLiteral("BLOB")}}};
    return table;
}

const QList<IndexDef> &indexes() {
    static const QList<IndexDef> list{
        {TraineeNumberIndex, Trainee, {trainee::Number}},
        {TraineeCheckInIndex, Trainee, {trainee::ClassType, trainee::ThisCheckIn}, true},
        {QStringLiteral("CheckinLog_time"), CheckinLog, {visit::Time, visit::ClassType, visit::Result}},
        {QStringLiteral("CheckinLog_number"), CheckinLog, {visit::Number, visit::Time}},
        // The student's packages, and what is left per student read from the index alone.
        {QStringLiteral("Package_number"),
         Package,
         {package::Number, package::ValidUntil, package::Lessons, package::Used}},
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

namespace {

QString quotedList(const QStringList &names) {
    QStringList quoted;
    for (const QString &n : names)
        quoted << quotedName(n);
    return quoted.join(QStringLiteral(", "));
}

const TableDef *tableDef(const QString &name) {
    for (const TableDef &t : layout())
        if (t.name == name)
            return &t;
    return name == Photo ? &photoTable() : nullptr;
}

// The file's text of one table and its indexes.
QString createFileTableSql(const TableDef &t) {
    QStringList columns;
    for (const ColumnDef &c : t.columns)
        columns << quotedName(c.name) + ' ' + c.type;
    QString sql = QStringLiteral("CREATE TABLE %1 (%2);\n").arg(t.name, columns.join(QStringLiteral(", ")));
    for (const IndexDef &i : indexes())
        if (i.table == t.name)
            sql += QStringLiteral("CREATE INDEX %1 ON %2(%3);\n").arg(i.name, i.table, quotedList(i.columns));
    return sql;
}

const QString KeyType = QStringLiteral("INTEGER PRIMARY KEY");

} // namespace

QString createSchemaSql() {
    QString sql;
    for (const TableDef &t : layout())
        sql += createFileTableSql(t);
    // Every table of the layout: the database is at the layout's current version.
    return sql + QStringLiteral("PRAGMA user_version = %1;\n").arg(layout::currentVersion());
}

QString createCheckinLogSql() {
    return createFileTableSql(*tableDef(CheckinLog));
}

QString createFileTableSql(const QString &table) {
    const TableDef *t = tableDef(table);
    return t ? createFileTableSql(*t) : QString();
}

QString createPhotoTableSql() {
    return createFileTableSql(photoTable());
}

QString keyColumnOf(const QString &table) {
    if (table == Photo)
        return QString(); // keyed by its number, not by a row key
    if (const TableDef *t = tableDef(table))
        for (const ColumnDef &c : t->columns)
            if (c.type == KeyType)
                return c.name;
    return QString();
}

QString serverColumnType(const QString &fileType) {
    if (fileType == Text)
        return QStringLiteral("text");
    if (fileType == Logical)
        return QStringLiteral("integer NOT NULL DEFAULT 0");
    if (fileType == KeyType)
        return QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    if (fileType == LessonCount)
        return QStringLiteral("numeric(12,1) NOT NULL DEFAULT 0");
    if (fileType == Money)
        return QStringLiteral("double precision");
    if (fileType == QLatin1String("TEXT PRIMARY KEY"))
        return QStringLiteral("text PRIMARY KEY");
    if (fileType == QLatin1String("BLOB"))
        return QStringLiteral("bytea");
    return QString();
}

int integerColumnBits(const QString &table, const QString &column) {
    for (const TableDef &t : layout()) {
        if (t.name.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        for (const ColumnDef &c : t.columns)
            if (c.name == column)
                return c.type == Logical ? 32 : c.type == KeyType ? 64 : 0;
    }
    return 0;
}

QString createServerTableSql(const QString &table) {
    const TableDef *def = tableDef(table);
    if (!def)
        return QString();
    const TableDef &t = *def;
    QStringList columns;
    for (const ColumnDef &c : t.columns)
        columns << quotedName(c.name) + ' ' + serverColumnType(c.type);
    // Last, so that an INSERT naming no columns fills the layout's columns as in the file. The
    // photos are keyed by student number.
    if (keyColumnOf(t.name).isEmpty() && t.name != Photo)
        columns << QStringLiteral("%1 %2").arg(QLatin1String(ServerRowKey), serverColumnType(KeyType));
    QString sql =
        QStringLiteral("CREATE TABLE %1 (%2);\n").arg(tableName(t.name), columns.join(QStringLiteral(", ")));
    // Each index ends with the row key, as every index of the file does: a lookup of equal
    // values walked in row order ("... WHERE 编号 = ? AND rowid <= ? ORDER BY rowid LIMIT 1")
    // is then one index range whatever the planner knows of the table, never a walk of the
    // whole table in key order.
    const QString rowKey = keyColumnOf(t.name).isEmpty() ? QLatin1String(ServerRowKey) : keyColumnOf(t.name);
    for (const IndexDef &i : indexes())
        if (i.table == t.name)
            sql +=
                QStringLiteral("CREATE INDEX %1 ON %2 (%3);\n")
                    .arg(tableName(i.name), tableName(i.table), quotedList(i.columns + QStringList{rowKey}));
    return sql;
}

QString createServerSchemaSql() {
    QString sql;
    for (const TableDef &t : layout())
        sql += createServerTableSql(t.name);
    return sql + createServerTableSql(Photo);
}

QString addColumnSql(const QString &table, const QString &column, bool server) {
    const TableDef *t = tableDef(table);
    if (!t)
        return QString();
    for (const ColumnDef &c : t->columns)
        if (c.name == column)
            return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;\n")
                .arg(tableName(table), quotedName(column), server ? serverColumnType(c.type) : c.type);
    return QString();
}

QString tableName(const QString &table) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(table).hasMatch() ? table : quotedName(table);
}

QString quotedName(const QString &name) {
    QString q = name;
    q.replace('"', QStringLiteral("\"\""));
    return '"' + q + '"';
}

} // namespace orvane::schema
