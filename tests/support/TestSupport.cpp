/*
 * Builds throwaway application directories for the tests and reads and writes their school on
 * either engine. AppDir owns a QTemporaryDir with the folder layout and either a database file or,
 * for Place::Server, a ServerDatabase of its own or another AppDir's connection string
 * (SameSchool). writeSettings records that server in Config/user.ini and refreshes the school's
 * Setting table from it. open, exec, queryValue, joined, refuse and allow reach the school through
 * place_, server() and password_. Free helpers make PNGs, read files, query single values, wait on
 * conditions and dump a whole school for comparison.
 */
#include "tests/support/TestSupport.h"

#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/NewDatabase.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

// Set before the SQLCipher header so that its codec declarations are available.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <sys/stat.h>

namespace orvane::test {

bool createDatabase(const QString &path, const QString &password) {
    NewDatabase db;
    // finish() runs only when create() succeeded; either failure gives false.
    return db.create(path, password) && db.finish();
}

// The folders are made before the database, which is written into data/.
AppDir::AppDir(bool withDatabase, const QString &password) : password_(password) {
    QDir d(dir_.path());
    for (const char *sub : {"Config", "data", "Photos", "Backup"})
        d.mkpath(sub);
    if (withDatabase)
        createDatabase(dbPath(), password);
}

// A database file is made only for a file school; a server school gets no file, and its password
// is replaced below by the server role's.
AppDir::AppDir(Place place, bool withDatabase) : AppDir(place == Place::File && withDatabase) {
    place_ = place;
    if (place != Place::Server)
        return;
    if (withDatabase) {
        // The default ServerDatabase holds every table and is reached over the socket.
        server_ = std::make_unique<ServerDatabase>();
        // Not a skip: a run whose server is missing fails, saying why.
        if (!server_->ok())
            ADD_FAILURE() << "no test server: " << server_->error().toStdString();
    }
    // The role's password is used even without a database, so settings and connections agree.
    password_ = testServer().password;
    // With empty text the settings hold only the [Database] section naming server() and the
    // password.
    writeSettings(QString());
}

AppDir::AppDir(SameSchool same) : AppDir(false) {
    // No database of its own: place, password and the server come from the other directory, whose
    // ServerDatabase drops the database when that directory goes.
    place_ = same.school.place();
    password_ = same.school.password();
    if (place_ != Place::Server) {
        ADD_FAILURE() << "a second application directory shares a school on the server only";
        return;
    }
    sharedServer_ = same.school.server();
    writeSettings(QString());
}

// Defined here, where ServerDatabase is a complete type, since unique_ptr needs it to delete.
AppDir::~AppDir() = default;

Place placeOf(const Database &db) {
    // A closed Database has no connection and counts as File.
    return db.connection() && db.connection()->kind() == EngineKind::Server ? Place::Server : Place::File;
}

std::string placeName(Place place) {
    return place == Place::File ? "File" : "Server";
}

// Order: this directory's own database, then the shared one, then a database name the server never
// had, so a server school without a database still points at a server.
QString AppDir::server() const {
    if (place_ != Place::Server)
        return QString();
    if (server_)
        return server_->conninfo();
    if (!sharedServer_.isEmpty())
        return sharedServer_;
    // A database that was never made: the school's server does not have it.
    QString c = testServer().socket;
    return c.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=orvane_missing"));
}

bool AppDir::open(Database &db) const {
    return openSchoolDatabaseOf(db, dbPath(), password_);
}

// For a server school, with text "[Database]\nPassword=x" the result is
// "[Database]\nServer=...\nPassword=x": Server= goes right after the header and Password= comes
// from the text; without a [Database] section, one holding both lines is put first.
void AppDir::writeSettings(const QString &text) const {
    QString settings = text;
    if (place_ == Place::Server) {
        const QString serverLine = QStringLiteral("Server=") + server() + '\n';
        const qsizetype section = settings.indexOf(QStringLiteral("[Database]"));
        if (section < 0) {
            settings.prepend(QStringLiteral("[Database]\n") + serverLine + QStringLiteral("Password=") +
                             password_ + '\n');
        } else {
            const qsizetype lineEnd = settings.indexOf('\n', section);
            // A header that ends the text without a newline gets one before the Server= line.
            settings.insert(lineEnd < 0 ? settings.size() : lineEnd + 1,
                            lineEnd < 0 ? '\n' + serverLine : serverLine);
        }
    }
    QFile f(dir_.path() + "/Config/user.ini");
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(toGbk(settings));
    f.close();
    // The school-wide values of the text are the school's, as 设置 would store them: the
    // school's table Setting is made to hold them.
    Database db;
    // Only a school that can exist is opened; its Setting table is emptied and refilled from the
    // file just written, so database and file agree. When the school does not open, nothing is
    // changed.
    if (QFileInfo::exists(dbPath()) || place_ == Place::Server || !sharedServer_.isEmpty())
        if (open(db) && db.connection()->execute("DELETE FROM Setting") >= 0)
            adoptSchoolSettings(db, SchoolSettings(dir_.path()));
}

bool AppDir::exec(const QString &sql) const {
    Database db;
    // Both paths take several statements: executeScript on the server, and sqlite3_exec on the
    // file, which stops at the first failing statement.
    if (place_ == Place::Server)
        return db.openServer(server(), password_) && db.connection()->executeScript(sql.toUtf8());
    return db.open(dbPath(), password_) &&
           sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString AppDir::queryValue(const QString &sql) const {
    if (place_ == Place::File)
        return queryValueOn(dbPath(), password_, sql);
    Database db;
    // Each call opens a fresh connection to the server.
    return db.openServer(server(), password_) ? queryValueOn(db, sql) : QString();
}

QString AppDir::joined(const QString &sql, const QString &separator) const {
    Database db;
    // Failures come back as marker texts, so a test's comparison shows them instead of an empty
    // string.
    if (!(place_ == Place::Server ? db.openServer(server(), password_) : db.open(dbPath(), password_)))
        return QStringLiteral("<database does not open>");
    QStringList values;
    std::unique_ptr<Cursor> rows = db.connection()->query(sql.toUtf8());
    while (rows->next())
        values << rows->value(0).text();
    // A failure at any row replaces the values read so far with the marker.
    return rows->failed() ? QStringLiteral("<query failed>") : values.join(separator);
}

QByteArray pngBytes(const QColor &colour, const QSize &size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // When encoding fails, bytes stays empty.
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray writePng(const QString &path, const QColor &colour, const QSize &size) {
    const QByteArray bytes = pngBytes(colour, size);
    QFile f(path);
    // A failed write is recorded with the path but the test goes on, and the bytes are returned
    // all the same.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << path.toStdString();
    return bytes;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList fileLines(const QString &path) {
    // Empty lines are dropped, so a trailing newline gives no extra entry.
    return QString::fromUtf8(fileBytes(path)).split('\n', Qt::SkipEmptyParts);
}

unsigned fileMode(const QString &path) {
    struct stat st {};
    // Only the permission bits are kept, so a missing file and a file of mode 000 both give 0.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

QString queryValueOn(const QString &path, const QString &password, const QString &sql) {
    Database db;
    if (!db.open(path, password))
        return QString();
    QString out;
    sqlite3_stmt *st = nullptr;
    // Only the first column of the first row is read; a prepare error, no row or NULL leaves "".
    // sqlite3_finalize accepts the null statement of a failed prepare.
    if (sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

bool AppDir::refuse(const QString &event, const QString &table) const {
    // The name comes from event and table, e.g. ("INSERT", "Teacher") gives "refuseINSERTTeacher",
    // which allow() builds again to drop.
    const QString name = QStringLiteral("refuse%1%2").arg(event, table);
    if (place_ == Place::File)
        return exec(
            QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(name, event, table));
    // On the server one plpgsql function, replaced each time, serves every refusing trigger; the
    // triggers fire per row, so a statement that touches no row is not refused.
    return exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN RAISE EXCEPTION 'refused'; END $$;"
                               "CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION refuse()")
                    .arg(name, event, table));
}

bool AppDir::allow(const QString &event, const QString &table) const {
    const QString name = QStringLiteral("refuse%1%2").arg(event, table);
    // PostgreSQL needs the table to name a trigger; the function refuse() is left in place.
    return exec(place_ == Place::File ? QStringLiteral("DROP TRIGGER %1").arg(name)
                                      : QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, table));
}

QString queryValueOn(Database &db, const QString &sql) {
    if (!db.isOpen())
        return QString();
    std::unique_ptr<Cursor> rows = db.connection()->query(sql.toUtf8());
    // No row or a NULL first value gives "".
    if (!rows->next() || rows->value(0).type == ValueType::Null)
        return QString();
    return rows->value(0).text();
}

QString todayAwayFromMidnight(int minutes) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // With minutes 5 at 23:57:00 only 180 s remain, under 300, so it sleeps 180 s plus one more
    // second and the date is read afresh, giving the new day. The sleep processes no events.
    if (now.secsTo(midnight) < minutes * 60)
        QThread::msleep(quint64(now.msecsTo(midnight)) + 1000);
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// pred is tried before the deadline, so even a timeout of 0 evaluates it once; between tries
// events are processed for up to 20 ms, then it sleeps 2 ms.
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

QString schoolContents(Database &db, const PhotoStore *photos) {
    QString all;
    for (const schema::TableDef &t : schema::layout()) {
        QStringList cols;
        // A table with no declared key column has the engine's own key column put first, so rows
        // can be told apart and sorted.
        if (schema::keyColumnOf(t.name).isEmpty())
            cols << QString::fromUtf8(db.connection()->keyColumn(t.name));
        for (const schema::ColumnDef &c : t.columns)
            cols << schema::quotedName(c.name);
        // ORDER BY 1 sorts on the first column chosen, making the text the same whichever order
        // the engine stored the rows in.
        auto c = db.connection()->query(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1")
                                            .arg(cols.join(','), schema::tableName(t.name))
                                            .toUtf8());
        all += t.name + ":\n";
        while (c->next()) {
            QStringList row;
            for (int i = 0; i < c->columnCount(); ++i)
                row << (c->value(i).type == ValueType::Null ? QStringLiteral("<null>") : c->value(i).text());
            all += row.join('|') + '\n';
        }
        if (c->failed())
            all += "<unreadable>\n";
    }
    if (photos) {
        all += "photos:\n";
        // Photo bytes appear as hex; a list or photo that cannot be read shows a marker, so a
        // difference is seen.
        for (const QString &n : photos->numbers().value_or(QStringList{"<unlisted>"}))
            all += n + "=" + QString::fromLatin1(photos->read(n).value_or("<unread>").toHex()) + '\n';
    }
    return all;
}

} // namespace orvane::test
