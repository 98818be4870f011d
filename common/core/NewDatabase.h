#pragma once
// A database file under construction: built beside its final name in one transaction and
// renamed into place only when complete, never over an existing file. Used by one thread.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3;

namespace orvane {

class NewDatabase {
  public:
    NewDatabase() = default;
    ~NewDatabase(); // discards a file that was not finished
    NewDatabase(const NewDatabase &) = delete;
    NewDatabase &operator=(const NewDatabase &) = delete;

    // Starts the file beside path, keyed with password ("" gives a plain SQLite file), with
    // every table created and a transaction open.
    bool create(const QString &path, const QString &password);
    // One row; a null QVariant stores NULL, a bool 0/1, a string UTF-8 text.
    bool insert(const QString &table, const QList<QPair<QString, QVariant>> &values);
    // Commits, switches the file to write-ahead logging, closes it (the log is folded into
    // the file and removed) and renames it to its final name. Log, index or journal files
    // left beside the final name by a database that is gone are removed first: a new file
    // must never be paired with them.
    bool finish();
    // The files finish removed as left over from a database that was gone.
    QStringList removedStaleFiles() const { return removed_; }

    QString errorText() const { return error_; }
    // The connection while the file is being built, for writers of many rows at once.
    sqlite3 *handle() const { return db_; }

  private:
    bool fail(const QString &what);
    void discard();

    sqlite3 *db_ = nullptr;
    QString path_;
    QString tempPath_;
    QString error_;
    QStringList removed_;
};

} // namespace orvane
