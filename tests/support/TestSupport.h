#pragma once
// Fixtures shared by the tests. Used on the test's main thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace orvane::test {

// A fresh application directory: Config/, data/, Photos/, Backup/ and, when withDatabase,
// data/data.mdb holding every table, empty, keyed with password ("" = plain SQLite).
class AppDir {
public:
    explicit AppDir(bool withDatabase = true, const QString &password = QStringLiteral("472586"));
    QString path() const { return dir_.path(); }
    QString dbPath() const { return dir_.path() + "/data/data.mdb"; }
    QString password() const { return password_; }
    // Writes Config/user.ini in GBK from UTF-8 text.
    void writeSettings(const QString &text) const;
    // Runs SQL on the database (for setting up rows quickly).
    bool exec(const QString &sql) const;
    // A single value of a query, as text ("" when none).
    QString queryValue(const QString &sql) const;

private:
    QTemporaryDir dir_;
    QString password_;
};

// The whole content of a file ("" when it cannot be read).
QByteArray fileBytes(const QString &path);
// The non-empty lines of a UTF-8 text file (none when it cannot be read).
QStringList fileLines(const QString &path);
// The permission bits of a file (0777 mask; 0 when it cannot be examined).
unsigned fileMode(const QString &path);

// A single value of a query on the database at path ("" when none or when it does not open).
QString queryValueOn(const QString &path, const QString &password, const QString &sql);

// Creates a database file at path with every table, keyed with password.
bool createDatabase(const QString &path, const QString &password);

// Processes events until pred holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace orvane::test
