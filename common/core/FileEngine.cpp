#include "common/core/FileEngine.h"

#include "common/core/Layout.h"

#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QFileInfo>

#include <thread>

namespace orvane {

namespace {

// Statements kept prepared per connection; past this many the cache starts over.
constexpr size_t CacheLimit = 128;

bool bindAll(sqlite3_stmt *st, const std::vector<SqlValue> &params) {
    for (size_t k = 0; k < params.size(); ++k) {
        const int index = int(k) + 1;
        const SqlValue &v = params[k];
        int rc = SQLITE_OK;
        switch (v.type) {
        case ValueType::Null:
            rc = sqlite3_bind_null(st, index);
            break;
        case ValueType::Integer:
            rc = sqlite3_bind_int64(st, index, v.i);
            break;
        case ValueType::Real:
            rc = sqlite3_bind_double(st, index, v.r);
            break;
        case ValueType::Text:
            rc = sqlite3_bind_text(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
            break;
        case ValueType::Blob:
            rc = sqlite3_bind_blob(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// The rows of one statement. The connection's lock is held while the cursor lives: a walk
// reads many values, and taking the lock once is much cheaper than once per value.
class FileCursor final : public Cursor {
  public:
    FileCursor(FileConnection *connection, sqlite3_stmt *st, const StopCheck &stop)
        : connection_(connection), st_(st), stop_(stop) {
        sqlite3 *db = connection_->handle();
        mutex_ = sqlite3_db_mutex(db);
        sqlite3_mutex_enter(mutex_);
        if (st_ && stop_)
            sqlite3_progress_handler(db, 4000, &FileCursor::check, this);
    }
    ~FileCursor() override {
        if (st_ && stop_)
            sqlite3_progress_handler(connection_->handle(), 0, nullptr, nullptr);
        connection_->release(st_);
        sqlite3_mutex_leave(mutex_);
    }

    bool next() override {
        if (done_)
            return false;
        if (!st_) {
            done_ = failed_ = true;
            return false;
        }
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        done_ = true;
        failed_ = rc != SQLITE_DONE || stopped_;
        if (rc != SQLITE_DONE && !stopped_)
            connection_->noteFailure(rc);
        return false;
    }
    bool failed() const override { return failed_; }
    bool stopped() const override { return stopped_; }
    int columnCount() const override { return st_ ? sqlite3_column_count(st_) : 0; }
    QString columnName(int column) const override {
        return st_ ? QString::fromUtf8(sqlite3_column_name(st_, column)) : QString();
    }
    ValueView value(int column) const override {
        ValueView v;
        if (!st_ || done_ || column < 0 || column >= sqlite3_column_count(st_))
            return v;
        switch (sqlite3_column_type(st_, column)) {
        case SQLITE_INTEGER:
            v.type = ValueType::Integer;
            v.i = sqlite3_column_int64(st_, column);
            break;
        case SQLITE_FLOAT:
            v.type = ValueType::Real;
            v.r = sqlite3_column_double(st_, column);
            break;
        case SQLITE_TEXT: {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, column));
            v.type = ValueType::Text;
            v.bytes = std::string_view(p ? p : "", size_t(sqlite3_column_bytes(st_, column)));
            break;
        }
        case SQLITE_BLOB: {
            const auto *p = static_cast<const char *>(sqlite3_column_blob(st_, column));
            const int len = sqlite3_column_bytes(st_, column);
            v.type = ValueType::Blob;
            v.bytes = len > 0 ? std::string_view(p, size_t(len)) : std::string_view();
            break;
        }
        default:
            break;
        }
        return v;
    }

  private:
    static int check(void *self) {
        auto *c = static_cast<FileCursor *>(self);
        c->stopped_ = c->stopped_ || c->stop_();
        return c->stopped_ ? 1 : 0;
    }

    FileConnection *connection_;
    sqlite3_stmt *st_;
    StopCheck stop_;
    sqlite3_mutex *mutex_ = nullptr;
    bool done_ = false;
    bool failed_ = false;
    bool stopped_ = false;
};

} // namespace

// The engine's own busy timeout sleeps up to 100 ms between tries; while other writers keep the
// write lock nearly always taken, a waiter that looks so rarely loses every time and runs out
// of its wait. Looking every few milliseconds gives it its turn; the wait stays bounded.
int FileConnection::BusyWait::retry(void *context, int attempt) {
    auto *wait = static_cast<BusyWait *>(context);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        wait->since = now;
    if (now - wait->since >= std::chrono::milliseconds(wait->timeoutMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 500 : attempt < 100 ? 2000 : 5000));
    return 1;
}

std::unique_ptr<FileConnection> FileConnection::open(const QString &path, const QString &password) {
    // A directory or a missing file never becomes a database: open is read-write without
    // create, and the first read below proves the file and the key.
    const QFileInfo info(path);
    // An empty file would open as an empty database; the school's database never is one.
    if (path.isEmpty() || !info.exists() || !info.isFile() || info.size() == 0)
        return nullptr;
    // Held for the connection's life; a restore replacing the file right now makes the open
    // wait briefly, then fail, rather than read a file half-replaced.
    DatabaseFileLock lock = DatabaseFileLock::shared(path, BusyTimeoutMs);
    if (!lock.held())
        return nullptr;
    std::unique_ptr<FileConnection> c(new FileConnection);
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &c->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK)
        return nullptr;
    if (!password.isEmpty()) {
        // The key goes through the API, never through SQL text.
        const QByteArray key = password.toUtf8();
        if (sqlite3_key(c->db_, key.constData(), int(key.size())) != SQLITE_OK)
            return nullptr;
    }
    c->busyWait_.timeoutMs = BusyTimeoutMs;
    sqlite3_busy_handler(c->db_, &BusyWait::retry, &c->busyWait_);
    // Reading the schema fails on a wrong key or a file that is not a database.
    if (!c->run("SELECT count(*) FROM sqlite_master"))
        return nullptr;
    // Write-ahead logging lets readers go on while a writer writes. New files are created in
    // it and it is kept in the file; a file made before is moved on its first open, which
    // needs a moment when no other connection uses it, and is tried again at the next open.
    // A database of a later layout is refused by the open (Layout.h) with nothing written to
    // it, its journal mode included.
    const bool laterLayout = c->layoutVersion() > layout::currentVersion();
    if (!laterLayout && c->journalMode() != QLatin1String("wal")) {
        c->busyWait_.timeoutMs = JournalSwitchTimeoutMs;
        c->run("PRAGMA journal_mode = WAL");
        c->busyWait_.timeoutMs = BusyTimeoutMs;
    }
    // Keep the pages of a whole school's Trainee table decrypted in memory (64 MiB).
    c->run("PRAGMA cache_size = -65536");
    c->fileLock_ = std::move(lock);
    return c;
}

FileConnection::~FileConnection() {
    for (auto &[sql, cached] : cache_)
        sqlite3_finalize(cached.st);
    cache_.clear();
    if (db_)
        sqlite3_close_v2(db_);
    fileLock_.release();
}

bool FileConnection::run(const char *sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        noteFailure(rc);
    return rc == SQLITE_OK;
}

void FileConnection::noteFailure(int rc) {
    const int primary = rc & 0xff;
    failure_ = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? DbFailure::Busy : DbFailure::Other;
}

QString FileConnection::journalMode() const {
    sqlite3_stmt *st = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

sqlite3_stmt *FileConnection::acquire(const QByteArray &sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.inUse) {
        it->second.inUse = true;
        return it->second.st;
    }
    sqlite3_stmt *st = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &st, nullptr);
        rc != SQLITE_OK || !st) {
        if (rc != SQLITE_OK)
            noteFailure(rc);
        sqlite3_finalize(st);
        return nullptr;
    }
    if (it == cache_.end()) {
        if (cache_.size() >= CacheLimit) {
            // Statements in use stay theirs; the others go.
            for (auto c = cache_.begin(); c != cache_.end();) {
                if (c->second.inUse) {
                    ++c;
                } else {
                    sqlite3_finalize(c->second.st);
                    c = cache_.erase(c);
                }
            }
        }
        cache_.emplace(sql, Cached{st, true});
    }
    return st;
}

void FileConnection::release(sqlite3_stmt *st) {
    if (!st)
        return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (auto &[sql, cached] : cache_) {
        if (cached.st == st) {
            cached.inUse = false;
            return;
        }
    }
    sqlite3_finalize(st); // a second copy made while the cached one was in use
}

std::unique_ptr<Cursor> FileConnection::query(const QByteArray &sql, const std::vector<SqlValue> &params,
                                              const StopCheck &stop) {
    sqlite3_stmt *st = acquire(sql);
    if (st && !bindAll(st, params)) {
        release(st);
        st = nullptr;
    }
    return std::make_unique<FileCursor>(this, st, stop);
}

qint64 FileConnection::execute(const QByteArray &sql, const std::vector<SqlValue> &params) {
    sqlite3_stmt *st = acquire(sql);
    if (!st)
        return -1;
    qint64 changed = -1;
    if (bindAll(st, params)) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE)
            changed = sqlite3_changes(db_);
        else
            noteFailure(rc);
    }
    release(st);
    return changed;
}

bool FileConnection::insert(const QString &, const QByteArray &sql, const std::vector<SqlValue> &params,
                            qint64 *key) {
    if (execute(sql, params) < 0)
        return false;
    if (key)
        *key = sqlite3_last_insert_rowid(db_);
    return true;
}

bool FileConnection::executeScript(const QByteArray &sql) {
    return run(sql.constData());
}

bool FileConnection::inTransaction() const {
    return !sqlite3_get_autocommit(db_);
}

std::optional<qint64> FileConnection::changeCounter() {
    sqlite3_stmt *st = nullptr;
    std::optional<qint64> version;
    if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return version;
}

bool FileConnection::beginWrite() {
    return !inTransaction() && run("BEGIN IMMEDIATE");
}

bool FileConnection::beginRead() {
    return !inTransaction() && run("BEGIN");
}

bool FileConnection::commit() {
    if (!inTransaction())
        return false;
    if (run("COMMIT"))
        return true;
    rollback();
    return false;
}

void FileConnection::rollback() {
    // A failed COMMIT or statement may already have ended the transaction.
    if (inTransaction())
        run("ROLLBACK");
}

TableProbe FileConnection::probeTable(const QString &table) {
    // Names resolve without regard to ASCII case, as the engine resolves them in statements.
    std::unique_ptr<Cursor> c =
        query("SELECT type = 'table' AND coalesce(sql, '') NOT LIKE 'CREATE VIRTUAL%' "
              "FROM sqlite_master WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view')",
              {SqlValue::text(table)});
    if (c->next())
        return c->value(0).i ? TableProbe::Present : TableProbe::Absent;
    return c->failed() ? TableProbe::Failed : TableProbe::Absent;
}

std::optional<QStringList> FileConnection::columnsOf(const QString &table) {
    QStringList names;
    sqlite3_stmt *st = acquire("SELECT * FROM " + schema::tableName(table).toUtf8() + " LIMIT 0");
    if (!st)
        return std::nullopt;
    for (int c = 0; c < sqlite3_column_count(st); ++c)
        names << QString::fromUtf8(sqlite3_column_name(st, c));
    release(st);
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

// The indexes of the layout that the file lacks (those of a table it lacks too are left for
// the table's own creation); nothing when the file cannot tell.
std::optional<QList<schema::IndexDef>> FileConnection::missingIndexes() {
    QList<schema::IndexDef> missing;
    for (const schema::IndexDef &index : schema::indexes()) {
        const TableProbe table = probeTable(index.table);
        if (table == TableProbe::Failed)
            return std::nullopt;
        if (table == TableProbe::Absent)
            continue;
        std::unique_ptr<Cursor> c = query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1",
                                          {SqlValue::text(index.name)});
        if (!c->next()) {
            if (c->failed())
                return std::nullopt;
            missing << index;
        }
    }
    return missing;
}

bool FileConnection::addMissingIndexes(int lockWaitMs) {
    const std::optional<QList<schema::IndexDef>> missing = missingIndexes();
    if (!missing)
        return false;
    if (missing->isEmpty())
        return true;
    busyWait_.timeoutMs = lockWaitMs;
    const bool locked = beginWrite();
    busyWait_.timeoutMs = BusyTimeoutMs;
    if (!locked)
        return false;
    // Another connection may have added them while this one waited for the write lock.
    const std::optional<QList<schema::IndexDef>> still = missingIndexes();
    bool ok = bool(still);
    for (const schema::IndexDef &index : still.value_or(QList<schema::IndexDef>()))
        ok = ok && run(schema::createIndexSql(index).toUtf8().constData());
    if (ok && commit())
        return true;
    rollback();
    return false;
}

QString FileConnection::tableScript(const QString &table) const {
    if (table == schema::Photo)
        return schema::createPhotoTableSql();
    if (schema::TablesAddedAtOpen.contains(table))
        return schema::createFileTableSql(table);
    return QString();
}

QByteArray FileConnection::upsertSql(const QString &table, const QString &,
                                     const QStringList &columns) const {
    QStringList names, values;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        names << schema::quotedName(columns[i]);
        values << QStringLiteral("?%1").arg(i + 1);
    }
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
        .arg(schema::tableName(table), names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")))
        .toUtf8();
}

QString FileConnection::errorText() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

} // namespace orvane

namespace orvane {

int FileConnection::layoutVersion() {
    bool ok = false;
    const int version = queryText(*this, "PRAGMA user_version").toInt(&ok);
    return ok ? version : -1;
}

bool FileConnection::setLayoutVersion(int version) {
    // A pragma takes no bound value; the number is the program's own.
    return execute(QByteArray("PRAGMA user_version = ") + QByteArray::number(version)) >= 0;
}

} // namespace orvane
