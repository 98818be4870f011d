#pragma once
// The PostgreSQL server of the test run (TestServer.sh, started by the CTest fixture
// "pg_server"; ORVANE_TEST_SERVER names the file it writes), and databases of their own on it
// for the tests. A test that needs the server and cannot have it fails with the reason.
#include <QString>

namespace orvane::test {

struct TestServer {
    QString socket;   // connection string over the Unix socket, database "postgres"
    QString tcp;      // the same over TCP on 127.0.0.1
    QString password; // the role's password
    QString error;    // why there is no server ("" when there is)
};

// Read once per process.
const TestServer &testServer();

// A new database on the test server, dropped (with any connection left to it) when the object
// goes. With tables, it holds every table of the layout, empty, as a school's server does.
class ServerDatabase {
public:
    explicit ServerDatabase(bool withTables = true, bool overTcp = false);
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase &) = delete;
    ServerDatabase &operator=(const ServerDatabase &) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString name() const { return name_; }
    // The database's connection string, without the password.
    QString conninfo() const { return conninfo_; }
    QString password() const { return testServer().password; }

private:
    QString name_;
    QString conninfo_;
    QString error_;
};

} // namespace orvane::test
