#include "common/core/ServerEngine.h"

#include "common/core/DbFailure.h"
#include "common/core/Schema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

namespace orvane {

namespace {

// Statements kept prepared per session; past this many the session starts over.
constexpr size_t CacheLimit = 128;
// Rows read from a result between two looks at a stop check.
constexpr int RowsPerStopCheck = 256;

// Type numbers of the server's built-in types (pg_type), as results name their columns.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    Float4Oid = 700,
    Float8Oid = 701,
    NumericOid = 1700
};

ValueType typeOf(Oid oid) {
    switch (oid) {
    case BoolOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
        return ValueType::Integer;
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return ValueType::Real;
    case ByteaOid:
        return ValueType::Blob;
    default:
        return ValueType::Text;
    }
}

// The parameters of one statement in libpq's arrays: texts, except blobs in binary form.
struct Params {
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit Params(const std::vector<SqlValue> &params) {
        storage.reserve(params.size());
        for (const SqlValue &v : params) {
            switch (v.type) {
            case ValueType::Null:
                storage.emplace_back();
                break;
            case ValueType::Integer:
                storage.push_back(QByteArray::number(v.i));
                break;
            case ValueType::Real:
                storage.push_back(QByteArray::number(v.r, 'g', 17));
                break;
            case ValueType::Text:
            case ValueType::Blob:
                storage.push_back(v.bytes);
                break;
            }
            const QByteArray &s = storage.back();
            values.push_back(v.type == ValueType::Null ? nullptr : s.constData());
            lengths.push_back(int(s.size()));
            formats.push_back(v.type == ValueType::Blob ? 1 : 0);
        }
    }
};

class ServerCursor final : public Cursor {
  public:
    ServerCursor(PGresult *result, bool stopped, const StopCheck &stop)
        : result_(result), stop_(stop), stopped_(stopped) {
        failed_ = !result_ || PQresultStatus(result_) != PGRES_TUPLES_OK;
        rows_ = failed_ ? 0 : PQntuples(result_);
        columns_ = failed_ ? 0 : PQnfields(result_);
        for (int c = 0; c < columns_; ++c)
            types_.push_back(typeOf(PQftype(result_, c)));
        blobs_.resize(size_t(columns_));
    }
    ~ServerCursor() override {
        if (result_)
            PQclear(result_);
    }

    bool next() override {
        if (failed_ || stopped_)
            return false;
        if (++row_ >= rows_)
            return false;
        if (stop_ && row_ % RowsPerStopCheck == 0 && stop_()) {
            stopped_ = failed_ = true;
            return false;
        }
        for (std::string &b : blobs_)
            b.clear();
        return true;
    }
    bool failed() const override { return failed_ || stopped_; }
    bool stopped() const override { return stopped_; }
    int columnCount() const override { return columns_; }
    QString columnName(int column) const override {
        return column >= 0 && column < columns_ ? QString::fromUtf8(PQfname(result_, column)) : QString();
    }
    ValueView value(int column) const override {
        ValueView v;
        if (failed_ || row_ < 0 || row_ >= rows_ || column < 0 || column >= columns_ ||
            PQgetisnull(result_, row_, column))
            return v;
        const char *p = PQgetvalue(result_, row_, column);
        const int len = PQgetlength(result_, row_, column);
        v.type = types_[size_t(column)];
        switch (v.type) {
        case ValueType::Integer:
            v.i = (p[0] == 't') ? 1 : (p[0] == 'f') ? 0 : std::strtoll(p, nullptr, 10);
            break;
        case ValueType::Real:
            v.r = std::strtod(p, nullptr);
            break;
        case ValueType::Blob: {
            // Text results carry bytes as "\x" and hex digits; decoded once per row.
            std::string &b = blobs_[size_t(column)];
            if (b.empty() && len > 0) {
                size_t n = 0;
                unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(p), &n);
                if (raw) {
                    b.assign(reinterpret_cast<const char *>(raw), n);
                    PQfreemem(raw);
                }
            }
            v.bytes = b;
            break;
        }
        default:
            v.bytes = std::string_view(p, size_t(len));
            break;
        }
        return v;
    }

  private:
    PGresult *result_;
    StopCheck stop_;
    int rows_ = 0;
    int columns_ = 0;
    int row_ = -1;
    bool failed_ = false;
    bool stopped_ = false;
    std::vector<ValueType> types_;
    mutable std::vector<std::string> blobs_;
};

} // namespace

QString serverLocation(const QString &conninfo) {
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    if (!options)
        return QString();
    QStringList parts;
    for (const char *wanted : {"host", "hostaddr", "port", "dbname", "user"})
        for (const PQconninfoOption *o = options; o->keyword; ++o)
            if (std::strcmp(o->keyword, wanted) == 0 && o->val && *o->val)
                parts << QStringLiteral("%1=%2").arg(QLatin1String(wanted), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    return parts.join(' ');
}

namespace {

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// connect_timeout as the connection string names it, in milliseconds; 0 when it names none.
int namedConnectTimeoutMs(const QByteArray &conninfo) {
    PQconninfoOption *options = PQconninfoParse(conninfo.constData(), nullptr);
    if (!options)
        return 0;
    int ms = 0;
    for (const PQconninfoOption *o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val)
            ms = std::max(0, std::atoi(o->val)) * 1000;
    PQconninfoFree(options);
    return ms;
}

} // namespace

std::unique_ptr<ServerConnection> ServerConnection::open(const QString &conninfo, const QString &password,
                                                         QString *error, DbFailure *failure) {
    if (conninfo.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("no server named");
        if (failure)
            *failure = DbFailure::Other;
        return nullptr;
    }
    std::unique_ptr<ServerConnection> c(new ServerConnection);
    c->conninfo_ = conninfo.toUtf8();
    c->password_ = password.toUtf8();
    const int named = namedConnectTimeoutMs(c->conninfo_);
    if (!c->connect(named > 0 ? named : ConnectTimeoutSeconds * 1000)) {
        if (error)
            *error = c->error_;
        if (failure)
            *failure = c->failure_;
        return nullptr;
    }
    return c;
}

ServerConnection::~ServerConnection() {
    if (cancelThread_.joinable())
        cancelThread_.detach(); // it owns what it uses
    if (conn_)
        PQfinish(conn_);
}

// Waits for a cancel request sent for a stopped statement, at most the reply deadline; one
// that the server does not take in time gives the connection up, since the request could
// still arrive during a later statement.
void ServerConnection::settleCancel() {
    if (!cancelThread_.joinable())
        return;
    const qint64 until = steadyMs() + ReplyDeadlineMs;
    while (!cancelSent_->load() && steadyMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (cancelSent_->load()) {
        cancelThread_.join();
    } else {
        cancelThread_.detach();
        drop();
    }
    cancelSent_.reset();
}

// Connects within deadlineMs, the wait for each answer of the server bounded like a
// statement's. Keywords are taken in order and a later one wins: the defaults come before the
// expanded connection string, the password and the client's encoding after it.
bool ServerConnection::connect(int deadlineMs) {
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
    const QByteArray userTimeout = QByteArray::number(ReplyDeadlineMs);
    std::vector<const char *> keys{
        "fallback_application_name", "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count",          "tcp_user_timeout", "dbname"};
    std::vector<const char *> values{
        "orvane", "1", "5", "2", "3", userTimeout.constData(), conninfo_.constData()};
    if (!password_.isEmpty()) {
        keys.push_back("password");
        values.push_back(password_.constData());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *c = PQconnectStartParams(keys.data(), values.data(), 1);
    if (!c) {
        error_ = QStringLiteral("out of memory");
        failure_ = DbFailure::Other;
        return false;
    }
    const qint64 deadline = steadyMs() + deadlineMs;
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    bool timedOut = false;
    while (PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        const qint64 left = deadline - steadyMs();
        pollfd fd{PQsocket(c), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (left <= 0 || ::poll(&fd, 1, int(left)) == 0) {
            timedOut = true;
            break;
        }
        state = PQconnectPoll(c);
    }
    if (timedOut || state != PGRES_POLLING_OK || PQstatus(c) != CONNECTION_OK) {
        error_ =
            timedOut
                ? QStringLiteral("timeout expired: the server did not answer within %1 ms").arg(deadlineMs)
                : QString::fromUtf8(PQerrorMessage(c)).trimmed();
        failure_ = timedOut ? DbFailure::Timeout : serverFailureOf(QByteArray(), error_);
        PQfinish(c);
        return false;
    }
    conn_ = c;
    // Sending never blocks either: a statement is written as far as the server takes it, and
    // the rest within the deadline.
    PQsetnonblocking(conn_, 1);
    if (!setUpSession()) {
        PQfinish(conn_);
        conn_ = nullptr;
        return false;
    }
    return true;
}

// The connection is given up: the server ends its transaction when it sees it gone, and
// nothing sent on it can commit any more (see commit()).
void ServerConnection::drop() {
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
    failure_ = lostBy_ = DbFailure::Timeout;
    error_ = QStringLiteral("the server did not answer within %1 ms; the connection was closed")
                 .arg(ReplyDeadlineMs);
    retryAfter_ = steadyMs() + ReconnectPauseMs;
}

void ServerConnection::noteFailure(const PGresult *result) {
    error_ = QString::fromUtf8(conn_ ? PQerrorMessage(conn_) : "").trimmed();
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && std::strcmp(state, "25P02") == 0)
        return; // a transaction that failed before: the first failure keeps its cause
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        failure_ = lostBy_ = DbFailure::Unreachable;
        return;
    }
    failure_ = serverFailureOf(state ? QByteArray(state) : QByteArray(), error_);
}

// Writes out what is left of the statement; false when the server took nothing for the
// deadline (the connection is then dropped) or the connection broke.
bool ServerConnection::flushed() {
    qint64 last = steadyMs();
    for (;;) {
        const int rc = PQflush(conn_);
        if (rc == 0)
            return true;
        if (rc < 0)
            return false;
        const qint64 left = last + ReplyDeadlineMs - steadyMs();
        if (left <= 0) {
            drop();
            return false;
        }
        pollfd fd{PQsocket(conn_), POLLIN | POLLOUT, 0};
        if (::poll(&fd, 1, int(left)) > 0) {
            last = steadyMs();
            if ((fd.revents & POLLIN) && !PQconsumeInput(conn_))
                return false;
        }
    }
}

// Waits until a result can be taken without blocking. Polls stop meanwhile; a stop asks the
// server to cancel the statement, from a thread of its own since a server that does not
// answer would hold the asking thread too. False when the server said nothing for the
// deadline: the connection is dropped.
bool ServerConnection::awaitResult(const StopCheck &stop, bool *stopped, bool *cancelled) {
    qint64 last = steadyMs();
    while (PQisBusy(conn_)) {
        const qint64 left = last + ReplyDeadlineMs - steadyMs();
        if (left <= 0) {
            drop();
            return false;
        }
        pollfd fd{PQsocket(conn_), POLLIN, 0};
        const int ready = ::poll(&fd, 1, stop ? int(std::min<qint64>(left, 50)) : int(left));
        if (ready > 0) {
            last = steadyMs();
            if (!PQconsumeInput(conn_))
                return true; // broken: PQgetResult tells
        }
        if (stop && !*cancelled && stop()) {
            *cancelled = true;
            if (stopped)
                *stopped = true;
            if (PGcancel *cancel = PQgetCancel(conn_)) {
                settleCancel(); // one of an earlier statement, normally long settled
                cancelSent_ = std::make_shared<std::atomic<bool>>(false);
                cancelThread_ = std::thread([cancel, sent = cancelSent_] {
                    char reason[256];
                    PQcancel(cancel, reason, sizeof reason);
                    PQfreeCancel(cancel);
                    sent->store(true);
                });
            }
        }
    }
    return true;
}

PGresult *ServerConnection::exchange(const std::function<int()> &send, const StopCheck &stop, bool *stopped) {
    if (!send()) {
        noteFailure(nullptr);
        return nullptr;
    }
    if (!flushed()) {
        if (conn_)
            noteFailure(nullptr);
        return nullptr;
    }
    bool cancelled = false;
    PGresult *result = nullptr;
    for (;;) {
        if (!awaitResult(stop, stopped, &cancelled)) {
            PQclear(result);
            return nullptr;
        }
        PGresult *r = PQgetResult(conn_);
        if (!r)
            break;
        const bool resultOk = result && (PQresultStatus(result) == PGRES_TUPLES_OK ||
                                         PQresultStatus(result) == PGRES_COMMAND_OK);
        if (!result || resultOk) {
            // The first failure stands; otherwise the last result.
            PQclear(result);
            result = r;
        } else {
            PQclear(r);
        }
    }
    if (!result || (PQresultStatus(result) != PGRES_TUPLES_OK && PQresultStatus(result) != PGRES_COMMAND_OK))
        noteFailure(result);
    if (cancelled)
        settleCancel();
    return result;
}

bool ServerConnection::simple(const char *sql) {
    if (!conn_)
        return false;
    PGresult *r = exchange([&] { return PQsendQuery(conn_, sql); });
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
}

// A writer waits for another as long as the file's busy wait: for the write lock and for any
// row another transaction holds. No statement runs longer than the server's own bound.
bool ServerConnection::setUpSession() {
    prepared_.clear();
    return simple(QByteArray("SET lock_timeout = " + QByteArray::number(BusyTimeoutMs) +
                             "; SET statement_timeout = " + QByteArray::number(StatementTimeoutMs))
                      .constData());
}

// A connection the server dropped (a restart, a network break) or that was given up is made
// again before the next statement, but never inside a transaction: that transaction is gone,
// and its end must fail.
bool ServerConnection::usable() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK)
        return true;
    if (transaction_ || steadyMs() < retryAfter_) {
        failure_ = lostBy_ == DbFailure::None ? DbFailure::Unreachable : lostBy_;
        if (error_.isEmpty())
            error_ = QStringLiteral("the connection to the server was lost");
        return false;
    }
    if (connect(ReplyDeadlineMs)) {
        lostBy_ = DbFailure::None;
        return true;
    }
    if (failure_ == DbFailure::Timeout || failure_ == DbFailure::Unreachable)
        lostBy_ = failure_;
    // A server that let a connect run out of time is not asked again at once.
    if (failure_ == DbFailure::Timeout)
        retryAfter_ = steadyMs() + ReconnectPauseMs;
    return false;
}

QByteArray ServerConnection::serverPlaceholders(const QByteArray &sql) {
    QByteArray out;
    out.reserve(sql.size() + 8);
    int next = 1;
    char quote = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const char ch = sql[i];
        if (quote) {
            out += ch;
            if (ch == quote)
                quote = 0;
            continue;
        }
        if (ch == '\'' || ch == '"') {
            quote = ch;
            out += ch;
            continue;
        }
        if (ch != '?') {
            out += ch;
            continue;
        }
        qsizetype j = i + 1;
        while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
            ++j;
        if (j > i + 1) {
            const int n = sql.mid(i + 1, j - i - 1).toInt();
            out += '$' + QByteArray::number(n);
            next = n + 1;
            i = j - 1;
        } else {
            out += '$' + QByteArray::number(next++);
        }
    }
    return out;
}

QByteArray ServerConnection::statementName(const QByteArray &sql, int paramCount) {
    if (auto it = prepared_.find(sql); it != prepared_.end())
        return it->second;
    if (prepared_.size() >= CacheLimit && PQtransactionStatus(conn_) != PQTRANS_INERROR &&
        simple("DEALLOCATE ALL"))
        prepared_.clear();
    if (!conn_)
        return QByteArray();
    const QByteArray name = "orvane_" + QByteArray::number(++nextName_);
    const QByteArray text = serverPlaceholders(sql);
    PGresult *r = exchange(
        [&] { return PQsendPrepare(conn_, name.constData(), text.constData(), paramCount, nullptr); });
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok)
        return QByteArray();
    prepared_.emplace(sql, name);
    return name;
}

PGresult *ServerConnection::run(const QByteArray &sql, const std::vector<SqlValue> &params,
                                const StopCheck &stop, bool *stopped) {
    if (stopped)
        *stopped = false;
    if (!usable())
        return nullptr;
    const QByteArray name = statementName(sql, int(params.size()));
    if (name.isEmpty())
        return nullptr;
    const Params p(params);
    const int n = int(params.size());
    // Sent without waiting, so that the deadline and the stop check are looked at while the
    // server works.
    PGresult *result = exchange(
        [&] {
            return PQsendQueryPrepared(conn_, name.constData(), n, p.values.data(), p.lengths.data(),
                                       p.formats.data(), 0);
        },
        stop, stopped);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // A statement made for another layout of the table (it was created again) is prepared
        // afresh next time.
        prepared_.erase(sql);
    }
    return result;
}

std::unique_ptr<Cursor> ServerConnection::query(const QByteArray &sql, const std::vector<SqlValue> &params,
                                                const StopCheck &stop) {
    bool stopped = false;
    PGresult *r = run(sql, params, stop, &stopped);
    return std::make_unique<ServerCursor>(r, stopped, stop);
}

namespace {

// A statement that changes rows (as against a read, a lock, a session setting or DDL).
bool changesRows(const QByteArray &sql) {
    const QByteArray head = sql.trimmed().left(7).toUpper();
    return head.startsWith("INSERT") || head.startsWith("UPDATE") || head.startsWith("DELETE");
}

} // namespace

// A change made outside a transaction runs in one of its own, whose COMMIT is guarded: sent
// alone, a server that was stopped would run it when it goes on, after the client gave up.
bool ServerConnection::guardedChange(const std::function<bool()> &change) {
    if (!usable() || !simple("BEGIN"))
        return false;
    transaction_ = writing_ = true;
    transactionStart_ = steadyMs();
    if (!change()) {
        rollback();
        return false;
    }
    return commit();
}

qint64 ServerConnection::execute(const QByteArray &sql, const std::vector<SqlValue> &params) {
    if (!inTransaction() && changesRows(sql)) {
        qint64 changed = -1;
        return guardedChange([&] { return (changed = execute(sql, params)) >= 0; }) ? changed : -1;
    }
    PGresult *r = run(sql, params, {}, nullptr);
    qint64 changed = -1;
    if (r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK))
        changed = std::strtoll(PQcmdTuples(r), nullptr, 10);
    PQclear(r);
    return changed;
}

bool ServerConnection::insert(const QString &table, const QByteArray &sql,
                              const std::vector<SqlValue> &params, qint64 *key) {
    if (!inTransaction())
        return guardedChange([&] { return insert(table, sql, params, key); });
    std::unique_ptr<Cursor> c = query(sql + " RETURNING " + keyColumn(table), params);
    if (!c->next())
        return false;
    if (key)
        *key = c->value(0).i;
    return true;
}

bool ServerConnection::executeScript(const QByteArray &sql) {
    return usable() && simple(sql.constData());
}

bool ServerConnection::inTransaction() const {
    if (!conn_)
        return transaction_;
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return transaction_ || s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool ServerConnection::beginWrite() {
    if (inTransaction() || !usable() || !simple("BEGIN"))
        return false;
    transaction_ = writing_ = true;
    transactionStart_ = steadyMs();
    // Waits for another writer at most lock_timeout; past it the statement fails.
    if (execute("SELECT pg_advisory_xact_lock(?1)", {SqlValue::integer(WriteLockKey)}) < 0) {
        rollback();
        return false;
    }
    return true;
}

bool ServerConnection::beginRead() {
    if (inTransaction() || !usable() || !simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"))
        return false;
    transaction_ = true;
    writing_ = false;
    transactionStart_ = steadyMs();
    return true;
}

bool ServerConnection::commit() {
    if (!inTransaction())
        return false;
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // Dropped or lost: the server has ended the transaction without storing it.
        transaction_ = writing_ = false;
        if (failure_ == DbFailure::None)
            failure_ = DbFailure::Unreachable;
        return false;
    }
    // A write is committed only while this client still waits for the answer. The client gives
    // up at most ReplyDeadlineMs after sending, that is once the transaction is older than
    // limit by its own clock; the server began it later than that clock did, so a COMMIT the
    // server reaches only after that (it was stopped, the network held it) finds the
    // transaction older than limit by the server's clock and is refused, never stored late.
    QByteArray sql = "COMMIT";
    if (writing_) {
        const qint64 limit = steadyMs() - transactionStart_ + ReplyDeadlineMs;
        sql = "SELECT 1 / (CASE WHEN clock_timestamp() - now() > interval '" + QByteArray::number(limit) +
              " milliseconds' THEN 0 ELSE 1 END); COMMIT";
    }
    // A transaction in which a statement failed answers COMMIT with ROLLBACK: not stored.
    PGresult *r = exchange([&] { return PQsendQuery(conn_, sql.constData()); });
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
    if (r && !ok) {
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        if (state && std::strcmp(state, "22012") == 0) {
            failure_ = DbFailure::Timeout; // the guard: the server came too late
            error_ = QStringLiteral("the server reached the commit after the client gave up; not stored");
        } else if (!state) {
            error_ = QStringLiteral("the transaction had failed and was rolled back");
            if (failure_ == DbFailure::None)
                failure_ = DbFailure::Other;
        }
    }
    PQclear(r);
    transaction_ = writing_ = false;
    if (!ok)
        rollback();
    return ok;
}

void ServerConnection::rollback() {
    transaction_ = writing_ = false;
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        // The cause of the failure that led here stays the one told.
        const DbFailure failure = failure_;
        const QString error = error_;
        simple("ROLLBACK");
        if (failure != DbFailure::None) {
            failure_ = failure;
            error_ = error;
        }
    }
}

TableProbe ServerConnection::probeTable(const QString &table) {
    // A table of its own ('r'), or one split into parts ('p'); a view is none.
    std::unique_ptr<Cursor> c =
        query("SELECT relkind IN ('r', 'p') FROM pg_catalog.pg_class WHERE oid = to_regclass(?1)",
              {SqlValue::text(schema::tableName(table))});
    if (c->next())
        return c->value(0).i ? TableProbe::Present : TableProbe::Absent;
    return c->failed() ? TableProbe::Failed : TableProbe::Absent;
}

std::optional<QStringList> ServerConnection::columnsOf(const QString &table) {
    QStringList names;
    std::unique_ptr<Cursor> c =
        query("SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = to_regclass(?1) AND attnum > 0 "
              "AND NOT attisdropped ORDER BY attnum",
              {SqlValue::text(schema::tableName(table))});
    while (c->next()) {
        const QString name = c->value(0).text();
        if (name != QLatin1String(schema::ServerRowKey))
            names << name;
    }
    if (c->failed() || names.isEmpty())
        return std::nullopt;
    return names;
}

QByteArray ServerConnection::keyColumn(const QString &table) const {
    const QString key = schema::keyColumnOf(table);
    return key.isEmpty() ? QByteArray(schema::ServerRowKey) : schema::quotedName(key).toUtf8();
}

QString ServerConnection::tableScript(const QString &table) const {
    return schema::createServerTableSql(table);
}

QString ServerConnection::schemaScript() const {
    return schema::createServerSchemaSql();
}

QByteArray ServerConnection::upsertSql(const QString &table, const QString &key,
                                       const QStringList &columns) const {
    QStringList names, values, updates;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString name = schema::quotedName(columns[i]);
        names << name;
        values << QStringLiteral("?%1").arg(i + 1);
        if (columns[i] != key)
            updates << QStringLiteral("%1 = excluded.%1").arg(name);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO UPDATE SET %5")
        .arg(schema::tableName(table), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")),
             schema::quotedName(key), updates.join(QStringLiteral(", ")))
        .toUtf8();
}

// A server's integer column refuses to be compared with a text that is no integer of its
// width.
int ServerConnection::strictIntegerBits(const QString &table, const QString &column) const {
    return schema::integerColumnBits(table, column);
}

// The identity goes on past the keys the copy kept, so that the next new row gets a key of
// its own.
bool ServerConnection::moveKeysPastRows(const QString &table) {
    const QString key = schema::keyColumnOf(table).isEmpty() ? QString::fromLatin1(schema::ServerRowKey)
                                                             : schema::keyColumnOf(table);
    const std::vector<SqlValue> sequenceOf{SqlValue::text(schema::tableName(table)), SqlValue::text(key)};
    const QString maySet = queryText(
        *this, "SELECT has_sequence_privilege(pg_get_serial_sequence(?1, ?2), 'UPDATE')::int", sequenceOf);
    if (maySet.isEmpty())
        return false;
    const QByteArray highest = QStringLiteral("SELECT COALESCE(max(%1), 0) FROM %2")
                                   .arg(schema::quotedName(key), schema::tableName(table))
                                   .toUtf8();
    if (maySet == QLatin1String("1"))
        return query("SELECT setval(pg_get_serial_sequence(?1, ?2), (" + highest + ") + 1, false)",
                     sequenceOf)
            ->next();
    // A role that may only take keys (a desk's: it must never set a sequence back) moves them
    // on by taking them, up to the highest key the copy stored.
    bool ok = false, okNext = false;
    const qint64 top = queryText(*this, highest).toLongLong(&ok);
    const qint64 next =
        queryText(*this, "SELECT nextval(pg_get_serial_sequence(?1, ?2))", sequenceOf).toLongLong(&okNext);
    if (!ok || !okNext)
        return false;
    if (next > top)
        return true;
    return query("SELECT count(nextval(pg_get_serial_sequence(?1, ?2))) FROM generate_series(1, ?3)",
                 {sequenceOf[0], sequenceOf[1], SqlValue::integer(top - next)})
        ->next();
}

// A server plans its statements by what it knows of each table; a table loaded in one go is
// unknown to it until its own background pass, so the first lookups could walk the whole
// table. Only the tables the role owns are analyzed: a desk's role may not analyze what it
// does not own.
void ServerConnection::takeStockOf(const QStringList &tables) {
    QStringList owned;
    for (const QString &name : tables)
        if (queryText(*this,
                      "SELECT pg_has_role(relowner, 'USAGE') FROM pg_class WHERE oid = to_regclass(?1)",
                      {SqlValue::text(name)}) == QLatin1String("1"))
            owned << name;
    if (!owned.isEmpty())
        execute(("ANALYZE " + owned.join(QStringLiteral(", "))).toUtf8());
}

int ServerConnection::otherSessions() {
    auto cur = query("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                     "AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
    if (!cur->next())
        return -1;
    return int(cur->value(0).i);
}

} // namespace orvane

namespace orvane {

namespace {
// The server's record of the layout version: one row of one column.
const QString LayoutTable = QStringLiteral("LayoutVersion");
} // namespace

int ServerConnection::layoutVersion() {
    switch (probeTable(LayoutTable)) {
    case TableProbe::Absent:
        return 0;
    case TableProbe::Failed:
        return -1;
    case TableProbe::Present:
        break;
    }
    auto c = query("SELECT max(\"版本\") FROM layoutversion");
    if (!c->next())
        return -1;
    return c->value(0).type == ValueType::Null ? 0 : c->value(0).text().toInt();
}

bool ServerConnection::setLayoutVersion(int version) {
    return executeScript("CREATE TABLE IF NOT EXISTS layoutversion (\"版本\" integer NOT NULL)") &&
           execute("DELETE FROM layoutversion") >= 0 &&
           execute("INSERT INTO layoutversion (\"版本\") VALUES (?1)", {SqlValue::integer(version)}) == 1;
}

} // namespace orvane
