// The lists of students to call on 1,000,000 students and 1,000,000 visits (an encrypted
// database): each list read as the window reads it against a plain indexed read of the same
// rows (each row by its key), and each count's processor time (the launcher's and --count's).
#include "bench/GeneratedSchool.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/StudentLists.h"

// Defined before the SQLCipher header, which reads it when declaring its keying functions.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using namespace orvane;
using bench::GeneratedSchool;

// Students sizes the generated school and bounds the random student of every visit; Visits is both
// the number of visits inserted and the count at which a kept log counts as already filled.
constexpr int Students = 1000000;
constexpr int Visits = 1000000;
// The last day of the generated school's second year, at ten in the morning.
const QDateTime Now = makeDateTime(2024, 12, 31, 10, 0, 0);

// Processor time of the calling thread only, so work done on other threads is not counted; a
// reading of tv_sec 1 and tv_nsec 500000000 gives 1.5 seconds.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Every project and shift of the generated school are taught now.
QString learning() {
    // Five projects times four shifts give 20 rules of the form project$shift, joined by '|', e.g.
    // "电脑培训$上午班|电脑培训$下午班|…".
    QStringList rules;
    for (const char *project : {"电脑培训", "英语", "会计", "日语", "美术"})
        for (const char *shift : {"上午班", "下午班", "晚班", "周末班"})
            rules << QString::fromUtf8(project) + '$' + QString::fromUtf8(shift);
    return rules.join('|');
}

// Built once on the first call of instance(), which every benchmark makes before its timed loop,
// so the school, its settings and its visit log are made outside any timing and shared by all nine
// benchmarks.
class School {
  public:
    static School &instance() {
        static School s;
        return s;
    }
    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }

  private:
    // Members are built in declaration order, so dir_ exists before the settings are written into
    // it. An empty path_ marks a school that could not be made or filled, and each benchmark turns
    // that into a skip.
    School() {
        QDir(dir_.path()).mkpath("Config");
        QFile ini(settingsFile(dir_.path()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(toGbk(QStringLiteral("[Other]\nLearning=%1\nTime=2\n").arg(learning())));
        path_ = schools_.path(Students);
        if (path_.isEmpty() || !fillLog())
            path_.clear();
    }

    // A year of visits, in time order, a fifth of them as free trials.
    bool fillLog() const {
        sqlite3 *db = GeneratedSchool::openConnection(path_);
        if (!db)
            return false;
        // If this prepare fails, count stays null and filled is false, so the log is filled again.
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM CheckinLog", -1, &count, nullptr);
        const bool filled =
            count && sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) >= Visits;
        sqlite3_finalize(count);
        if (filled) { // a school kept from an earlier run (ORVANE_BENCH_SCHOOLS)
            sqlite3_close(db);
            return true;
        }
        // All one million inserts go into one transaction, committed once at the end.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        bool ok = sqlite3_prepare_v2(db,
                                     "INSERT INTO CheckinLog (编号, 姓名, 上课类型, 签到时间, 结果, 签到台) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, '前台')",
                                     -1, &st, nullptr) == SQLITE_OK;
        // A fixed seed gives the same visits on every run.
        QRandomGenerator random(37);
        const QDateTime start = makeDateTime(2024, 1, 1);
        // Visit i is stamped at start + span * i / Visits seconds: i = 0 falls at the start of
        // 2024-01-01, i = 500000 halfway to Now, and the last visit just before Now. span * i
        // stays below about 3.2e13, well inside qint64.
        const qint64 span = start.secsTo(Now);
        for (int i = 0; ok && i < Visits; ++i) {
            const int student = int(random.bounded(Students));
            const QByteArray number = GeneratedSchool::studentNumber(student).toUtf8();
            const QByteArray name = QStringLiteral("学员%1").arg(student).toUtf8();
            // Visits with i = 0, 5, 10, … are free trials: 200,000 of the million.
            const QByteArray type =
                (i % 5 == 0 ? QStringLiteral("免费试听") : QStringLiteral("正常听课")).toUtf8();
            const QByteArray at = storedDateTime(start.addSecs(span * i / Visits)).toUtf8();
            const QByteArray result = QStringLiteral("签到成功").toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy each text, so the byte arrays may be freed at the
            // end of the iteration.
            sqlite3_bind_text(st, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, type.constData(), int(type.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, at.constData(), int(at.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 5, result.constData(), int(result.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            // The reset lets the same statement be stepped again with the next bindings; the loop
            // stops at the first step that does not finish.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    QTemporaryDir dir_;
    GeneratedSchool schools_;
    QString path_;
};

// The list's rows as the window reads them; reports rows and processor seconds per read.
void BM_List(benchmark::State &state, const char *title) {
    School &school = School::instance();
    Database db;
    if (school.path().isEmpty() || !db.open(school.path(), GeneratedSchool::Password)) {
        state.SkipWithError("no school");
        return;
    }
    const lists::StudentList *list = lists::findList(QString::fromUtf8(title));
    // The context is read once, outside the loop, so each iteration times only the list read.
    const std::optional<lists::ListContext> cx = lists::readContext(db, school.dir(), Now);
    int rows = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Reset per iteration so the counter reports the rows of one read, not the sum of both.
        rows = 0;
        const double c0 = cpuSeconds();
        lists::readList(db, *list, *cx, {}, [&](QStringList &&row) {
            benchmark::DoNotOptimize(row);
            ++rows;
        });
        cpu += cpuSeconds() - c0;
    }
    state.counters["rows"] = rows;
    // Average per iteration: with two iterations, the processor time of both reads divided by two.
    state.counters["cpu_ms"] = 1000.0 * cpu / double(state.iterations());
}

// The same rows read plainly: the list's students by their keys through the primary key, the
// same columns, nothing decided.
void BM_PlainRead(benchmark::State &state, const char *title) {
    School &school = School::instance();
    Database db;
    if (school.path().isEmpty() || !db.open(school.path(), GeneratedSchool::Password)) {
        state.SkipWithError("no school");
        return;
    }
    const lists::StudentList *list = lists::findList(QString::fromUtf8(title));
    const std::optional<lists::ListContext> cx = lists::readContext(db, school.dir(), Now);
    QStringList numbers;
    // An untimed list read first collects each row's first column, the student number.
    lists::readList(db, *list, *cx, {}, [&](QStringList &&row) { numbers << row.first(); });
    std::vector<qint64> keys;
    {
        for (const QString &n : numbers) {
            // Each number is turned into its rowid; when a number appears more than once, ORDER BY
            // rowid LIMIT 1 takes the lowest, and a number with no row adds no key.
            std::unique_ptr<Cursor> k = db.connection()->query(
                "SELECT rowid FROM Trainee WHERE \"编号\" = ?1 ORDER BY rowid LIMIT 1", {SqlValue::text(n)});
            if (k->next())
                keys.push_back(k->value(0).i);
        }
    }
    int rows = 0;
    double cpu = 0;
    for (auto _ : state) {
        rows = 0;
        const double c0 = cpuSeconds();
        // One ReadTransaction spans all the per-key queries of an iteration.
        ReadTransaction snapshot(&db);
        for (qint64 key : keys) {
            std::unique_ptr<Cursor> r = db.connection()->query(
                "SELECT \"编号\", \"姓名\", \"联系电话\", \"联系手机\", \"负责老师\", \"培训课程\", "
                "\"上课类型\", "
                "\"报名时间\", \"上次签到\", \"本次签到\" FROM Trainee WHERE rowid = ?1",
                {SqlValue::integer(key)});
            while (r->next()) {
                QStringList row;
                // The ten columns are each converted to text, as a row handed to a list would hold
                // them.
                for (int c = 0; c < 10; ++c)
                    row << r->value(c).text();
                benchmark::DoNotOptimize(row);
                ++rows;
            }
        }
        cpu += cpuSeconds() - c0;
    }
    state.counters["rows"] = rows;
    state.counters["cpu_ms"] = 1000.0 * cpu / double(state.iterations());
}

// The count as the launcher takes it, on an open connection.
void BM_Count(benchmark::State &state, const char *title) {
    School &school = School::instance();
    Database db;
    if (school.path().isEmpty() || !db.open(school.path(), GeneratedSchool::Password)) {
        state.SkipWithError("no school");
        return;
    }
    const lists::StudentList *list = lists::findList(QString::fromUtf8(title));
    int n = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        // The context is read inside the timing, so the count's figure includes it; a missing
        // context or a count with no value both report -1.
        const std::optional<lists::ListContext> cx = lists::readContext(db, school.dir(), Now);
        n = cx ? lists::countList(db, *list, *cx).value_or(-1) : -1;
        cpu += cpuSeconds() - c0;
    }
    state.counters["count"] = n;
    state.counters["cpu_ms"] = 1000.0 * cpu / double(state.iterations());
}

} // namespace

// Each of the three lists gets a list read, a plain read and a count, two iterations apiece.
BENCHMARK_CAPTURE(BM_List, absent_today, "今日未到")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainRead, absent_today, "今日未到")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Count, absent_today, "今日未到")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_List, long_absent, "长期未到")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainRead, long_absent, "长期未到")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Count, long_absent, "长期未到")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_List, trial_follow_up, "试听跟进")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_PlainRead, trial_follow_up, "试听跟进")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Count, trial_follow_up, "试听跟进")->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Pins the clock the lists read to Now, the same day the generated visit log ends on, so every
    // run sees the same lists.
    setNowOverride([] { return Now; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
