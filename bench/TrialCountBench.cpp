// The cost of one trial-student count as the launcher asks for it (open the connection, count,
// close) on encrypted databases of 1,000 to 1,000,000 generated students, beside the least any
// module pays to ask the database anything: a new keyed connection and one lookup by number.
// The clock is set to a day on which the generated students checked in (about 500 trial
// students that day at 1,000,000), so the count has rows to find.
//
// Every school is counted on a copy of its own: the first count may add to the file what the
// count reads (its processor time is reported as "first ms").
#include "bench/GeneratedSchool.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "number/TrialCount.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>

namespace {

using orvane::bench::GeneratedSchool;

// A day with check-ins in every generated school.
const QDateTime CountDay = orvane::makeDateTime(2024, 4, 15, 12, 0);

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The generated schools, each copied once into a folder of this run (the generated files are
// never written to), with the time of the first count on the copy.
class Schools {
  public:
    static Schools &instance() {
        static Schools s;
        return s;
    }
    QString copy(int n) {
        if (auto it = copies_.find(n); it != copies_.end())
            return it->second;
        const QString source = generated_.path(n);
        const QString target = dir_.path() + QStringLiteral("/school-%1.mdb").arg(n);
        if (source.isEmpty() || !dir_.isValid() || !QFile::copy(source, target))
            return QString();
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return copies_[n] = target;
    }
    // Process CPU of the first count on the copy (an index the count adds is built then).
    double firstCountMs(int n) {
        if (auto it = first_.find(n); it != first_.end())
            return it->second;
        const double start = cpuMs();
        orvane::number::countTrialStudentsToday(copy(n), GeneratedSchool::Password);
        return first_[n] = cpuMs() - start;
    }

  private:
    GeneratedSchool generated_;
    QTemporaryDir dir_{QDir::tempPath() + "/orvane-trial-bench-XXXXXX"};
    std::map<int, QString> copies_;
    std::map<int, double> first_;
};

class FixedClock {
  public:
    FixedClock() {
        orvane::setNowOverride([] { return CountDay; });
    }
    ~FixedClock() { orvane::setNowOverride({}); }
};

void BM_TrialCount(benchmark::State &state) {
    const int n = int(state.range(0));
    const FixedClock clock;
    const QString path = Schools::instance().copy(n);
    if (path.isEmpty()) {
        state.SkipWithError("school database could not be built");
        return;
    }
    const double first = Schools::instance().firstCountMs(n);
    int counted = 0;
    for (auto _ : state) {
        const std::optional<int> c = orvane::number::countTrialStudentsToday(path, GeneratedSchool::Password);
        if (!c) {
            state.SkipWithError("count failed");
            return;
        }
        counted = *c;
        benchmark::DoNotOptimize(counted);
    }
    state.counters["students"] = n;
    state.counters["counted"] = counted;
    state.counters["first ms"] = first;
}

// The count's own reading, on a connection kept open between counts: what of a count is not
// opening the database (its key derivation above all).
void BM_TrialCountOnOpenConnection(benchmark::State &state) {
    const int n = int(state.range(0));
    const FixedClock clock;
    const QString path = Schools::instance().copy(n);
    Schools::instance().firstCountMs(n);
    orvane::Database db;
    if (path.isEmpty() || !db.open(path, GeneratedSchool::Password)) {
        state.SkipWithError("school database could not be opened");
        return;
    }
    int counted = 0;
    for (auto _ : state) {
        const std::optional<int> c = orvane::number::countTrialStudentsToday(db);
        if (!c) {
            state.SkipWithError("count failed");
            return;
        }
        counted = *c;
        benchmark::DoNotOptimize(counted);
    }
    state.counters["students"] = n;
    state.counters["counted"] = counted;
}

// The baseline: a new keyed connection and one student looked up by number through its index,
// then closed: what opening the database to ask one thing costs at least.
void BM_OpenAndLookup(benchmark::State &state) {
    const int n = int(state.range(0));
    const QString path = Schools::instance().copy(n);
    if (path.isEmpty()) {
        state.SkipWithError("school database could not be built");
        return;
    }
    const QByteArray number = GeneratedSchool::studentNumber(n - 1).toUtf8();
    for (auto _ : state) {
        sqlite3 *db = GeneratedSchool::openConnection(path);
        sqlite3_stmt *st = nullptr;
        if (!db || sqlite3_prepare_v2(db, "SELECT * FROM Trainee WHERE \"编号\" = ?1", -1, &st, nullptr) !=
                       SQLITE_OK) {
            sqlite3_close(db);
            state.SkipWithError("lookup failed");
            return;
        }
        sqlite3_bind_text(st, 1, number.constData(), int(number.size()), SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(st));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    state.counters["students"] = n;
}

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OpenAndLookup) SIZES;
BENCHMARK(BM_TrialCount) SIZES;
BENCHMARK(BM_TrialCountOnOpenConnection)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
