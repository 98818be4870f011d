// The database under several connections and processes at once, on both engines: uniqueness
// checks that hold across processes, readers that never wait for a writer, writers that wait a
// bounded time for each other.
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "tests/support/TestSupport.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QElapsedTimer>
#include <QSet>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane {
namespace {

namespace tr = schema::trainee;
using test::Place;

int runSql(Database &db, const char *sql) {
    return sqlite3_exec(db.handle(), sql, nullptr, nullptr, nullptr);
}

// Syncing guards against power loss, not against the other process; without it a case takes
// seconds longer.
void noSync(Database &db) {
    if (test::placeOf(db) == Place::File)
        runSql(db, "PRAGMA synchronous = OFF");
}

class StoreContention : public ::testing::TestWithParam<Place> {};

INSTANTIATE_TEST_SUITE_P(Engines, StoreContention, ::testing::ValuesIn(test::BothPlaces),
                         [](const auto &info) { return test::placeName(info.param); });

// A child process that runs body and exits with its result; started only once the parent
// writes to the start pipe, so that several children begin together.
struct Child {
    pid_t pid = -1;
    int exitCode() {
        int status = -1;
        if (pid > 0)
            waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

Child forkAfterSignal(int startFd, const std::function<int()> &body) {
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        char go;
        if (read(startFd, &go, 1) != 1)
            _exit(90);
        _exit(body());
    }
    return c;
}

struct UniqueCase {
    const char *name;
    QString table;
    QString keyColumn;
};

// Two processes add the same 300 keys, each through its own connection: every key is stored
// once, and every attempt ends as stored or duplicate, none as failed.
TEST_P(StoreContention, TwoProcessesAddingTheSameKeysLeaveOneRowEach) {
    constexpr int Keys = 300;
    const UniqueCase cases[] = {
        {"catalogue names", schema::Project, schema::ProjectName},
        {"teacher numbers", schema::Teacher, schema::teacher::Number},
        {"student numbers", schema::Trainee, tr::Number},
    };
    for (const UniqueCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppDir app(GetParam());
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        // Each child reports "stored duplicate failed" counts through its own pipe.
        QList<Child> children;
        QList<int> reports;
        for (int p = 0; p < 2; ++p) {
            int report[2];
            ASSERT_EQ(pipe(report), 0);
            children << forkAfterSignal(start[0], [&, p, out = report[1]] {
                Database db;
                if (!app.open(db))
                    return 2;
                noSync(db);
                RecordSet rs;
                rs.bind(&db);
                int counts[3] = {0, 0, 0};
                for (int i = 0; i < Keys; ++i) {
                    // One process goes up, the other down: they meet in the middle of the list
                    // as well as racing for the same keys.
                    const QString key = QStringLiteral("名称%1").arg(p == 0 ? i : (i * 7) % Keys);
                    const StoreResult r = insertUnique(rs, c.table, c.keyColumn, key, [&](RecordSet &row) {
                        row.writeText(c.keyColumn, key);
                    });
                    ++counts[r == StoreResult::Stored ? 0 : r == StoreResult::Duplicate ? 1 : 2];
                }
                const QByteArray line = QByteArray::number(counts[0]) + ' ' + QByteArray::number(counts[1]) +
                                        ' ' + QByteArray::number(counts[2]);
                return write(out, line.constData(), size_t(line.size())) == line.size() ? 0 : 3;
            });
            close(report[1]);
            reports << report[0];
        }
        close(start[0]);
        ASSERT_EQ(write(start[1], "gg", 2), 2);
        close(start[1]);

        int stored = 0, duplicates = 0, failed = 0;
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(children[p].exitCode(), 0);
            char buf[64] = {};
            const ssize_t n = read(reports[p], buf, sizeof buf - 1);
            close(reports[p]);
            const QList<QByteArray> f = QByteArray(buf, int(std::max<ssize_t>(n, 0))).split(' ');
            ASSERT_EQ(f.size(), 3);
            stored += f[0].toInt();
            duplicates += f[1].toInt();
            failed += f[2].toInt();
        }
        EXPECT_EQ(stored, Keys);
        EXPECT_EQ(duplicates, Keys);
        EXPECT_EQ(failed, 0);
        const QString q = schema::tableName(c.table), k = schema::quotedName(c.keyColumn);
        EXPECT_EQ(app.queryValue("SELECT count(*) FROM " + q).toInt(), Keys);
        EXPECT_EQ(app.queryValue(QString("SELECT count(DISTINCT %1) FROM %2").arg(k, q)).toInt(), Keys);
        if (GetParam() == Place::File) {
            EXPECT_EQ(app.queryValue("PRAGMA integrity_check"), "ok");
        }
    }
}

// A writer that holds its transaction open: in this process, or in another one.
class Writer {
  public:
    virtual ~Writer() = default;
    // Starts the write transaction with one row added and not committed.
    virtual bool begin(const test::AppDir &app) = 0;
    virtual void commit() = 0;
};

// Opens the school, starts a write transaction and adds a row in it.
bool beginWriting(const test::AppDir &app, Database &db) {
    return app.open(db) && db.connection()->beginWrite() &&
           db.connection()->execute("INSERT INTO Trainee (\"编号\") VALUES ('uncommitted')") == 1;
}

class LocalWriter : public Writer {
  public:
    bool begin(const test::AppDir &app) override { return beginWriting(app, db_); }
    void commit() override { db_.connection()->commit(); }

  private:
    Database db_;
};

class ProcessWriter : public Writer {
  public:
    ~ProcessWriter() override { commit(); }
    bool begin(const test::AppDir &app) override {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(release_[1]);
            close(ready[0]);
            Database db;
            const bool ok = beginWriting(app, db);
            const char c = ok ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            char go;
            (void)!read(release_[0], &go, 1);
            _exit(ok && db.connection()->commit() ? 0 : 1);
        }
        close(ready[1]);
        close(release_[0]);
        char c = 0;
        const bool ok = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
        return ok;
    }
    void commit() override {
        if (pid_ <= 0)
            return;
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

// While a writer holds a write transaction open for as long as it likes, a new connection
// opens and reads the committed rows at once, without the uncommitted one.
TEST_P(StoreContention, AReaderOpensAndReadsAtOnceDuringALongWrite) {
    struct Case {
        const char *name;
        std::function<std::unique_ptr<Writer>()> writer;
    };
    const Case cases[] = {
        {"writer in another process", [] { return std::make_unique<ProcessWriter>(); }},
        {"writer in this process", [] { return std::make_unique<LocalWriter>(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppDir app(GetParam());
        ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"编号\") VALUES ('S1'), ('S2'), ('S3')"));
        std::unique_ptr<Writer> writer = c.writer();
        ASSERT_TRUE(writer->begin(app));

        QElapsedTimer timer;
        timer.start();
        Database db;
        ASSERT_TRUE(app.open(db));
        if (GetParam() == Place::File) {
            EXPECT_EQ(db.journalMode(), "wal");
        }
        RecordSet rs;
        rs.bind(&db);
        ASSERT_TRUE(scanFind(rs, schema::Trainee, tr::Number, "S3"));
        EXPECT_EQ(rs.recordCount(), 3);
        EXPECT_FALSE(scanFind(rs, schema::Trainee, tr::Number, "uncommitted"));
        EXPECT_FALSE(rs.lookupFailed());
        // The busy wait is 3 s: a reader that waited for the writer would take at least that long.
        EXPECT_LT(timer.elapsed(), Database::BusyTimeoutMs);

        writer->commit();
        EXPECT_TRUE(scanFind(rs, schema::Trainee, tr::Number, "uncommitted"));
        EXPECT_EQ(rs.recordCount(), 4);
    }
}

// A writer waits for another writer as long as the busy wait, no longer: once the other
// commits within it, the check sees the other's row; past it the insert fails (and never
// reports a miss that was not checked).
TEST_P(StoreContention, AWriterWaitsABoundedTimeForAnotherWriter) {
    struct Case {
        const char *name;
        int holdMs;
        StoreResult expected;
    };
    const Case cases[] = {
        {"other writer commits within the wait", 400, StoreResult::Duplicate},
        {"other writer holds past the wait", Database::BusyTimeoutMs + 1500, StoreResult::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppDir app(GetParam());
        ProcessWriter writer;
        ASSERT_TRUE(writer.begin(app));
        // Releases the writer after holdMs, from a thread of this process.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
            writer.commit();
        });
        Database db;
        ASSERT_TRUE(app.open(db));
        RecordSet rs;
        rs.bind(&db);
        QElapsedTimer timer;
        timer.start();
        const StoreResult r = insertUnique(rs, schema::Trainee, tr::Number, "uncommitted",
                                           [](RecordSet &row) { row.writeText(tr::Number, "uncommitted"); });
        const qint64 waited = timer.elapsed();
        release.join();
        // Waiting and then finding the other writer's row proves the check ran after its commit.
        EXPECT_EQ(r, c.expected);
        if (c.expected == StoreResult::Failed) {
            EXPECT_GE(waited, Database::BusyTimeoutMs - 100);
            EXPECT_LT(waited, c.holdMs);
        }
        EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee").toInt(), 1);
    }
}

// A file made before write-ahead logging is moved to it at its first open; while another
// connection is reading it that cannot happen, and the open goes on with the file as it is.
TEST(FileStoreContention, AFileOfTheOlderKindMovesToWriteAheadLoggingAtOpen) {
    test::AppDir app;
    {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(app.dbPath().toUtf8().constData(), &raw), SQLITE_OK);
        const QByteArray key = app.password().toUtf8();
        sqlite3_key(raw, key.constData(), key.size());
        EXPECT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode = DELETE; INSERT INTO Project VALUES ('P')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        // A reader of the older kind in the middle of a read.
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT * FROM Project", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        QElapsedTimer timer;
        timer.start();
        Database busy;
        ASSERT_TRUE(busy.open(app.dbPath(), app.password()));
        EXPECT_LT(timer.elapsed(), Database::BusyTimeoutMs);
        EXPECT_EQ(busy.journalMode(), "delete");
        busy.close();
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    Database db;
    ASSERT_TRUE(db.open(app.dbPath(), app.password()));
    EXPECT_EQ(db.journalMode(), "wal");
    db.close();
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Project"), "1");
    EXPECT_EQ(app.queryValue("PRAGMA journal_mode"), "wal");
}

} // namespace
} // namespace orvane
