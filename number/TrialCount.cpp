#include "number/TrialCount.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "common/core/SchoolDatabase.h"

#include <QFileInfo>

#include <cerrno>

namespace orvane::number {

std::optional<int> countTrialStudentsToday(const QString &dbPath, const QString &password) {
    Database db;
    if (!openSchoolDatabaseOf(db, dbPath, password))
        return std::nullopt;
    RecordSet rs;
    rs.bind(&db);
    ReadTransaction snapshot(&db); // the count and the rows counted: one state of the table
    if (!snapshot.active() || !rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText))
        return std::nullopt;
    const int type = rs.columnIndex(schema::trainee::ClassType);
    const QByteArray freeTrial = schema::FreeTrial.toUtf8();
    const QByteArray online = schema::OnlineEnrolment.toUtf8();
    const QDate today = now().date();
    int counted = 0;
    rs.moveFirst();
    const int n = rs.recordCount();
    for (int i = 0; i < n; ++i) {
        if (rs.isEof())
            return std::nullopt; // the table could not be read to its end
        if ((rs.textEquals(type, freeTrial) || rs.textEquals(type, online)) &&
            rs.readDateTime(schema::trainee::ThisCheckIn).date() == today)
            ++counted;
        rs.moveNext();
    }
    return counted;
}

TrialCounter::Answer TrialCounter::ask(const char *dbPath, const char *password) {
    std::lock_guard lock(mutex_);
    slots_.store({dbPath, password});
    const ExportTexts texts = slots_.texts();
    if (const std::optional<int> n = countTrialStudentsToday(texts.dbPath, texts.password)) {
        count_ = *n;
        return {count_, 0};
    }
    int error = EIO;
    if (texts.dbPath.contains(QChar::ReplacementCharacter))
        error = EILSEQ;
    else if (schoolServer(applicationDirectoryOf(texts.dbPath)).isEmpty() && !QFileInfo::exists(texts.dbPath))
        error = ENOENT;
    return {count_, error};
}

int32_t TrialCounter::lastCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

} // namespace orvane::number
