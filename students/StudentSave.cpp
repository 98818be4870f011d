#include "students/StudentSave.h"

#include "common/core/Database.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/VisitLog.h"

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

// Moves or rewrites the photo after a stored edit; keepOld leaves the old number's photo to
// the other student who still has that number.
void followPhoto(const PhotoStore &photos, const QString &oldNumber, const QString &newNumber,
                 const std::optional<QByteArray> &picture, bool keepOld) {
    if (!picture) {
        photos.move(oldNumber, newNumber, keepOld);
        return;
    }
    // The old photo stays when the new one cannot be written: a photo is never lost to a failed write.
    if (photos.write(newNumber, *picture) && oldNumber != newNumber && !keepOld)
        photos.remove(oldNumber);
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

StoreResult saveStudent(RecordSet &rs, const StudentRow &r, const QString &appDir,
                        const QByteArray &picture) {
    const PhotoStore photos(rs.database(), appDir);
    const bool withPhoto = photos.inDatabase() || !appDir.isEmpty();
    const StoreResult result = insertUnique(rs, schema::Trainee, tr::Number, r.number, [&](RecordSet &row) {
        writeStudentColumns(row, r);
        // The photo goes in place before the row is stored, and only for a new number.
        if (withPhoto)
            photos.write(r.number, picture);
    });
    rs.close();
    return result;
}

std::optional<StudentEdit> readStudent(RecordSet &rs, qint64 key, const QString &appDir) {
    std::optional<StudentEdit> edit;
    if (rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText) && rs.findKey(key))
        edit = StudentEdit{key, readStudentRow(rs), {}};
    rs.close();
    const PhotoStore photos(rs.database(), appDir);
    if (edit && (photos.inDatabase() || !appDir.isEmpty()))
        edit->photo = photos.read(edit->asRead.number);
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
        if (row.number != edit.asRead.number) {
            oldNumberInUse = rs.findFirst(tr::Number, edit.asRead.number) || rs.lookupFailed();
            // The student's visits follow the new number, in the same transaction. While
            // another student still has the old number, they may be that one's and stay.
            if (!oldNumberInUse && !renumberVisits(*rs.database(), edit.asRead.number, row.number))
                return EditResult::Failed;
        }
        if (!transaction.commit())
            return EditResult::Failed;
        return EditResult::Stored;
    }();
    rs.close();
    if (result == EditResult::Stored)
        followPhoto(PhotoStore(rs.database(), appDir), edit.asRead.number, row.number, picture,
                    oldNumberInUse);
    return result;
}

} // namespace orvane::students
