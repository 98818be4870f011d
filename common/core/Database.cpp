#include "common/core/Database.h"

#include "common/core/DatabaseFile.h"

#include "common/core/FileEngine.h"
#include "common/core/Layout.h"
#include "common/core/ServerEngine.h"

namespace orvane {

static_assert(Database::BusyTimeoutMs == FileConnection::BusyTimeoutMs &&
              Database::BusyTimeoutMs == ServerConnection::BusyTimeoutMs);
static_assert(Database::JournalSwitchTimeoutMs == FileConnection::JournalSwitchTimeoutMs);

Database::Database() = default;

Database::~Database() {
    close();
}

bool Database::adopt(std::unique_ptr<Connection> connection) {
    if (!connection)
        return false;
    // A database of an earlier layout is brought up to date here, once (Layout.h); when that
    // cannot be done now (another connection holds the write lock throughout, or the role may
    // not create tables), the next open tries again, and what needs a missing table meanwhile
    // fails rather than go unrecorded. One of a later layout is not opened.
    const layout::Result layout = layout::bringUpToDate(*connection);
    if (layout.outcome == layout::Outcome::Later) {
        error_ = layout::laterLayoutText(layout.found);
        openFailure_ = DbFailure::Other;
        return false;
    }
    connection_ = std::move(connection);
    return true;
}

bool Database::open(const QString &path, const QString &password) {
    close();
    if (adopt(FileConnection::open(path, password)))
        return true;
    openFailure_ = DbFailure::Other;
    return false;
}

bool Database::openServer(const QString &conninfo, const QString &password) {
    close();
    DbFailure failure = DbFailure::Other;
    if (adopt(ServerConnection::open(conninfo, password, &error_, &failure)))
        return true;
    openFailure_ = failure;
    return false;
}

DbFailure Database::lastFailure() const {
    return connection_ ? connection_->lastFailure() : openFailure_;
}

bool Database::addMissingIndexes(int lockWaitMs) {
    return connection_ && connection_->addMissingIndexes(lockWaitMs);
}

bool Database::refuseOpen(const QString &why) {
    close();
    error_ = why;
    return false;
}

void Database::holdLock(DatabaseFileLock lock) {
    lock_ = std::make_unique<DatabaseFileLock>(std::move(lock));
}

void Database::close() {
    connection_.reset();
    lock_.reset();
    error_.clear();
    openFailure_ = DbFailure::None;
}

sqlite3 *Database::handle() const {
    return connection_ ? connection_->fileHandle() : nullptr;
}

QString Database::journalMode() const {
    return connection_ ? connection_->journalMode() : QString();
}

WriteTransaction::WriteTransaction(Database *db) {
    if (db && db->isOpen() && db->connection()->beginWrite())
        connection_ = db->connection();
}

WriteTransaction::~WriteTransaction() {
    rollback();
}

bool WriteTransaction::commit() {
    if (!connection_)
        return false;
    const bool ok = connection_->commit();
    connection_ = nullptr;
    return ok;
}

void WriteTransaction::rollback() {
    if (connection_)
        connection_->rollback();
    connection_ = nullptr;
}

ReadTransaction::ReadTransaction(Database *db)
    : ReadTransaction(db && db->isOpen() ? db->connection() : nullptr) {}

ReadTransaction::ReadTransaction(Connection *connection) : connection_(connection) {
    if (!connection_)
        return;
    if (connection_->inTransaction())
        active_ = true; // inside the caller's transaction, which the caller ends
    else
        active_ = own_ = connection_->beginRead();
}

ReadTransaction::~ReadTransaction() {
    end();
}

void ReadTransaction::end() {
    if (own_ && connection_->inTransaction())
        connection_->commit();
    own_ = false;
    active_ = false;
}

} // namespace orvane
