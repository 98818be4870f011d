#pragma once
// A test's look inside a written .xlsx workbook, straight from its zip parts: the sheet names
// and the texts of the first sheet's cells. Only what the writer's tests need to see what was
// written; the import tool's reader is the one the program uses. Header-only, so that each
// test program of the folder can include it.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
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

// A text as a reader shows it: "_xHHHH_" stands for the character of code HHHH.
inline QString unescapeText(const QString &raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        bool ok = false;
        if (raw[i] == QLatin1Char('_') && i + 6 < raw.size() && raw[i + 1] == QLatin1Char('x') &&
            raw[i + 6] == QLatin1Char('_')) {
            const uint code = raw.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

// The text of an element holding <t> children (a shared string or an inline string): the
// runs joined, as a reader shows them.
inline QString readStringItem(QXmlStreamReader &x, const QString &endName) {
    QString text;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("t"))
            text += unescapeText(x.readElementText());
        else if (x.isEndElement() && x.name() == endName)
            break;
    }
    return text;
}

// Column index of a cell reference such as "AB12" (0-based), and its row (1-based).
inline std::pair<int, int> cellPosition(const QString &ref) {
    int col = 0, i = 0;
    while (i < ref.size() && ref[i].isLetter())
        col = col * 26 + (ref[i++].toUpper().unicode() - 'A' + 1);
    return {col - 1, ref.mid(i).toInt()};
}

inline std::optional<PeekedWorkbook> peekWorkbook(const QString &path) {
    const std::optional<QByteArray> book = zipPart(path, "xl/workbook.xml");
    const std::optional<QByteArray> sheet = zipPart(path, "xl/worksheets/sheet1.xml");
    if (!book || !sheet)
        return std::nullopt;
    PeekedWorkbook out;
    {
        QXmlStreamReader x(*book);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("sheet"))
                out.sheetNames << x.attributes().value(QLatin1String("name")).toString();
        }
        if (x.hasError())
            return std::nullopt;
    }
    QStringList shared;
    if (const std::optional<QByteArray> sst = zipPart(path, "xl/sharedStrings.xml")) {
        QXmlStreamReader x(*sst);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                shared << readStringItem(x, QStringLiteral("si"));
        }
        if (x.hasError())
            return std::nullopt;
    }
    QMap<int, QMap<int, QString>> grid;
    int width = 0;
    QXmlStreamReader x(*sheet);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement() || x.name() != QLatin1String("c"))
            continue;
        const auto [col, row] = cellPosition(x.attributes().value(QLatin1String("r")).toString());
        const QString kind = x.attributes().value(QLatin1String("t")).toString();
        if (!out.cellKinds.contains(kind))
            out.cellKinds << kind;
        QString text;
        if (kind == QLatin1String("inlineStr")) {
            text = readStringItem(x, QStringLiteral("c"));
        } else {
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("v"))
                    text = x.readElementText();
                else if (x.isEndElement() && x.name() == QLatin1String("c"))
                    break;
            }
            if (kind == QLatin1String("s"))
                text = shared.value(text.toInt());
        }
        grid[row][col] = text;
        width = std::max(width, col + 1);
    }
    if (x.hasError())
        return std::nullopt;
    const int rows = grid.isEmpty() ? 0 : grid.lastKey();
    for (int r = 1; r <= rows; ++r) {
        QStringList line;
        for (int c = 0; c < width; ++c)
            line << grid.value(r).value(c);
        out.cells.push_back(line);
    }
    return out;
}

} // namespace orvane::test
