#pragma once
// The saves of the student form: a new row in Trainee, refused when its number is already
// there (exact comparison), with the student's photo file written before the row is stored;
// and the change of one existing row, found by its key, refused when another desk changed or
// removed it since it was read. Runs on the window's worker thread, on the window's record set.
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace orvane::students {

// The row a save writes, taken from the form's controls when 保存资料 is pressed.
struct StudentRow {
    QString number, name;
    bool male = false;
    QString teacher, classType, referrer, phone, mobile, address, remarks;
    QDateTime enrolled;
    QString courses; // the enrolment text
    bool operator==(const StudentRow &) const = default;
};

// The form's columns of the current row of rs.
StudentRow readStudentRow(const RecordSet &rs);

// Stored, Duplicate or Failed. The picture becomes the photo of the new number in the school's
// photo store (PhotoStore of the record set's database and appDir; appDir "" stores none);
// whether it could be written does not change the result (a missing Photos folder leaves the
// student without). On the server the photo is stored with the row, in its transaction.
StoreResult saveStudent(RecordSet &rs, const StudentRow &row, const QString &appDir,
                        const QByteArray &picture);

// A student opened for editing: the row's key and its columns as they were read.
struct StudentEdit {
    qint64 key = 0;
    StudentRow asRead;
    std::optional<QByteArray> photo; // the student's photo as read, when there is one
};

enum class EditResult {
    Stored,
    Duplicate, // the new number belongs to another row
    Changed,   // the row no longer holds what was read: another desk changed it
    Gone,      // the row is no longer there
    Failed,
};

// Reads the row with this key, and its photo from the school of appDir ("" reads none);
// nothing when it is gone or cannot be read. Closes the record set.
std::optional<StudentEdit> readStudent(RecordSet &rs, qint64 key, const QString &appDir = QString());

// Writes row over the student edit names, in one write transaction that first checks that
// the row still holds edit.asRead and that a changed number is free. After the row is stored
// the photo follows in the school's photo store: picture (a newly chosen one) is written under
// the new number, or a changed number takes the old photo with it (copies it, while another
// row still has the old number); a photo that cannot be written leaves the old one where it
// was. Closes the record set.
EditResult updateStudent(RecordSet &rs, const StudentEdit &edit, const StudentRow &row, const QString &appDir,
                         const std::optional<QByteArray> &picture);

} // namespace orvane::students
