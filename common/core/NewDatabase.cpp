#include "common/core/NewDatabase.h"

#include "common/core/AtomicFile.h"

#include "common/core/DatabaseFile.h"
#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace orvane {

NewDatabase::~NewDatabase() {
    discard();
}

bool NewDatabase::fail(const QString &what) {
    error_ = db_ ? what + ": " + QString::fromUtf8(sqlite3_errmsg(db_)) : what;
    discard();
    return false;
}

void NewDatabase::discard() {
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    if (!tempPath_.isEmpty()) {
        QFile::remove(tempPath_);
        for (const QString &side : databaseSideFiles(tempPath_))
            QFile::remove(side);
        tempPath_.clear();
    }
}

bool NewDatabase::create(const QString &path, const QString &password) {
    discard();
    path_ = path;
    // A half-built file must never carry the database's name: the desk would open it.
    tempPath_ = path + ".new-" + QString::number(::getpid());
    removed_.clear();
    QFile::remove(tempPath_);
    for (const QString &side : databaseSideFiles(tempPath_))
        QFile::remove(side);
    // The school's data is its owner's only: the file is made so before the engine opens it,
    // and the engine gives its logs the same mode.
    if (!createOwnerOnlyFile(tempPath_))
        return fail(QStringLiteral("cannot create %1").arg(tempPath_));
    if (sqlite3_open_v2(tempPath_.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot create %1").arg(tempPath_));
    if (!password.isEmpty()) {
        const QByteArray key = password.toUtf8();
        if (sqlite3_key(db_, key.constData(), key.size()) != SQLITE_OK)
            return fail(QStringLiteral("cannot set the database key"));
    }
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot start writing"));
    if (sqlite3_exec(db_, schema::createSchemaSql().toUtf8().constData(), nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return fail(QStringLiteral("cannot create the tables"));
    return true;
}

bool NewDatabase::insert(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    if (!db_)
        return false;
    QStringList columns;
    QStringList marks;
    for (const auto &v : values) {
        columns << schema::quotedName(v.first);
        marks << QStringLiteral("?");
    }
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(schema::quotedName(table), columns.join(", "), marks.join(", "))
                               .toUtf8();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.constData(), sql.size(), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return fail(QStringLiteral("cannot add to %1").arg(table));
    }
    int index = 1;
    for (const auto &v : values) {
        const QVariant &value = v.second;
        if (value.isNull()) {
            sqlite3_bind_null(st, index);
        } else if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Int) {
            sqlite3_bind_int(st, index, value.toInt());
        } else {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(st, index, text.constData(), text.size(), SQLITE_TRANSIENT);
        }
        ++index;
    }
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok || fail(QStringLiteral("cannot add to %1").arg(table));
}

bool NewDatabase::finish() {
    if (!db_)
        return false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("cannot store the database"));
    // The mode is kept in the file: every connection to it then logs ahead.
    sqlite3_stmt *st = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode = WAL", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        wal = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "wal") == 0;
    sqlite3_finalize(st);
    if (!wal)
        return fail(QStringLiteral("cannot switch the database to write-ahead logging"));
    // Closing the only connection folds the log into the file and removes it.
    if (sqlite3_close(db_) != SQLITE_OK)
        return fail(QStringLiteral("cannot close the database"));
    db_ = nullptr;
    for (const QString &side : databaseSideFiles(tempPath_)) {
        if (QFileInfo(side).exists() && QFileInfo(side).size() > 0 && !side.endsWith("-shm"))
            return fail(QStringLiteral("the log of %1 was not folded into it").arg(tempPath_));
        QFile::remove(side);
    }
    const QFileInfo target(path_);
    if (target.exists() || target.isSymLink())
        return fail(QStringLiteral("%1 already exists").arg(path_));
    // Whatever lies beside the final name belonged to a database that is gone; opened with
    // the new file it would be taken as that file's log.
    for (const QString &side : databaseSideFiles(path_)) {
        const QFileInfo info(side);
        if (!info.exists() && !info.isSymLink())
            continue;
        if (!QFile::remove(side))
            return fail(QStringLiteral("cannot remove the stale %1").arg(side));
        removed_ << side;
    }
    // QFile::rename never replaces an existing file, so a database that appeared meanwhile
    // stays as it is.
    if (!QFile::rename(tempPath_, path_))
        return fail(QStringLiteral("cannot move the new database to %1").arg(path_));
    tempPath_.clear();
    return true;
}

} // namespace orvane
