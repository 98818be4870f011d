// One check at the desk that consumes a lesson: the student found, the school's rules read, the
// serving package chosen and consumed, the row and the visit written, what is left counted,
// all in the check's transaction (without the 500 ms pause), on encrypted databases of 1,000 to
// 1,000,000 students with one package each (as many packages as students), next to the same
// check on a school without packages. The check writes: it runs on a copy of each school.
#include "bench/GeneratedSchool.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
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

class Desk {
  public:
    static Desk &instance() {
        static Desk d;
        return d;
    }
    // A copy of the school of n students, with a package for every student's first project
    // when packages is true.
    QString database(int n, bool packages) {
        const int key = packages ? n : -n;
        if (auto it = copies_.find(key); it != copies_.end())
            return it->second;
        const QString school = schools_.path(n);
        const QString copy = dir_.path() + QStringLiteral("/school-%1.mdb").arg(key);
        if (school.isEmpty() || !QFile::copy(school, copy) ||
            !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner))
            return QString();
        {
            // Opening brings the copy to the current layout (the table Package).
            Database db;
            if (!db.open(copy, GeneratedSchool::Password))
                return QString();
        }
        if (packages) {
            sqlite3 *db = GeneratedSchool::openConnection(copy);
            if (!db)
                return QString();
            // The project of the first enrolment: between the first "<XM>" and "<KC>".
            const int rc = sqlite3_exec(
                db,
                "INSERT INTO Package (编号, 项目, 课程, 班次, 课时, 已用, 有效期至, 购买时间) "
                "SELECT 编号, substr(培训课程, 5, instr(培训课程, '<KC>') - 5), '', '', 1000000, 0, "
                "'2099-12-31', '2024-01-01 00:00:00' FROM Trainee WHERE 培训课程 LIKE '<XM>%<KC>%'",
                nullptr, nullptr, nullptr);
            sqlite3_close(db);
            if (rc != SQLITE_OK)
                return QString();
        }
        return copies_[key] = copy;
    }
    // The last regular students of the school, checked in turn.
    QStringList students(const QString &path) {
        QStringList numbers;
        if (sqlite3 *db = GeneratedSchool::openConnection(path)) {
            sqlite3_stmt *st = nullptr;
            const QByteArray regular = schema::RegularClass.toUtf8();
            if (sqlite3_prepare_v2(
                    db,
                    "SELECT 编号 FROM Trainee WHERE 上课类型 = ?1 AND 培训课程 LIKE '<XM>%<KC>%' "
                    "ORDER BY rowid DESC LIMIT 100",
                    -1, &st, nullptr) == SQLITE_OK) {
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
        // Every enrolment is taught now: its entry holds both markers of the rule.
        if (ini.open(QIODevice::WriteOnly))
            ini.write(toGbk("[Orvane]\nVoice=0\nWarning=1\n[Other]\nMaximum=9\nTime=2\nRepeat=0\n"
                            "Learning=<XM>$<BC>\n"));
        setProgramDirectoryOverride(dir_.path());
    }
    QTemporaryDir dir_{QDir::tempPath() + "/orvane-lessonbench-XXXXXX"};
    GeneratedSchool schools_;
    std::map<int, QString> copies_;
};

void checkIn(benchmark::State &state, bool packages) {
    const int n = int(state.range(0));
    Desk &desk = Desk::instance();
    const QString path = desk.database(n, packages);
    const QStringList students = path.isEmpty() ? QStringList() : desk.students(path);
    Database db;
    RecordSet rs;
    if (path.isEmpty() || students.isEmpty() || !GeneratedSchool::openRecordSet(state, path, db, rs)) {
        state.SkipWithError("database not available");
        return;
    }
    CheckIn check(rs, QString(), nullptr);
    check.setPause({});
    qsizetype i = 0;
    int consumed = 0;
    int accepted = 0;
    for (auto _ : state) {
        const CheckInResult r = check.run(students[i++ % students.size()]);
        accepted += r.outcome == CheckInOutcome::Accepted;
        consumed += r.consumed > 0;
    }
    if (accepted != int(state.iterations()) || consumed != (packages ? accepted : 0))
        state.SkipWithError("a check was not accepted, or consumed other than expected");
    state.counters["packages"] = packages ? n : 0;
}

void BM_CheckInWithPackages(benchmark::State &state) {
    checkIn(state, true);
}
void BM_CheckInWithoutPackages(benchmark::State &state) {
    checkIn(state, false);
}
BENCHMARK(BM_CheckInWithPackages)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInWithoutPackages)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
