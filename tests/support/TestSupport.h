#pragma once
// Fixtures shared by the tests. Used on the test's main thread.
#include "common/core/Engine.h"

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace orvane {
class PhotoStore;
class Database;
} // namespace orvane

namespace orvane::test {

class ServerDatabase;

// Where a test's school lives: in its database file, or on the test run's server. Tests speak
// of the place, as the windows do; which engine serves it is the data store's affair.
enum class Place { File, Server };

// A fresh application directory: Config/, data/, Photos/, Backup/ and, when withDatabase,
// the school's database holding every table, empty: data/data.mdb keyed with password ("" =
// plain SQLite), or, on the server engine, a database of its own on the test run's server
// (see TestServer.h), which Config/user.ini names ([Database] Server= and Password=).
class AppDir {
  public:
    explicit AppDir(bool withDatabase = true, const QString &password = QStringLiteral("472586"));
    explicit AppDir(Place place, bool withDatabase = true);
    // A second application directory of school's server database, as a second desk PC has:
    // folders of its own, no database of its own, and settings naming the same server.
    struct SameSchool {
        const AppDir &school;
    };
    explicit AppDir(SameSchool same);
    ~AppDir();
    Place place() const { return place_; }
    QString path() const { return dir_.path(); }
    QString dbPath() const { return dir_.path() + "/data/data.mdb"; }
    QString password() const { return password_; }
    // The server's connection string of the school ("" for a file).
    QString server() const;
    // Opens the school as every window does (the file, or the server its settings name).
    bool open(Database &db) const;
    // Writes Config/user.ini in GBK from UTF-8 text. A school on the server keeps its
    // [Database] Server= (and, unless the text gives its own, Password=).
    void writeSettings(const QString &text) const;
    // Runs SQL on the database (for setting up rows quickly); several statements may follow
    // each other.
    bool exec(const QString &sql) const;
    // A single value of a query, as text ("" when none).
    QString queryValue(const QString &sql) const;
    // The first value of every row of a query, joined by separator.
    QString joined(const QString &sql, const QString &separator = QStringLiteral(",")) const;
    // Makes the engine refuse every event ("INSERT", "UPDATE" or "DELETE") on table, as a
    // failing write would, until allow(event, table).
    bool refuse(const QString &event, const QString &table) const;
    bool allow(const QString &event, const QString &table) const;

  private:
    QTemporaryDir dir_;
    QString password_;
    Place place_ = Place::File;
    std::unique_ptr<ServerDatabase> server_;
    QString sharedServer_; // the server database of another AppDir (SameSchool)
};

// Where the school db has open lives (the file when closed).
Place placeOf(const Database &db);

// The places a table of cases runs on, named for test names.
inline const Place BothPlaces[] = {Place::File, Place::Server};
std::string placeName(Place place);

// A PNG of one colour, for photos.
QByteArray pngBytes(const QColor &colour, const QSize &size = QSize(40, 30));
// The same written to path (a failed write fails the test); its bytes.
QByteArray writePng(const QString &path, const QColor &colour, const QSize &size = QSize(40, 30));

// The whole content of a file ("" when it cannot be read).
QByteArray fileBytes(const QString &path);
// The non-empty lines of a UTF-8 text file (none when it cannot be read).
QStringList fileLines(const QString &path);
// The permission bits of a file (0777 mask; 0 when it cannot be examined).
unsigned fileMode(const QString &path);

// A single value of a query on the database at path ("" when none or when it does not open).
QString queryValueOn(const QString &path, const QString &password, const QString &sql);
// The same on an open database.
QString queryValueOn(Database &db, const QString &sql);
// Every row of every table of the layout with its key, in key order, as text, whichever engine
// db has (a null shows as "<null>", a table that cannot be read as "<unreadable>"); with
// photos, every photo's number and bytes too. Two schools hold the same when these agree.
QString schoolContents(Database &db, const PhotoStore *photos = nullptr);

// Creates a database file at path with every table, keyed with password.
bool createDatabase(const QString &path, const QString &password);

// Today's date as the wall clock has it ("yyyy-MM-dd"), at least minutes before the next
// midnight: when it is later, waits for the day to turn first. For a test that writes rows of
// today's date for code that reads the wall clock itself (another process or library): such a
// test must not cross the day between writing and counting.
QString todayAwayFromMidnight(int minutes = 5);

// Processes events until pred holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace orvane::test
