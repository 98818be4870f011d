#pragma once
// A PostgreSQL server for the benchmarks and stress programs: databases of their own made on
// it, dropped again when the object goes. The role's password comes from the environment
// (PGPASSWORD) or from the information file of tests/support/TestServer.sh, never from a
// command line.
// Threading: one thread at a time.
#include <QString>

namespace orvane::bench {

struct ServerAddress {
    QString conninfo; // a libpq connection string of any database on the server
    QString password;
};

// The server named by the information file in ORVANE_BENCH_SERVER (socket=, tcp=, password=
// lines); overTcp picks the tcp= line. Empty conninfo when the variable is unset or the file
// cannot be read.
ServerAddress benchServer(bool overTcp = false);

// conninfo with its database replaced by name (libpq takes the last dbname given).
QString onDatabase(const QString &conninfo, const QString &name);

// A new database on the server, with the school's tables (empty) when withTables.
class BenchDatabase {
  public:
    BenchDatabase(const ServerAddress &server, const QString &name, bool withTables);
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase &) = delete;
    BenchDatabase &operator=(const BenchDatabase &) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString name() const { return name_; }
    QString conninfo() const { return onDatabase(server_.conninfo, name_); }
    QString password() const { return server_.password; }
    // Keeps the database when the object goes.
    void keep() { keep_ = true; }

  private:
    ServerAddress server_;
    QString name_;
    QString error_;
    bool keep_ = false;
};

// Copies the school of the database file at path (its key filePassword) into db, whose tables
// are empty, through the school copier, with the photos in appDir's Photos folder unless appDir
// is empty. False with why in error.
bool copyFileSchool(const QString &path, const QString &filePassword, const QString &appDir,
                    const BenchDatabase &db, QString *error);

} // namespace orvane::bench
