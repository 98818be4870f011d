#pragma once
// One connection to the school's database file (SQLCipher; an empty password opens a plain
// SQLite file). Used by one thread at a time: a window's serial worker queue or its own thread.
#include "common/core/DatabaseFile.h"

#include <QString>

struct sqlite3;

namespace orvane {

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Closes first if open. Never creates a file: a missing file, a directory, a wrong
    // password or a file that is not a database all give false.
    bool open(const QString &path, const QString &password);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    sqlite3 *handle() const { return db_; }

    // Milliseconds a busy database is waited for before an operation fails.
    static constexpr int BusyTimeoutMs = 3000;

private:
    sqlite3 *db_ = nullptr;
    DatabaseFileLock fileLock_; // shared while open: a restore must not replace the file
};

} // namespace orvane
