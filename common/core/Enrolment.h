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

// The three names of an entry.
enum class EnrolmentField { Project, Course, Shift };

// How lists and their exports show an enrolment text: each entry as project, "·", course,
// "·", shift, the entries joined by "；" ("电脑培训·办公软件·上午班；英语·英语口语·晚班"). A piece
// without any marker is shown as it stands. The stored text is never changed by this.
QString readableEnrolment(const QString &text);
// The same appended to out, without a text of its own per entry or name: for walks over many rows.
void appendReadableEnrolment(QString &out, QStringView text);
inline constexpr char16_t ReadableNameSeparator = u'\u00B7';  // ·
inline constexpr char16_t ReadableEntrySeparator = u'\uFF1B'; // ；

// The text to store for an enrolment given in a sheet: the stored markup as it stands, or
// the readable form above made into the markup again (entries separated by "；" or ";",
// names by "·"; a piece that is not three names stays as it stands). A text with neither
// form is returned unchanged.
QString enrolmentFromSheet(const QString &cell);

// True when one of the text's entries has exactly name as its field.
bool enrolmentUses(const QString &text, EnrolmentField field, const QString &name);
// The text with every entry's field that equals from exactly replaced by to; every other
// character (markers as written, pieces without markers, commas) stays as it was.
QString renameInEnrolment(const QString &text, EnrolmentField field, const QString &from, const QString &to);

} // namespace orvane
