#pragma once
// A test's look inside a written .xlsx workbook: the sheet names and the first sheet's cells
// as the import's reader gives them back (so the writer and the reader are tested against
// each other), and the kinds of cell the sheet's XML holds (every exported cell must be
// stored as a text). Header-only, so that each test program can include it.
#include "common/sheet/Workbook.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include <minizip/unzip.h>

namespace orvane::test {

struct PeekedWorkbook {
    QStringList sheetNames;
    // The first sheet's cells as texts, row by row, each row as wide as the widest; a cell
    // the sheet does not hold is "".
    std::vector<QStringList> cells;
    // Kinds of cell ("s" shared string, "inlineStr", "n" number, ...) seen in the first sheet.
    QStringList cellKinds;
};

// One part of the zip archive, whole; nullopt when it is missing or cannot be read.
inline std::optional<QByteArray> zipPart(const QString &zipPath, const char *part) {
    unzFile zip = unzOpen64(zipPath.toLocal8Bit().constData());
    if (!zip)
        return std::nullopt;
    std::optional<QByteArray> out;
    if (unzLocateFile(zip, part, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        QByteArray data;
        char buf[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
            data.append(buf, n);
        if (unzCloseCurrentFile(zip) == UNZ_OK && n == 0)
            out = data;
    }
    unzClose(zip);
    return out;
}

inline std::optional<PeekedWorkbook> peekWorkbook(const QString &path) {
    const std::unique_ptr<sheet::Workbook> book = sheet::openWorkbook(path);
    const std::optional<QByteArray> xml = zipPart(path, "xl/worksheets/sheet1.xml");
    if (!book || !xml)
        return std::nullopt;
    PeekedWorkbook out;
    out.sheetNames = book->sheetNames();
    const std::optional<sheet::SheetRows> rows = book->readRows(0, sheet::MaxSheetRows);
    if (!rows)
        return std::nullopt;
    for (size_t r = 0; r < rows->rows.size(); ++r) {
        QStringList line;
        for (int c = 0; c < rows->columnCount; ++c)
            line << rows->text(int(r), c);
        out.cells.push_back(line);
    }
    // A cell element's kind: its t attribute ("" for a number, which has none).
    static const QRegularExpression cellTag(QStringLiteral("<c\\b([^>]*)>"));
    static const QRegularExpression kindAttr(QStringLiteral("\\bt=\"([^\"]*)\""));
    auto it = cellTag.globalMatch(QString::fromUtf8(*xml));
    while (it.hasNext()) {
        const QRegularExpressionMatch kind = kindAttr.match(it.next().captured(1));
        const QString k = kind.hasMatch() ? kind.captured(1) : QString();
        if (!out.cellKinds.contains(k))
            out.cellKinds << k;
    }
    return out;
}

} // namespace orvane::test
