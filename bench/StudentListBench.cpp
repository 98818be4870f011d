// Filling the student list "学员管理" from 1,000 to 1,000,000 generated students: from
// the click of "显示全部" until the last row is in the list's model, the window's event loop
// answers again and the window has painted what it shows (the last paint of the load), next to a plain SQLite
// read of the same rows and columns on a connection of its own. Also the longest time the window's thread was
// kept from its event loop during a load, the resident memory after the load and the peak of the process.
//
// The peak (ru_maxrss) is the process's: for the figure of one school size run that size on
// its own, e.g. build/bench/studentlist_bench --benchmark_filter='/100000/'.
//
// With ORVANE_BENCH_SERVER naming the information file of a PostgreSQL server
// (tests/support/TestServer.sh start INFO), the same list is also filled from the same school
// copied to that server (over its Unix socket), the window opening it as its settings name it.
#include "bench/BenchServer.h"
#include "bench/GeneratedSchool.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "students/StudentListWindow.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace orvane;
using bench::GeneratedSchool;
using students::StudentListWindow;

GeneratedSchool &schools() {
    static GeneratedSchool s;
    return s;
}

struct Figures {
    double listMs = 0;
    double plainMs = 0;
    double listCpuMs = 0;
    double unpaintedMs = 0;
    double plainCpuMs = 0;
    double stallMs = 0;
    double rssMb = 0;
    double peakMb = 0;
    double serverMs = 0;
};
std::map<int, Figures> &figures() {
    static std::map<int, Figures> m;
    return m;
}

double residentMb() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU time of the whole process (every thread), in seconds: on a busy machine the fairer
// figure, since wall time then includes the waits for a core.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secs = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Counts the paints of a list's rows area, and those that found the list empty.
class PaintCounter : public QObject {
  public:
    PaintCounter(QAbstractItemView *view) : view_(view) { view->viewport()->installEventFilter(this); }
    ~PaintCounter() override { view_->viewport()->removeEventFilter(this); }
    int paints = 0;
    int emptyPaints = 0;

  protected:
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            if (view_->model()->rowCount() == 0)
                ++emptyPaints;
        }
        return false;
    }

  private:
    QAbstractItemView *view_;
};

double peakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Paints of any widget of one window (the rows, the header, the scroll bars).
class WindowPaints : public QObject {
  public:
    explicit WindowPaints(QWidget *window) : window_(window) { qApp->installEventFilter(this); }
    ~WindowPaints() override { qApp->removeEventFilter(this); }
    int paints = 0;
    std::function<void()> painted; // called at each paint, before the widget paints

  protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget *>(o)->window() == window_) {
            ++paints;
            if (painted)
                painted();
        }
        return false;
    }

  private:
    QWidget *window_;
};

// Runs the event loop until the list's model holds n rows, then until a call queued behind
// everything posted so far has run: the window answers again; with toPaint, further until the
// window has painted after the last rows arrived (the last paint of the load; at most
// PaintWaitMs more, counted in paintWaits). Returns the longest the loop was kept from a 1 ms
// timer meanwhile, in milliseconds.
constexpr int PaintWaitMs = 500;
int paintWaits = 0;
double waitForList(StudentListWindow &w, int n, bool toPaint = false) {
    QEventLoop loop;
    QElapsedTimer sinceTick;
    sinceTick.start();
    double stall = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    WindowPaints paints(&w);
    int paintsAtChange = 0;
    bool answered = false;
    // The paint's own work is done before a call queued behind it runs.
    const auto quitSoon = [&loop] {
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    };
    QTimer noPaint;
    noPaint.setSingleShot(true);
    noPaint.setInterval(PaintWaitMs);
    QObject::connect(&noPaint, &QTimer::timeout, &loop, [&] {
        ++paintWaits;
        loop.quit();
    });
    if (!w.isVisible())
        toPaint = false;
    paints.painted = [&] {
        if (toPaint && answered)
            quitSoon();
    };
    const auto full = [&] {
        paintsAtChange = paints.paints;
        if (w.rows()->rowCount() == n)
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    answered = true;
                    if (!toPaint || paints.paints > paintsAtChange)
                        loop.quit();
                    else
                        noPaint.start();
                },
                Qt::QueuedConnection);
    };
    // A fill's first batch replaces the rows with a reset, later ones are inserted.
    const QMetaObject::Connection inserted =
        QObject::connect(w.rows(), &QAbstractItemModel::rowsInserted, &loop, full);
    const QMetaObject::Connection reset =
        QObject::connect(w.rows(), &QAbstractItemModel::modelReset, &loop, full);
    tick.start();
    loop.exec();
    QObject::disconnect(inserted);
    QObject::disconnect(reset);
    return stall;
}

// The school of n students copied to the benchmark server on first use; null (and why in
// error) when there is none.
std::map<int, std::unique_ptr<bench::BenchDatabase>> &serverSchools() {
    static std::map<int, std::unique_ptr<bench::BenchDatabase>> schools;
    return schools;
}

bench::BenchDatabase *serverSchool(int n, QString *error) {
    auto &schools = serverSchools();
    if (auto it = schools.find(n); it != schools.end())
        return it->second.get();
    const bench::ServerAddress server = bench::benchServer();
    if (server.conninfo.isEmpty()) {
        *error = QStringLiteral("ORVANE_BENCH_SERVER does not name a server's information file");
        return nullptr;
    }
    auto db =
        std::make_unique<bench::BenchDatabase>(server, QStringLiteral("orvane_bench_list_%1").arg(n), true);
    const QString path = ::schools().path(n);
    if (path.isEmpty() || !db->ok() ||
        !bench::copyFileSchool(path, GeneratedSchool::Password, QString(), *db, error)) {
        if (!db->ok())
            *error = db->error();
        return nullptr;
    }
    return (schools[n] = std::move(db)).get();
}

enum class Source { File, FileUnpainted, Server, FilePackages };

// A copy of the school of n students in which every student has a lesson package (n in all),
// so that each row's 剩余课时 holds a number.
QString schoolWithPackages(int n) {
    static QTemporaryDir dir(QDir::tempPath() + "/orvane-listpackages-XXXXXX");
    static std::map<int, QString> copies;
    if (auto it = copies.find(n); it != copies.end())
        return it->second;
    const QString school = schools().path(n);
    const QString copy = dir.path() + QStringLiteral("/school-%1.mdb").arg(n);
    if (school.isEmpty() || !QFile::copy(school, copy) ||
        !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
        return QString();
    {
        Database db; // brought to the current layout: the table Package
        if (!db.open(copy, GeneratedSchool::Password))
            return QString();
    }
    sqlite3 *db = GeneratedSchool::openConnection(copy);
    if (!db)
        return QString();
    const int rc =
        sqlite3_exec(db,
                     "INSERT INTO Package (编号, 项目, 课程, 班次, 课时, 已用, 有效期至, 购买时间) "
                     "SELECT 编号, '英语', '', '', 48, rowid % 48, '2099-12-31', '2024-01-01 00:00:00' "
                     "FROM Trainee",
                     nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? (copies[n] = copy) : QString();
}

// From the click of 显示全部 on an open window (whose opening load has warmed the
// connection's page cache) until the list is full and the window answers. With shown false
// the window is never painted: what the load costs without drawing the rows on screen.
void listLoads(benchmark::State &state, Source source) {
    const bool shown = source != Source::FileUnpainted;
    const int n = int(state.range(0));
    QString path = source == Source::FilePackages ? schoolWithPackages(n) : schools().path(n);
    QString password = GeneratedSchool::Password;
    QTemporaryDir appDir;
    if (path.isEmpty() || !appDir.isValid()) {
        state.SkipWithError("database not available");
        return;
    }
    if (source == Source::Server) {
        // An application directory whose settings name the server's copy of the school.
        QString why;
        const bench::BenchDatabase *school = serverSchool(n, &why);
        if (!school) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        QDir(appDir.path()).mkpath("Config");
        QDir(appDir.path()).mkpath("data");
        QFile ini(settingsFile(appDir.path()));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(toGbk(QStringLiteral("[Database]\nServer=%1\nPassword=%2\n")
                                .arg(school->conninfo(), school->password()))) <= 0) {
            state.SkipWithError("cannot write the settings");
            return;
        }
        ini.close();
        path = appDir.path() + "/data/data.mdb";
        password = school->password();
    }
    StudentListWindow w({path, password, appDir.path()});
    if (!w.initialise()) {
        state.SkipWithError("window did not open");
        return;
    }
    if (shown)
        w.show();
    waitForList(w, n);
    while (w.worker().isBusy())
        QCoreApplication::processEvents();
    auto *showAll = w.control<QPushButton>("按钮2");
    PaintCounter painted(w.control<QAbstractItemView>("超级列表框1"));
    double total = 0;
    double cpu = 0;
    double stall = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        showAll->click();
        stall = std::max(stall, waitForList(w, n, shown));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuStart;
        state.PauseTiming();
        while (w.worker().isBusy()) // the worker returns just after its last post
            QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (w.rows()->rowCount() != n || w.rows()->text(n - 1, 1) != GeneratedSchool::studentNumber(n - 1))
        state.SkipWithError("the list is not the table");
    const double ms = state.iterations() ? total * 1000 / double(state.iterations()) : 0;
    const double cpuMs = state.iterations() ? cpu * 1000 / double(state.iterations()) : 0;
    state.counters["rows"] = n;
    state.counters["ms/load"] = ms;
    state.counters["cpu_ms/load"] = cpuMs;
    state.counters["max_stall_ms"] = stall;
    if (shown) {
        state.counters["paint_waits"] = paintWaits;
        state.counters["paints/load"] =
            state.iterations() ? double(painted.paints) / double(state.iterations()) : 0;
        state.counters["empty_paints"] = painted.emptyPaints;
    }
    Figures &f = figures()[n];
    if (source == Source::FilePackages) {
        if (f.listMs > 0)
            state.counters["packages/none"] = ms / f.listMs;
        return;
    }
    if (source == Source::Server) {
        f.serverMs = ms;
        if (f.listMs > 0)
            state.counters["server/file"] = ms / f.listMs;
        return;
    }
    if (!shown) {
        f.unpaintedMs = ms;
        return;
    }
    f.listMs = ms;
    f.listCpuMs = cpuMs;
    f.stallMs = stall;
    f.rssMb = residentMb();
    f.peakMb = peakMb();
    state.counters["rss_MB"] = f.rssMb;
    state.counters["peak_MB"] = f.peakMb;
}

void BM_StudentList(benchmark::State &state) {
    listLoads(state, Source::File);
}
// Ten loads in a row on one window (the peak after repeated 显示全部; run it alone).
void BM_StudentListTenLoads(benchmark::State &state) {
    listLoads(state, Source::File);
}
void BM_StudentListUnpainted(benchmark::State &state) {
    listLoads(state, Source::FileUnpainted);
}
// The list of a school where every student has a package: 剩余课时 filled on every row.
void BM_StudentListPackages(benchmark::State &state) {
    listLoads(state, Source::FilePackages);
}
void BM_StudentListServer(benchmark::State &state) {
    listLoads(state, Source::Server);
}

// One paint of the filled list's rows area, as the window draws it after a load.
void BM_ListPaint(benchmark::State &state) {
    const int n = int(state.range(0));
    const QString path = schools().path(n);
    QTemporaryDir appDir;
    if (path.isEmpty() || !appDir.isValid()) {
        state.SkipWithError("database not available");
        return;
    }
    StudentListWindow w({path, GeneratedSchool::Password, appDir.path()});
    if (!w.initialise()) {
        state.SkipWithError("window did not open");
        return;
    }
    w.show();
    waitForList(w, n);
    while (w.worker().isBusy())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QWidget *rows = w.control<QAbstractItemView>("超级列表框1")->viewport();
    for (auto _ : state)
        rows->repaint();
}

// The same rows and columns read with a plain query on a keyed connection with a warm page
// cache of the same size, each text touched where SQLite keeps it (no copy, no conversion).
void BM_PlainRead(benchmark::State &state) {
    const int n = int(state.range(0));
    sqlite3 *db = GeneratedSchool::openConnection(schools().path(n));
    if (!db) {
        state.SkipWithError("database not available");
        return;
    }
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    const char *sql = "SELECT 编号, 姓名, 性别, 上课类型, 培训课程, 负责老师, 推荐学员, 联系电话, 联系手机, "
                      "联系地址, 备注, 毕业, 结业 FROM Trainee";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("query failed");
        return;
    }
    const auto readAll = [st] {
        qint64 bytes = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 13; ++c) {
                const unsigned char *text = sqlite3_column_text(st, c);
                bytes += sqlite3_column_bytes(st, c) + (text ? text[0] : 0);
            }
            ++rows;
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(bytes);
        return rows;
    };
    readAll(); // warm the page cache, as the window's opening load does
    double total = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int rows = readAll();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processCpuSeconds() - cpuStart;
        if (rows != n) {
            state.SkipWithError("row count differs");
            break;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    Figures &f = figures()[n];
    f.plainMs = state.iterations() ? total * 1000 / double(state.iterations()) : 0;
    f.plainCpuMs = state.iterations() ? cpu * 1000 / double(state.iterations()) : 0;
    state.counters["rows"] = n;
    state.counters["ms/read"] = f.plainMs;
    state.counters["cpu_ms/read"] = f.plainCpuMs;
    if (f.listMs > 0 && f.plainMs > 0)
        state.counters["list/plain"] = f.listMs / f.plainMs;
}

BENCHMARK(BM_StudentList)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_StudentListPackages)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StudentListTenLoads)->Arg(1000000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPaint)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudentListUnpainted)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_PlainRead)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_StudentListServer)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    serverSchools().clear(); // dropped while the client library still works
    std::printf("\n%-9s %9s %9s %10s %12s %12s %9s %14s %12s %8s %8s\n", "students", "list ms", "plain ms",
                "list/plain", "list cpu ms", "plain cpu ms", "cpu ratio", "unpainted/plain", "max stall ms",
                "rss MB", "peak MB");
    for (const auto &[n, f] : figures()) {
        if (f.listMs <= 0 || f.plainMs <= 0 || f.plainCpuMs <= 0)
            continue;
        std::printf("%-9d %9.2f %9.2f %10.2f %12.2f %12.2f %9.2f %14.2f %12.2f %8.1f %8.1f\n", n, f.listMs,
                    f.plainMs, f.listMs / f.plainMs, f.listCpuMs, f.plainCpuMs, f.listCpuMs / f.plainCpuMs,
                    f.unpaintedMs / f.plainMs, f.stallMs, f.rssMb, f.peakMb);
    }
    bool server = false;
    for (const auto &[n, f] : figures())
        server = server || f.serverMs > 0;
    if (server) {
        std::printf("\n%-9s %14s %14s %12s\n", "students", "file list ms", "server list ms", "server/file");
        for (const auto &[n, f] : figures())
            if (f.listMs > 0 && f.serverMs > 0)
                std::printf("%-9d %14.2f %14.2f %12.2f\n", n, f.listMs, f.serverMs, f.serverMs / f.listMs);
    }
    benchmark::Shutdown();
    return 0;
}
