// store_stress: several processes on one database file at once, as a busy school runs it.
// N writer processes each make M check-ins through the desk's own check-in code (CheckIn),
// inserter processes add the same catalogue names, reader processes open new connections and
// read the students over and over. Afterwards the file is checked (PRAGMA integrity_check),
// and the check-ins are traced through the stored rows: every check-in a writer saw succeed
// must be in the chain of 本次签到 → 上次签到 values of its student (else an update was lost),
// and every catalogue name must be stored once. With --kill-rounds R, R rounds run in which
// writers are killed with SIGKILL at random moments; the file must pass integrity_check and
// the chains must hold after every round. Every accepted check-in must also have exactly one
// accepted visit row in CheckinLog (none missing, none twice). The time of every check is
// reported as its distribution (p50, p99, max), the first check of each desk on its own.
//
//   store_stress [--writers N] [--checkins M] [--inserters I] [--readers R] [--students S]
//                [--kill-rounds K] [--kill-checkins M2] [--pause-ms P] [--keep DIR]
//                [--school FILE] [--synchronous FULL|NORMAL] [--server CONNINFO]
//
// With --school, a copy of a generated school (its students numbered XY000000 on) is used in
// place of the built one; its course rule admits every project and shift. --synchronous sets
// the writers' PRAGMA synchronous (the desk runs the engine's default, FULL).
//
// With --server the school is a database of its own made on that PostgreSQL server (the
// connection string names any database there; the role's password is read from PGPASSWORD and
// the role must be allowed to create databases), dropped afterwards unless --keep is given.
// Every process then opens the school as a desk does, through the application directory's
// settings ([Database] Server=). The server keeps its own files whole, so integrity_check is
// not run there, and the lock wait and commit times (the file engine's own timing) and
// --synchronous are the file's only. With --school too, a copy of the generated school is
// copied into the server's database through the school copier (without photos) first.
//
// Each check-in's clock value is unique (a second of its own), and the check-in code asks for
// it just after reading the row, so the clock also notes which value the check-in read.
#include "bench/BenchServer.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/NewDatabase.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/SchoolDatabase.h"
#include "registration/CheckIn.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace orvane;

namespace {

namespace tr = schema::trainee;

const QString Password = QStringLiteral("472586");
const char *const DateFormat = "yyyy-MM-dd HH:mm:ss";

struct Options {
    int writers = 2;
    int checkins = 1000;
    int inserters = 1;
    int readers = 1;
    int students = 200;
    int names = 300;
    int killRounds = 0;
    int killCheckins = 100;
    int pauseMs = 0; // the desk's pause before each lookup (500 ms at a real desk)
    QString keep;
    QString school;      // a generated school to copy in place of the built one
    QString synchronous; // the writers' PRAGMA synchronous; empty: the engine's default
    QString server;      // the PostgreSQL server's connection string; empty: the file
};

// The school's server database (--server); empty: the file.
QString serverConninfo;

// Opens the school: the file at path, or the school's server as the settings of the
// application directory name it.
bool openStore(Database &db, const QString &path) {
    return serverConninfo.isEmpty() ? db.open(path, Password)
                                    : openSchoolDatabase(db, applicationDirectoryOf(path));
}

// Why a write back failed, for the log: "busy" when the write lock was not had within the busy
// wait, else "conflict"; then the file's extended error code (0 on the server).
QString failureOf(const Database &db) {
    if (db.handle())
        return QStringLiteral("%1 %2")
            .arg(sqlite3_errcode(db.handle()) == SQLITE_BUSY ? "busy" : "conflict")
            .arg(sqlite3_extended_errcode(db.handle()));
    const QString why = db.connection() ? db.connection()->errorText() : QString();
    return why.contains(QLatin1String("lock timeout")) ? QStringLiteral("busy 0")
                                                       : QStringLiteral("conflict 0");
}

// The numbering of the students: the built school's, or the generated school's with --school.
bool generatedNumbers = false;

QString studentNumber(int i) {
    return generatedNumbers ? QStringLiteral("XY%1").arg(i, 6, 10, QLatin1Char('0'))
                            : QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
}

// Every value the stress writes is a second from 2030-01-01 on; anything earlier was stored
// before the run (the generated schools' visits end years before).
const QString FirstStressValue = QStringLiteral("2030-01-01 00:00:00");
bool stressValue(const QString &stored) {
    return stored >= FirstStressValue;
}

// One line to a log with a single write: a process killed at any moment leaves whole lines.
void logLine(int fd, const QString &line) {
    const QByteArray b = (line + '\n').toUtf8();
    (void)!::write(fd, b.constData(), size_t(b.size()));
}

int openLog(const QString &path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Opens the database, retrying while it fails; counts the failures.
bool openWithRetries(Database &db, const QString &path, int &failures, qint64 &slowestMs) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QElapsedTimer t;
        t.start();
        const bool ok = openStore(db, path);
        slowestMs = std::max(slowestMs, t.elapsed());
        if (ok)
            return true;
        ++failures;
        QThread::msleep(20);
    }
    return false;
}

// Logs the time the engine spent (to its clock's millisecond) taking the write lock, and
// committing what was written under it; read transactions' ends are left out.
struct WriteTrace {
    int log = -1;
    bool writing = false;
};

int traceStatement(unsigned, void *context, void *statement, void *nanoseconds) {
    auto *trace = static_cast<WriteTrace *>(context);
    const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
    const qint64 us = *static_cast<sqlite3_int64 *>(nanoseconds) / 1000;
    if (sql && std::strncmp(sql, "BEGIN IMMEDIATE", 15) == 0) {
        logLine(trace->log, QStringLiteral("W %1").arg(us));
        trace->writing = true;
    } else if (sql && std::strncmp(sql, "COMMIT", 6) == 0 && trace->writing) {
        logLine(trace->log, QStringLiteral("C %1").arg(us));
        trace->writing = false;
    } else if (sql && std::strncmp(sql, "ROLLBACK", 8) == 0) {
        trace->writing = false;
    } else if (sql && !trace->writing && std::strncmp(sql, "INSERT INTO CheckinLog", 22) == 0) {
        logLine(trace->log, QStringLiteral("A %1").arg(us));
    }
    return 0;
}

// A writer: M check-ins of random students. Log lines:
//   "I number prev new"  the check-in read prev as 本次签到 and is about to store new
//   "S number new"       write back succeeded
//   "F number new busy"  write back failed (busy: the database was busy; else a conflict)
//   "N number"           the student was not found (the lookup failed)
//   "D number"           the check-in was declined by the rules (online, trial over, no course)
//   "T microseconds"     how long the check took (its first on the connection: "T us first")
//   "W microseconds"     how long a BEGIN IMMEDIATE waited for the write lock
//   "C microseconds"     how long a COMMIT took (the write-ahead log written and synced)
//   "A microseconds"     how long a visit row written on its own took (lock wait and commit)
// and at the end "R openFailures slowestOpenMs".
int runWriter(const QString &dir, const QString &dbPath, int id, int first, int count, int students,
              int pauseMs, const QString &synchronous, const QString &logPath) {
    const int log = openLog(logPath);
    if (log < 0)
        return 3;
    setProgramDirectoryOverride(dir);
    Database db;
    int openFailures = 0;
    qint64 slowestOpen = 0;
    if (!openWithRetries(db, dbPath, openFailures, slowestOpen)) {
        logLine(log, QStringLiteral("R %1 %2").arg(openFailures).arg(slowestOpen));
        return 2;
    }
    if (!synchronous.isEmpty() && db.handle()) {
        const QByteArray pragma = "PRAGMA synchronous = " + synchronous.toLatin1();
        if (sqlite3_exec(db.handle(), pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return 2;
    }
    WriteTrace trace{log};
    if (db.handle())
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &traceStatement, &trace);
    RecordSet rs;
    rs.bind(&db);
    CheckIn check(rs, dir, nullptr);
    check.setPause([pauseMs] {
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
    });
    QRandomGenerator rng(quint32(id * 7919 + first));
    QString number, stamp;
    int k = 0;
    check.setClock([&] {
        // Called with the student's row current, just after it was read.
        const QDateTime read = rs.readDateTime(tr::ThisCheckIn);
        const QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC).addSecs(first + k);
        stamp = now.toString(DateFormat);
        logLine(log, QStringLiteral("I %1 %2 %3").arg(number, read.toString(DateFormat), stamp));
        return now;
    });
    for (k = 0; k < count; ++k) {
        number = studentNumber(int(rng.bounded(students)));
        stamp.clear();
        QElapsedTimer took;
        took.start();
        const CheckInResult r = check.run(number);
        logLine(log, QStringLiteral("T %1%2").arg(took.nsecsElapsed() / 1000).arg(k == 0 ? " first" : ""));
        if (r.outcome == CheckInOutcome::NotFound) {
            logLine(log, "N " + number);
        } else if (!stamp.isEmpty()) {
            if (r.outcome == CheckInOutcome::Accepted && r.writtenBack)
                logLine(log, QStringLiteral("S %1 %2").arg(number, stamp));
            else if (r.outcome == CheckInOutcome::Refused || r.outcome == CheckInOutcome::NoCourse)
                logLine(log, "D " + number);
            else
                logLine(log, QStringLiteral("F %1 %2 %3").arg(number, stamp, failureOf(db)));
        }
    }
    logLine(log, QStringLiteral("R %1 %2").arg(openFailures).arg(slowestOpen));
    ::close(log);
    return 0;
}

// An inserter: adds the same names as every other inserter, in an order of its own.
// Logs "R stored duplicate failed openFailures slowestOpenMs".
int runInserter(const QString &dbPath, int id, int names, const QString &logPath) {
    const int log = openLog(logPath);
    Database db;
    int openFailures = 0;
    qint64 slowestOpen = 0;
    if (!openWithRetries(db, dbPath, openFailures, slowestOpen))
        return 2;
    RecordSet rs;
    rs.bind(&db);
    int stored = 0, duplicate = 0, failed = 0;
    const int step = (id % 2 == 0) ? 1 : names - 1; // up or down the list
    for (int i = 0; i < names; ++i) {
        const QString name = QStringLiteral("项目%1").arg((i * step) % names);
        switch (insertUnique(rs, schema::Project, schema::ProjectName, name,
                             [&](RecordSet &row) { row.writeText(schema::ProjectName, name); })) {
        case StoreResult::Stored:
            ++stored;
            break;
        case StoreResult::Duplicate:
            ++duplicate;
            break;
        default:
            ++failed;
            break;
        }
    }
    logLine(log, QStringLiteral("R %1 %2 %3 %4 %5")
                     .arg(stored)
                     .arg(duplicate)
                     .arg(failed)
                     .arg(openFailures)
                     .arg(slowestOpen));
    ::close(log);
    return 0;
}

// A reader: until stopFile exists, opens a new connection, reads every student, closes.
// Logs "R opens openFailures readFailures slowestOpenAndReadMs".
int runReader(const QString &dbPath, const QString &stopFile, int students, const QString &logPath) {
    const int log = openLog(logPath);
    int opens = 0, openFailures = 0, readFailures = 0;
    qint64 slowest = 0;
    while (!QFile::exists(stopFile)) {
        QElapsedTimer t;
        t.start();
        Database db;
        ++opens;
        if (!openStore(db, dbPath)) {
            ++openFailures;
            slowest = std::max(slowest, t.elapsed());
            continue;
        }
        RecordSet rs;
        rs.bind(&db);
        int rows = 0;
        if (!scanEach(rs, schema::Trainee, [&](RecordSet &) { return ++rows, true; }) || rows != students)
            ++readFailures;
        slowest = std::max(slowest, t.elapsed());
    }
    logLine(log, QStringLiteral("R %1 %2 %3 %4").arg(opens).arg(openFailures).arg(readFailures).arg(slowest));
    ::close(log);
    return 0;
}

pid_t spawn(const std::function<int()> &body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

QList<QStringList> readLog(const QString &path) {
    QList<QStringList> lines;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &l : f.readAll().split('\n'))
            if (!l.isEmpty())
                lines << QString::fromUtf8(l).split(' ');
    return lines;
}

struct Totals {
    std::vector<qint64> checkMicros, firstCheckMicros, lockWaitMicros, commitMicros, aloneMicros;
    int checkins = 0, stored = 0, declined = 0, busyRefused = 0, conflictRefused = 0, notFound = 0;
    int writerOpenFailures = 0, inserterOpenFailures = 0, readerOpens = 0, readerOpenFailures = 0,
        readFailures = 0;
    qint64 slowestOpen = 0, slowestRead = 0;
    int namesStored = 0, namesDuplicate = 0, namesFailed = 0;
};

// Every check-in that any writer logged, across all runs on this file.
struct CheckInLedger {
    QMap<QString, QString> prevOf;    // new value → the 本次签到 it read (intents)
    QSet<QString> succeeded, failed;  // new values whose write back succeeded / failed
    QMap<QString, QString> studentOf; // new value → student

    void add(const QList<QStringList> &log, Totals &t) {
        for (const QStringList &f : log) {
            // A date-time holds a blank, so each takes two fields.
            if (f[0] == "I" && f.size() == 6) {
                prevOf.insert(f[4] + ' ' + f[5], f[2] + ' ' + f[3]);
                studentOf.insert(f[4] + ' ' + f[5], f[1]);
                ++t.checkins;
            } else if (f[0] == "S" && f.size() == 4) {
                succeeded.insert(f[2] + ' ' + f[3]);
                ++t.stored;
            } else if (f[0] == "F" && f.size() >= 5) {
                failed.insert(f[2] + ' ' + f[3]);
                ++(f[4] == "busy" ? t.busyRefused : t.conflictRefused);
            } else if (f[0] == "D") {
                ++t.declined;
            } else if (f[0] == "N") {
                ++t.notFound;
                ++t.checkins;
            } else if (f[0] == "W" && f.size() == 2) {
                t.lockWaitMicros.push_back(f[1].toLongLong());
            } else if (f[0] == "A" && f.size() == 2) {
                t.aloneMicros.push_back(f[1].toLongLong());
            } else if (f[0] == "C" && f.size() == 2) {
                t.commitMicros.push_back(f[1].toLongLong());
            } else if (f[0] == "T" && f.size() >= 2) {
                (f.size() == 3 ? t.firstCheckMicros : t.checkMicros).push_back(f[1].toLongLong());
            } else if (f[0] == "R" && f.size() == 3) {
                t.writerOpenFailures += f[1].toInt();
                t.slowestOpen = std::max(t.slowestOpen, f[2].toLongLong());
            }
        }
    }
};

struct Verdict {
    QString integrity;
    int lostUpdates = 0;   // succeeded check-ins missing from their student's chain
    int phantomWrites = 0; // check-ins reported as failed that are in the chain
    int brokenChains = 0;  // stored values that lead nowhere known
    int duplicateNames = 0;
    int missingVisits = 0;   // succeeded check-ins without their accepted visit row
    int duplicateVisits = 0; // check-ins whose accepted visit row is stored more than once
    int strayVisits = 0;     // accepted visit rows of check-ins that were not reported stored
    int names = 0;
    bool opened = false;
};

Verdict verify(const QString &dbPath, const CheckInLedger &ledger, int students) {
    Verdict v;
    Database db;
    if (!openStore(db, dbPath))
        return v;
    v.opened = true;
    if (sqlite3 *h = db.handle()) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            v.integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    } else {
        v.integrity = QStringLiteral("not run (server)"); // the server keeps its own files whole
    }
    Connection *c = db.connection();
    if (auto cur = c->query("SELECT count(*), count(DISTINCT \"项目名称\") FROM Project");
        cur && cur->next()) {
        v.names = int(cur->value(1).i);
        v.duplicateNames = int(cur->value(0).i) - v.names;
    }

    // The visit log: one accepted row per stored check-in, of its student and time.
    QSet<QString> logged;
    if (auto cur = c->query("SELECT \"编号\", \"签到时间\", count(*) FROM CheckinLog WHERE \"结果\" = ?1 "
                            "AND \"签到时间\" >= ?2 GROUP BY \"编号\", \"签到时间\"",
                            {SqlValue::text(schema::visit::Accepted), SqlValue::text(FirstStressValue)})) {
        while (cur->next()) {
            const QString number = cur->value(0).text();
            const QString at = cur->value(1).text();
            if (!ledger.succeeded.contains(at) || ledger.studentOf.value(at) != number)
                ++v.strayVisits;
            else if (cur->value(2).i > 1)
                ++v.duplicateVisits;
            logged.insert(at);
        }
    }
    for (const QString &s : ledger.succeeded)
        if (!logged.contains(s))
            ++v.missingVisits;

    // Walk each student's chain back from what is stored to what was there before the run.
    QSet<QString> onChain;
    RecordSet rs;
    rs.bind(&db);
    int seen = 0;
    scanEach(rs, schema::Trainee, [&](RecordSet &r) {
        ++seen;
        QString cur = r.readDateTime(tr::ThisCheckIn).toString(DateFormat);
        const QString last = r.readDateTime(tr::LastCheckIn).toString(DateFormat);
        if (stressValue(cur) && ledger.prevOf.value(cur) != last)
            ++v.brokenChains;
        int steps = 0;
        while (stressValue(cur) && steps++ < 10000000) {
            if (!ledger.prevOf.contains(cur)) {
                ++v.brokenChains;
                break;
            }
            onChain.insert(cur);
            cur = ledger.prevOf.value(cur);
        }
        return true;
    });
    if (seen != students)
        ++v.brokenChains;
    for (const QString &s : ledger.succeeded)
        if (!onChain.contains(s))
            ++v.lostUpdates;
    for (const QString &s : ledger.failed)
        if (onChain.contains(s))
            ++v.phantomWrites;
    return v;
}

// The students on the school's server: the same rows as the file's, in one transaction.
bool buildServerSchool(const QString &dir, const Options &o) {
    Database db;
    if (!openSchoolDatabase(db, dir))
        return false;
    WriteTransaction transaction(&db);
    for (int i = 0; i < o.students; ++i)
        if (db.connection()->execute("INSERT INTO Trainee (\"编号\", \"姓名\", \"上课类型\", \"培训课程\") "
                                     "VALUES (?1, ?2, ?3, ?4)",
                                     {SqlValue::text(studentNumber(i)),
                                      SqlValue::text(QStringLiteral("学员%1").arg(i)),
                                      SqlValue::text(schema::RegularClass),
                                      SqlValue::text(QStringLiteral("<XM>电脑<KC>办公软件<BC>晚班,"))}) != 1)
            return false;
    return transaction.commit();
}

// Counts the students of the school and numbers them as the generated schools do.
bool takeGeneratedStudents(Database &db, Options &o) {
    auto count = db.connection()->query("SELECT count(*) FROM Trainee");
    o.students = count->next() ? int(count->value(0).i) : 0;
    generatedNumbers = true;
    return o.students > 0;
}

// The generated school o.school on the school's server: a copy of the file (opening a file
// through the data store may change it, and the generated school is kept as it was made) is
// copied over through the school copier.
bool copyGeneratedSchool(const QString &dir, Options &o, const bench::BenchDatabase &server) {
    const QString copy = dir + "/data/generated.mdb";
    QString why;
    const bool copied = QFile::copy(o.school, copy) &&
                        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner) &&
                        bench::copyFileSchool(copy, Password, QString(), server, &why);
    QFile::remove(copy);
    for (const QString &side : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(copy + side);
    if (!copied) {
        std::fprintf(stderr, "store_stress: cannot copy %s to the server: %s\n", qPrintable(o.school),
                     qPrintable(why));
        return false;
    }
    Database db;
    return openSchoolDatabase(db, dir) && takeGeneratedStudents(db, o);
}

bool buildSchool(const QString &dir, Options &o, const bench::BenchDatabase *server) {
    for (const char *sub : {"Config", "data", "Photos", "Backup"})
        QDir(dir).mkpath(sub);
    QString learning = QStringLiteral("电脑$晚班");
    if (!o.school.isEmpty()) {
        QStringList rules;
        for (const char *project : {"电脑培训", "英语", "会计", "日语", "美术"})
            for (const char *shift : {"上午班", "下午班", "晚班", "周末班"})
                rules << QString::fromUtf8(project) + '$' + QString::fromUtf8(shift);
        learning = rules.join('|');
    }
    QString settings =
        QStringLiteral("[Orvane]\nVoice=0\nWarning=0\n[Other]\nMaximum=6\nLearning=%1\nTime=2\nRepeat=0\n")
            .arg(learning);
    if (server)
        settings +=
            QStringLiteral("[Database]\nServer=%1\nPassword=%2\n").arg(serverConninfo, server->password());
    QFile ini(settingsFile(dir));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(toGbk(settings)) <= 0)
        return false;
    ini.close();
    if (server)
        return o.school.isEmpty() ? buildServerSchool(dir, o) : copyGeneratedSchool(dir, o, *server);
    if (!o.school.isEmpty()) {
        // A copy: the stress writes, and the generated school is kept as it was made.
        const QString path = dir + "/data/data.mdb";
        if (!QFile::copy(o.school, path) ||
            !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
            return false;
        Database db;
        return db.open(path, Password) && takeGeneratedStudents(db, o);
    }
    NewDatabase db;
    if (!db.create(dir + "/data/data.mdb", Password))
        return false;
    for (int i = 0; i < o.students; ++i) {
        if (!db.insert(schema::Trainee, {{tr::Number, studentNumber(i)},
                                         {tr::Name, QStringLiteral("学员%1").arg(i)},
                                         {tr::ClassType, schema::RegularClass},
                                         {tr::Courses, QStringLiteral("<XM>电脑<KC>办公软件<BC>晚班,")}}))
            return false;
    }
    return db.finish();
}

// The distribution of check times, in milliseconds.
void printLatency(const char *what, std::vector<qint64> micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return double(micros[size_t(q * double(micros.size() - 1) + 0.5)]) / 1000.0;
    };
    std::printf("  %s ms (%zu): p50 %.2f, p90 %.2f, p99 %.2f, max %.2f\n", what, micros.size(), at(0.5),
                at(0.9), at(0.99), double(micros.back()) / 1000.0);
}

QString journalMode(const QString &dbPath) {
    if (!serverConninfo.isEmpty())
        return QStringLiteral("(server)");
    Database db;
    if (!db.open(dbPath, Password))
        return "?";
    sqlite3_stmt *st = nullptr;
    QString mode;
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return mode;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        const int n = atoi(argv[i + 1]);
        if (a == "--writers")
            o.writers = n;
        else if (a == "--checkins")
            o.checkins = n;
        else if (a == "--inserters")
            o.inserters = n;
        else if (a == "--readers")
            o.readers = n;
        else if (a == "--students")
            o.students = n;
        else if (a == "--names")
            o.names = n;
        else if (a == "--kill-rounds")
            o.killRounds = n;
        else if (a == "--kill-checkins")
            o.killCheckins = n;
        else if (a == "--pause-ms")
            o.pauseMs = n;
        else if (a == "--keep")
            o.keep = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--school")
            o.school = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--synchronous")
            o.synchronous = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--server")
            o.server = QString::fromLocal8Bit(argv[i + 1]);
        else {
            std::fprintf(stderr, "store_stress: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    QTemporaryDir tmp(QDir::tempPath() + "/orvane-stress-XXXXXX");
    const QString dir = o.keep.isEmpty() ? tmp.path() : o.keep;
    const QString dbPath = dir + "/data/data.mdb";
    std::unique_ptr<bench::BenchDatabase> server;
    if (!o.server.isEmpty()) {
        server = std::make_unique<bench::BenchDatabase>(
            bench::ServerAddress{o.server, qEnvironmentVariable("PGPASSWORD")},
            QStringLiteral("orvane_stress_%1").arg(::getpid()), true);
        if (!server->ok()) {
            std::fprintf(stderr, "store_stress: %s\n", qPrintable(server->error()));
            return 2;
        }
        if (!o.keep.isEmpty())
            server->keep();
        serverConninfo = server->conninfo();
    }
    if (!buildSchool(dir, o, server.get())) {
        std::fprintf(stderr, "store_stress: cannot build the school in %s\n", qPrintable(dir));
        return 2;
    }
    std::printf("store_stress: %d writers x %d check-ins (pause %d ms), %d inserters x %d names, %d readers, "
                "%d students%s; journal mode %s, synchronous %s\n",
                o.writers, o.checkins, o.pauseMs, o.inserters, o.names, o.readers, o.students,
                o.school.isEmpty() ? "" : qPrintable(" of " + o.school), qPrintable(journalMode(dbPath)),
                o.synchronous.isEmpty() ? "default" : qPrintable(o.synchronous));

    Totals t;
    CheckInLedger ledger;
    int serial = 0;
    auto logPath = [&](const char *kind) {
        return QStringLiteral("%1/%2-%3.log").arg(dir, kind).arg(serial++);
    };

    // The run under load: writers, inserters and readers together.
    {
        QElapsedTimer clock;
        clock.start();
        const QString stop = dir + "/stop";
        QList<pid_t> workers;
        QStringList writerLogs, inserterLogs, readerLogs;
        for (int r = 0; r < o.readers; ++r) {
            readerLogs << logPath("reader");
            const QString lp = readerLogs.last();
            spawn([&, lp] { return runReader(dbPath, stop, o.students, lp); });
        }
        for (int w = 0; w < o.writers; ++w) {
            writerLogs << logPath("writer");
            const QString lp = writerLogs.last();
            workers << spawn([&, w, lp] {
                return runWriter(dir, dbPath, w, w * o.checkins, o.checkins, o.students, o.pauseMs,
                                 o.synchronous, lp);
            });
        }
        for (int i = 0; i < o.inserters; ++i) {
            inserterLogs << logPath("inserter");
            const QString lp = inserterLogs.last();
            workers << spawn([&, i, lp] { return runInserter(dbPath, i, o.names, lp); });
        }
        for (pid_t pid : workers)
            waitpid(pid, nullptr, 0);
        QFile(stop).open(QIODevice::WriteOnly);
        while (wait(nullptr) > 0) {
        }
        QFile::remove(stop);
        for (const QString &l : writerLogs)
            ledger.add(readLog(l), t);
        for (const QString &l : inserterLogs)
            for (const QStringList &f : readLog(l))
                if (f[0] == "R" && f.size() == 6) {
                    t.namesStored += f[1].toInt();
                    t.namesDuplicate += f[2].toInt();
                    t.namesFailed += f[3].toInt();
                    t.inserterOpenFailures += f[4].toInt();
                    t.slowestOpen = std::max(t.slowestOpen, f[5].toLongLong());
                }
        for (const QString &l : readerLogs)
            for (const QStringList &f : readLog(l))
                if (f[0] == "R" && f.size() == 5) {
                    t.readerOpens += f[1].toInt();
                    t.readerOpenFailures += f[2].toInt();
                    t.readFailures += f[3].toInt();
                    t.slowestRead = std::max(t.slowestRead, f[4].toLongLong());
                }
        const double secs = clock.elapsed() / 1000.0;
        const Verdict v = verify(dbPath, ledger, o.students);
        std::printf("load run (%.1f s):\n", secs);
        std::printf(
            "  check-ins: %d made, %d stored, %d declined by the rules, %d refused busy, %d refused on a "
            "conflict, %d not found\n",
            t.checkins, t.stored, t.declined, t.busyRefused, t.conflictRefused, t.notFound);
        std::printf("  names: %d stored, %d duplicate, %d failed; %d distinct in the table\n", t.namesStored,
                    t.namesDuplicate, t.namesFailed, v.names);
        std::printf(
            "  open failures: writers %d, inserters %d, readers %d of %d opens; slowest open %lld ms, "
            "slowest reader open+read %lld ms; reads failed %d\n",
            t.writerOpenFailures, t.inserterOpenFailures, t.readerOpenFailures, t.readerOpens, t.slowestOpen,
            t.slowestRead, t.readFailures);
        std::printf("  integrity_check: %s; lost updates %d; failures that were stored %d; broken chains %d; "
                    "duplicate names %d\n",
                    v.opened ? qPrintable(v.integrity) : "cannot open", v.lostUpdates, v.phantomWrites,
                    v.brokenChains, v.duplicateNames);
        std::printf("  visit rows: %d stored check-ins without one, %d stored twice, %d of check-ins not "
                    "reported stored\n",
                    v.missingVisits, v.duplicateVisits, v.strayVisits);
        printLatency("check", t.checkMicros);
        printLatency("first check on a connection", t.firstCheckMicros);
        printLatency("write lock wait (BEGIN IMMEDIATE)", t.lockWaitMicros);
        printLatency("commit", t.commitMicros);
        printLatency("visit row written alone (lock wait and commit)", t.aloneMicros);
    }

    // Kill rounds: writers (and one reader) on the file, some writers killed at random.
    int roundsPassed = 0, killed = 0, worstLost = 0, worstBroken = 0, worstPhantom = 0;
    QRandomGenerator rng(20261213);
    int firstValue = o.writers * o.checkins;
    for (int round = 0; round < o.killRounds; ++round) {
        QList<pid_t> writers;
        QStringList logs;
        for (int w = 0; w < o.writers; ++w) {
            logs << logPath("kill");
            const QString lp = logs.last();
            const int first = firstValue;
            firstValue += o.killCheckins;
            writers << spawn([&, w, lp, first] {
                return runWriter(dir, dbPath, w + 1000 * round, first, o.killCheckins, o.students, 0,
                                 o.synchronous, lp);
            });
        }
        const QString stop = dir + "/stop";
        const QString rl = logPath("killreader");
        const pid_t reader = spawn([&, rl] { return runReader(dbPath, stop, o.students, rl); });
        // Kill a random non-empty set of the writers, each at a moment of its own.
        QList<int> order;
        for (int w = 0; w < o.writers; ++w)
            order << w;
        const int victims = 1 + int(rng.bounded(o.writers));
        for (int i = 0; i < victims; ++i) {
            const int pick = int(rng.bounded(order.size()));
            QThread::usleep(rng.bounded(5000, 150000));
            kill(writers[order[pick]], SIGKILL);
            order.removeAt(pick);
            ++killed;
        }
        for (pid_t pid : writers)
            waitpid(pid, nullptr, 0);
        QFile(stop).open(QIODevice::WriteOnly);
        waitpid(reader, nullptr, 0);
        QFile::remove(stop);
        Totals rt;
        for (const QString &l : logs)
            ledger.add(readLog(l), rt);
        for (const QStringList &f : readLog(rl))
            if (f[0] == "R" && f.size() == 5)
                t.readerOpenFailures += f[2].toInt();
        const Verdict v = verify(dbPath, ledger, o.students);
        const bool pass = v.opened && (v.integrity == "ok" || !serverConninfo.isEmpty());
        roundsPassed += pass ? 1 : 0;
        worstLost = std::max(worstLost, v.lostUpdates);
        worstBroken = std::max(worstBroken, v.brokenChains);
        worstPhantom = std::max(worstPhantom, v.phantomWrites);
        if (!pass)
            std::printf("  kill round %d: integrity_check %s\n", round,
                        v.opened ? qPrintable(v.integrity) : "cannot open");
    }
    if (o.killRounds > 0)
        std::printf("kill rounds: %d of %d passed integrity_check (or reopened, on the server); %d writers "
                    "killed; lost updates %d, "
                    "failures that were stored %d, broken chains %d (worst after any round); "
                    "reader open failures in all %d\n",
                    roundsPassed, o.killRounds, killed, worstLost, worstPhantom, worstBroken,
                    t.readerOpenFailures);
    return 0;
}
