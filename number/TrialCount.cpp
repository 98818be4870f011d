#include "number/TrialCount.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "common/core/School.h"

#include <cerrno>

namespace orvane::number {

namespace {

// How long adding the count's index to an older file waits for the write lock.
constexpr int IndexLockWaitMs = 250;

} // namespace

std::optional<int> countTrialStudentsToday(Database &db) {
    RecordSet rs;
    rs.bind(&db);
    const QDate today = now().date();
    // The engine is asked only for rows that may count, through the index on class type and
    // latest check-in; each row it gives is then checked here exactly as any row would be.
    // A text reads as a date-time of today only when it begins with today as "yyyy-MM-dd", the
    // one form a date is read in; the texts that begin so lie from it up to, not including, it
    // with its last digit one higher. The zero date, which an empty or unreadable date-time
    // reads as, is no such text: on that day every row of the two types is read.
    RecordSet::RowFilter filter;
    filter.column = schema::trainee::ClassType;
    filter.oneOf = {schema::FreeTrial, schema::OnlineEnrolment};
    if (today != zeroDateTime().date() && today.year() >= 1000 && today.year() <= 9999) {
        filter.rangeColumn = schema::trainee::ThisCheckIn;
        filter.from = today.toString(QStringLiteral("yyyy-MM-dd"));
        filter.below = filter.from.left(9) + QChar(filter.from.back().unicode() + 1);
    }
    ReadTransaction snapshot(&db); // the count and the rows counted: one state of the table
    if (!snapshot.active() ||
        !rs.openColumns(schema::Trainee, {schema::trainee::ClassType, schema::trainee::ThisCheckIn}, filter))
        return std::nullopt;
    const int type = rs.columnIndex(schema::trainee::ClassType);
    const QByteArray freeTrial = schema::FreeTrial.toUtf8();
    const QByteArray online = schema::OnlineEnrolment.toUtf8();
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

std::optional<int> countTrialStudentsToday(const QString &dbPath, const QString &password) {
    // A database made before the index the count reads gains it on the way in, while no other
    // connection of the school has it open; the count reads the table until then.
    Database db;
    if (!School::ofDatabaseFile(dbPath).openForCount(db, password, IndexLockWaitMs))
        return std::nullopt;
    return countTrialStudentsToday(db);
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
    else if (School::ofDatabaseFile(texts.dbPath).databaseMissing())
        error = ENOENT;
    return {count_, error};
}

int32_t TrialCounter::lastCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

} // namespace orvane::number
