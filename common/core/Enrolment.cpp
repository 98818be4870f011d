#include "common/core/Enrolment.h"

namespace orvane {

namespace {

const QString MarkProject = QStringLiteral("<XM>");
const QString MarkCourse = QStringLiteral("<KC>");
const QString MarkShift = QStringLiteral("<BC>");

char16_t asciiLower(char16_t u) { return (u >= 'A' && u <= 'Z') ? char16_t(u + ('a' - 'A')) : u; }

// Markers are ASCII and match without regard to ASCII letter case only (Qt's case-insensitive
// search would also let the Kelvin sign stand for "k"). -1 when absent.
qsizetype findMarker(const QString &text, const QString &marker, qsizetype from) {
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
QString between(const QString &text, const QString &open, const QString &close) {
    const qsizetype a = findMarker(text, open, 0);
    if (a < 0)
        return QString();
    const qsizetype start = a + open.size();
    const qsizetype b = findMarker(text, close, start);
    if (b < 0)
        return QString();
    return text.mid(start, b - start);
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
    e.project = between(piece, MarkProject, MarkCourse);
    e.course = between(piece, MarkCourse, MarkShift);
    const qsizetype s = findMarker(piece, MarkShift, 0);
    if (s >= 0)
        e.shift = piece.mid(s + MarkShift.size());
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

} // namespace orvane
