#pragma once
// One write transaction on a connection: what a record set writes between begin() and
// commit() is stored all together or not at all. A transaction neither committed nor
// ended is rolled back when it goes. Used by the thread that uses the connection.
#include "common/core/Database.h"

namespace orvane {

class Transaction {
public:
    explicit Transaction(Database &db) : db_(db) {}
    ~Transaction() { rollback(); }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Takes the write lock at once (waiting for a busy database like any write); false when
    // the connection is closed, busy or already inside a transaction.
    bool begin();
    // Stores everything written since begin(); false (and everything undone) on failure.
    bool commit();
    // Undoes everything written since begin().
    void rollback();

private:
    Database &db_;
    bool active_ = false;
};

} // namespace orvane
