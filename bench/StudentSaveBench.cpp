// The save of the student form, from opening the record set to the row stored, on encrypted
// databases of 1,000, 10,000 and 100,000 students: a new number (duplicate check, row added,
// a 30 KB photo written beside its name and renamed into place) and a number that is already
// there (the duplicate check alone).
#include "bench/GeneratedSchool.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "students/StudentSave.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace orvane;
using bench::GeneratedSchool;
using students::StudentRow;

GeneratedSchool &schools() {
    static GeneratedSchool s;
    return s;
}

StudentRow rowFor(const QString &number) {
    StudentRow r;
    r.number = number;
    r.name = QStringLiteral("基准学员");
    r.male = true;
    r.teacher = QStringLiteral("李明华");
    r.classType = QStringLiteral("正常听课");
    r.phone = QStringLiteral("0571-88888888");
    r.mobile = QStringLiteral("13800000000");
    r.address = QStringLiteral("杭州市西湖区");
    r.enrolled = now();
    r.courses = QStringLiteral("<XM>电脑培训<KC>办公软件<BC>晚班,<XM>英语<KC>英语口语<BC>周末班,");
    return r;
}

void saveNewStudent(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, schools().path(n), db, rs))
        return;
    QTemporaryDir app;
    QDir(app.path()).mkpath(QStringLiteral("Photos"));
    const QByteArray picture(30 * 1024, 'p');
    static int serial = 0; // every run of the benchmark saves numbers of its own
    for (auto _ : state) {
        const QString number = QStringLiteral("NEW%1").arg(++serial, 8, 10, QLatin1Char('0'));
        if (students::saveStudent(rs, rowFor(number), app.path(), picture) != StoreResult::Stored) {
            state.SkipWithError("the save did not store the row");
            break;
        }
    }
}
BENCHMARK(saveNewStudent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void saveDuplicateNumber(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, schools().path(n), db, rs))
        return;
    // The last student in record-set order: a scan would visit every row before it.
    const QString number = GeneratedSchool::studentNumber(n - 1);
    for (auto _ : state) {
        if (students::saveStudent(rs, rowFor(number), QString(), QByteArray()) != StoreResult::Duplicate) {
            state.SkipWithError("the duplicate was not found");
            break;
        }
    }
}
BENCHMARK(saveDuplicateNumber)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
