// The figures of the two statistics windows (today's distribution and the monthly report),
// counted as their workers count them, next to the equivalent GROUP BY queries in SQLite on
// the same encrypted file, for 1,000, 10,000 and 100,000 generated students (cold also for
// 1,000,000). Both sides run warm (a connection whose page cache holds the table) and cold
// (a connection opened for the count, as a window opens its own). Then the windows
// themselves, on 100,000 and 1,000,000 students: how long each takes, once its worker has
// counted, to show the figures (the posted counts applied and every chart drawn), the time in
// which it answers again.
#include "bench/GeneratedSchool.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "stats/CheckInCounts.h"
#include "stats/MonthlyReportWindow.h"
#include "stats/TodayDistributionWindow.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QThread>

#include <QTabWidget>
#include <memory>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

namespace {

using namespace orvane;
using bench::GeneratedSchool;

// The generated check-ins run from spring 2023 to spring 2025: a day and a year in the middle.
const QDate Today(2024, 6, 14);
const QDate YearEnd(2024, 12, 31); // twelve months to count

GeneratedSchool &schools() {
    static GeneratedSchool s;
    return s;
}

enum Figure { Today_, Monthly_ };
enum Side { Worker, GroupBy };

// Seconds of the clock on the wall and of this thread's processor time. On a machine that
// others share the processor time is the steadier figure; the count runs on this thread.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class Stopwatch {
  public:
    void addTo(Timing &t) const {
        t.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        t.cpu += threadSeconds() - cpu_;
    }

  private:
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_ = threadSeconds();
};

// Seconds per count, by figure, side, warmth and school size.
std::map<std::tuple<Figure, Side, bool, int>, Timing> &seconds() {
    static std::map<std::tuple<Figure, Side, bool, int>, Timing> m;
    return m;
}

// What both sides must agree on.
struct Result {
    int students = 0;
    std::array<int, 12> values{};
    bool operator==(const Result &) const = default;
};

Result fromWorker(Figure f, RecordSet &rs) {
    Result r;
    if (f == Today_) {
        const auto c = stats::countToday(*rs.database(), Today);
        if (!c)
            return {-1, {}};
        r.students = c->students;
        r.values[0] = c->regular;
        r.values[1] = c->other;
        r.values[2] = c->all;
    } else {
        const auto c = stats::countMonthly(*rs.database(), YearEnd);
        if (!c)
            return {-1, {}};
        r.students = c->students;
        r.values = c->perMonth;
    }
    return r;
}

// The same figures by SQL: the student count, then one GROUP BY over the check-ins.
class GroupByQuery {
  public:
    GroupByQuery(sqlite3 *db, Figure f) : figure_(f) {
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Trainee", -1, &count_, nullptr);
        const char *sql = f == Today_
                              ? "SELECT 上课类型 = '正常听课', count(*) FROM Trainee "
                                "WHERE substr(本次签到, 1, 10) = ?1 GROUP BY 1"
                              : "SELECT CAST(substr(本次签到, 6, 2) AS INTEGER), count(*) FROM Trainee "
                                "WHERE substr(本次签到, 1, 4) = ?1 GROUP BY 1";
        sqlite3_prepare_v2(db, sql, -1, &group_, nullptr);
        const QByteArray key =
            (f == Today_ ? Today.toString("yyyy-MM-dd") : QString::number(YearEnd.year())).toUtf8();
        sqlite3_bind_text(group_, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    }
    ~GroupByQuery() {
        sqlite3_finalize(count_);
        sqlite3_finalize(group_);
    }
    bool ok() const { return count_ && group_; }

    Result run() {
        Result r;
        if (sqlite3_step(count_) == SQLITE_ROW)
            r.students = sqlite3_column_int(count_, 0);
        sqlite3_reset(count_);
        while (sqlite3_step(group_) == SQLITE_ROW) {
            const int key = sqlite3_column_int(group_, 0), n = sqlite3_column_int(group_, 1);
            if (figure_ == Today_) {
                r.values[key ? 0 : 1] += n;
                r.values[2] += n;
            } else if (key >= 1 && key <= 12) {
                r.values[size_t(key - 1)] = n;
            }
        }
        sqlite3_reset(group_);
        return r;
    }

  private:
    Figure figure_;
    sqlite3_stmt *count_ = nullptr;
    sqlite3_stmt *group_ = nullptr;
};

// Prepares, runs and finalizes the queries, as a window that asked SQL would at each opening.
Result groupBy(Figure f, sqlite3 *db) {
    GroupByQuery q(db, f);
    return q.ok() ? q.run() : Result{-1, {}};
}

// A connection with the same page cache as a window's.
sqlite3 *openConnection(const QString &path) {
    sqlite3 *db = GeneratedSchool::openConnection(path);
    if (db)
        sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    return db;
}

Result groupByOnce(Figure f, const QString &path) {
    sqlite3 *db = openConnection(path);
    if (!db)
        return {-1, {}};
    const Result r = groupBy(f, db);
    sqlite3_close(db);
    return r;
}

void record(benchmark::State &state, Figure f, Side s, bool warm, const Timing &total) {
    const int n = int(state.range(0));
    const double runs = state.iterations() ? double(state.iterations()) : 1;
    const Timing per{total.wall / runs, total.cpu / runs};
    seconds()[{f, s, warm, n}] = per;
    state.counters["rows"] = n;
    state.counters["ms/count"] = per.wall * 1000;
}

template <Figure F> void BM_Worker(benchmark::State &state) {
    const QString path = schools().path(int(state.range(0)));
    const Result expected = groupByOnce(F, path);
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, path, db, rs))
        return;
    fromWorker(F, rs); // the window's first count has warmed the page cache
    Timing total;
    for (auto _ : state) {
        const Stopwatch watch;
        const Result r = fromWorker(F, rs);
        watch.addTo(total);
        if (!(r == expected)) {
            state.SkipWithError("the worker's figures differ from the GROUP BY");
            return;
        }
    }
    record(state, F, Worker, true, total);
}

template <Figure F> void BM_GroupBy(benchmark::State &state) {
    const QString path = schools().path(int(state.range(0)));
    sqlite3 *db = openConnection(path);
    if (!db || groupBy(F, db).students < 0) { // also warms the page cache, as for the worker
        state.SkipWithError("database not available");
        sqlite3_close(db);
        return;
    }
    Timing total;
    for (auto _ : state) {
        const Stopwatch watch;
        benchmark::DoNotOptimize(groupBy(F, db));
        watch.addTo(total);
    }
    sqlite3_close(db);
    record(state, F, GroupBy, true, total);
}

// Cold: the connection is opened (the key derived) and every page decrypted for the count.
template <Figure F> void BM_WorkerCold(benchmark::State &state) {
    const QString path = schools().path(int(state.range(0)));
    Timing total;
    for (auto _ : state) {
        const Stopwatch watch;
        Database db;
        RecordSet rs;
        if (!GeneratedSchool::openRecordSet(state, path, db, rs))
            return;
        benchmark::DoNotOptimize(fromWorker(F, rs));
        watch.addTo(total);
    }
    record(state, F, Worker, false, total);
}

template <Figure F> void BM_GroupByCold(benchmark::State &state) {
    const QString path = schools().path(int(state.range(0)));
    Timing total;
    for (auto _ : state) {
        const Stopwatch watch;
        benchmark::DoNotOptimize(groupByOnce(F, path));
        watch.addTo(total);
    }
    record(state, F, GroupBy, false, total);
}

// The window from its creation: its worker counts (not timed); then, timed, the figures it
// posts are applied and both charts (or the one) are drawn in full, as the screen would show
// them.
template <class Window> void BM_Window(benchmark::State &state) {
    const QString path = schools().path(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("database not available");
        return;
    }
    setNowOverride([] { return QDateTime(YearEnd, QTime(10, 0), Qt::UTC); });
    double countMs = 0, showMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>(ExportTexts{path, GeneratedSchool::Password, {}});
        Window &w = *window;
        w.show();
        QElapsedTimer counting;
        counting.start();
        if (!w.initialise()) {
            state.SkipWithError("the window did not open");
            return;
        }
        while (w.worker().isBusy())
            QThread::msleep(1);
        countMs += double(counting.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        QElapsedTimer showing;
        showing.start();
        QCoreApplication::processEvents(); // the posted figures
        for (QChartView *view : w.template findChildren<QChartView *>()) {
            view->resize(view->parentWidget() ? view->parentWidget()->size() : view->size());
            benchmark::DoNotOptimize(view->grab());
        }
        showMs += double(showing.nsecsElapsed()) / 1e6;
        state.PauseTiming(); // closing the window is not part of the figure
        window.reset();
        state.ResumeTiming();
    }
    setNowOverride({});
    const double runs = state.iterations() ? double(state.iterations()) : 1;
    state.counters["students"] = double(state.range(0));
    state.counters["count ms"] = countMs / runs;
    state.counters["show ms"] = showMs / runs;
}

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Worker<Today_>)->Name("Today/Worker") SIZES;
BENCHMARK(BM_GroupBy<Today_>)->Name("Today/GroupBy") SIZES;
BENCHMARK(BM_Worker<Monthly_>)->Name("Monthly/Worker") SIZES;
BENCHMARK(BM_GroupBy<Monthly_>)->Name("Monthly/GroupBy") SIZES;
BENCHMARK(BM_WorkerCold<Today_>)->Name("Today/WorkerCold") SIZES;
BENCHMARK(BM_GroupByCold<Today_>)->Name("Today/GroupByCold") SIZES;
BENCHMARK(BM_WorkerCold<Monthly_>)->Name("Monthly/WorkerCold") SIZES;
BENCHMARK(BM_GroupByCold<Monthly_>)->Name("Monthly/GroupByCold") SIZES;
// At a million students the cold counts alone (a window opens its own connection), a few runs.
#define MILLION ->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WorkerCold<Today_>)->Name("Today/WorkerCold") MILLION;
BENCHMARK(BM_GroupByCold<Today_>)->Name("Today/GroupByCold") MILLION;
BENCHMARK(BM_WorkerCold<Monthly_>)->Name("Monthly/WorkerCold") MILLION;
BENCHMARK(BM_GroupByCold<Monthly_>)->Name("Monthly/GroupByCold") MILLION;
#define WINDOW_SIZES ->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Window<stats::TodayDistributionWindow>)->Name("TodayWindow/Show") WINDOW_SIZES;
BENCHMARK(BM_Window<stats::MonthlyReportWindow>)->Name("MonthlyWindow/Show") WINDOW_SIZES;

} // namespace

int main(int argc, char **argv) {
    // The windows are drawn off screen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The summary: each window's count against its GROUP BY, per school size, by the wall
    // clock and by processor time.
    std::printf("\n%-8s %-5s %9s %10s %10s %7s %10s %10s %7s\n", "figure", "cache", "students", "worker ms",
                "SQL ms", "ratio", "worker cpu", "SQL cpu", "ratio");
    for (const Figure f : {Today_, Monthly_}) {
        for (const bool warm : {true, false}) {
            for (const int n : {1000, 10000, 100000, 1000000}) {
                const auto w = seconds().find({f, Worker, warm, n});
                const auto g = seconds().find({f, GroupBy, warm, n});
                if (w == seconds().end() || g == seconds().end() || g->second.wall <= 0 || g->second.cpu <= 0)
                    continue;
                const Timing &a = w->second, &b = g->second;
                std::printf("%-8s %-5s %9d %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f\n",
                            f == Today_ ? "today" : "monthly", warm ? "warm" : "cold", n, a.wall * 1000,
                            b.wall * 1000, a.wall / b.wall, a.cpu * 1000, b.cpu * 1000, a.cpu / b.cpu);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
