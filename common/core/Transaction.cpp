/*
 * Wraps one SQLite write transaction. begin starts it only when the connection is in autocommit,
 * and BEGIN IMMEDIATE takes the write lock at once. commit falls back to rollback when COMMIT
 * fails. active_ records whether this object still holds an open transaction.
 */
#include "common/core/Transaction.h"

#include <sqlcipher/sqlite3.h>

namespace orvane {

bool Transaction::begin() {
    if (active_ || !db_.isOpen() || !sqlite3_get_autocommit(db_.handle()))
        return false;
    active_ = sqlite3_exec(db_.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return active_;
}

bool Transaction::commit() {
    if (!active_)
        return false;
    if (sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        rollback();
        return false;
    }
    active_ = false;
    return true;
}

void Transaction::rollback() {
    if (!active_)
        return;
    // A failed statement may already have ended the transaction; then there is nothing left.
    if (!sqlite3_get_autocommit(db_.handle()))
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    active_ = false;
}

} // namespace orvane
