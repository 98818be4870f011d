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
// The school's week: one row per session (a project and shift taught on a weekday, from a time
// to a time).
inline const QString Timetable = QStringLiteral("Timetable");
// The settings that hold for the whole school, one row per key of the settings file.
inline const QString Setting = QStringLiteral("Setting");
// The lessons a student bought, one row per package, with what the desk consumed of them.
inline const QString Package = QStringLiteral("Package");

// The photos of a school on the server, one row per student number (a school in a file keeps
// them as files in Photos/). Not part of layout(): only the server, and a copy that carries
// photos inside a file, hold it.
inline const QString Photo = QStringLiteral("Photo");

// Tables that a database made before them lacks; opening such a database adds them (the
// steps of its layout, Layout.h).
inline const QStringList TablesAddedAtOpen{CheckinLog, Timetable, Setting, Package};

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
// The lessons the visit consumed (0 when none), and the 序号 of the package they came from (0
// when none): both joined the log after it was made and are added at open.
inline const QString Lessons = QStringLiteral("课时");
inline const QString PackageKey = QStringLiteral("课时包");

// The outcome of a scan as the visit log stores it: one text per outcome the desk shows.
inline const QString Accepted = QStringLiteral("签到成功");
inline const QString OnlineEnrolment = QStringLiteral("网上报名");
inline const QString TrialOver = QStringLiteral("试听时间已到");
inline const QString NoCourse = QStringLiteral("无课程");
inline const QString NoRecord = QStringLiteral("无记录");
// A second scan within the school's Repeat minutes of a check-in: no new visit.
inline const QString Repeat = QStringLiteral("重复刷卡");
// Refused because the school turns graduated or completed students away.
inline const QString Graduated = QStringLiteral("已毕业");
inline const QString Completed = QStringLiteral("已结业");
// Refused because no valid package of the course taught now has lessons left.
inline const QString LessonsUsedUp = QStringLiteral("课时已用完");
inline const QString LessonsExpired = QStringLiteral("课程已过期");
// An accepted visit undone at the desk: kept, but no longer a visit.
inline const QString Undone = QStringLiteral("已撤销");
// A package corrected or removed (课时: the change of its lessons, 课时包: its 序号).
inline const QString PackageChanged = QStringLiteral("课时更正");
inline const QString PackageRemoved = QStringLiteral("课时删除");
inline const QStringList Results{Accepted, OnlineEnrolment, TrialOver,     NoCourse,      NoRecord,
                                 Repeat,   Graduated,       Completed,     LessonsUsedUp, LessonsExpired,
                                 Undone,   PackageChanged,  PackageRemoved};
} // namespace visit

namespace timetable {
inline const QString Key = QStringLiteral("序号");
inline const QString Project = QStringLiteral("项目");
inline const QString Shift = QStringLiteral("班次");
inline const QString Weekday = QStringLiteral("星期"); // 1 = Monday ... 7 = Sunday
inline const QString Start = QStringLiteral("开始");   // "HH:MM", 24-hour
inline const QString End = QStringLiteral("结束");
} // namespace timetable

namespace package {
inline const QString Key = QStringLiteral("序号");
inline const QString Number = QStringLiteral("编号"); // the student
inline const QString Project = QStringLiteral("项目");
inline const QString Course = QStringLiteral("课程");  // "" serves any course of the project
inline const QString Shift = QStringLiteral("班次");   // "" serves any shift of the project
inline const QString Lessons = QStringLiteral("课时"); // bought, at most one decimal
inline const QString Used = QStringLiteral("已用");
inline const QString ValidUntil = QStringLiteral("有效期至"); // "yyyy-MM-dd", the last valid day; "" none
inline const QString Bought = QStringLiteral("购买时间");     // "yyyy-MM-dd HH:mm:ss"
inline const QString Amount = QStringLiteral("金额");         // money paid; null when not given
inline const QString Remark = QStringLiteral("备注");
} // namespace package

namespace schoolsetting {
inline const QString Name = QStringLiteral("名称"); // the key as the settings file names it
inline const QString Value = QStringLiteral("值");
} // namespace schoolsetting

namespace photo {
inline const QString Number = QStringLiteral("编号");
inline const QString Picture = QStringLiteral("照片");
} // namespace photo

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

// The lookup indexes of the layout: 编号 of Trainee; 上课类型, 本次签到 of Trainee; 签到时间
// (with 上课类型 and 结果, so that counting a range by class type and outcome reads the index
// alone) and 编号, 签到时间 of CheckinLog; 编号 of Package (with 有效期至, 课时 and 已用, so that
// what is left per student reads the index alone).
const QList<IndexDef> &indexes();
// "CREATE INDEX IF NOT EXISTS ..." of one index in a database file.
QString createIndexSql(const IndexDef &index);

// The Photo table: 编号 its key, 照片 the photo file's bytes.
const TableDef &photoTable();

// SQL that creates every table (and the lookup indexes) in an empty database file, and
// records the layout's current version (Layout.h). Texts are
// TEXT, logicals INTEGER 0/1 defaulting to 0, date-times TEXT ("yyyy-MM-dd HH:mm:ss").
QString createSchemaSql();
// The part of it that creates CheckinLog and its indexes (on 签到时间 and on 编号, 签到时间).
QString createCheckinLogSql();
// The file's text that creates one table of the layout (or Photo) and its indexes; "" for
// another name.
QString createFileTableSql(const QString &table);
// The file's text that creates the Photo table.
QString createPhotoTableSql();

// The server's tables are made from the same layout, with the same names and columns, and values that read
// back identical: texts text, logicals integer 0/1 defaulting to 0, date-times text in the file's form. A
// table whose layout has no key column gets a hidden one, ServerRowKey, as its last column, that only the
// record set uses; CheckinLog's 序号 is its key, as in the file. Keys are identities (by default: a copy may
// keep them, and then moves the identity past them).
inline constexpr char ServerRowKey[] = "rowid";
// The column of the layout that is the table's row key ("序号" of CheckinLog), "" when the
// table has none of its own.
QString keyColumnOf(const QString &table);
// The server's declaration of a column declared fileType in the file; "" for a declaration
// the layout does not use.
QString serverColumnType(const QString &fileType);
// The width in bits of the server's integer that holds column of table (letter case of the
// table aside) when the layout declares it a logical (32) or a key (64); 0 for a column of
// another kind, or none of the layout. Such a column holds integers and nothing else.
int integerColumnBits(const QString &table, const QString &column);
// SQL that creates every table and index of the layout on the server, in an empty schema,
// and the Photo table.
QString createServerSchemaSql();
// The part of it that creates one table of the layout (or Photo) and its indexes ("" for
// another name).
QString createServerTableSql(const QString &table);

// "ALTER TABLE ... ADD COLUMN ..." of a column of the layout that joined its table later, as
// the file (server false) or the server declares it; "" for a column the layout lacks.
QString addColumnSql(const QString &table, const QString &column, bool server);

// A table or column name as an SQL identifier, in double quotes.
QString quotedName(const QString &name);
// A table name as SQL: a plain name (ASCII letters, digits and "_", as every table of the
// layout has) as it is, which both engines read without regard to letter case (the server
// keeps it in lower case), so that "SELECT 编号 FROM Trainee" reads alike on both; any other
// name quoted.
QString tableName(const QString &table);

} // namespace orvane::schema
