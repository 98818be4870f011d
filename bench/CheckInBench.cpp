// One check at the desk, from the start of the lookup to the row written back (without the
// 500 ms pause), on encrypted databases of 1,000, 10,000, 100,000 and 1,000,000 students, next
// to a plain keyed SQLite lookup of the same number (SELECT * ... WHERE 编号=? with the index).
// The students checked are drawn at random from the school's regular students, each with a
// photo as a school has them: the portraits orvane-init --demo paints (PNG, 240 x 300) and
// camera photos (JPEG, 900 x 1200), one or the other in turn. BM_PhotoDecode decodes those
// photos as the desk did inside the check (whole, then scaled) and as it does now after the
// result (at the picture box's size); BM_DeskPhotoOnScreen runs the desk window itself and
// times, from the paint of a check's result to the paint of its photo, what a receptionist
// waits for the photo.
// The check writes: it runs on a copy of each school in a folder of its own, so that schools
// kept with ORVANE_BENCH_SCHOOLS stay as they were made.
// With ORVANE_BENCH_SERVER naming the information file of a PostgreSQL server
// (tests/support/TestServer.sh start INFO), the same check on the same school copied to that
// server, over its Unix socket and over TCP on the loopback.
#include "bench/BenchServer.h"
#include "bench/GeneratedSchool.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "common/school/DemoSchool.h"
#include "common/voice/Voice.h"
#include "registration/CheckIn.h"
#include "registration/CheckInWindow.h"
#include "registration/DeskPhotos.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>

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
    // The students that are checked, in turn: Rotation regular students drawn at random
    // (the same ones in every run), each with a photo. A desk sees a different student at
    // each check; checking one student thousands of times would count thousands of that
    // day's visits at every check.
    static constexpr int Rotation = 1000;
    const QStringList &students(int n) {
        if (auto it = students_.find(n); it != students_.end())
            return it->second;
        QStringList numbers;
        if (sqlite3 *db = GeneratedSchool::openConnection(database(n))) {
            sqlite3_stmt *st = nullptr;
            const QByteArray regular = schema::RegularClass.toUtf8();
            if (sqlite3_prepare_v2(db, "SELECT 编号 FROM Trainee WHERE rowid = ?1 AND 上课类型 = ?2", -1, &st,
                                   nullptr) == SQLITE_OK) {
                std::mt19937 random(20261213);
                std::uniform_int_distribution<int> row(1, n);
                QSet<QString> drawn;
                for (int tries = 0; numbers.size() < Rotation && tries < 50 * Rotation; ++tries) {
                    sqlite3_bind_int(st, 1, row(random));
                    sqlite3_bind_text(st, 2, regular.constData(), int(regular.size()), SQLITE_STATIC);
                    if (sqlite3_step(st) == SQLITE_ROW) {
                        const QString number =
                            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                        if (!drawn.contains(number)) {
                            drawn.insert(number);
                            numbers << number;
                        }
                    }
                    sqlite3_reset(st);
                }
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        for (int i = 0; i < numbers.size(); ++i)
            writePhoto(numbers[i], i);
        return students_[n] = numbers;
    }
    // The photos given to the students in turn: the demo school's portraits and camera photos.
    const QList<QByteArray> &photos() {
        if (photos_.isEmpty()) {
            QTemporaryDir demo;
            QDir(demo.path()).mkpath("Photos");
            school::DemoSchool(QDateTime::currentDateTime()).writePhotos(demo.path());
            for (const QFileInfo &file : QDir(demo.path() + "/Photos").entryInfoList(QDir::Files)) {
                QFile f(file.filePath());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray png = f.readAll();
                QImage camera;
                camera.loadFromData(png);
                camera = camera.scaled(900, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::WriteOnly);
                camera.save(&buffer, "JPG", 90);
                photos_ << png << jpeg;
            }
        }
        return photos_;
    }
    QString student(int n) {
        const QStringList &all = students(n);
        return all.isEmpty() ? QString() : all.first();
    }
    // The school of n students copied to the benchmark server on first use; null (and why in
    // error) when there is none.
    bench::BenchDatabase *serverDatabase(int n, QString *error) {
        if (auto it = servers_.find(n); it != servers_.end())
            return it->second.get();
        const bench::ServerAddress server = bench::benchServer();
        if (server.conninfo.isEmpty()) {
            *error = QStringLiteral("ORVANE_BENCH_SERVER does not name a server's information file");
            return nullptr;
        }
        const QString path = database(n);
        auto db = std::make_unique<bench::BenchDatabase>(
            server, QStringLiteral("orvane_bench_checkin_%1").arg(n), true);
        students(n); // their photos go to the server with the school
        if (path.isEmpty() || !db->ok() ||
            !bench::copyFileSchool(path, GeneratedSchool::Password, dir_.path(), *db, error)) {
            if (!db->ok())
                *error = db->error();
            return nullptr;
        }
        return (servers_[n] = std::move(db)).get();
    }
    // Drops the server's copies: before the program ends, while the client library still
    // works.
    void dropServerDatabases() { servers_.clear(); }

  private:
    Desk() {
        QDir(dir_.path()).mkpath("Config");
        QDir(dir_.path()).mkpath("Photos");
        QFile ini(settingsFile(dir_.path()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(
                toGbk("[Orvane]\nVoice=1\nGreeting=$姓名$同学你好\nWarning=1\n[Other]\nMaximum=9\nLearning=" +
                      learning() + "\nTime=2\nRepeat=0\n"));
        setProgramDirectoryOverride(dir_.path());
    }

    void writePhoto(const QString &number, int i) {
        const QList<QByteArray> &all = photos();
        QFile f(photoFile(dir_.path(), number));
        if (!all.isEmpty() && f.open(QIODevice::WriteOnly))
            f.write(all[i % all.size()]);
    }

    QTemporaryDir dir_{QDir::tempPath() + "/orvane-checkinbench-XXXXXX"};
    GeneratedSchool schools_;
    std::map<int, QString> copies_;
    std::map<int, QStringList> students_;
    QList<QByteArray> photos_;
    std::map<int, std::unique_ptr<bench::BenchDatabase>> servers_;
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
// reported with the plain lookup's time measured on the same database and their ratio.
// The checks of the benchmark's loop on rs; the mean time of one in seconds, or -1 (and the
// benchmark skipped) when a check fails.
// With decodeInside, each check also decodes its photo whole as the check itself did before
// the window took the decode over: the check's time as it was.
double checkLoop(benchmark::State &state, RecordSet &rs, int n, bool decodeInside = false) {
    Desk &desk = Desk::instance();
    SilentVoice voice;
    CheckIn check(rs, desk.dir(), &voice);
    check.setPause({});
    const QStringList &numbers = desk.students(n);
    for (const QString &number : numbers)
        if (check.run(number).outcome != CheckInOutcome::Accepted) {
            state.SkipWithError("a student was not checked in");
            return -1;
        }
    if (numbers.isEmpty()) {
        state.SkipWithError("no student to check in");
        return -1;
    }
    std::chrono::steady_clock::duration checking{};
    qsizetype next = 0;
    for (auto _ : state) {
        const QString &number = numbers[next];
        next = (next + 1) % numbers.size();
        const auto start = std::chrono::steady_clock::now();
        const CheckInResult r = check.run(number);
        if (decodeInside) {
            QImage whole;
            whole.loadFromData(r.photo);
            benchmark::DoNotOptimize(whole);
        }
        checking += std::chrono::steady_clock::now() - start;
        if (!r.writtenBack) {
            state.SkipWithError("write back failed");
            return -1;
        }
    }
    return seconds(checking) / double(state.iterations());
}

// With synchronous OFF the commit does not wait for the disk: the check's own part.
void checkIn(benchmark::State &state, const char *synchronous, bool decodeInside = false) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    const QString path = desk.database(n);
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, path, db, rs))
        return;
    if (synchronous)
        sqlite3_exec(db.handle(), synchronous, nullptr, nullptr, nullptr);
    const double perCheck = checkLoop(state, rs, n, decodeInside);
    if (perCheck < 0)
        return;
    const QString number = desk.student(n);

    KeyedLookup lookup(path);
    const QByteArray utf8 = number.toUtf8();
    constexpr int Lookups = 2000;
    lookup.find(utf8);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Lookups; ++i)
        benchmark::DoNotOptimize(lookup.find(utf8));
    const double keyed = seconds(std::chrono::steady_clock::now() - start) / Lookups;
    state.counters["check_ms"] = perCheck * 1e3;
    state.counters["keyed_us"] = keyed * 1e6;
    state.counters["check/keyed"] = keyed > 0 ? perCheck / keyed : 0;
}

// The same check on the school copied to the benchmark server; the second argument picks the
// connection: 0 its Unix socket, 1 TCP on the loopback.
void BM_CheckInServer(benchmark::State &state) {
    const int n = int(state.range(0));
    const bool overTcp = state.range(1) != 0;
    QString why;
    bench::BenchDatabase *school = Desk::instance().serverDatabase(n, &why);
    if (!school) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    Database db;
    if (!db.openServer(bench::onDatabase(bench::benchServer(overTcp).conninfo, school->name()),
                       school->password())) {
        state.SkipWithError(qPrintable(db.errorText()));
        return;
    }
    RecordSet rs;
    rs.bind(&db);
    const double perCheck = checkLoop(state, rs, n);
    if (perCheck >= 0)
        state.counters["check_ms"] = perCheck * 1e3;
}

void BM_CheckIn(benchmark::State &state) {
    checkIn(state, nullptr);
}
void BM_CheckInWithoutDiskFlush(benchmark::State &state) {
    checkIn(state, "PRAGMA synchronous = OFF");
}
// The check as it was: its photo decoded whole inside it.
void BM_CheckInDecodingThePhoto(benchmark::State &state) {
    checkIn(state, nullptr, true);
}
void BM_CheckInDecodingThePhotoWithoutDiskFlush(benchmark::State &state) {
    checkIn(state, "PRAGMA synchronous = OFF", true);
}

// The desk's two ways with a photo of each kind (0: the demo portrait, PNG; 1: the camera
// photo, JPEG): decoded whole and then scaled, as inside the check before, against decoded at
// the picture box's size, as after the result now (the iterations' time; "whole_ms" beside it).
void BM_PhotoDecode(benchmark::State &state) {
    const QList<QByteArray> &photos = Desk::instance().photos();
    const QByteArray bytes = photos.size() > 1 ? photos[int(state.range(0))] : QByteArray();
    const QSize box(190, 176);
    if (bytes.isEmpty() || DeskPhotos::decode(bytes, box).isNull()) {
        state.SkipWithError("no photo");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DeskPhotos::decode(bytes, box));
    constexpr int Wholes = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Wholes; ++i) {
        QImage whole;
        whole.loadFromData(bytes);
        benchmark::DoNotOptimize(
            QPixmap::fromImage(whole).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    state.counters["whole_ms"] = seconds(std::chrono::steady_clock::now() - start) / Wholes * 1e3;
    state.counters["bytes_kB"] = double(bytes.size()) / 1024.0;
}

// The desk window on the school of n students: each iteration types a random student's number
// and waits until the photo is painted. Reported: from the paint of the result line to the
// paint of the photo (mean and longest, ms), and the whole check to the photo on screen.
class PaintClock : public QObject {
  public:
    PaintClock(QWidget *result, QWidget *photo) : result_(result), photo_(photo) {
        result->installEventFilter(this);
        photo->installEventFilter(this);
    }
    void reset() { resultAt = photoAt = {}; }
    std::chrono::steady_clock::time_point resultAt, photoAt;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            const auto t = std::chrono::steady_clock::now();
            if (watched == result_ && resultAt == decltype(resultAt){})
                resultAt = t;
            else if (watched == photo_ && resultAt != decltype(resultAt){} &&
                     !static_cast<QLabel *>(photo_)->pixmap().isNull() && photoAt == decltype(photoAt){})
                photoAt = t;
        }
        return false;
    }

  private:
    QWidget *result_;
    QWidget *photo_;
};

void BM_DeskPhotoOnScreen(benchmark::State &state) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    const QString path = desk.database(n);
    const QStringList &numbers = desk.students(n);
    if (path.isEmpty() || numbers.isEmpty()) {
        state.SkipWithError("database not available");
        return;
    }
    SilentVoice voice;
    CheckInWindow w(ExportTexts{path, GeneratedSchool::Password, desk.dir()}, &voice);
    w.setPause({});
    if (!w.initialise()) {
        state.SkipWithError("the desk did not open");
        return;
    }
    w.show();
    auto *box = w.control<QLineEdit>("编辑框1");
    auto *button = w.control<QPushButton>("按钮1");
    auto *photo = w.control<QLabel>("图片框1");
    PaintClock clock(w.control<QLabel>("结果行"), photo);
    double gapSum = 0, gapMax = 0, wholeSum = 0;
    qsizetype next = 0;
    for (auto _ : state) {
        const QString &number = numbers[next];
        next = (next + 1) % numbers.size();
        clock.reset();
        const auto start = std::chrono::steady_clock::now();
        box->setText(number);
        button->click();
        QElapsedTimer waited;
        waited.start();
        while (clock.photoAt == decltype(clock.photoAt){} && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (w.isBusy() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.photoAt == decltype(clock.photoAt){}) {
            state.SkipWithError(qPrintable("no photo shown for " + number + ": " + w.statusText()));
            return;
        }
        const double gap = seconds(clock.photoAt - clock.resultAt) * 1e3;
        gapSum += gap;
        gapMax = std::max(gapMax, gap);
        wholeSum += seconds(clock.photoAt - start) * 1e3;
    }
    state.counters["result_to_photo_ms"] = gapSum / double(state.iterations());
    state.counters["result_to_photo_max_ms"] = gapMax;
    state.counters["check_to_photo_ms"] = wholeSum / double(state.iterations());
}

BENCHMARK(BM_KeyedLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckIn)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInWithoutDiskFlush)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInDecodingThePhoto)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInDecodingThePhotoWithoutDiskFlush)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskPhotoOnScreen)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInServer)
    ->ArgNames({"students", "tcp"})
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Image plug-ins, the demo school's painted portraits and the desk window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    Desk::instance().dropServerDatabases();
    benchmark::Shutdown();
    return 0;
}
