// One check at the desk, from the start of the lookup to the row written back (without the
// 500 ms pause), on encrypted databases of 1,000, 10,000 and 100,000 students, next to a plain
// keyed SQLite lookup of the same number (SELECT * ... WHERE 编号=? with the index).
#include "common/core/Database.h"
#include "common/core/Enrolment.h"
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

const QString Password = QStringLiteral("472586");
const QString Learning = QStringLiteral("电脑培训$晚班|英语$周末班");

QString numberOf(int i) {
    return QStringLiteral("NO%1").arg(i, 7, 10, QLatin1Char('0'));
}

class SilentVoice : public Voice {
  public:
    void speak(const QString &) override {}
};

// An application directory with settings, a photo for the student that is checked, and one
// database per school size, built once per run.
class Desk {
  public:
    static Desk &instance() {
        static Desk d;
        return d;
    }
    QString dir() const { return dir_.path(); }
    QString database(int n) {
        if (auto it = paths_.find(n); it != paths_.end())
            return it->second;
        const QString path = dir_.path() + QStringLiteral("/data/school-%1.mdb").arg(n);
        if (!build(path, n))
            return QString();
        writePhoto(numberOf(n - 1));
        return paths_[n] = path;
    }

  private:
    Desk() {
        QDir(dir_.path()).mkpath("Config");
        QDir(dir_.path()).mkpath("data");
        QDir(dir_.path()).mkpath("Photos");
        QFile ini(settingsFile(dir_.path()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(
                toGbk("[Orvane]\nVoice=1\nGreeting=$姓名$同学你好\nWarning=1\n[Other]\nMaximum=9\nLearning=" +
                      Learning + "\nTime=2\n"));
        setProgramDirectoryOverride(dir_.path());
    }

    void writePhoto(const QString &number) const {
        QImage image(190, 176, QImage::Format_RGB32);
        image.fill(QColor(200, 180, 160));
        QFile f(photoFile(dir_.path(), number));
        if (f.open(QIODevice::WriteOnly))
            image.save(&f, "PNG");
    }

    static bool build(const QString &path, int n) {
        static const QStringList projects{"电脑培训", "英语", "会计", "日语"};
        static const QStringList courses{"办公软件", "平面设计", "英语口语", "初级会计", "日语入门"};
        static const QStringList shifts{"上午班", "下午班", "晚班", "周末班"};
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        const QByteArray key = Password.toUtf8();
        sqlite3_key(db, key.constData(), key.size());
        bool ok = sqlite3_exec(db, schema::createSchemaSql().toUtf8().constData(), nullptr, nullptr,
                               nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt *st = nullptr;
        ok = ok && sqlite3_prepare_v2(
                       db,
                       "INSERT INTO Trainee (编号, 姓名, 性别, 负责老师, 上课类型, 推荐学员, 联系电话, "
                       "联系手机, 联系地址, 备注, 培训课程, 报名时间, 上次签到, 本次签到) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                       -1, &st, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < n; ++i) {
            QList<EnrolmentEntry> entries;
            for (int e = 0; e <= i % 3; ++e)
                entries.append({projects[(i + e) % projects.size()], courses[(i * 7 + e) % courses.size()],
                                shifts[(i / 3 + e) % shifts.size()]});
            // The student that is checked is a regular one with a course being taught now.
            if (i == n - 1)
                entries = {{"电脑培训", "办公软件", "晚班"}};
            const QStringList values{numberOf(i),
                                     QStringLiteral("学员%1").arg(i),
                                     QString::number(i % 2),
                                     QStringLiteral("李明华"),
                                     i == n - 1 ? schema::RegularClass
                                                : QStringList{schema::RegularClass, schema::FreeTrial,
                                                              schema::OnlineEnrolment}[i % 3],
                                     QString(),
                                     QStringLiteral("010-62550000"),
                                     QStringLiteral("13800000000"),
                                     QStringLiteral("北京市海淀区学院路%1号").arg(i % 300),
                                     i % 4 == 0 ? QStringLiteral("周末有空") : QString(),
                                     buildEnrolmentText(entries),
                                     QStringLiteral("2024-01-02 09:30:00"),
                                     QStringLiteral("2024-02-03 08:00:00"),
                                     QStringLiteral("2024-02-04 08:00:00")};
            std::vector<QByteArray> utf8;
            for (const QString &v : values)
                utf8.push_back(v.toUtf8());
            for (size_t c = 0; c < utf8.size(); ++c)
                sqlite3_bind_text(st, int(c) + 1, utf8[c].constData(), int(utf8[c].size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    QTemporaryDir dir_{QDir::tempPath() + "/orvane-checkinbench-XXXXXX"};
    std::map<int, QString> paths_;
};

// A plain lookup of one student by number through the index, reading every column.
class KeyedLookup {
  public:
    explicit KeyedLookup(const QString &path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        const QByteArray key = Password.toUtf8();
        sqlite3_key(db_, key.constData(), key.size());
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
    KeyedLookup lookup(Desk::instance().database(n));
    if (!lookup.ok()) {
        state.SkipWithError("database not available");
        return;
    }
    const QByteArray number = numberOf(n - 1).toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup.find(number));
}

// One check on the window's connection, which stays open between checks as the window's does;
// reported with the plain lookup's time measured on the same database and their ratio.
void BM_CheckIn(benchmark::State &state) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    const QString path = desk.database(n);
    Database db;
    if (path.isEmpty() || !db.open(path, Password)) {
        state.SkipWithError("database not available");
        return;
    }
    RecordSet rs;
    rs.bind(&db);
    SilentVoice voice;
    CheckIn check(rs, desk.dir(), &voice);
    check.setPause({});
    const QString number = numberOf(n - 1);
    const auto numberText = [&number] { return number; };
    if (check.run(numberText).outcome != CheckInOutcome::Accepted) {
        state.SkipWithError("the student was not checked in");
        return;
    }
    std::chrono::steady_clock::duration checking{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const CheckInResult r = check.run(numberText);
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

BENCHMARK(BM_KeyedLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckIn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
