// The export of the check-in list: 10,000 rows of nine text cells written to a workbook
// through the list's export and through the workbook writer, against the same cells written
// straight through libxlsxwriter (no check read-back, no rename). The ratios are reported as
// counters of the two export benchmarks.
#include "common/sheet/SheetWriter.h"
#include "record/CheckinList.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace orvane;

constexpr int Rows = 10000;
const QString SheetName = QStringLiteral("签到学员");

// The list as a fill shows it: the nine cells of Rows students checked in today.
const std::vector<QStringList> &listRows() {
    static const std::vector<QStringList> rows = [] {
        const QStringList names{"张伟", "王芳", "李娜", "刘洋", "陈静",
                                "杨帆", "赵磊", "黄敏", "周杰", "吴婷"};
        const QStringList types{"正常听课", "免费试听", "网上报名"};
        const QStringList teachers{"李老师", "王老师", "张老师", "陈老师"};
        std::vector<QStringList> out;
        out.reserve(Rows);
        for (int i = 0; i < Rows; ++i) {
            out.push_back({QString::number(i + 1), QStringLiteral("XY%1").arg(i, 6, 10, QLatin1Char('0')),
                           names[i % names.size()] + QString::number(i % 97), i % 2 ? "男" : "女",
                           types[i % types.size()],
                           QStringLiteral("<XM>英语<KC>口语%1<BC>晚班,<XM>数学<KC>代数<BC>早班,").arg(i % 13),
                           teachers[i % teachers.size()],
                           i % 5 ? QString() : QStringLiteral("家长%1接送").arg(i),
                           QString::number(i % 12) + QStringLiteral("小时")});
        }
        return out;
    }();
    return rows;
}

QTemporaryDir &outDir() {
    static QTemporaryDir d;
    return d;
}

std::map<std::string, double> &secondsPer() {
    static std::map<std::string, double> m;
    return m;
}

void record(benchmark::State &state, const std::string &name, double seconds) {
    if (state.iterations() == 0)
        return;
    secondsPer()[name] = seconds / double(state.iterations());
    const auto direct = secondsPer().find("direct");
    if (name != "direct" && direct != secondsPer().end() && direct->second > 0)
        state.counters["x_direct"] = secondsPer()[name] / direct->second;
}

// The same cells, as UTF-8 prepared beforehand, straight through libxlsxwriter.
void BM_LibxlsxwriterDirect(benchmark::State &state) {
    std::vector<std::vector<std::string>> cells;
    for (const QStringList &r : listRows()) {
        std::vector<std::string> row;
        for (const QString &c : r)
            row.push_back(c.toStdString());
        cells.push_back(std::move(row));
    }
    std::vector<std::string> titles;
    std::vector<int> widths;
    for (const ColumnSpec &c : record::checkinColumns()) {
        titles.push_back(c.title.toStdString());
        widths.push_back(c.width);
    }
    const std::string path = outDir().filePath("direct.xlsx").toStdString();
    const std::string sheet = SheetName.toStdString();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lxw_workbook *book = workbook_new(path.c_str());
        lxw_worksheet *ws = workbook_add_worksheet(book, sheet.c_str());
        for (lxw_col_t c = 0; c < titles.size(); ++c) {
            worksheet_set_column_pixels(ws, c, c, static_cast<uint32_t>(widths[c]), nullptr);
            worksheet_write_string(ws, 0, c, titles[c].c_str(), nullptr);
        }
        for (lxw_row_t r = 0; r < cells.size(); ++r)
            for (lxw_col_t c = 0; c < cells[r].size(); ++c)
                worksheet_write_string(ws, r + 1, c, cells[r][c].c_str(), nullptr);
        if (workbook_close(book) != LXW_NO_ERROR)
            state.SkipWithError("libxlsxwriter failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "direct", total);
}

// The workbook writer on the same sheet: converts the texts, writes beside the target,
// reads every part back, flushes to the disk and renames into place.
void BM_WorkbookWriter(benchmark::State &state) {
    TextSheet sheet{SheetName, {}, listRows()};
    for (const ColumnSpec &c : record::checkinColumns())
        sheet.columns.push_back({c.title, c.width});
    const QString path = outDir().filePath("writer.xlsx");
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!writeWorkbook(path, sheet))
            state.SkipWithError("writeWorkbook failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "writer", total);
}

// The button's whole export: the cells taken from the list's model, then the writer.
void BM_ExportCheckinList(benchmark::State &state) {
    RowTableModel model(record::checkinColumns());
    model.setRows(listRows());
    const QString path = outDir().filePath("export.xlsx");
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!record::exportCheckinList(model, path, SheetName))
            state.SkipWithError("export failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "export", total);
}

} // namespace

BENCHMARK(BM_LibxlsxwriterDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_WorkbookWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ExportCheckinList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

BENCHMARK_MAIN();
