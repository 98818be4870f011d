// One check at the desk, from the start of the lookup to the row written back (without the
// 500 ms pause), on encrypted databases of 1,000, 10,000, 100,000 and 1,000,000 students, next
// to a plain keyed SQLite lookup of the same number (SELECT * ... WHERE 编号=? with the index).
// The check writes: it runs on a copy of each school in a folder of its own, so that schools
// kept with ORVANE_BENCH_SCHOOLS stay as they were made.
#include "bench/GeneratedSchool.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "registration/CheckIn.h"
#include "registration/Voice.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

using namespace orvane;

using bench::GeneratedSchool;

// Every project and shift of the generated schools: each regular student has a course now.
QString learning() {
    QStringList rules;
    for (const char *project : {"电脑培训", "英语", "会计", "日语", "美术"})
        for (const char *shift : {"上午班", "下午班", "晚班", "周末班"})
            rules << QString::fromUtf8(project) + '$' + QString::fromUtf8(shift);
    return rules.join('|');
}

class SilentVoice : public Voice {
  public:
    void speak(const QString &) override {}
};

// An application directory with settings and a photo for the student that is checked, and one
// database per school size: a copy of the generated school, made once per run.
class Desk {
  public:
    static Desk &instance() {
        static Desk d;
        return d;
    }
    QString dir() const { return dir_.path(); }
    QString database(int n) {
        if (auto it = copies_.find(n); it != copies_.end())
            return it->second;
        const QString school = schools_.path(n);
        const QString copy = dir_.path() + QStringLiteral("/school-%1.mdb").arg(n);
        if (school.isEmpty() || !QFile::copy(school, copy) ||
            !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
            return QString();
        return copies_[n] = copy;
    }
    // The student that is checked: the last regular student of the school.
    QString student(int n) {
        if (auto it = students_.find(n); it != students_.end())
            return it->second;
        QString number;
        if (sqlite3 *db = GeneratedSchool::openConnection(database(n))) {
            sqlite3_stmt *st = nullptr;
            const QByteArray regular = schema::RegularClass.toUtf8();
            if (sqlite3_prepare_v2(db, "SELECT 编号 FROM Trainee WHERE 上课类型 = ?1 ORDER BY rowid DESC LIMIT 1", -1,
                                   &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, regular.constData(), int(regular.size()), SQLITE_STATIC);
                if (sqlite3_step(st) == SQLITE_ROW)
                    number = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        if (!number.isEmpty())
            writePhoto(number);
        return students_[n] = number;
    }

  private:
    Desk() {
        QDir(dir_.path()).mkpath("Config");
        QDir(dir_.path()).mkpath("Photos");
        QFile ini(settingsFile(dir_.path()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(
                toGbk("[Orvane]\nVoice=1\nGreeting=$姓名$同学你好\nWarning=1\n[Other]\nMaximum=9\nLearning=" +
                      learning() + "\nTime=2\n"));
        setProgramDirectoryOverride(dir_.path());
    }

    void writePhoto(const QString &number) const {
        QImage image(190, 176, QImage::Format_RGB32);
        image.fill(QColor(200, 180, 160));
        QFile f(photoFile(dir_.path(), number));
        if (f.open(QIODevice::WriteOnly))
            image.save(&f, "PNG");
    }

    QTemporaryDir dir_{QDir::tempPath() + "/orvane-checkinbench-XXXXXX"};
    GeneratedSchool schools_;
    std::map<int, QString> copies_, students_;
};

// A plain lookup of one student by number through the index, reading every column.
class KeyedLookup {
  public:
    explicit KeyedLookup(const QString &path) : db_(GeneratedSchool::openConnection(path)) {
        if (db_)
            sqlite3_prepare_v2(db_, "SELECT * FROM Trainee WHERE 编号=?1", -1, &st_, nullptr);
    }
    ~KeyedLookup() {
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    bool ok() const { return st_ != nullptr; }
    qint64 find(const QByteArray &number) {
        qint64 bytes = 0;
        sqlite3_bind_text(st_, 1, number.constData(), int(number.size()), SQLITE_STATIC);
        if (sqlite3_step(st_) == SQLITE_ROW)
            for (int c = 0, n = sqlite3_column_count(st_); c < n; ++c)
                bytes += sqlite3_column_bytes(st_, c);
        sqlite3_reset(st_);
        return bytes;
    }

  private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *st_ = nullptr;
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The plain lookup, for its own figure.
void BM_KeyedLookup(benchmark::State &state) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    KeyedLookup lookup(desk.database(n));
    const QByteArray number = desk.student(n).toUtf8();
    if (!lookup.ok() || number.isEmpty()) {
        state.SkipWithError("database not available");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup.find(number));
}

// One check on the window's connection, which stays open between checks as the window's does;
// reported with the plain lookup's time measured on the same database and their ratio. With
// synchronous OFF the commit does not wait for the disk: the check's own part.
void checkIn(benchmark::State &state, const char *synchronous) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    const QString path = desk.database(n);
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, path, db, rs))
        return;
    if (synchronous)
        sqlite3_exec(db.handle(), synchronous, nullptr, nullptr, nullptr);
    SilentVoice voice;
    CheckIn check(rs, desk.dir(), &voice);
    check.setPause({});
    const QString number = desk.student(n);
    if (check.run(number).outcome != CheckInOutcome::Accepted) {
        state.SkipWithError("the student was not checked in");
        return;
    }
    std::chrono::steady_clock::duration checking{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const CheckInResult r = check.run(number);
        checking += std::chrono::steady_clock::now() - start;
        if (!r.writtenBack) {
            state.SkipWithError("write back failed");
            return;
        }
    }

    KeyedLookup lookup(path);
    const QByteArray utf8 = number.toUtf8();
    constexpr int Lookups = 2000;
    lookup.find(utf8);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Lookups; ++i)
        benchmark::DoNotOptimize(lookup.find(utf8));
    const double keyed = seconds(std::chrono::steady_clock::now() - start) / Lookups;
    const double perCheck = seconds(checking) / double(state.iterations());
    state.counters["check_ms"] = perCheck * 1e3;
    state.counters["keyed_us"] = keyed * 1e6;
    state.counters["check/keyed"] = keyed > 0 ? perCheck / keyed : 0;
}

void BM_CheckIn(benchmark::State &state) { checkIn(state, nullptr); }
void BM_CheckInWithoutDiskFlush(benchmark::State &state) { checkIn(state, "PRAGMA synchronous = OFF"); }

BENCHMARK(BM_KeyedLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckIn)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInWithoutDiskFlush)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv); // image plug-ins for the photo
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
