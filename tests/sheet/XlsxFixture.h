#pragma once
// Workbooks for tests, written with libxlsxwriter: each sheet a name and rows of cells. A
// cell is a QString (text), a number (int, qlonglong, double), a QDate (a date cell) or an
// invalid QVariant (no cell).
#include <QDate>
#include <QString>
#include <QVariant>
#include <vector>
#include <xlsxwriter.h>

namespace orvane::test {

using FixtureRow = std::vector<QVariant>;
struct FixtureSheet {
    QString name;
    std::vector<FixtureRow> rows;
};

inline bool writeXlsx(const QString &path, const std::vector<FixtureSheet> &sheets) {
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    if (!wb)
        return false;
    lxw_format *dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    for (const FixtureSheet &s : sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(wb, s.name.toUtf8().constData());
        for (size_t r = 0; r < s.rows.size(); ++r) {
            for (size_t c = 0; c < s.rows[r].size(); ++c) {
                const QVariant &v = s.rows[r][c];
                const auto row = lxw_row_t(r);
                const auto col = lxw_col_t(c);
                switch (v.typeId()) {
                case QMetaType::QString:
                    worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr);
                    break;
                case QMetaType::QDate: {
                    const QDate d = v.toDate();
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                    worksheet_write_datetime(ws, row, col, &dt, dateFormat);
                    break;
                }
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::Double:
                    worksheet_write_number(ws, row, col, v.toDouble(), nullptr);
                    break;
                default:
                    break;
                }
            }
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

} // namespace orvane::test
