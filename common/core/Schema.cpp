#include "common/core/Schema.h"

namespace orvane::schema {

QString createSchemaSql() {
    return QStringLiteral(
        "CREATE TABLE Trainee ("
        "\"编号\" TEXT, \"姓名\" TEXT, \"性别\" INTEGER NOT NULL DEFAULT 0, \"负责老师\" TEXT, "
        "\"上课类型\" TEXT, \"推荐学员\" TEXT, \"联系电话\" TEXT, \"联系手机\" TEXT, \"联系地址\" TEXT, "
        "\"备注\" TEXT, \"培训课程\" TEXT, \"报名时间\" TEXT, \"上次签到\" TEXT, \"本次签到\" TEXT, "
        "\"毕业\" INTEGER NOT NULL DEFAULT 0, \"结业\" INTEGER NOT NULL DEFAULT 0);\n"
        "CREATE INDEX Trainee_number ON Trainee(\"编号\");\n"
        "CREATE TABLE Teacher (\"老师编号\" TEXT, \"老师姓名\" TEXT, \"老师简介\" TEXT, \"联系电话\" TEXT, "
        "\"离职\" INTEGER NOT NULL DEFAULT 0);\n"
        "CREATE TABLE Project (\"项目名称\" TEXT);\n"
        "CREATE TABLE Shift (\"班次名称\" TEXT);\n"
        "CREATE TABLE Curriculum (\"课程名称\" TEXT);\n") +
           createCheckinLogSql();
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
