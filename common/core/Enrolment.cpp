#include "common/core/Enrolment.h"

namespace orvane {

namespace {

const QString MarkProject = QStringLiteral("<XM>");
const QString MarkCourse = QStringLiteral("<KC>");
const QString MarkShift = QStringLiteral("<BC>");

char16_t asciiLower(char16_t u) {
    return (u >= 'A' && u <= 'Z') ? char16_t(u + ('a' - 'A')) : u;
}

// Markers are ASCII and match without regard to ASCII letter case only (Qt's case-insensitive
// search would also let the Kelvin sign stand for "k"). -1 when absent.
qsizetype findMarker(QStringView text, QStringView marker, qsizetype from) {
    const qsizetype n = marker.size();
    for (qsizetype i = from; i + n <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < n && asciiLower(text[i + k].unicode()) == asciiLower(marker[k].unicode()))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

// The text between the first `open` and the first `close` after it; "" when either is missing.
QStringView between(QStringView text, QStringView open, QStringView close) {
    const qsizetype a = findMarker(text, open, 0);
    if (a < 0)
        return {};
    const qsizetype start = a + open.size();
    const qsizetype b = findMarker(text, close, start);
    if (b < 0)
        return {};
    return text.mid(start, b - start);
}

// The shift of a piece: what follows its first shift marker; "" without one.
QStringView shiftOf(QStringView piece) {
    const qsizetype s = findMarker(piece, MarkShift, 0);
    return s < 0 ? QStringView() : piece.mid(s + MarkShift.size());
}

} // namespace

QStringList splitPieces(const QString &text, const QString &sep) {
    if (text.isEmpty())
        return {};
    if (sep.isEmpty())
        return {text};
    QStringList pieces = text.split(sep, Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (pieces.size() > 1 && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

QString entryText(const EnrolmentEntry &e) {
    return MarkProject + e.project + MarkCourse + e.course + MarkShift + e.shift;
}

QString buildEnrolmentText(const QList<EnrolmentEntry> &entries) {
    QString text;
    for (const EnrolmentEntry &e : entries)
        text += entryText(e) + u',';
    return text;
}

EnrolmentEntry readEntry(const QString &piece) {
    EnrolmentEntry e;
    e.project = between(piece, MarkProject, MarkCourse).toString();
    e.course = between(piece, MarkCourse, MarkShift).toString();
    e.shift = shiftOf(piece).toString();
    return e;
}

QList<EnrolmentEntry> readEnrolmentText(const QString &text) {
    QList<EnrolmentEntry> entries;
    const QStringList pieces = splitPieces(text, QStringLiteral(","));
    entries.reserve(pieces.size());
    for (const QString &piece : pieces)
        entries.append(readEntry(piece));
    return entries;
}

namespace {

// Where the field's name stands in one piece: [start, end), or start < 0 when the piece has
// none. The same places readEntry takes the names from.
std::pair<qsizetype, qsizetype> fieldSpan(const QString &piece, EnrolmentField field) {
    const QString &open = field == EnrolmentField::Project  ? MarkProject
                          : field == EnrolmentField::Course ? MarkCourse
                                                            : MarkShift;
    const qsizetype a = findMarker(piece, open, 0);
    if (a < 0)
        return {-1, -1};
    const qsizetype start = a + open.size();
    if (field == EnrolmentField::Shift)
        return {start, piece.size()};
    const qsizetype b = findMarker(piece, field == EnrolmentField::Project ? MarkCourse : MarkShift, start);
    return b < 0 ? std::pair<qsizetype, qsizetype>{-1, -1} : std::pair<qsizetype, qsizetype>{start, b};
}

bool hasMarker(QStringView text) {
    return findMarker(text, MarkProject, 0) >= 0 || findMarker(text, MarkCourse, 0) >= 0 ||
           findMarker(text, MarkShift, 0) >= 0;
}

} // namespace

QString readableEnrolment(const QString &text) {
    QString out;
    appendReadableEnrolment(out, text);
    return out;
}

void appendReadableEnrolment(QString &out, QStringView text) {
    // The pieces of splitPieces(text, ","), taken in place: the empty piece after a final
    // comma is no piece.
    qsizetype start = 0;
    while (start < text.size() || (start == 0 && !text.isEmpty())) {
        const qsizetype comma = text.indexOf(u',', start);
        const QStringView piece = text.mid(start, comma < 0 ? text.size() - start : comma - start);
        if (start > 0)
            out += ReadableEntrySeparator;
        if (!hasMarker(piece)) {
            out += piece;
        } else {
            // The names readEntry reads.
            out += between(piece, MarkProject, MarkCourse);
            out += ReadableNameSeparator;
            out += between(piece, MarkCourse, MarkShift);
            out += ReadableNameSeparator;
            out += shiftOf(piece);
        }
        if (comma < 0)
            break;
        start = comma + 1;
    }
}

QString enrolmentFromSheet(const QString &cell) {
    if (cell.isEmpty() || hasMarker(cell))
        return cell;
    QString normalised = cell;
    normalised.replace(u';', ReadableEntrySeparator);
    QString stored;
    bool anyEntry = false;
    for (const QString &piece : splitPieces(normalised, QString(ReadableEntrySeparator))) {
        const QStringList names = piece.split(ReadableNameSeparator);
        if (names.size() == 3) {
            stored += entryText({names[0], names[1], names[2]}) + u',';
            anyEntry = true;
        } else {
            stored += piece + u',';
        }
    }
    return anyEntry ? stored : cell;
}

bool enrolmentUses(const QString &text, EnrolmentField field, const QString &name) {
    for (const QString &piece : splitPieces(text, QStringLiteral(","))) {
        const auto [start, end] = fieldSpan(piece, field);
        if (start >= 0 && QStringView(piece).sliced(start, end - start) == name)
            return true;
    }
    return false;
}

QString renameInEnrolment(const QString &text, EnrolmentField field, const QString &from, const QString &to) {
    // Every piece, the one after the final comma included, so that joining gives the text back.
    QStringList pieces = text.split(u',');
    for (QString &piece : pieces) {
        const auto [start, end] = fieldSpan(piece, field);
        if (start >= 0 && QStringView(piece).sliced(start, end - start) == from)
            piece.replace(start, end - start, to);
    }
    return pieces.join(u',');
}

} // namespace orvane
