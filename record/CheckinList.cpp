/*
 * Defines the check-in list's columns and search fields, decides whether a latest check-in counts
 * as today, builds a row's ten cells from the current record, and exports the list. The export
 * picks each column's cell kind from its title and passes the rest on to exportList.
 */
#include "record/CheckinList.h"

#include "common/core/Enrolment.h"
#include "common/sheet/SheetWriter.h"
#include "common/ui/ListExport.h"

#include <QFileInfo>

#include <cmath>

namespace orvane::record {

const std::vector<ColumnSpec> &checkinColumns() {
    static const std::vector<ColumnSpec> columns{
        {QStringLiteral("NO"), 40},       {QStringLiteral("学员编号"), 100},
        {QStringLiteral("学员姓名"), 80}, {QStringLiteral("性别"), 50},
        {QStringLiteral("上课类型"), 70}, {QStringLiteral("报名项目"), 100},
        {QStringLiteral("负责老师"), 70}, {QStringLiteral("备注信息"), 130},
        {QStringLiteral("已签到"), 80},   {QStringLiteral("签到时间"), 140},
    };
    return columns;
}

const std::vector<SearchField> &searchFields() {
    static const std::vector<SearchField> fields{
        {QStringLiteral("学员编号"), QStringLiteral("编号")},
        {QStringLiteral("学员姓名"), QStringLiteral("姓名")},
        {QStringLiteral("上课类型"), QStringLiteral("上课类型")},
        {QStringLiteral("负责老师"), QStringLiteral("负责老师")},
    };
    return fields;
}

bool checkedInToday(const QDateTime &checkIn, const QDateTime &now) {
    // Only the calendar dates are compared, so 00:01 and 23:59 of the same day both count.
    return checkIn.date() == now.date();
}

qint64 hoursSince(const QDateTime &checkIn, const QDateTime &now) {
    const double days = static_cast<double>(checkIn.msecsTo(now)) / 86400000.0;
    // Exactly 3 h is 10800000 ms, or 0.125 days; days*24 can land just under 3.0, and the added
    // 1/172800 hour (about 0.02 s) lets trunc give 3. Minus 1.5 h truncates to -1.
    return static_cast<qint64>(std::trunc(days * 24.0 + 1.0 / 172800.0));
}

QStringList checkinRow(int position, const RecordSet &rs, const QDateTime &checkIn, const QDateTime &now) {
    // The cells must follow the order of checkinColumns, because the model and the export pair
    // cells with titles by position.
    return {
        QString::number(position),
        rs.readText(QStringLiteral("编号")),
        rs.readText(QStringLiteral("姓名")),
        rs.readLogical(QStringLiteral("性别")) ? QStringLiteral("男") : QStringLiteral("女"),
        rs.readText(QStringLiteral("上课类型")),
        // The enrolment as people read it, in the list and so in its export.
        readableEnrolment(rs.readText(QStringLiteral("培训课程"))),
        rs.readText(QStringLiteral("负责老师")),
        rs.readText(QStringLiteral("备注")),
        QString::number(hoursSince(checkIn, now)) + QStringLiteral("小时"),
        // When the student checked in, in the list and in its export.
        checkIn.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
    };
}

CellKind exportedKind(const QString &title) {
    // The positions are numbers and the times date-times, so that the office suite sorts
    // and sums them; every other column is text as shown.
    if (title == QLatin1String("NO"))
        return CellKind::Number;
    if (title == QStringLiteral("签到时间"))
        return CellKind::DateTime;
    return CellKind::Text;
}

bool exportCheckinList(const RowTableModel &list, const QString &path, const QString &sheetName,
                       int *cutCells) {
    std::vector<SheetColumn> columns;
    for (const ColumnSpec &c : list.columns())
        columns.push_back({c.title, c.width, exportedKind(c.title)});
    return exportList(list, path, sheetName, std::move(columns), cutCells);
}

} // namespace orvane::record
