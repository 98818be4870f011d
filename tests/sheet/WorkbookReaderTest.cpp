// The workbook readers against workbooks written by libxlsxwriter, the LibreOffice-made .xls
// fixture, and corrupt or hostile files.
#include "common/core/Paths.h"
#include "common/core/SafeFile.h"
#include "common/sheet/Workbook.h"
#include "common/sheet/XlsReader.h"
#include "common/sheet/XlsxReader.h"
#include "common/sheet/parser/XlsParse.h"
#include "tests/sheet/XlsxFixture.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::sheet;
using namespace orvane::test;

namespace {

QString fixture(const char *name) {
    return QStringLiteral(ORVANE_IMPORT_FIXTURES "/") + name;
}

QStringList rowTexts(const SheetRows &rows, int r) {
    QStringList out;
    for (int c = 0; c < rows.columnCount; ++c)
        out << rows.text(r, c);
    return out;
}

// A zip archive of the given parts, deflated.
QByteArray zipParts(const std::vector<std::pair<QString, QByteArray>> &parts, const QString &path) {
    zipFile z = zipOpen64(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    for (const auto &[name, data] : parts) {
        zipOpenNewFileInZip64(z, name.toUtf8().constData(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, 1, data.size() > 0xffffffffLL ? 1 : 0);
        zipWriteInFileInZip(z, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A minimal workbook of one sheet "S" whose worksheet part is sheetXml.
QByteArray workbookWithSheet(const QByteArray &sheetXml, const QString &path) {
    const QByteArray rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    const QByteArray wb =
        R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const QByteArray wbRels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
    return zipParts({{"_rels/.rels", rels},
                     {"xl/workbook.xml", wb},
                     {"xl/_rels/workbook.xml.rels", wbRels},
                     {"xl/worksheets/sheet1.xml", sheetXml}},
                    path);
}

// The parsing code of the .xls parser program run here, on one engine, its output read back
// as the reader reads the program's.
std::optional<SheetRows> parseHere(const QString &path, int sheet, int maxRows, xlsparse::Engine engine) {
    const QByteArray bytes = fileBytes(path);
    xlsparse::MemoryOutput out;
    if (!xlsparse::writeRows(bytes.toStdString(), QFile::encodeName(path).constData(), sheet, maxRows, out,
                             engine))
        return std::nullopt;
    return decodeXlsRows(QByteArray::fromStdString(out.data), maxRows);
}

std::vector<QStringList> allRows(const SheetRows &rows) {
    std::vector<QStringList> out;
    for (size_t r = 0; r < rows.rows.size(); ++r)
        out.push_back(rowTexts(rows, int(r)));
    return out;
}

class WorkbookReaderTest : public ::testing::Test {
  protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST(CellRendering, NumbersAndDatesAsTyped) {
    const struct {
        double value;
        const char *text;
    } numbers[] = {{13812345678.0, "13812345678"},
                   {1001, "1001"},
                   {-42, "-42"},
                   {0.0, "0"},
                   {-0.0, "0"},
                   {12.5, "12.5"},
                   {0.1 + 0.2, "0.3"},
                   {1.5e-7, "0.00000015"},
                   {123456789012345.0, "123456789012345"}};
    for (const auto &n : numbers)
        EXPECT_EQ(renderNumber(n.value), QString::fromLatin1(n.text)) << n.text;
    EXPECT_EQ(renderNumber(std::nan("")), QString());

    EXPECT_EQ(renderDateSerial(46266, false), QStringLiteral("2026-09-01"));
    EXPECT_EQ(renderDateSerial(46266.75, false), QStringLiteral("2026-09-01 18:00:00"));
    EXPECT_EQ(renderDateSerial(1, false), QStringLiteral("1900-01-01"));
    EXPECT_EQ(renderDateSerial(61, false), QStringLiteral("1900-03-01"));
    EXPECT_EQ(renderDateSerial(0, true), QStringLiteral("1904-01-01"));
    EXPECT_FALSE(renderDateSerial(-1, false));
    EXPECT_FALSE(renderDateSerial(3e6, false));
}

// The same workbook read from the LibreOffice .xls fixture and from an .xlsx written by
// libxlsxwriter gives the same sheets and texts.
TEST_F(WorkbookReaderTest, XlsAndXlsxReadAlike) {
    const FixtureRow heading{"编号",     "姓名",     "性别",     "负责老师",
                             "上课类型", "推荐学员", "培训课程", "联系手机"};
    ASSERT_TRUE(writeXlsx(
        path("students.xlsx"),
        {{"学员名单",
          {heading,
           {1001, "张三", "男", "王老师", "正常听课", QDate(2026, 9, 1), "<XM>英语<KC>口语<BC>晚班,",
            13812345678LL},
           {1002, "李四", "女", "王老师", "免费试听", {}, {}, 13900001111LL},
           {"A1003", "王五", {}, "赵老师", "网上报名", "张三", "<XM>数学<KC>代数<BC>早班,", 15000002222LL}}},
         {"无表头",
          {{2001, "赵六", "男", "王老师", "正常听课", 12.5, {}, 13811112222LL},
           {2002, "钱七", "女", "李老师", "免费试听", {}, {}, 13833334444LL},
           {2003, "孙八", "女", "李老师", "正常听课", {}, {}, 13855556666LL}}},
         {"单列", {{"编号"}, {3001}, {3002}}}}));

    for (const QString &file : {fixture("students.xls"), path("students.xlsx")}) {
        SCOPED_TRACE(file.toStdString());
        const auto wb = openWorkbook(file);
        ASSERT_TRUE(wb);
        EXPECT_EQ(wb->sheetNames(), (QStringList{"学员名单", "无表头", "单列"}));

        const auto students = wb->readRows(0, 100);
        ASSERT_TRUE(students);
        EXPECT_EQ(students->columnCount, 8);
        ASSERT_EQ(students->rows.size(), 4u); // stops at the end of the sheet
        EXPECT_EQ(rowTexts(*students, 1),
                  (QStringList{"1001", "张三", "男", "王老师", "正常听课", "2026-09-01",
                               "<XM>英语<KC>口语<BC>晚班,", "13812345678"}));
        EXPECT_EQ(rowTexts(*students, 2),
                  (QStringList{"1002", "李四", "女", "王老师", "免费试听", "", "", "13900001111"}));
        EXPECT_EQ(students->text(3, 0), "A1003");
        EXPECT_EQ(students->text(3, 2), "");

        const auto noHeading = wb->readRows(1, 2);
        ASSERT_TRUE(noHeading);
        ASSERT_EQ(noHeading->rows.size(), 2u); // only the rows asked for
        EXPECT_EQ(noHeading->text(0, 5), "12.5");
        EXPECT_EQ(noHeading->text(1, 7), "13833334444");

        const auto single = wb->readRows(2, 100);
        ASSERT_TRUE(single);
        EXPECT_EQ(single->columnCount, 1);
        EXPECT_FALSE(wb->readRows(3, 10)); // no such sheet
    }
}

// Formula results, an empty-text cell, a time-only cell and a blank first row, read alike
// from the LibreOffice .xls (freexl refuses it for its empty text: the workbook's own records
// read it), the same without the empty text (freexl, with the formula results added from the
// records) and the LibreOffice .xlsx.
TEST_F(WorkbookReaderTest, FormulaResultsEmptyTextAndTimesReadAlike) {
    const std::vector<QStringList> expected{
        {"编号", "姓名", "性别", "负责老师", "上课类型", "推荐学员", "培训课程", "联系手机"},
        {"1001", "张三", "男", "", "正常听课", "TRUE", "#DIV/0!", "13812345678"},
        {"1002", "李四", "女", "王老师", "免费试听", "08:30:00", "2", "FALSE"},
        {"1003", "王五", "", "0.3", "", "", "", ""},
    };
    const QString longText = QString(5000, QChar(0x5B66)) + QChar(0x5C3E); // 学…学尾
    for (const char *name : {"cells.xls", "formulas.xls", "cells.xlsx"}) {
        SCOPED_TRACE(name);
        const auto wb = openWorkbook(fixture(name));
        ASSERT_TRUE(wb);
        EXPECT_EQ(wb->sheetNames(), (QStringList{"公式", "长文本"}));
        const auto rows = wb->readRows(0, 100);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->firstRow, 1); // the blank first row is left out
        EXPECT_EQ(allRows(*rows), expected);
        // The count of rows starts at the first row holding a text.
        const auto two = wb->readRows(0, 2);
        ASSERT_TRUE(two);
        EXPECT_EQ(allRows(*two), std::vector<QStringList>(expected.begin(), expected.begin() + 2));
        const auto text = wb->readRows(1, 10);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(0, 0), "1");
        EXPECT_EQ(text->text(0, 1), longText);
    }
}

// Text results that LibreOffice saved as the number 0: formulas of constants, references to
// cells of the sheet, "&", arithmetic, signs, parentheses and CONCATENATE are worked out as
// LibreOffice shows them after recalculating; any other formula (an unknown function, cells
// that refer to each other) keeps its saved result. Alike through freexl and the records.
TEST_F(WorkbookReaderTest, FormulaResultsSavedAsZeroAreWorkedOut) {
    const std::vector<QStringList> expected{
        {"编号", "姓名", "负责老师", "上课类型", "联系手机", "备注"},
        {"F2026202", "李红", "王老师", "正常听课", "13800000006", "5"},
        {"F2026202-1.5", "李红的同学", "王老师", "0", "总0.333333333333333", "#VALUE!"},
        {"0", "0", "#DIV/0!", "#VALUE!", "-1.5", "#VALUE!"},
        {"n1E+016", "n0.00001", "n1234567890123456", "n1E+015", "4", "#VALUE!"},
    };
    const auto wb = openWorkbook(fixture("saved-formulas.xls"));
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheetNames(), QStringList{"学员"});
    const auto rows = wb->readRows(0, 100);
    ASSERT_TRUE(rows);
    EXPECT_EQ(allRows(*rows), expected);
    const auto byRecords = parseHere(fixture("saved-formulas.xls"), 0, 100, xlsparse::Engine::Records);
    ASSERT_TRUE(byRecords);
    EXPECT_EQ(allRows(*byRecords), expected);
}

// The workbook's own records read what freexl reads, cell for cell, on the LibreOffice
// workbooks freexl can open.
TEST_F(WorkbookReaderTest, OwnRecordsReadAsFreexlDoes) {
    for (const char *name : {"students.xls", "formulas.xls"}) {
        SCOPED_TRACE(name);
        for (int sheet = 0; sheet < 3; ++sheet) {
            const auto byFreexl = parseHere(fixture(name), sheet, 100, xlsparse::Engine::Freexl);
            const auto byRecords = parseHere(fixture(name), sheet, 100, xlsparse::Engine::Records);
            ASSERT_EQ(bool(byFreexl), bool(byRecords)) << sheet;
            if (!byFreexl)
                continue;
            EXPECT_EQ(byRecords->firstRow, byFreexl->firstRow);
            EXPECT_EQ(allRows(*byRecords), allRows(*byFreexl)) << sheet;
        }
    }
}

// The parser is a program of its own, started by exec with an empty environment, nothing
// open but the workbook and its output, and limits on memory and processor time. A stand-in
// program records what it was given.
TEST_F(WorkbookReaderTest, ParserRunsAsALimitedProgramOfItsOwn) {
    const QString seen = path("seen");
    QFile script(path(XlsParserProgram));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral(
            "#!/bin/sh\n"
            "{ echo \"env:$(/usr/bin/env | /bin/grep -v ^PWD= | /usr/bin/wc -l)\"; /bin/cat /proc/$$/limits;"
            "  /bin/ls -l /proc/$$/fd/; } > '%1'\nexit 1\n")
            .arg(seen)
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // A descriptor the importing program holds open (as it holds its database); the shell
    // sets PWD itself.
    const int held = ::open(path("held-database").toUtf8().constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(held, 0);
    setHelperDirectoryOverride(dir.path());
    const auto wb = openWorkbook(fixture("students.xls"));
    setHelperDirectoryOverride(qEnvironmentVariable("ORVANE_APPDIR"));
    ::close(held);
    EXPECT_FALSE(wb); // the stand-in failed
    const QString report = QString::fromUtf8(fileBytes(seen));
    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.contains("env:0")) << report.toStdString();
    EXPECT_FALSE(report.contains("held-database")) << report.toStdString();
    EXPECT_TRUE(report.contains(
        QRegularExpression(QStringLiteral("Max address space\\s+%1\\s+%1").arg(XlsParserMemoryCap))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression(
        QStringLiteral("Max cpu time\\s+%1\\s+%2").arg(XlsParserCpuSeconds).arg(XlsParserCpuSeconds + 1))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0"))));
    EXPECT_TRUE(report.contains("memfd:workbook")) << report.toStdString();

    // A parser that cannot be found makes the workbook unreadable, not the program fail.
    setHelperDirectoryOverride(path("nowhere"));
    EXPECT_FALSE(openWorkbook(fixture("students.xls")));
    setHelperDirectoryOverride(qEnvironmentVariable("ORVANE_APPDIR"));
}

// 8 million empty shared strings (a 40 MB part in a file of about 40 KB; kept whole they cost
// some 300 MB) cost what the cells use: two strings are kept.
TEST_F(WorkbookReaderTest, SharedStringsCostWhatTheCellsUse) {
    const QString file = path("strings.xlsx");
    const QByteArray rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    const QByteArray wb =
        R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    const QByteArray wbRels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    constexpr int Strings = 8000000;
    const QByteArray sheet =
        QStringLiteral(
            R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>%1</v></c><c r="B1" t="s"><v>0</v></c></row></sheetData></worksheet>)")
            .arg(Strings + 1)
            .toUtf8();
    zipFile z = zipOpen64(file.toUtf8().constData(), APPEND_STATUS_CREATE);
    for (const auto &[name, data] :
         std::vector<std::pair<const char *, QByteArray>>{{"_rels/.rels", rels},
                                                          {"xl/workbook.xml", wb},
                                                          {"xl/_rels/workbook.xml.rels", wbRels},
                                                          {"xl/worksheets/sheet1.xml", sheet}}) {
        zipOpenNewFileInZip64(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0);
        zipWriteInFileInZip(z, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(z);
    }
    // Written in pieces, so that the test itself never holds the 130 MB.
    zipOpenNewFileInZip64(z, "xl/sharedStrings.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1,
                          0);
    const QByteArray head =
        R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>甲</t></si>)";
    zipWriteInFileInZip(z, head.constData(), unsigned(head.size()));
    QByteArray empties;
    for (int i = 0; i < 200000; ++i)
        empties += "<si/>";
    for (int i = 0; i < Strings / 200000; ++i)
        zipWriteInFileInZip(z, empties.constData(), unsigned(empties.size()));
    const QByteArray tail = "<si><t>乙</t></si></sst>";
    zipWriteInFileInZip(z, tail.constData(), unsigned(tail.size()));
    zipCloseFileInZip(z);
    zipClose(z, nullptr);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto book = openWorkbook(file);
    ASSERT_TRUE(book);
    const auto rows = book->readRows(0, 10);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rowTexts(*rows, 0), (QStringList{"乙", "甲"}));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Peak resident memory grew by less than 32 MB (kilobytes here).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);
}

TEST_F(WorkbookReaderTest, XlsxCellKinds) {
    // Shared, inline and rich texts; a 1904-based date, a boolean, an error and a formula text;
    // a missing row and cells without references.
    const QByteArray sheet =
        R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>富</t></r><r><t xml:space="preserve">文 本</t></r><rPh><t>fu</t></rPh></is></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c><c t="str"><f>A1</f><v>公式</v></c></row>)"
        R"(<row r="3"><c r="C3"><v>4.5E+2</v></c></row>)"
        R"(</sheetData></worksheet>)";
    const QByteArray bytes = workbookWithSheet(sheet, path("kinds.xlsx"));
    const auto wb = openWorkbookBytes(bytes);
    ASSERT_TRUE(wb);
    const auto rows = wb->readRows(0, 10);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rowTexts(*rows, 0), (QStringList{"富文 本", "TRUE", "#N/A", "公式"}));
    EXPECT_EQ(rowTexts(*rows, 1), (QStringList{"", "", "", ""}));
    EXPECT_EQ(rows->text(2, 2), "450");
}

// Files that are not workbooks, or whose parts are hostile, read as unreadable, quickly.
TEST_F(WorkbookReaderTest, CorruptAndHostileFilesCannotBeRead) {
    ASSERT_TRUE(writeXlsx(path("good.xlsx"), {{"S", {{"a", "b"}, {1, 2}}}}));
    QFile good(path("good.xlsx"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = good.readAll();
    const QByteArray goodXls = [] {
        QFile f(fixture("students.xls"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // Truncated anywhere: no crash; either unreadable or, where a part survives, readable.
    for (qsizetype cut :
         {qsizetype(0), qsizetype(2), qsizetype(100), goodBytes.size() / 2, goodBytes.size() - 10}) {
        if (auto wb = openWorkbookBytes(goodBytes.left(cut)))
            for (int i = 0; i < wb->sheetNames().size(); ++i)
                (void)wb->readRows(i, 10);
    }
    for (qsizetype cut : {qsizetype(8), qsizetype(512), goodXls.size() / 2}) {
        if (auto wb = openWorkbookBytes(goodXls.left(cut)))
            for (int i = 0; i < wb->sheetNames().size(); ++i)
                (void)wb->readRows(i, 10);
    }
    // A workbook on which freexl itself crashes: the parse dies in its own process and the
    // file reads as unreadable.
    EXPECT_FALSE(openWorkbook(fixture("freexl-crash.xls")));
    EXPECT_FALSE(openWorkbookBytes("not a workbook at all"));
    EXPECT_FALSE(openWorkbookBytes(QByteArray("PK\x03\x04", 4) + QByteArray(1000, 'x')));
    EXPECT_FALSE(openWorkbookBytes(goodXls.left(8) + QByteArray(4096, '\xff')));

    const QByteArray laughs =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"><!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">]><worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>&h;</t></is></c><c t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>)";
    const QByteArray external =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]><worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>&x;</t></is></c></row></sheetData></worksheet>)";
    QByteArray deep = "<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c>";
    for (int i = 0; i < 100000; ++i)
        deep += "<is>";
    // A part that inflates beyond the cap (130 MB of blanks in a file of about 130 KB).
    QByteArray bomb = "<?xml version=\"1.0\"?><worksheet><sheetData>";
    bomb += QByteArray(130 * 1024 * 1024, ' ');
    bomb += "</sheetData></worksheet>";

    const struct {
        const char *name;
        QByteArray sheet;
    } hostile[] = {{"entity expansion", laughs},
                   {"external entity", external},
                   {"deep nesting", deep},
                   {"zip bomb", std::move(bomb)}};
    for (const auto &h : hostile) {
        SCOPED_TRACE(h.name);
        const QByteArray bytes = workbookWithSheet(h.sheet, path(QString::fromLatin1(h.name) + ".xlsx"));
        const auto wb = openWorkbookBytes(bytes);
        ASSERT_TRUE(wb); // the workbook part is fine; the sheet is not
        EXPECT_FALSE(wb->readRows(0, 10));
    }
}

// Only regular files within the cap are read: a FIFO or a directory reads as absent without
// blocking.
TEST_F(WorkbookReaderTest, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(mkfifo(path("fifo.xlsx").toUtf8().constData(), 0600), 0);
    EXPECT_FALSE(openWorkbook(path("fifo.xlsx")));
    EXPECT_FALSE(openWorkbook(dir.path()));
    EXPECT_FALSE(openWorkbook(path("missing.xls")));
    // Larger than the cap (a sparse file): not read at all.
    QFile huge(path("huge.xlsx"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(WorkbookFileCap + 1));
    huge.close();
    EXPECT_FALSE(openWorkbook(huge.fileName()));
}
