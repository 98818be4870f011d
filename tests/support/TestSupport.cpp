#include "tests/support/TestSupport.h"

#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/NewDatabase.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <sys/stat.h>

namespace orvane::test {

bool createDatabase(const QString &path, const QString &password) {
    NewDatabase db;
    return db.create(path, password) && db.finish();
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
    Database db;
    return db.open(dbPath(), password_) &&
           sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString AppDir::queryValue(const QString &sql) const { return queryValueOn(dbPath(), password_, sql); }

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList fileLines(const QString &path) {
    return QString::fromUtf8(fileBytes(path)).split('\n', Qt::SkipEmptyParts);
}

unsigned fileMode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

QString queryValueOn(const QString &path, const QString &password, const QString &sql) {
    Database db;
    if (!db.open(path, password))
        return QString();
    QString out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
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
