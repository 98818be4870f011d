#include "common/core/ServerEngine.h"

#include "common/core/Schema.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace orvane {

namespace {

// Statements kept prepared per session; past this many the session starts over.
constexpr size_t CacheLimit = 128;
// Rows read from a result between two looks at a stop check.
constexpr int RowsPerStopCheck = 256;

// Type numbers of the server's built-in types (pg_type), as results name their columns.
enum : Oid { BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, Float4Oid = 700,
             Float8Oid = 701, NumericOid = 1700 };

ValueType typeOf(Oid oid) {
    switch (oid) {
    case BoolOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid: return ValueType::Integer;
    case Float4Oid:
    case Float8Oid:
    case NumericOid: return ValueType::Real;
    case ByteaOid: return ValueType::Blob;
    default: return ValueType::Text;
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
            case ValueType::Null: storage.emplace_back(); break;
            case ValueType::Integer: storage.push_back(QByteArray::number(v.i)); break;
            case ValueType::Real: storage.push_back(QByteArray::number(v.r, 'g', 17)); break;
            case ValueType::Text:
            case ValueType::Blob: storage.push_back(v.bytes); break;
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
        case ValueType::Real: v.r = std::strtod(p, nullptr); break;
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
        default: v.bytes = std::string_view(p, size_t(len)); break;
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

std::unique_ptr<ServerConnection> ServerConnection::open(const QString &conninfo, const QString &password,
                                                         QString *error) {
    if (conninfo.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("no server named");
        return nullptr;
    }
    // Keywords are taken in order and a later one wins: the defaults come before the
    // expanded connection string, the password and the client's encoding after it.
    const QByteArray info = conninfo.toUtf8();
    const QByteArray pass = password.toUtf8();
    const QByteArray timeout = QByteArray::number(ConnectTimeoutSeconds);
    std::vector<const char *> keys{"connect_timeout", "fallback_application_name", "dbname"};
    std::vector<const char *> values{timeout.constData(), "orvane", info.constData()};
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(pass.constData());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    std::unique_ptr<ServerConnection> c(new ServerConnection);
    c->conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!c->conn_ || PQstatus(c->conn_) != CONNECTION_OK || !c->setUpSession()) {
        if (error)
            *error = c->conn_ ? QString::fromUtf8(PQerrorMessage(c->conn_)).trimmed()
                              : QStringLiteral("out of memory");
        return nullptr;
    }
    return c;
}

ServerConnection::~ServerConnection() {
    if (conn_)
        PQfinish(conn_);
}

bool ServerConnection::simple(const char *sql) {
    PGresult *r = PQexec(conn_, sql);
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    PQclear(r);
    return ok;
}

// A writer waits for another as long as the file's busy wait: for the write lock and for any
// row another transaction holds.
bool ServerConnection::setUpSession() {
    prepared_.clear();
    return simple(QByteArray("SET lock_timeout = " + QByteArray::number(BusyTimeoutMs)).constData());
}

// A connection the server dropped (a restart, a network break) is made again before the next
// statement, but never inside a transaction: that transaction is gone, and its end must fail.
bool ServerConnection::usable() {
    if (PQstatus(conn_) == CONNECTION_OK)
        return true;
    if (transaction_)
        return false;
    PQreset(conn_);
    return PQstatus(conn_) == CONNECTION_OK && setUpSession();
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
    if (prepared_.size() >= CacheLimit && PQtransactionStatus(conn_) != PQTRANS_INERROR && simple("DEALLOCATE ALL"))
        prepared_.clear();
    const QByteArray name = "orvane_" + QByteArray::number(++nextName_);
    PGresult *r = PQprepare(conn_, name.constData(), serverPlaceholders(sql).constData(), paramCount, nullptr);
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    PQclear(r);
    if (!ok)
        return QByteArray();
    prepared_.emplace(sql, name);
    return name;
}

PGresult *ServerConnection::run(const QByteArray &sql, const std::vector<SqlValue> &params, const StopCheck &stop,
                                bool *stopped) {
    if (stopped)
        *stopped = false;
    if (!usable()) {
        error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        return nullptr;
    }
    const QByteArray name = statementName(sql, int(params.size()));
    if (name.isEmpty())
        return nullptr;
    const Params p(params);
    const int n = int(params.size());
    PGresult *result = nullptr;
    if (!stop) {
        result = PQexecPrepared(conn_, name.constData(), n, p.values.data(), p.lengths.data(), p.formats.data(), 0);
    } else {
        // Sent without waiting, so that the stop check is polled while the server works; a
        // stop asks the server to cancel the statement.
        if (!PQsendQueryPrepared(conn_, name.constData(), n, p.values.data(), p.lengths.data(), p.formats.data(),
                                 0)) {
            error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
            return nullptr;
        }
        bool cancelled = false;
        while (PQisBusy(conn_)) {
            pollfd fd{PQsocket(conn_), POLLIN, 0};
            ::poll(&fd, 1, 50);
            if (!PQconsumeInput(conn_))
                break;
            if (!cancelled && stop()) {
                cancelled = true;
                if (stopped)
                    *stopped = true;
                if (PGcancel *cancel = PQgetCancel(conn_)) {
                    char reason[256];
                    PQcancel(cancel, reason, sizeof reason);
                    PQfreeCancel(cancel);
                }
            }
        }
        while (PGresult *r = PQgetResult(conn_)) {
            if (result)
                PQclear(result);
            result = r;
        }
    }
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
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

qint64 ServerConnection::execute(const QByteArray &sql, const std::vector<SqlValue> &params) {
    PGresult *r = run(sql, params, {}, nullptr);
    qint64 changed = -1;
    if (r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK))
        changed = std::strtoll(PQcmdTuples(r), nullptr, 10);
    PQclear(r);
    return changed;
}

bool ServerConnection::insert(const QString &table, const QByteArray &sql, const std::vector<SqlValue> &params,
                              qint64 *key) {
    std::unique_ptr<Cursor> c = query(sql + " RETURNING " + keyColumn(table), params);
    if (!c->next())
        return false;
    if (key)
        *key = c->value(0).i;
    return true;
}

bool ServerConnection::executeScript(const QByteArray &sql) { return usable() && simple(sql.constData()); }

bool ServerConnection::inTransaction() const {
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return transaction_ || s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool ServerConnection::beginWrite() {
    if (inTransaction() || !usable() || !simple("BEGIN"))
        return false;
    transaction_ = true;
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
    return true;
}

bool ServerConnection::commit() {
    if (!inTransaction())
        return false;
    // A transaction in which a statement failed answers COMMIT with ROLLBACK: not stored.
    PGresult *r = PQexec(conn_, "COMMIT");
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
    if (!ok)
        error_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    PQclear(r);
    transaction_ = false;
    if (!ok)
        rollback();
    return ok;
}

void ServerConnection::rollback() {
    transaction_ = false;
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
        simple("ROLLBACK");
}

TableProbe ServerConnection::probeTable(const QString &table) {
    // A table of its own ('r'), or one split into parts ('p'); a view is none.
    std::unique_ptr<Cursor> c = query("SELECT relkind IN ('r', 'p') FROM pg_catalog.pg_class WHERE oid = to_regclass(?1)",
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

} // namespace orvane
