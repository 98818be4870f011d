// What a preview of the import costs on large workbooks: the worker's part (reading the
// sheet and packing its rows) and the window's part (the list taking the rows), in time and
// in the process's peak resident memory. A program of its own, not Google Benchmark: peak
// memory is per process, so the workbook is written by one run and previewed by another.
//   import_preview_stress make-rows N FILE      a sheet of N students, texts as shared strings
//   import_preview_stress make-strings N FILE   N empty shared strings and one row using two
//   import_preview_stress preview FILE COUNT    preview the first sheet with COUNT records
#include "common/sheet/Workbook.h"
#include "common/ui/RowTableModel.h"
#include "import/SheetPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>
#include <malloc.h>
#include <minizip/zip.h>
#include <sys/resource.h>

using namespace orvane;

namespace {

long peakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long currentKb() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

class Zip {
  public:
    explicit Zip(const QString &path) : z_(zipOpen64(path.toUtf8().constData(), APPEND_STATUS_CREATE)) {}
    ~Zip() { zipClose(z_, nullptr); }
    void begin(const char *name) {
        zipOpenNewFileInZip64(z_, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
    }
    void write(const QByteArray &data) { zipWriteInFileInZip(z_, data.constData(), unsigned(data.size())); }
    void end() { zipCloseFileInZip(z_); }
    void part(const char *name, const QByteArray &data) {
        begin(name);
        write(data);
        end();
    }

  private:
    zipFile z_;
};

void frame(Zip &z) {
    z.part(
        "_rels/.rels",
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    z.part(
        "xl/workbook.xml",
        R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="学员" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    z.part(
        "xl/_rels/workbook.xml.rels",
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)");
}

void makeRows(int n, const QString &path) {
    Zip z(path);
    frame(z);
    // Shared strings: 0 男, 1 女, 2 王老师, 3 正常听课, 4 an enrolment (unused), then one name per
    // student.
    z.begin("xl/sharedStrings.xml");
    z.write(
        R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>男</t></si><si><t>女</t></si><si><t>王老师</t></si><si><t>正常听课</t></si><si><t>&lt;XM&gt;英语&lt;KC&gt;口语&lt;BC&gt;晚班,</t></si>)");
    QByteArray chunk;
    for (int i = 0; i < n; ++i) {
        chunk += "<si><t>学员" + QByteArray::number(i) + "</t></si>";
        if (chunk.size() > (1 << 20)) {
            z.write(chunk);
            chunk.clear();
        }
    }
    z.write(chunk + "</sst>");
    z.end();
    z.begin("xl/worksheets/sheet1.xml");
    z.write(
        R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)");
    chunk.clear();
    for (int i = 0; i < n; ++i) {
        // 编号, 姓名, 性别, 负责老师, 上课类型: about 110 bytes a row, so that a million rows
        // stay within the part cap.
        chunk += "<row><c><v>" + QByteArray::number(1000000 + i) + "</v></c><c t=\"s\"><v>" +
                 QByteArray::number(5 + i) + "</v></c><c t=\"s\"><v>" + QByteArray::number(i % 2) +
                 "</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>";
        if (chunk.size() > (1 << 20)) {
            z.write(chunk);
            chunk.clear();
        }
    }
    z.write(chunk + "</sheetData></worksheet>");
    z.end();
}

void makeStrings(int n, const QString &path) {
    Zip z(path);
    frame(z);
    z.begin("xl/sharedStrings.xml");
    z.write(
        R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>甲</t></si>)");
    QByteArray empties;
    for (int i = 0; i < 100000; ++i)
        empties += "<si/>";
    for (int i = 0; i < n / 100000; ++i)
        z.write(empties);
    z.write("<si><t>乙</t></si></sst>");
    z.end();
    z.part(
        "xl/worksheets/sheet1.xml",
        QStringLiteral(
            R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row><c t="s"><v>0</v></c><c t="s"><v>%1</v></c></row></sheetData></worksheet>)")
            .arg(n / 100000 * 100000 + 1)
            .toUtf8());
}

int preview(const QString &path, int count) {
    const long startKb = currentKb();
    QElapsedTimer t;
    t.start();
    std::unique_ptr<sheet::Workbook> wb = sheet::openWorkbook(path);
    if (!wb) {
        std::printf("cannot read %s\n", qPrintable(path));
        return 1;
    }
    // The worker's part: the first row and count records, packed as the list keeps them.
    std::optional<sheet::SheetRows> rows = wb->readRows(0, count + 1);
    if (!rows)
        return 1;
    import::Preview p = import::buildPreview(*rows, count);
    rows.reset();
    malloc_trim(0); // as the window's worker does
    const qint64 workerMs = t.elapsed();
    const long afterWorkerPeak = peakKb();
    // The window's part: the list takes the rows and lays them out.
    t.restart();
    QTreeView view;
    view.resize(508, 212);
    std::vector<ColumnSpec> columns;
    for (int k = 0; k < p.columns; ++k)
        columns.push_back({import::columnTitle(k), 100});
    RowTableModel *model = attachRowTable(&view, columns);
    model->setRows(std::move(p.rows));
    view.show();
    QApplication::processEvents();
    const qint64 windowMs = t.elapsed();
    std::printf("file %s\nrows in the list %d, columns %d\n", qPrintable(path), model->rowCount(),
                model->columnCount());
    std::printf("worker (read + pack): %lld ms; window (list takes the rows, first paint): %lld ms\n",
                static_cast<long long>(workerMs), static_cast<long long>(windowMs));
    std::printf("resident at start %ld MB; peak %ld MB (after the worker's part %ld MB); resident with the "
                "list %ld MB\n",
                startKb / 1024, peakKb() / 1024, afterWorkerPeak / 1024, currentKb() / 1024);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "make-rows") {
        makeRows(args[2].toInt(), args[3]);
        return 0;
    }
    if (args.size() == 4 && args[1] == "make-strings") {
        makeStrings(args[2].toInt(), args[3]);
        return 0;
    }
    if (args.size() == 4 && args[1] == "preview")
        return preview(args[2], args[3].toInt());
    std::fprintf(
        stderr, "usage: import_preview_stress make-rows N FILE | make-strings N FILE | preview FILE COUNT\n");
    return 2;
}
