#pragma once
// A PostgreSQL server of one test program's own (TestServer.sh start/stop), for tests that
// stop its processes (SIGSTOP) to play a server that no longer answers, and let them go on
// (SIGCONT). Never the run's shared server of the fixture pg_server. Main thread.
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace orvane::test {

class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer(); // lets the processes go on, stops the server and removes it

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    // Connection strings of database dbname, over TCP and over the Unix socket; no password.
    QString tcp(const QString &dbname = QStringLiteral("postgres")) const;
    QString socket(const QString &dbname = QStringLiteral("postgres")) const;
    QString password() const { return password_; }

    // Creates database name holding every table of the layout, empty.
    bool createSchool(const QString &name);
    // Runs sql as the server's owner role on database dbname; false (with the reason in
    // error()) when it fails.
    bool exec(const QString &dbname, const QString &sql);
    // The first value of the first row, as text.
    QString value(const QString &dbname, const QString &sql);

    // Stops every process of the server (the postmaster and its children): connections stay
    // open, but nothing is answered. thaw() lets them all go on.
    void freeze();
    void thaw();
    bool frozen() const { return frozen_; }

private:
    std::vector<int> processes() const;

    QTemporaryDir dir_;
    QString info_;
    QString tcp_;
    QString socket_;
    QString password_;
    QString folder_;
    QString error_;
    bool frozen_ = false;
    std::vector<int> stopped_;
};

} // namespace orvane::test
