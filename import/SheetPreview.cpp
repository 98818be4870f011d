#include "import/SheetPreview.h"

#include "common/core/Gbk.h"
#include "common/core/Settings.h"

#include <algorithm>
#include <cmath>

namespace orvane::import {

std::vector<ListedSheet> listedSheets(const QStringList &sheetNames) {
    std::vector<ListedSheet> out;
    for (int i = 0; i < sheetNames.size(); ++i) {
        if (sheetNames[i] == QLatin1String("tblContacts"))
            continue;
        QString name = sheetNames[i];
        name.remove(QLatin1Char('\'')).remove(QLatin1Char('$'));
        out.push_back({name, i});
    }
    return out;
}

int requestedRows(const QString &countText) {
    const double n = std::trunc(settingNumber(countText));
    if (!(n > 0))
        return 0;
    return n >= double(sheet::MaxSheetRows) ? sheet::MaxSheetRows : int(n);
}

QString columnTitle(int k) { return k >= 0 && k < 26 ? QString(QChar('A' + k)) : QString(); }

bool firstRowIsData(const QStringList &firstRow) {
    for (QString text : firstRow) {
        text.remove(QLatin1Char(' ')).remove(QChar(0x3000));
        if (gbkLength(text) > 8)
            return true;
    }
    return false;
}

Preview buildPreview(const sheet::SheetRows &sheetRows, int n) {
    Preview p;
    // A record has at most 255 fields, as with the spreadsheet driver; only A to H are stored.
    p.columns = std::min(sheetRows.columnCount, MaxPreviewColumns);
    if (p.columns < 2)
        return p;
    auto rowTexts = [&](int r) {
        QStringList cells;
        cells.reserve(p.columns);
        for (int k = 0; k < p.columns; ++k)
            cells << sheetRows.text(r, k);
        return cells;
    };
    const QStringList heading = rowTexts(0);
    if (firstRowIsData(heading))
        p.rows.push_back(heading);
    // The records follow the first row; the preview stops where the sheet ends.
    const int records = std::min<qint64>(qint64(n), qint64(sheetRows.rows.size()) - 1);
    for (int r = 1; r <= records; ++r)
        p.rows.push_back(rowTexts(r));
    return p;
}

} // namespace orvane::import
