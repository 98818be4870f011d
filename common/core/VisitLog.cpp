#include "common/core/VisitLog.h"

#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"
#include "common/core/Settings.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QSysInfo>

namespace orvane {

namespace {

// Column list of every read, in the order Visit holds them.
const char *const VisitColumns =
    "SELECT \"序号\", \"编号\", \"姓名\", \"上课类型\", \"签到时间\", \"结果\", \"签到台\" FROM CheckinLog";
const char *const NewestFirst = " ORDER BY \"签到时间\" DESC, \"序号\" DESC";

struct Statement {
    sqlite3_stmt *st = nullptr;
    Statement(sqlite3 *db, const QByteArray &sql) {
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(st); }
    explicit operator bool() const { return st != nullptr; }
    void bind(int index, const QString &text) {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(st, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    QString text(int column) const {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, column)) : QString();
    }
};

bool tableExists(sqlite3 *db) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='CheckinLog'");
    return st && sqlite3_step(st.st) == SQLITE_ROW;
}

// While it lives, the connection's statements end with SQLITE_INTERRUPT once stop says so.
class StopGuard {
public:
    StopGuard(sqlite3 *db, const StopCheck &stop) : db_(db), stop_(stop) {
        if (stop_)
            sqlite3_progress_handler(db_, 4000, &StopGuard::check, this);
    }
    ~StopGuard() {
        if (stop_)
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    bool stopped() const { return stopped_; }

private:
    static int check(void *self) {
        auto *g = static_cast<StopGuard *>(self);
        g->stopped_ = g->stopped_ || g->stop_();
        return g->stopped_ ? 1 : 0;
    }
    sqlite3 *db_;
    const StopCheck &stop_;
    bool stopped_ = false;
};

// The conditions of a filter as fixed SQL with numbered parameters, and their values.
struct Conditions {
    QByteArray sql;
    QStringList values;
};

Conditions conditions(const VisitFilter &f) {
    Conditions c;
    c.sql = " WHERE \"签到时间\" >= ?1 AND \"签到时间\" < ?2";
    c.values << dayStart(f.from) << dayStart(f.to.addDays(1));
    const std::pair<const QString &, const char *> optional[] = {
        {f.number, "\"编号\""}, {f.name, "\"姓名\""}, {f.result, "\"结果\""}, {f.classType, "\"上课类型\""}};
    for (const auto &[value, column] : optional) {
        if (value.isEmpty())
            continue;
        c.values << value;
        c.sql += QByteArray(" AND ") + column + " = ?" + QByteArray::number(c.values.size());
    }
    return c;
}

ReadResult readRows(Database &db, const QByteArray &sql, const QStringList &values, const StopCheck &stop,
                    const std::function<void(const Visit &)> &each) {
    if (!db.isOpen())
        return ReadResult::Failed;
    Statement st(db.handle(), sql);
    if (!st)
        return ReadResult::Failed;
    for (int i = 0; i < values.size(); ++i)
        st.bind(i + 1, values[i]);
    StopGuard guard(db.handle(), stop);
    int rc;
    Visit v;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) {
        v.key = sqlite3_column_int64(st.st, 0);
        v.number = st.text(1);
        v.name = st.text(2);
        v.classType = st.text(3);
        v.time = st.text(4);
        v.result = st.text(5);
        v.desk = st.text(6);
        each(v);
    }
    if (guard.stopped())
        return ReadResult::Stopped;
    return rc == SQLITE_DONE ? ReadResult::Done : ReadResult::Failed;
}

} // namespace

bool ensureVisitLog(sqlite3 *db) {
    if (tableExists(db))
        return true;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Another connection may have added it while this one waited for the write lock.
    const bool ok = tableExists(db) ||
                    sqlite3_exec(db, schema::createCheckinLogSql().toUtf8().constData(), nullptr, nullptr,
                                 nullptr) == SQLITE_OK;
    if (ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool appendVisit(Database &db, const Visit &visit) {
    if (!db.isOpen())
        return false;
    Statement st(db.handle(), "INSERT INTO CheckinLog (\"编号\", \"姓名\", \"上课类型\", \"签到时间\", \"结果\", "
                              "\"签到台\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!st)
        return false;
    st.bind(1, visit.number);
    st.bind(2, visit.name);
    st.bind(3, visit.classType);
    st.bind(4, visit.time);
    st.bind(5, visit.result);
    st.bind(6, visit.desk);
    return sqlite3_step(st.st) == SQLITE_DONE;
}

QString deskName() {
    const QString desk = readSetting(settingsFile(programDirectory()), QStringLiteral("Other"), QStringLiteral("Desk"));
    return desk.isEmpty() ? QSysInfo::machineHostName() : desk;
}

QString dayStart(const QDate &day) { return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); }

ReadResult readVisits(Database &db, const VisitFilter &filter, const StopCheck &stop,
                      const std::function<void(const Visit &)> &each) {
    const Conditions c = conditions(filter);
    return readRows(db, VisitColumns + c.sql + NewestFirst, c.values, stop, each);
}

ReadResult readStudentVisits(Database &db, const QString &number, const StopCheck &stop,
                             const std::function<void(const Visit &)> &each) {
    return readRows(db, QByteArray(VisitColumns) + " WHERE \"编号\" = ?1" + NewestFirst, {number}, stop, each);
}

ReadResult countVisits(Database &db, const VisitFilter &filter, bool byMonth, const StopCheck &stop,
                       VisitCounts &counts) {
    counts.clear();
    if (!db.isOpen())
        return ReadResult::Failed;
    const Conditions c = conditions(filter);
    const QByteArray sql = QByteArray("SELECT substr(\"签到时间\", 1, ") + (byMonth ? "7" : "10") +
                           "), \"上课类型\", count(*) FROM CheckinLog" + c.sql + " GROUP BY 1, 2";
    Statement st(db.handle(), sql);
    if (!st)
        return ReadResult::Failed;
    for (int i = 0; i < c.values.size(); ++i)
        st.bind(i + 1, c.values[i]);
    StopGuard guard(db.handle(), stop);
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW)
        counts[st.text(0)][st.text(1)] += sqlite3_column_int(st.st, 2);
    if (guard.stopped())
        return ReadResult::Stopped;
    return rc == SQLITE_DONE ? ReadResult::Done : ReadResult::Failed;
}

} // namespace orvane
