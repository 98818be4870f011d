// The cost of a full scan of Trainee through the record set against the same rows read with a
// plain query, on encrypted databases of 1,000, 10,000 and 100,000 generated students, and the
// cost of an exact lookup by student number.
#include "common/core/Database.h"
#include "common/core/Enrolment.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDate>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace orvane;
namespace tr = orvane::schema::trainee;

const QString Password = QStringLiteral("472586");

QString pick(QRandomGenerator &rng, const QStringList &list) { return list[int(rng.bounded(qsizetype(list.size())))]; }

QString studentNumber(int i) { return QStringLiteral("XY%1").arg(i, 6, 10, QLatin1Char('0')); }

// A school of n students with every column filled the way the modules fill it.
bool buildSchool(const QString &path, int n) {
    static const QStringList surnames = QString("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 "
                                                "郑 梁 谢 宋 唐 许 韩 冯 邓 曹 彭 曾 萧 田 董 欧阳 司马")
                                            .split(' ');
    static const QStringList given = QString("伟 芳 娜 秀英 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀兰 霞 "
                                             "平 刚 桂英 建华 文 华 金凤 晓东 雅琴 国庆 志强 海燕 俊杰 子涵 梓轩")
                                         .split(' ');
    static const QStringList teachers = {"李明华", "王静怡", "赵国庆", "孙雅琴", "周建平"};
    static const QStringList classTypes = {schema::RegularClass, schema::RegularClass, schema::RegularClass,
                                           schema::FreeTrial, schema::OnlineEnrolment};
    static const QStringList projects = {"电脑培训", "英语", "会计", "日语", "美术"};
    static const QStringList courses = {"办公软件", "平面设计", "网页制作", "英语口语", "商务英语",
                                        "初级会计", "会计电算化", "日语入门", "素描"};
    static const QStringList shifts = {"上午班", "下午班", "晚班", "周末班"};
    static const QStringList streets = {"中关村大街", "学院路", "海淀南路", "人民路", "解放路", "建设路"};

    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return false;
    const QByteArray key = Password.toUtf8();
    sqlite3_key(db, key.constData(), key.size());
    bool ok = sqlite3_exec(db, schema::createSchemaSql().toUtf8().constData(), nullptr, nullptr, nullptr) ==
                  SQLITE_OK &&
              sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO Trainee VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                                  "?13, ?14, ?15, ?16)",
                                  -1, &st, nullptr) == SQLITE_OK;
    QRandomGenerator rng(20240501u + quint32(n));
    const QDate base(2023, 1, 1);
    for (int i = 0; ok && i < n; ++i) {
        const auto fmt = [](const QDate &d, int secs) {
            return QDateTime(d, QTime(0, 0).addSecs(secs), Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
        };
        QList<EnrolmentEntry> entries;
        for (int e = 0, m = 1 + int(rng.bounded(3)); e < m; ++e)
            entries.append({pick(rng, projects), pick(rng, courses), pick(rng, shifts)});
        const QDate enrolled = base.addDays(rng.bounded(700));
        const bool checkedIn = rng.bounded(4) != 0;
        const QStringList texts = {
            studentNumber(i),
            pick(rng, surnames) + pick(rng, given),
            QString(), // 性别 below
            pick(rng, teachers),
            pick(rng, classTypes),
            rng.bounded(5) == 0 ? pick(rng, surnames) + pick(rng, given) : QString(),
            QStringLiteral("010-%1").arg(62550000 + rng.bounded(9999)),
            QStringLiteral("13%1").arg(qint64(100000000) + rng.bounded(899999999)),
            QStringLiteral("北京市海淀区%1%2号").arg(pick(rng, streets)).arg(1 + rng.bounded(300)),
            rng.bounded(3) == 0 ? QStringLiteral("周末有空,希望调班") : QString(),
            buildEnrolmentText(entries),
            fmt(enrolled, 9 * 3600 + int(rng.bounded(28800))),
            checkedIn ? fmt(enrolled.addDays(rng.bounded(60)), 8 * 3600 + int(rng.bounded(43200))) : QString(),
            checkedIn ? fmt(enrolled.addDays(60 + rng.bounded(60)), 8 * 3600 + int(rng.bounded(43200))) : QString(),
        };
        std::vector<QByteArray> utf8;
        utf8.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            utf8.push_back(t.toUtf8());
        for (int c = 0; c < texts.size(); ++c) {
            if (c == 2)
                sqlite3_bind_int(st, 3, int(rng.bounded(2)));
            else if ((c == 12 || c == 13) && utf8[size_t(c)].isEmpty())
                sqlite3_bind_null(st, c + 1);
            else
                sqlite3_bind_text(st, c + 1, utf8[size_t(c)].constData(), int(utf8[size_t(c)].size()),
                                  SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(st, 15, rng.bounded(10) == 0 ? 1 : 0);
        sqlite3_bind_int(st, 16, rng.bounded(10) == 0 ? 1 : 0);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The databases, built once per run and shared by every benchmark.
class Schools {
public:
    static Schools &instance() {
        static Schools s;
        return s;
    }
    QString path(int n) {
        auto it = paths_.find(n);
        if (it != paths_.end())
            return it->second;
        const QString p = dir_.path() + QStringLiteral("/school-%1.mdb").arg(n);
        if (!buildSchool(p, n))
            return QString();
        paths_[n] = p;
        return p;
    }

private:
    QTemporaryDir dir_{QDir::tempPath() + "/orvane-scanbench-XXXXXX"};
    std::map<int, QString> paths_;
};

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
    const QString path = Schools::instance().path(n);
    Database db;
    if (path.isEmpty() || !db.open(path, Password)) {
        state.SkipWithError("database not available");
        return;
    }
    RecordSet rs;
    rs.bind(&db);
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
    const QString path = Schools::instance().path(n);
    qint64 bytes = 0;
    for (auto _ : state) {
        Database db;
        if (path.isEmpty() || !db.open(path, Password)) {
            state.SkipWithError("database not available");
            return;
        }
        RecordSet rs;
        rs.bind(&db);
        bytes += scanNumbers(rs);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rows"] = n;
}

// A plain query on a connection of its own, with the same page cache size as the record
// set's connection, reading 编号 (result column `column`) of every row.
void plainQuery(benchmark::State &state, const char *sql, int column, std::map<int, double> &figures) {
    const int n = int(state.range(0));
    const QString path = Schools::instance().path(n);
    sqlite3 *db = nullptr;
    const QByteArray key = Password.toUtf8();
    if (path.isEmpty() ||
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("database not available");
        return;
    }
    sqlite3_key(db, key.constData(), key.size());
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
            const QString number = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(st, column)), sqlite3_column_bytes(st, column));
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
    const QString path = Schools::instance().path(n);
    Database db;
    if (path.isEmpty() || !db.open(path, Password)) {
        state.SkipWithError("database not available");
        return;
    }
    RecordSet rs;
    rs.bind(&db);
    QRandomGenerator rng(7);
    int found = 0;
    for (auto _ : state) {
        const QString number = studentNumber(int(rng.bounded(n)));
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
        std::printf("%-10d %10.3f %10.3f %12.2f %16.3f %10.2f\n", n, s * 1000, p->second * 1000, s / p->second,
                    all ? a->second * 1000 : 0.0, all ? s / a->second : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
