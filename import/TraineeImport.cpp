#include "import/TraineeImport.h"

#include "common/core/Database.h"

namespace orvane::import {

namespace {
const QString TextColumns[] = {QStringLiteral("编号"),     QStringLiteral("姓名"),     QString(),
                               QStringLiteral("负责老师"), QStringLiteral("上课类型"), QStringLiteral("推荐学员"),
                               QStringLiteral("培训课程"), QStringLiteral("联系手机")};
// The order in which a new row's texts are written: A, B, D, E, F, G, H (C is the logical).
const int TextOrder[] = {0, 1, 3, 4, 5, 6, 7};
} // namespace

ImportResult importRows(Database &db, RecordSet &rs, const std::vector<QStringList> &rows, const QDateTime &enrolled) {
    ImportResult r;
    r.rows = int(rows.size());
    if (!rs.open(selectAllFrom(QStringLiteral("Trainee")), RecordSet::SqlText))
        return r;
    WriteTransaction tx(&db);
    if (!tx.active()) {
        rs.close();
        return r;
    }
    int imported = 0;
    for (const QStringList &row : rows) {
        const QString number = row.value(0);
        if (number.isEmpty())
            continue; // counted among the failed ones
        rs.addNew();
        for (int k : TextOrder)
            rs.writeText(TextColumns[k], row.value(k));
        rs.writeDateTime(QStringLiteral("报名时间"), enrolled);
        rs.writeLogical(QStringLiteral("性别"), row.value(2) != QStringLiteral("女"));
        if (rs.writeBack() != 1) {
            // Never half a sheet: the rows written so far go too.
            tx.rollback();
            rs.close();
            return r;
        }
        ++imported;
    }
    r.stored = tx.commit();
    rs.close();
    r.imported = r.stored ? imported : 0;
    return r;
}

QString resultText(const ImportResult &r) {
    if (r.imported == r.rows)
        return QStringLiteral("全部数据导入成功！");
    return QStringLiteral("成功导入数:%1条,失败数:%2").arg(r.imported).arg(r.rows - r.imported);
}

} // namespace orvane::import
