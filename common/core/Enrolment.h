#pragma once
// The enrolment text stored in 培训课程: "<XM>project<KC>course<BC>shift," per entry.
// Pure functions, thread-safe.
#include <QList>
#include <QString>
#include <QStringList>

namespace orvane {

struct EnrolmentEntry {
    QString project;
    QString course;
    QString shift;
    bool operator==(const EnrolmentEntry &) const = default;
};

// Splits text at every occurrence of sep; the empty piece after the last separator is
// dropped, empty pieces between separators are kept; an empty text gives no pieces.
QStringList splitPieces(const QString &text, const QString &sep);

// One entry's text, without the trailing ",".
QString entryText(const EnrolmentEntry &e);
// Every entry followed by ",", in order; no entries give "".
QString buildEnrolmentText(const QList<EnrolmentEntry> &entries);
// Reads one entry: markers found without regard to ASCII letter case.
EnrolmentEntry readEntry(const QString &piece);
// Reads every entry of an enrolment text.
QList<EnrolmentEntry> readEnrolmentText(const QString &text);

} // namespace orvane
