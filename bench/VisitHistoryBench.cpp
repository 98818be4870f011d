// The visit history on 1,000,000 visits over two years of 100,000 students (an encrypted
// database): a month's range loaded as the window loads it against a plain indexed SELECT of
// the same rows, one student's full history with totals per month, the chart of a year against
// the equivalent GROUP BY, and one check-in with its visit row against one whose visit insert
// the database skips.
#include "bench/GeneratedSchool.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/VisitLog.h"
#include "record/VisitHistory.h"
#include "registration/CheckIn.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

using namespace orvane;
using bench::GeneratedSchool;

constexpr int Students = 100000;
constexpr int Visits = 1000000;
const QDate FirstDay(2023, 1, 1); // two years: 2023 and 2024
const QDate MonthFrom(2024, 5, 1), MonthTo(2024, 5, 31);
const QDate YearFrom(2024, 1, 1), YearTo(2024, 12, 31);

VisitFilter days(const QDate &from, const QDate &to) {
    VisitFilter f;
    f.from = from;
    f.to = to;
    return f;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// This thread's processor time: on a machine others share, the steadier figure.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Wall and processor seconds of the code between its making and add.
struct Clocks {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();
    void addTo(double &wallTotal, double &cpuTotal) const {
        wallTotal += seconds(std::chrono::steady_clock::now() - wall);
        cpuTotal += cpuSeconds() - cpu;
    }
};

// Every project and shift of the generated school: each regular student has a course now.
QString learning() {
    QStringList rules;
    for (const char *project : {"电脑培训", "英语", "会计", "日语", "美术"})
        for (const char *shift : {"上午班", "下午班", "晚班", "周末班"})
            rules << QString::fromUtf8(project) + '$' + QString::fromUtf8(shift);
    return rules.join('|');
}

// The school and its log, built once per run.
class School {
  public:
    static School &instance() {
        static School s;
        return s;
    }
    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }
    // A student with visits spread over both years.
    QString busyStudent() const { return GeneratedSchool::studentNumber(4242); }

  private:
    School() {
        QDir(dir_.path()).mkpath("Config");
        QFile ini(settingsFile(dir_.path()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(toGbk(QStringLiteral("[Other]\nLearning=%1\nTime=2\nDesk=前台\n").arg(learning())));
        setProgramDirectoryOverride(dir_.path());
        path_ = schools_.path(Students);
        if (path_.isEmpty() || !fillLog())
            path_.clear();
    }

    bool fillLog() const {
        Database db;
        if (!db.open(path_, GeneratedSchool::Password))
            return false;
        sqlite3_exec(db.handle(), "BEGIN", nullptr, nullptr, nullptr);
        QRandomGenerator random(26);
        const QStringList types{"正常听课", "正常听课", "正常听课", "免费试听", "网上报名"};
        const qint64 span = QDateTime(FirstDay, QTime(0, 0), Qt::UTC)
                                .secsTo(QDateTime(FirstDay.addYears(2), QTime(0, 0), Qt::UTC));
        const QDateTime start(FirstDay, QTime(0, 0), Qt::UTC);
        for (int i = 0; i < Visits; ++i) {
            // In time order, as the desk writes them; one student in ten thousand draws.
            const QDateTime at = start.addSecs(span * i / Visits);
            const int student = i % 997 == 0 ? 4242 : int(random.bounded(Students));
            const QString type = types[student % types.size()];
            const QString result = type == "网上报名"        ? "网上报名"
                                   : random.bounded(20) == 0 ? "无课程"
                                                             : "签到成功";
            if (!appendVisit(db, Visit{0, GeneratedSchool::studentNumber(student),
                                       QStringLiteral("学员%1").arg(student), type, storedDateTime(at),
                                       result, "前台"}))
                return false;
        }
        return sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    QTemporaryDir dir_{QDir::tempPath() + "/orvane-visitbench-XXXXXX"};
    GeneratedSchool schools_{QList<EnrolmentEntry>{{"电脑培训", "办公软件", "晚班"}}};
    QString path_;
};

// A plain indexed SELECT of the month's rows, every column read; adds its wall and processor
// seconds.
void plainMonthSelect(sqlite3 *db, double &wall, double &cpu) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT 序号, 编号, 姓名, 上课类型, 签到时间, 结果, 签到台 FROM CheckinLog WHERE 签到时间 >= ?1 "
        "AND 签到时间 < ?2 ORDER BY 签到时间 DESC",
        -1, &st, nullptr);
    const QByteArray from = dayStart(MonthFrom).toUtf8(), to = dayStart(MonthTo.addDays(1)).toUtf8();
    const Clocks clocks;
    sqlite3_bind_text(st, 1, from.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, to.constData(), -1, SQLITE_STATIC);
    qint64 bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 7; ++c)
            bytes += sqlite3_column_bytes(st, c);
    benchmark::DoNotOptimize(bytes);
    clocks.addTo(wall, cpu);
    sqlite3_finalize(st);
}

// The plain GROUP BY of a chart: visits per day (a month) or per month (a year) and class type.
void plainGroupBy(sqlite3 *db, const QDate &from, const QDate &to, bool byMonth, double &wall, double &cpu) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(
        db,
        byMonth ? "SELECT substr(签到时间, 1, 7), 上课类型, count(*) FROM CheckinLog WHERE 签到时间 >= "
                  "?1 AND 签到时间 < ?2 GROUP BY 1, 2"
                : "SELECT substr(签到时间, 1, 10), 上课类型, count(*) FROM CheckinLog WHERE 签到时间 "
                  ">= ?1 AND 签到时间 < ?2 GROUP BY 1, 2",
        -1, &st, nullptr);
    const QByteArray fromText = dayStart(from).toUtf8(), toText = dayStart(to.addDays(1)).toUtf8();
    const Clocks clocks;
    sqlite3_bind_text(st, 1, fromText.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, toText.constData(), -1, SQLITE_STATIC);
    qint64 n = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        n += sqlite3_column_int(st, 2);
    benchmark::DoNotOptimize(n);
    clocks.addTo(wall, cpu);
    sqlite3_finalize(st);
}

bool ready(benchmark::State &state, Database &db) {
    if (School::instance().path().isEmpty() ||
        !db.open(School::instance().path(), GeneratedSchool::Password)) {
        state.SkipWithError("database not available");
        return false;
    }
    return true;
}

// A month on screen: read newest first, rows built in batches and handed to the list's model,
// the count line's figures; next to the plain SELECT on a connection of its own.
void BM_MonthOnScreen(benchmark::State &state) {
    Database db;
    if (!ready(state, db))
        return;
    sqlite3 *plain = GeneratedSchool::openConnection(School::instance().path());
    double window = 0, select = 0, windowCpu = 0, selectCpu = 0;
    int rows = 0;
    for (auto _ : state) {
        const Clocks clocks;
        RowTableModel model(record::visitColumns());
        record::VisitListLoad list;
        readVisits(db, days(MonthFrom, MonthTo), {}, [&](const Visit &v) {
            if (list.add(v))
                model.appendRows(list.takeBatch());
        });
        model.appendRows(list.takeBatch());
        benchmark::DoNotOptimize(record::countLine(list.tally()));
        clocks.addTo(window, windowCpu);
        rows = model.rowCount();
        plainMonthSelect(plain, select, selectCpu);
    }
    sqlite3_close(plain);
    state.counters["rows"] = rows;
    state.counters["window_ms"] = window / double(state.iterations()) * 1e3;
    state.counters["select_ms"] = select / double(state.iterations()) * 1e3;
    state.counters["window/select"] = select > 0 ? window / select : 0;
    state.counters["cpu window/select"] = selectCpu > 0 ? windowCpu / selectCpu : 0;
}

// One student's every visit with the totals per month, as the student page shows them.
void BM_StudentHistory(benchmark::State &state) {
    Database db;
    if (!ready(state, db))
        return;
    size_t visits = 0;
    for (auto _ : state) {
        std::vector<Visit> all;
        readStudentVisits(db, School::instance().busyStudent(), {},
                          [&](const Visit &v) { all.push_back(v); });
        RowBatch rows(int(record::studentVisitColumns().size()));
        int position = 0;
        for (const Visit &v : all)
            record::addStudentVisitRow(rows, ++position, v);
        benchmark::DoNotOptimize(record::monthTotals(all));
        visits = all.size();
    }
    state.counters["visits"] = double(visits);
}

// The chart of a month (by day) or a year (by month), its counts as the window reads them (by
// class type and outcome), against the GROUP BY of the class types alone.
void BM_Chart(benchmark::State &state) {
    const bool year = state.range(0) == 1;
    const QDate from = year ? YearFrom : MonthFrom, to = year ? YearTo : MonthTo;
    Database db;
    if (!ready(state, db))
        return;
    sqlite3 *plain = GeneratedSchool::openConnection(School::instance().path());
    double chart = 0, groupBy = 0, chartCpu = 0, groupByCpu = 0;
    for (auto _ : state) {
        const Clocks clocks;
        VisitOutcomeCounts counts;
        countVisitOutcomes(db, days(from, to), record::chartByMonth(from, to), {}, counts);
        benchmark::DoNotOptimize(record::chartPeriods(from, to));
        clocks.addTo(chart, chartCpu);
        plainGroupBy(plain, from, to, record::chartByMonth(from, to), groupBy, groupByCpu);
    }
    sqlite3_close(plain);
    state.counters["chart_ms"] = chart / double(state.iterations()) * 1e3;
    state.counters["groupby_ms"] = groupBy / double(state.iterations()) * 1e3;
    state.counters["chart/groupby"] = groupBy > 0 ? chart / groupBy : 0;
    state.counters["cpu chart/groupby"] = groupByCpu > 0 ? chartCpu / groupByCpu : 0;
}

// The students checked in turn: the last Rotation regular students of the school. A desk sees
// one student after another; checking one student thousands of times would count thousands of
// that student's visits of the day at every check.
constexpr int Rotation = 100;
QStringList checkedStudents(const QString &path) {
    QStringList numbers;
    sqlite3 *db = GeneratedSchool::openConnection(path);
    if (!db)
        return numbers;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(
            db, "SELECT 编号 FROM Trainee WHERE 上课类型 = '正常听课' ORDER BY rowid DESC LIMIT ?1", -1, &st,
            nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, Rotation);
        while (sqlite3_step(st) == SQLITE_ROW)
            numbers << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return numbers;
}

// One accepted check-in at the desk (without the 500 ms pause) on the school with its log;
// with argument 0 the visit row leaves the log again in the check-in's own transaction (a
// trigger deletes it once inserted, so the insert still reports its row), which leaves the
// log as it was before the run, within the cost of writing and removing that row.
void BM_CheckIn(benchmark::State &state) {
    const bool withVisit = state.range(0) == 1;
    Database db;
    if (!ready(state, db))
        return;
    static const QStringList students = checkedStudents(School::instance().path());
    if (students.isEmpty()) {
        state.SkipWithError("no regular students");
        return;
    }
    sqlite3_exec(db.handle(),
                 withVisit
                     ? "DROP TRIGGER IF EXISTS skip_visit"
                     : "CREATE TRIGGER IF NOT EXISTS skip_visit AFTER INSERT ON CheckinLog BEGIN DELETE "
                       "FROM CheckinLog WHERE rowid = new.rowid; END",
                 nullptr, nullptr, nullptr);
    RecordSet rs;
    rs.bind(&db);
    CheckIn check(rs, School::instance().dir(), nullptr);
    check.setPause({});
    int next = 0;
    for (auto _ : state) {
        const QString &number = students[next++ % students.size()];
        const CheckInOutcome outcome = check.run(number).outcome;
        if (outcome != CheckInOutcome::Accepted) {
            state.SkipWithError(("student " + number + " was not checked in").toUtf8().constData());
            break;
        }
    }
    sqlite3_exec(db.handle(), "DROP TRIGGER IF EXISTS skip_visit", nullptr, nullptr, nullptr);
}

BENCHMARK(BM_MonthOnScreen)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StudentHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CheckIn)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
