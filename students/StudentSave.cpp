#include "students/StudentSave.h"

#include "common/core/AtomicFile.h"

namespace orvane::students {

StoreResult saveStudent(RecordSet &rs, const StudentRow &r, const QString &photoPath, const QByteArray &picture) {
    const StoreResult result =
        insertUnique(rs, QStringLiteral("Trainee"), QStringLiteral("编号"), r.number, [&](RecordSet &row) {
            // The columns in the order the form writes them.
            row.writeText(QStringLiteral("编号"), r.number);
            row.writeText(QStringLiteral("姓名"), r.name);
            row.writeLogical(QStringLiteral("性别"), r.male);
            row.writeText(QStringLiteral("负责老师"), r.teacher);
            row.writeText(QStringLiteral("上课类型"), r.classType);
            row.writeText(QStringLiteral("推荐学员"), r.referrer);
            row.writeText(QStringLiteral("联系电话"), r.phone);
            row.writeText(QStringLiteral("联系手机"), r.mobile);
            row.writeText(QStringLiteral("联系地址"), r.address);
            row.writeText(QStringLiteral("备注"), r.remarks);
            row.writeDateTime(QStringLiteral("报名时间"), r.enrolled);
            row.writeText(QStringLiteral("培训课程"), r.courses);
            // The photo goes in place before the row is stored, and only for a new number.
            if (!photoPath.isEmpty())
                writeFileAtomically(photoPath, picture);
        });
    rs.close();
    return result;
}

} // namespace orvane::students
