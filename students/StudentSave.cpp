#include "students/StudentSave.h"

#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/SafeFile.h"
#include "common/core/Schema.h"

#include <QFile>

namespace orvane::students {

namespace {

namespace tr = schema::trainee;

// The columns in the order the form writes them.
void writeStudentColumns(RecordSet &rs, const StudentRow &r) {
    rs.writeText(tr::Number, r.number);
    rs.writeText(tr::Name, r.name);
    rs.writeLogical(tr::Sex, r.male);
    rs.writeText(tr::Teacher, r.teacher);
    rs.writeText(tr::ClassType, r.classType);
    rs.writeText(tr::Referrer, r.referrer);
    rs.writeText(tr::Phone, r.phone);
    rs.writeText(tr::Mobile, r.mobile);
    rs.writeText(tr::Address, r.address);
    rs.writeText(tr::Remarks, r.remarks);
    rs.writeDateTime(tr::Enrolled, r.enrolled);
    rs.writeText(tr::Courses, r.courses);
}

// Moves or rewrites the photo file after a stored edit; keepOld leaves the old number's file
// to the other student who still has that number.
void followPhoto(const QString &appDir, const QString &oldNumber, const QString &newNumber,
                 const std::optional<QByteArray> &picture, bool keepOld) {
    const QString oldPath = photoFile(appDir, oldNumber);
    const QString newPath = photoFile(appDir, newNumber);
    std::optional<QByteArray> bytes = picture;
    if (!bytes && oldNumber != newNumber && !oldPath.isEmpty())
        bytes = readRegularFile(oldPath, PhotoFileCap);
    if (!bytes || newPath.isEmpty() || !writeFileAtomically(newPath, *bytes))
        return; // the old file stays: a photo is never lost to a failed write
    if (oldPath != newPath && !oldPath.isEmpty() && !keepOld)
        QFile::remove(oldPath);
}

} // namespace

StudentRow readStudentRow(const RecordSet &rs) {
    StudentRow r;
    r.number = rs.readText(tr::Number);
    r.name = rs.readText(tr::Name);
    r.male = rs.readLogical(tr::Sex);
    r.teacher = rs.readText(tr::Teacher);
    r.classType = rs.readText(tr::ClassType);
    r.referrer = rs.readText(tr::Referrer);
    r.phone = rs.readText(tr::Phone);
    r.mobile = rs.readText(tr::Mobile);
    r.address = rs.readText(tr::Address);
    r.remarks = rs.readText(tr::Remarks);
    r.enrolled = rs.readDateTime(tr::Enrolled);
    r.courses = rs.readText(tr::Courses);
    return r;
}

StoreResult saveStudent(RecordSet &rs, const StudentRow &r, const QString &photoPath, const QByteArray &picture) {
    const StoreResult result = insertUnique(rs, schema::Trainee, tr::Number, r.number, [&](RecordSet &row) {
        writeStudentColumns(row, r);
        // The photo goes in place before the row is stored, and only for a new number.
        if (!photoPath.isEmpty())
            writeFileAtomically(photoPath, picture);
    });
    rs.close();
    return result;
}

std::optional<StudentEdit> readStudent(RecordSet &rs, qint64 key) {
    std::optional<StudentEdit> edit;
    if (rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText) && rs.findKey(key))
        edit = StudentEdit{key, readStudentRow(rs)};
    rs.close();
    return edit;
}

EditResult updateStudent(RecordSet &rs, const StudentEdit &edit, const StudentRow &row, const QString &appDir,
                         const std::optional<QByteArray> &picture) {
    bool oldNumberInUse = false;
    const auto result = [&] {
        // The checks and the write are one transaction: no other desk writes in between.
        WriteTransaction transaction(rs.database());
        if (!transaction.active() || !rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText))
            return EditResult::Failed;
        if (!rs.findKey(edit.key))
            return rs.lookupFailed() ? EditResult::Failed : EditResult::Gone;
        if (readStudentRow(rs) != edit.asRead)
            return EditResult::Changed;
        if (row.number != edit.asRead.number) {
            if (rs.findFirst(tr::Number, row.number))
                return EditResult::Duplicate;
            if (rs.lookupFailed() || !rs.findKey(edit.key))
                return EditResult::Failed;
        }
        writeStudentColumns(rs, row);
        // Write back compares the row once more with what the record set read.
        if (rs.writeBack() != 1)
            return EditResult::Failed;
        if (row.number != edit.asRead.number)
            oldNumberInUse = rs.findFirst(tr::Number, edit.asRead.number) || rs.lookupFailed();
        if (!transaction.commit())
            return EditResult::Failed;
        return EditResult::Stored;
    }();
    rs.close();
    if (result == EditResult::Stored)
        followPhoto(appDir, edit.asRead.number, row.number, picture, oldNumberInUse);
    return result;
}

} // namespace orvane::students
