#include "common/sheet/SheetWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <minizip/unzip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

// A new, empty file beside target under a name no other file has, created with the
// permissions a new file gets (the umask applies); "" when the folder takes no new file.
QString createPartFile(const QFileInfo &target) {
    const QString stem = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.');
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate =
            stem + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
        QFile f(candidate);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!QFileInfo::exists(candidate))
            return {}; // not a name clash: the folder is missing or takes no new file
    }
    return {};
}

// The name of the root element of an XML text that begins with head ("" when head holds none).
QByteArray rootName(const QByteArray &head) {
    qsizetype at = 0;
    while ((at = head.indexOf('<', at)) >= 0) {
        if (at + 1 < head.size() && (head[at + 1] == '?' || head[at + 1] == '!')) {
            ++at; // the XML declaration, a comment or a doctype: the root comes later
            continue;
        }
        qsizetype end = at + 1;
        while (end < head.size() && !QByteArrayView(" \t\r\n/>").contains(head[end]))
            ++end;
        return end < head.size() ? head.mid(at + 1, end - at - 1) : QByteArray();
    }
    return {};
}

// True when an XML part ends where its root element closes: "</root>" or, for a root without
// content, the "/>" of its start tag.
bool endsWhole(const QByteArray &head, const QByteArray &tail) {
    const QByteArray root = rootName(head);
    if (root.isEmpty())
        return false;
    const QByteArray end = tail.trimmed();
    if (end.endsWith("</" + root + ">"))
        return true;
    const qsizetype startTag = head.indexOf("<" + root);
    const qsizetype close = head.indexOf('>', startTag);
    return close > 0 && head[close - 1] == '/' && head.left(close + 1).endsWith(end);
}

// Flushes the file to the disk and reads every part of it back. The workbook library stages
// each part in a temporary file and does not notice when writing one fails (a full disk): the
// workbook it then calls complete holds a part cut short, which no longer ends where its root
// element closes, or the archive itself is cut short and does not open. Each part is read to
// its end, which also checks its checksum.
bool completeOnDisk(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        return false;

    unzFile zip = unzOpen64(name.constData());
    if (!zip)
        return false;
    constexpr qsizetype HeadBytes = 1024, TailBytes = 256;
    bool ok = unzGoToFirstFile(zip) == UNZ_OK;
    std::vector<char> buf(256 * 1024);
    while (ok) {
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        QByteArray head, tail;
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
            if (head.size() < HeadBytes)
                head.append(buf.data(), std::min<qsizetype>(n, HeadBytes - head.size()));
            if (n >= TailBytes)
                tail = QByteArray(buf.data() + n - TailBytes, TailBytes);
            else
                tail = (tail + QByteArray(buf.data(), n)).right(TailBytes);
        }
        // Closing checks the part's checksum once it was read to its end.
        ok = unzCloseCurrentFile(zip) == UNZ_OK && n == 0 && endsWhole(head, tail);
        if (!ok)
            break;
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        ok = next == UNZ_OK;
    }
    unzClose(zip);
    return ok;
}

void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isEscapeAt(const QString &text, qsizetype at) {
    return at + 7 <= text.size() && text[at] == QLatin1Char('_') && text[at + 1] == QLatin1Char('x') &&
           isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) &&
           isHexDigit(text[at + 5]) && text[at + 6] == QLatin1Char('_');
}

// A reader of the workbook takes "_xHHHH_" in a text for the character of code HHHH; the
// library writes control characters that way. The text goes in so that it reads back as it
// was given: a "_xHHHH_" of its own has its "_" written as "_x005F_", and U+FFFE and U+FFFF,
// which XML cannot hold at all, are written as their escapes too.
QString protectEscapes(const QString &text) {
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && !(isEscapeAt(text, first) || text[first].unicode() >= 0xFFFE))
        ++first;
    if (first == n)
        return text;
    QString out = text.left(first);
    for (qsizetype i = first; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0xFFFE)
            out += u == 0xFFFE ? QLatin1String("_xFFFE_") : QLatin1String("_xFFFF_");
        else if (isEscapeAt(text, i))
            out += QLatin1String("_x005F_");
        else
            out += text[i];
    }
    return out;
}

// The text as it goes into the workbook, within the library's limit on a cell, which it
// counts in code points of the text as written: each escape of protectEscapes takes seven for
// one character shown, so a text holding them is cut further, to the longest start whose
// written form fits (never inside a pair of UTF-16 units).
QByteArray cellBytes(const QString &text, bool *cut) {
    QString kept = sheetCellText(text, cut);
    qsizetype written = 0, fits = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const QChar c = kept[i];
        if (c.isLowSurrogate())
            continue; // counted with its high half
        written += (isEscapeAt(kept, i) || c.unicode() >= 0xFFFE) ? 7 : 1;
        if (written > SheetCellMaxChars)
            break;
        fits = (c.isHighSurrogate() && i + 1 < kept.size()) ? i + 2 : i + 1;
    }
    if (fits < kept.size()) {
        kept.truncate(fits);
        *cut = true;
    }
    return protectEscapes(kept).toUtf8();
}

// A text of a number column that is a number as the office suite would show it again.
std::optional<double> numberCell(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]{0,14})(\\.[0-9]{1,6})?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A date-time text of a date-time column, with the number format that shows it as it was
// written; the format's index into formats: 0 date and time, 1 date.
struct DateCell {
    lxw_datetime value{};
    int format = 0;
};
std::optional<DateCell> dateCell(const QString &text) {
    DateCell cell;
    QDateTime t;
    if (text.size() == 19) {
        t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        cell.format = 0;
    } else if (text.size() == 10) {
        t = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        cell.format = 1;
    }
    // The workbook's calendar starts in 1900; earlier dates (the empty date 1899-12-30) stay texts.
    if (!t.isValid() || t.date().year() < 1900 || t.date().year() > 9999)
        return std::nullopt;
    cell.value = {t.date().year(), t.date().month(),  t.date().day(),
                  t.time().hour(), t.time().minute(), double(t.time().second())};
    return cell;
}

// The sheet into the workbook; false at the first cell or setting the workbook refuses.
bool fillSheet(lxw_workbook *book, const TextSheet &sheet, int &cutCells) {
    const QByteArray name = sheet.name.toUtf8();
    if (sheet.name.isEmpty() || sheet.name.size() > LXW_SHEETNAME_MAX ||
        workbook_validate_sheet_name(book, name.constData()) != LXW_NO_ERROR)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(book, name.constData());
    if (!ws)
        return false;
    const int columns = static_cast<int>(sheet.columns.size());
    if (static_cast<qint64>(sheet.rows.size()) + 1 > SheetMaxRows || columns > LXW_COL_MAX)
        return false;

    // The formats of date-time cells, as the texts were written.
    std::array<lxw_format *, 2> dateFormats{};
    const std::array<const char *, 2> dateCodes{"yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd"};
    for (size_t i = 0; i < dateFormats.size(); ++i) {
        dateFormats[i] = workbook_add_format(book);
        if (!dateFormats[i])
            return false;
        format_set_num_format(dateFormats[i], dateCodes[i]);
    }

    auto put = [ws, &cutCells, &dateFormats](lxw_row_t row, lxw_col_t col, const QString &text,
                                             CellKind kind = CellKind::Text) {
        if (text.isEmpty())
            return true; // an empty text is an empty cell
        if (kind == CellKind::Number) {
            if (const std::optional<double> v = numberCell(text))
                return worksheet_write_number(ws, row, col, *v, nullptr) == LXW_NO_ERROR;
        } else if (kind == CellKind::DateTime) {
            if (std::optional<DateCell> d = dateCell(text))
                return worksheet_write_datetime(ws, row, col, &d->value, dateFormats[size_t(d->format)]) ==
                       LXW_NO_ERROR;
        }
        bool cut = false;
        const QByteArray bytes = cellBytes(text, &cut);
        cutCells += cut ? 1 : 0;
        return worksheet_write_string(ws, row, col, bytes.constData(), nullptr) == LXW_NO_ERROR;
    };

    for (int c = 0; c < columns; ++c) {
        const SheetColumn &col = sheet.columns[static_cast<size_t>(c)];
        if (col.widthPixels > 0 &&
            worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                        static_cast<uint32_t>(col.widthPixels), nullptr) != LXW_NO_ERROR)
            return false;
        if (!put(0, static_cast<lxw_col_t>(c), col.title))
            return false;
    }
    lxw_row_t row = 1;
    for (const QStringList &cells : sheet.rows) {
        const int n = std::min(columns, static_cast<int>(cells.size()));
        for (int c = 0; c < n; ++c) {
            if (!put(row, static_cast<lxw_col_t>(c), cells.at(c), sheet.columns[static_cast<size_t>(c)].kind))
                return false;
        }
        ++row;
    }
    return true;
}

} // namespace

QString sheetCellText(const QString &text, bool *cut) {
    if (text.size() <= SheetCellMaxChars) {
        if (cut)
            *cut = false;
        return text;
    }
    qsizetype keep = SheetCellMaxChars;
    if (text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
        --keep; // the pair's first half would stand alone
    if (cut)
        *cut = true;
    return text.left(keep);
}

bool writeWorkbook(const QString &path, const TextSheet &sheet, int *cutCells) {
    if (cutCells)
        *cutCells = 0;
    int cut = 0;
    if (path.isEmpty())
        return false;
    const QFileInfo target(path);
    if (target.isDir())
        return false;
    const QString part = createPartFile(target);
    if (part.isEmpty())
        return false;
    const QByteArray partName = QFile::encodeName(part);

    bool ok = false;
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;
    if (lxw_workbook *book = workbook_new_opt(partName.constData(), &options)) {
        if (fillSheet(book, sheet, cut)) {
            // workbook_close writes the file and frees the workbook in every case.
            ok = workbook_close(book) == LXW_NO_ERROR;
        } else {
            lxw_workbook_free(book);
        }
    }
    ok = ok && completeOnDisk(part);
    if (ok && QFileInfo::exists(path)) {
        // The replacement keeps the permissions of the file it replaces.
        QFile::setPermissions(part, QFile::permissions(path));
    }
    // rename() replaces the target in one step: readers see the old file or the new one.
    ok = ok && ::rename(partName.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(partName.constData());
        return false;
    }
    syncFolder(target.absolutePath());
    if (cutCells)
        *cutCells = cut;
    return true;
}

} // namespace orvane
