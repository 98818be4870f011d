// One check at the desk deciding by a timetable of 200 sessions (the school's settings read
// from its table Setting, the timetable read and matched at every check), from the start of
// the lookup to the row written back (without the 500 ms pause), on encrypted databases of
// 1,000 to 1,000,000 students. The check writes: it runs on a copy of each school.
#include "bench/GeneratedSchool.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Timetable.h"
#include "registration/CheckIn.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace orvane;
using bench::GeneratedSchool;

constexpr int Sessions = 200;

// 200 sessions: every project and shift of the generated schools on every day, the whole day
// (so that every student checked has a session now), and 60 more of shorter times.
QList<Session> week() {
    QList<Session> all;
    const char *projects[] = {"电脑培训", "英语", "会计", "日语", "美术"};
    const char *shifts[] = {"上午班", "下午班", "晚班", "周末班"};
    for (int i = 0; i < Sessions; ++i) {
        const int pair = i % 20;
        const bool wholeDay = i < 140;
        all << Session{0,
                       QString::fromUtf8(projects[pair / 4]),
                       QString::fromUtf8(shifts[pair % 4]),
                       (i / 20) % 7 + 1,
                       wholeDay ? QStringLiteral("00:00") : QStringLiteral("08:30"),
                       wholeDay ? QStringLiteral("23:59") : QStringLiteral("11:30")};
    }
    return all;
}

class Desk {
  public:
    static Desk &instance() {
        static Desk d;
        return d;
    }
    // A copy of the school of n students with the timetable and the school's settings.
    QString database(int n) {
        if (auto it = copies_.find(n); it != copies_.end())
            return it->second;
        const QString school = schools_.path(n);
        const QString copy = dir_.path() + QStringLiteral("/school-%1.mdb").arg(n);
        if (school.isEmpty() || !QFile::copy(school, copy) ||
            !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
            return QString();
        Database db;
        if (!db.open(copy, GeneratedSchool::Password) || !adoptSchoolSettings(db, programSettings()))
            return QString();
        for (Session s : week())
            if (!addSession(db, s))
                return QString();
        return copies_[n] = copy;
    }
    // The last regular students of the school, checked in turn.
    QStringList students(int n) {
        QStringList numbers;
        if (sqlite3 *db = GeneratedSchool::openConnection(database(n))) {
            sqlite3_stmt *st = nullptr;
            const QByteArray regular = schema::RegularClass.toUtf8();
            if (sqlite3_prepare_v2(
                    db, "SELECT 编号 FROM Trainee WHERE 上课类型 = ?1 ORDER BY rowid DESC LIMIT 100", -1, &st,
                    nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, regular.constData(), int(regular.size()), SQLITE_STATIC);
                while (sqlite3_step(st) == SQLITE_ROW)
                    numbers << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        return numbers;
    }

  private:
    Desk() {
        QDir(dir_.path()).mkpath("Config");
        QDir(dir_.path()).mkpath("Photos");
        QFile ini(settingsFile(dir_.path()));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(
                toGbk("[Orvane]\nVoice=0\nWarning=1\n[Other]\nMaximum=9\nTime=2\nEarly=30\nRepeat=0\n"));
        setProgramDirectoryOverride(dir_.path());
    }
    QTemporaryDir dir_{QDir::tempPath() + "/orvane-timetablebench-XXXXXX"};
    GeneratedSchool schools_;
    std::map<int, QString> copies_;
};

void BM_CheckInByTimetable(benchmark::State &state) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    const QString path = desk.database(n);
    const QStringList students = desk.students(n);
    Database db;
    RecordSet rs;
    if (path.isEmpty() || students.isEmpty() || !GeneratedSchool::openRecordSet(state, path, db, rs)) {
        state.SkipWithError("database not available");
        return;
    }
    CheckIn check(rs, QString(), nullptr);
    check.setPause({});
    qsizetype i = 0;
    int accepted = 0;
    for (auto _ : state) {
        const CheckInResult r = check.run(students[i++ % students.size()]);
        accepted += r.outcome == CheckInOutcome::Accepted;
    }
    if (accepted != int(state.iterations()))
        state.SkipWithError("a check was not accepted by the timetable");
    state.counters["sessions"] = Sessions;
}
BENCHMARK(BM_CheckInByTimetable)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
