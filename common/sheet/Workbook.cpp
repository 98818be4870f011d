/*
 * Opens a workbook by the container its first bytes show, and turns cell values into texts: one
 * cell looked up in a row sorted by column, numbers without exponent to fifteen significant
 * digits, and day serials in the 1900 or 1904 system as yyyy-MM-dd, with a time when the day is
 * not whole.
 */
#include "common/sheet/Workbook.h"

#include "common/core/SafeFile.h"
#include "common/sheet/XlsReader.h"
#include "common/sheet/XlsxReader.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace orvane::sheet {

QString SheetRows::text(int row, int column) const {
    if (row < 0 || size_t(row) >= rows.size())
        return QString();
    const SheetRow &r = rows[size_t(row)];
    // Binary search, so a row's cells must be sorted by column; a missing row or cell reads as
    // empty.
    const auto it = std::lower_bound(r.begin(), r.end(), column,
                                     [](const SheetCell &c, int col) { return c.column < col; });
    return it != r.end() && it->column == column ? it->text : QString();
}

std::unique_ptr<Workbook> openWorkbookBytes(const QByteArray &bytes) {
    // An OLE compound file is the .xls container; a zip archive the .xlsx one.
    static const QByteArray cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (bytes.startsWith(cfb))
        return openXls(bytes);
    if (bytes.startsWith("PK"))
        return openXlsx(bytes);
    return nullptr;
}

std::unique_ptr<Workbook> openWorkbook(const QString &path) {
    const std::optional<QByteArray> bytes = readRegularFile(path, WorkbookFileCap);
    if (!bytes)
        return nullptr;
    return openWorkbookBytes(*bytes);
}

QString renderNumber(double value) {
    if (!std::isfinite(value))
        return QString();
    if (value == 0)
        return QStringLiteral("0"); // also -0
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Fifteen significant digits, as a spreadsheet keeps them, written out without exponent.
    const int intDigits = std::fabs(value) >= 1 ? int(std::floor(std::log10(std::fabs(value)))) + 1 : 0;
    int decimals = 15 - intDigits;
    if (std::fabs(value) < 1) {
        // Leading zeros after the point do not count as significant digits.
        decimals += int(-std::floor(std::log10(std::fabs(value)))) - 1;
    }
    // For 1e16, which is whole but past 1e15, decimals comes out -2 and is raised to 0.
    decimals = std::clamp(decimals, 0, 330);
    QString s = QString::number(value, 'f', decimals);
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

std::optional<QString> renderTimeOfDay(double serial) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    // Rounds to the second before taking the day's part: 0.99999999 gives 86400 s, which wraps to
    // 00:00:00.
    const qint64 secOfDay = qint64(std::llround(serial * 86400.0)) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(secOfDay / 3600, 2, 10, QChar('0'))
        .arg(secOfDay / 60 % 60, 2, 10, QChar('0'))
        .arg(secOfDay % 60, 2, 10, QChar('0'));
}

std::optional<QString> renderDateSerial(double serial, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    // Rounding the whole serial first moves a time just before midnight to the next day: 1.9999999
    // gives day 2 at 00:00:00.
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    const qint64 secOfDay = seconds % 86400;
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else if (days == 60) {
        // The spreadsheet's own 29 February 1900, a day that never was.
        date = QDate();
    } else {
        // Serial 1 gives 1900-01-01; from 61 on, the base moves back a day to skip the day 60
        // counts, so 61 gives 1900-03-01.
        date = days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
    }
    QString text =
        date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("1900-02-29");
    if (secOfDay != 0)
        text += QStringLiteral(" %1:%2:%3")
                    .arg(secOfDay / 3600, 2, 10, QChar('0'))
                    .arg(secOfDay / 60 % 60, 2, 10, QChar('0'))
                    .arg(secOfDay % 60, 2, 10, QChar('0'));
    return text;
}

} // namespace orvane::sheet
