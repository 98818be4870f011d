// The cost of a full scan of Trainee through the record set against the same rows read with a
// plain query, on encrypted databases of 1,000, 10,000 and 100,000 generated students, and the
// cost of an exact lookup by student number.
#include "bench/GeneratedSchool.h"
#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

using namespace orvane;
namespace tr = orvane::schema::trainee;

using bench::GeneratedSchool;

// The databases, built once per run and shared by every benchmark.
GeneratedSchool &schools() {
    static GeneratedSchool s;
    return s;
}

// Keeps the figures of the record-set scan so that the plain query can report the ratio.
std::map<int, double> &scanSeconds() {
    static std::map<int, double> m;
    return m;
}
std::map<int, double> &plainSeconds() {
    static std::map<int, double> m;
    return m;
}
std::map<int, double> &allColumnsSeconds() {
    static std::map<int, double> m;
    return m;
}

double secondsPerIteration(const benchmark::State &state, double total) {
    return state.iterations() ? total / double(state.iterations()) : 0;
}

void reportRatio(benchmark::State &state, int n) {
    const auto s = scanSeconds().find(n);
    const auto p = plainSeconds().find(n);
    if (s != scanSeconds().end() && p != plainSeconds().end() && p->second > 0)
        state.counters["scan/plain"] = s->second / p->second;
}

// One scan of Trainee by the pattern every module uses: open the record set, move first,
// take the record count, read 编号 of every row.
qint64 scanNumbers(RecordSet &rs) {
    qint64 bytes = 0;
    if (!rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText))
        return -1;
    rs.moveFirst();
    const int count = rs.recordCount();
    for (int i = 0; i < count; ++i) {
        const QString number = rs.readText(tr::Number);
        bytes += number.size();
        rs.moveNext();
    }
    return bytes;
}

// (a) The scan on a connection that a window holds open (its page cache already holds the
// table, as after the window's first scan).
void BM_RecordSetScan(benchmark::State &state) {
    const int n = int(state.range(0));
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, schools().path(n), db, rs))
        return;
    qint64 bytes = scanNumbers(rs);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bytes += scanNumbers(rs);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(bytes);
    scanSeconds()[n] = secondsPerIteration(state, total);
    state.counters["rows"] = n;
    state.counters["ms/scan"] = scanSeconds()[n] * 1000;
    reportRatio(state, n);
}

// The first scan of a window: its connection is opened (the key derived) and every page of
// the table decrypted.
void BM_RecordSetScanCold(benchmark::State &state) {
    const int n = int(state.range(0));
    const QString path = schools().path(n);
    qint64 bytes = 0;
    for (auto _ : state) {
        Database db;
        RecordSet rs;
        if (!GeneratedSchool::openRecordSet(state, path, db, rs))
            return;
        bytes += scanNumbers(rs);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rows"] = n;
}

// A plain query on a connection of its own, with the same page cache size as the record
// set's connection, reading 编号 (result column `column`) of every row.
void plainQuery(benchmark::State &state, const char *sql, int column, std::map<int, double> &figures) {
    const int n = int(state.range(0));
    const QString path = schools().path(n);
    sqlite3 *db = GeneratedSchool::openConnection(path);
    if (!db) {
        state.SkipWithError("database not available");
        return;
    }
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("query failed");
        return;
    }
    // Warm the page cache first, as for the record set.
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
    qint64 bytes = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString number =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, column)),
                                  sqlite3_column_bytes(st, column));
            bytes += number.size();
            ++rows;
        }
        sqlite3_reset(st);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rows != n) {
            state.SkipWithError("row count differs");
            break;
        }
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(st);
    sqlite3_close(db);
    figures[n] = secondsPerIteration(state, total);
    state.counters["rows"] = n;
    state.counters["ms/scan"] = figures[n] * 1000;
}

// (b) The same numbers through the plain query. The engine answers it from the index on 编号.
void BM_PlainQuery(benchmark::State &state) {
    plainQuery(state, "SELECT 编号 FROM Trainee", 0, plainSeconds());
    reportRatio(state, int(state.range(0)));
}

// For reference: the plain query that reads every column of every row, as the record set's
// blocks must (they keep each value as read for the optimistic write back).
void BM_PlainQueryAllColumns(benchmark::State &state) {
    plainQuery(state, "SELECT rowid, * FROM Trainee", 1, allColumnsSeconds());
}

// An exact lookup of a student number, as the check-in desk does: open the record set on the
// open connection and find the first row.
void BM_FindFirst(benchmark::State &state) {
    const int n = int(state.range(0));
    Database db;
    RecordSet rs;
    if (!GeneratedSchool::openRecordSet(state, schools().path(n), db, rs))
        return;
    QRandomGenerator rng(7);
    int found = 0;
    for (auto _ : state) {
        const QString number = GeneratedSchool::studentNumber(int(rng.bounded(n)));
        found += scanFind(rs, schema::Trainee, tr::Number, number) ? 1 : 0;
    }
    if (found != int(state.iterations()))
        state.SkipWithError("a number was not found");
}

BENCHMARK(BM_RecordSetScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetScanCold)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQuery)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQueryAllColumns)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFirst)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The summary: the record-set scan against the plain query (and against the plain query
    // over every column), per school size.
    std::printf("\n%-10s %10s %10s %12s %16s %10s\n", "students", "scan ms", "plain ms", "scan/plain",
                "all-columns ms", "scan/all");
    for (const auto &[n, s] : scanSeconds()) {
        const auto p = plainSeconds().find(n);
        const auto a = allColumnsSeconds().find(n);
        if (p == plainSeconds().end() || p->second <= 0)
            continue;
        const bool all = a != allColumnsSeconds().end() && a->second > 0;
        std::printf("%-10d %10.3f %10.3f %12.2f %16.3f %10.2f\n", n, s * 1000, p->second * 1000,
                    s / p->second, all ? a->second * 1000 : 0.0, all ? s / a->second : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
