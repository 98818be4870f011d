// Importing 10,000 previewed rows into Trainee (one transaction, through the record set) next
// to the sqlcipher shell's ".import" of the same rows as CSV into the same table of the same
// kind of encrypted database. Both sides include opening the database (the key derivation);
// BM_ImportRowsOnly leaves the open out.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/NewDatabase.h"
#include "common/core/RecordSet.h"
#include "import/TraineeImport.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace orvane;

namespace {

const QString Password = QStringLiteral("472586");

std::vector<QStringList> previewRows(int n) {
    std::vector<QStringList> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({QString("XY%1").arg(i, 6, 10, QChar('0')), QString("学员%1").arg(i),
                        i % 3 ? "男" : "女", "王老师", i % 5 ? "正常听课" : "免费试听", "",
                        "<XM>英语<KC>口语<BC>晚班,", QString::number(13800000000LL + i)});
    return rows;
}

// The same rows as the table's columns, in its order, as CSV: the values the import writes
// and the defaults of the columns it leaves alone.
QByteArray csvOf(const std::vector<QStringList> &rows, const QString &enrolled) {
    QByteArray csv;
    for (const QStringList &r : rows) {
        const QStringList cols{
            r[0], r[1], r[2] == "女" ? "0" : "1", r[3], r[4], r[5], "", r[7], "", "", r[6], enrolled, "", "",
            "0",  "0"};
        QStringList quoted;
        for (const QString &c : cols)
            quoted << '"' + QString(c).replace('"', "\"\"") + '"';
        csv += quoted.join(',').toUtf8() + '\n';
    }
    return csv;
}

QString freshDatabase(const QTemporaryDir &dir, int i) {
    const QString path = dir.filePath(QString("data%1.mdb").arg(i));
    NewDatabase db;
    if (!db.create(path, Password) || !db.finish())
        return {};
    return path;
}

void BM_ImportRows(benchmark::State &state, bool includeOpen) {
    const auto rows = previewRows(int(state.range(0)));
    QTemporaryDir dir;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshDatabase(dir, i++);
        Database db;
        RecordSet rs;
        if (!includeOpen)
            db.open(path, Password);
        state.ResumeTiming();
        if (includeOpen)
            db.open(path, Password);
        rs.bind(&db);
        const import::ImportResult r = import::importRows(db, rs, rows, now());
        if (!r.stored || r.counts.stored != int(rows.size()))
            state.SkipWithError("import failed");
        db.close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SqlcipherCsvImport(benchmark::State &state) {
    const auto rows = previewRows(int(state.range(0)));
    QTemporaryDir dir;
    const QString csvPath = dir.filePath("rows.csv");
    QFile csv(csvPath);
    csv.open(QIODevice::WriteOnly);
    csv.write(csvOf(rows, now().toString("yyyy-MM-dd HH:mm:ss")));
    csv.close();
    const QString script = dir.filePath("import.sql");
    QFile s(script);
    s.open(QIODevice::WriteOnly);
    s.write(QString("PRAGMA key='%1';\n.mode csv\n.import %2 Trainee\n").arg(Password, csvPath).toUtf8());
    s.close();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshDatabase(dir, i++);
        const QByteArray command = QString("sqlcipher '%1' < '%2' > /dev/null").arg(path, script).toUtf8();
        state.ResumeTiming();
        if (std::system(command.constData()) != 0)
            state.SkipWithError("sqlcipher failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK_CAPTURE(BM_ImportRows, WithOpen, true)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImportRows, ImportOnly, false)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqlcipherCsvImport)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
