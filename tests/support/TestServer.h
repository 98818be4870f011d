#pragma once
// The PostgreSQL server of the test run (TestServer.sh, started by the CTest fixture
// "pg_server"; ORVANE_TEST_SERVER names the file it writes), and databases of their own on it
// for the tests. A test that needs the server and cannot have it fails with the reason.
#include <QString>

#include <vector>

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

// A server of a test's own (TestServer.sh start, in a folder of its own), for a test that
// stops it midway: the run's shared server is never stopped. Stopped and removed when the
// object goes.
class PrivateServer {
  public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    const TestServer &server() const { return server_; }
    // A new database on it; with tables, every table of the layout, empty, as a school's
    // server has. Its connection string (without the password), "" when it cannot be made.
    QString newDatabase(bool withTables = true);
    // Stops the server at once, as a crash would (immediate mode: every session dropped,
    // nothing shut down in order); returns once it is gone.
    bool halt();
    // Starts a halted server again, on the same port and folder.
    bool resume();
    // Stops every process of the server (SIGSTOP, the postmaster first): sessions stay open
    // but nothing is answered, as a server that hangs. thaw() lets them go on (SIGCONT); the
    // object thaws the server before it goes.
    void freeze();
    void thaw();

  private:
    bool script(const char *command);
    std::vector<int> processes() const;
    QString info_;
    TestServer server_;
    QString error_;
    std::vector<int> frozen_;
};

} // namespace orvane::test
