#pragma once
// Table and column names of the school's database, exactly as stored, and the one definition
// of its layout: what new databases are created with and what a restored file must hold.
#include <QList>
#include <QString>
#include <QStringList>

namespace orvane::schema {

inline const QString Trainee = QStringLiteral("Trainee");
inline const QString Teacher = QStringLiteral("Teacher");
inline const QString Project = QStringLiteral("Project");
inline const QString Shift = QStringLiteral("Shift");
inline const QString Curriculum = QStringLiteral("Curriculum");
// One row per scan at the desk: every visit, refused and unknown ones included.
inline const QString CheckinLog = QStringLiteral("CheckinLog");

// Tables that a database made before them lacks; opening such a database adds them.
inline const QStringList TablesAddedAtOpen{CheckinLog};

namespace trainee {
inline const QString Number = QStringLiteral("编号");
inline const QString Name = QStringLiteral("姓名");
inline const QString Sex = QStringLiteral("性别");
inline const QString Teacher = QStringLiteral("负责老师");
inline const QString ClassType = QStringLiteral("上课类型");
inline const QString Referrer = QStringLiteral("推荐学员");
inline const QString Phone = QStringLiteral("联系电话");
inline const QString Mobile = QStringLiteral("联系手机");
inline const QString Address = QStringLiteral("联系地址");
inline const QString Remarks = QStringLiteral("备注");
inline const QString Courses = QStringLiteral("培训课程");
inline const QString Enrolled = QStringLiteral("报名时间");
inline const QString LastCheckIn = QStringLiteral("上次签到");
inline const QString ThisCheckIn = QStringLiteral("本次签到");
inline const QString Graduated = QStringLiteral("毕业");
inline const QString Completed = QStringLiteral("结业");
} // namespace trainee

namespace teacher {
inline const QString Number = QStringLiteral("老师编号");
inline const QString Name = QStringLiteral("老师姓名");
inline const QString About = QStringLiteral("老师简介");
inline const QString Phone = QStringLiteral("联系电话");
inline const QString Resigned = QStringLiteral("离职");
} // namespace teacher

namespace visit {
inline const QString Key = QStringLiteral("序号");
inline const QString Number = QStringLiteral("编号");
inline const QString Name = QStringLiteral("姓名");
inline const QString ClassType = QStringLiteral("上课类型");
inline const QString Time = QStringLiteral("签到时间");
inline const QString Result = QStringLiteral("结果");
inline const QString Desk = QStringLiteral("签到台");

// The outcome of a scan as the visit log stores it: one text per outcome the desk shows.
inline const QString Accepted = QStringLiteral("签到成功");
inline const QString OnlineEnrolment = QStringLiteral("网上报名");
inline const QString TrialOver = QStringLiteral("试听时间已到");
inline const QString NoCourse = QStringLiteral("无课程");
inline const QString NoRecord = QStringLiteral("无记录");
inline const QStringList Results{Accepted, OnlineEnrolment, TrialOver, NoCourse, NoRecord};
} // namespace visit

inline const QString ProjectName = QStringLiteral("项目名称");
inline const QString ShiftName = QStringLiteral("班次名称");
inline const QString CourseName = QStringLiteral("课程名称");

// Class types that change what the desk decides.
inline const QString RegularClass = QStringLiteral("正常听课");
inline const QString FreeTrial = QStringLiteral("免费试听");
inline const QString OnlineEnrolment = QStringLiteral("网上报名");

struct ColumnDef {
    QString name;
    QString type; // the declaration after the name, e.g. "TEXT", "INTEGER NOT NULL DEFAULT 0"
    // Joined the layout after schools had databases: added to an older file when it is
    // opened, so a file made before may lack it.
    bool addedLater = false;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    bool addedLater = false; // as ColumnDef::addedLater, for a whole table
};

// Every table of the layout with its columns, in creation order.
const QList<TableDef> &layout();

// An index of the layout on one of the school's tables (the visit log's come with it).
struct IndexDef {
    QString name;
    QString table;
    QStringList columns;
    bool addedLater = false; // as ColumnDef::addedLater: an older file may lack it
};

// The lookup by student number.
inline const QString TraineeNumberIndex = QStringLiteral("Trainee_number");
// Class type and latest check-in: the students of a class type who checked in on a day are
// found among the index's entries alone.
inline const QString TraineeCheckInIndex = QStringLiteral("Trainee_type_checkin");

// The indexes of the school's tables, created with them.
const QList<IndexDef> &indexes();
// "CREATE INDEX IF NOT EXISTS ..." of one index.
QString createIndexSql(const IndexDef &index);

// SQL that creates every table (and the lookup indexes) in an empty database. Texts are
// TEXT, logicals INTEGER 0/1 defaulting to 0, date-times TEXT.
QString createSchemaSql();
// The part of it that creates CheckinLog and its indexes (on 签到时间 and on 编号, 签到时间).
QString createCheckinLogSql();

// A table or column name as an SQL identifier, in double quotes.
QString quotedName(const QString &name);

} // namespace orvane::schema
