#pragma once
// The save of the student form: one new row in Trainee, refused when its number is already
// there (exact comparison), with the student's photo file written before the row is stored.
// Runs on the window's worker thread, on the window's record set.
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace orvane::students {

// The row a save writes, taken from the form's controls when 保存资料 is pressed.
struct StudentRow {
    QString number, name;
    bool male = false;
    QString teacher, classType, referrer, phone, mobile, address, remarks;
    QDateTime enrolled;
    QString courses; // the enrolment text
};

// Stored, Duplicate or Failed. photoPath "" writes no photo file; whether the photo file could
// be written does not change the result (a missing Photos folder leaves the student without).
StoreResult saveStudent(RecordSet &rs, const StudentRow &row, const QString &photoPath, const QByteArray &picture);

} // namespace orvane::students
