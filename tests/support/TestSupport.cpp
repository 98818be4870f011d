#include "tests/support/TestSupport.h"

#include "common/core/Gbk.h"
#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace orvane::test {

namespace {
sqlite3 *openRaw(const QString &path, const QString &password, bool create) {
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    if (!password.isEmpty()) {
        const QByteArray k = password.toUtf8();
        sqlite3_key(db, k.constData(), k.size());
    }
    sqlite3_busy_timeout(db, 3000);
    return db;
}
} // namespace

bool createDatabase(const QString &path, const QString &password) {
    sqlite3 *db = openRaw(path, password, true);
    if (!db)
        return false;
    const bool ok = sqlite3_exec(db, schema::createSchemaSql().toUtf8().constData(), nullptr, nullptr,
                                 nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

AppDir::AppDir(bool withDatabase, const QString &password) : password_(password) {
    QDir d(dir_.path());
    for (const char *sub : {"Config", "data", "Photos", "Backup"})
        d.mkpath(sub);
    if (withDatabase)
        createDatabase(dbPath(), password);
}

void AppDir::writeSettings(const QString &text) const {
    QFile f(dir_.path() + "/Config/user.ini");
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(toGbk(text));
}

bool AppDir::exec(const QString &sql) const {
    sqlite3 *db = openRaw(dbPath(), password_, false);
    if (!db)
        return false;
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QString AppDir::queryValue(const QString &sql) const {
    sqlite3 *db = openRaw(dbPath(), password_, false);
    if (!db)
        return QString();
    QString out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace orvane::test
