// "导出表格": the list as shown goes through the save dialog into a workbook, which is read
// back from its own parts (and, in a check of its own, opened by LibreOffice).
#include "common/core/Clock.h"
#include "common/core/Enrolment.h"
#include "record/CheckinListWindow.h"
#include "tests/sheet/WorkbookPeek.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::record;
using namespace orvane::test;

namespace {

// The success of an export names the file written, with its whole path.
QString exported(const QString &file) {
    return QStringLiteral("导出文件成功！\n") + file;
}
const QString ExportFailed = QStringLiteral("文件导出失败！");
const QStringList Titles{"NO",       "学员编号", "学员姓名", "性别",   "上课类型",
                         "报名项目", "负责老师", "备注信息", "已签到", "签到时间"};

class CheckinExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setNowOverride([] { return makeDateTime(2024, 3, 5, 10, 0, 0); });
        // Texts a workbook route through SQL statements could not carry, and texts a
        // spreadsheet would take for numbers.
        add("0012", "王'小明", "免费试听", "<XM>数学<KC>代数<BC>早班,", "O'Brien 's \"quoted\"", 1);
        add("007", "李红", "网上报名", "", "_x0041_ 备注", 0);
        add("12345678901234567890", "=SUM(A1)", "正常听课", "<XM>a<KC>b<BC>c,", "line\nbreak", 1);
        add("x", "昨天", "正常听课", "", "", 1, "2024-03-04 08:00:00");
        ASSERT_TRUE(app.exec(inserts.join("; ")));
    }
    void TearDown() override { setNowOverride({}); }

    void add(const QString &number, const QString &name, const QString &type, const QString &courses,
             const QString &remarks, int male, const QString &checkIn = "2024-03-05 08:00:00") {
        auto q = [](QString t) { return "'" + t.replace("'", "''") + "'"; };
        inserts << (QStringLiteral(
                        "INSERT INTO Trainee (编号, 姓名, 性别, 负责老师, 上课类型, 培训课程, 备注, "
                        "本次签到) VALUES (%1, %2, %3, '李老师', %4, %5, %6, %7)")
                        .arg(q(number), q(name), QString::number(male), q(type), q(courses), q(remarks),
                             q(checkIn)));
    }

    // The window with its list filled by "显示全部".
    std::unique_ptr<CheckinListWindow> shownList() {
        auto w = std::make_unique<CheckinListWindow>(ExportTexts{app.dbPath(), app.password(), {}});
        if (!w->initialise())
            return nullptr;
        QTest::mouseClick(w->control<QPushButton>("按钮2"), Qt::LeftButton);
        if (!waitUntil([&] { return !w->isFilling(); }))
            return nullptr;
        return w;
    }

    // Presses "导出表格" with the save dialog answering file ("" = cancelled).
    void exportTo(CheckinListWindow &w, const QString &file) {
        dialogs.fileAnswers.push_back(file);
        QTest::mouseClick(w.control<QPushButton>("按钮3"), Qt::LeftButton);
    }

    // The list as shown: the header row of titles, then every row's cells.
    static std::vector<QStringList> shownCells(const CheckinListWindow &w) {
        std::vector<QStringList> out{Titles};
        for (int r = 0; r < w.list()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < w.list()->columnCount(); ++c)
                cells << w.list()->text(r, c);
            out.push_back(cells);
        }
        return out;
    }

    AppDir app;
    QStringList inserts;
    ScriptedDialogs dialogs;
    QTemporaryDir out;
};

// The workbook's cells with rows padded to the ten columns (a sheet keeps no empty cells).
// The attributes of the cell at ref ("A2") in the first sheet's XML, and its value.
struct CellXml {
    QString kind;  // the t attribute: "" for a number (a date-time is a number too)
    int style = 0; // the s attribute
    QString value; // <v>
};
std::optional<CellXml> cellXml(const QString &file, const QString &ref) {
    const std::optional<QByteArray> xml = zipPart(file, "xl/worksheets/sheet1.xml");
    if (!xml)
        return std::nullopt;
    const QRegularExpression cell("<c r=\"" + ref + "\"([^>]*)>(?:<v>([^<]*)</v>)?");
    const QRegularExpressionMatch m = cell.match(QString::fromUtf8(*xml));
    if (!m.hasMatch())
        return std::nullopt;
    CellXml out;
    const QString attrs = m.captured(1);
    out.kind = QRegularExpression("\\bt=\"([^\"]*)\"").match(attrs).captured(1);
    out.style = QRegularExpression("\\bs=\"([0-9]+)\"").match(attrs).captured(1).toInt();
    out.value = m.captured(2);
    return out;
}
// The number format code of a cell style of the workbook ("" for the general format).
QString formatCode(const QString &file, int style) {
    const QString xml = QString::fromUtf8(zipPart(file, "xl/styles.xml").value_or(QByteArray()));
    const QString xfs =
        QRegularExpression("<cellXfs[^>]*>(.*)</cellXfs>", QRegularExpression::DotMatchesEverythingOption)
            .match(xml)
            .captured(1);
    QStringList ids;
    auto it = QRegularExpression("<xf [^>]*numFmtId=\"([0-9]+)\"").globalMatch(xfs);
    while (it.hasNext())
        ids << it.next().captured(1);
    const QString id = ids.value(style);
    return QRegularExpression("<numFmt numFmtId=\"" + id + "\" formatCode=\"([^\"]*)\"")
        .match(xml)
        .captured(1);
}

std::vector<QStringList> padded(std::vector<QStringList> cells) {
    for (QStringList &r : cells)
        while (r.size() < Titles.size())
            r << QString();
    return cells;
}

} // namespace

TEST_F(CheckinExportTest, TheWorkbookHoldsTheListAsShown) {
    auto w = shownList();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->list()->rowCount(), 3);
    const QString file = out.filePath("签到.xlsx");
    exportTo(*w, file);

    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::SaveFile);
    EXPECT_EQ(dialogs.shown[0].filter, "Office表格文件(xlsx) (*.xlsx)");
    // The dialog suggests a name of the day's date.
    EXPECT_EQ(dialogs.shown[0].initial, "签到记录-2024-03-05.xlsx");
    EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::MessageBox);
    EXPECT_EQ(dialogs.shown[1].text, exported(file));
    EXPECT_EQ(dialogs.shown[1].icon, Icon::Information);
    EXPECT_EQ(dialogs.shown[1].title, DefaultMessageTitle);

    const std::optional<PeekedWorkbook> wb = peekWorkbook(file);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheetNames, QStringList{"签到学员"});
    const std::vector<QStringList> expected = shownCells(*w);
    EXPECT_EQ(padded(wb->cells), expected);
    // Spot checks of what the list showed, so the comparison above is not of two empties.
    EXPECT_EQ(expected[1], (QStringList{"1", "0012", "王'小明", "男", "免费试听", "数学·代数·早班", "李老师",
                                        "O'Brien 's \"quoted\"", "2小时", "2024-03-05 08:00:00"}));
    // The readable courses of the workbook become the stored text again when imported.
    EXPECT_EQ(enrolmentFromSheet(wb->cells[1][5]), "<XM>数学<KC>代数<BC>早班,");
    EXPECT_EQ(expected[2][1], "007");
    EXPECT_EQ(expected[3][2], "=SUM(A1)");
    // NO is a number, 签到时间 a date-time shown as the list shows it; every other cell is a
    // text (numbers kept as typed: "0012", "007"), none a formula.
    for (const QString &kind : wb->cellKinds)
        EXPECT_TRUE(kind == "s" || kind == "inlineStr" || kind == "") << kind.toStdString();
    for (int r = 2; r <= 4; ++r) {
        SCOPED_TRACE(r);
        const std::optional<CellXml> no = cellXml(file, QString("A%1").arg(r));
        ASSERT_TRUE(no);
        EXPECT_EQ(no->kind, "");
        EXPECT_EQ(no->value, QString::number(r - 1));
        const std::optional<CellXml> time = cellXml(file, QString("J%1").arg(r));
        ASSERT_TRUE(time);
        EXPECT_EQ(time->kind, "");
        // 2024-03-05 08:00:00 as the office suite counts days: 45356 and a third.
        EXPECT_NEAR(time->value.toDouble(), 45356.0 + 8.0 / 24.0, 1e-9);
        EXPECT_EQ(formatCode(file, time->style), "yyyy-mm-dd hh:mm:ss");
        for (const char *column : {"B", "C", "I"}) {
            const std::optional<CellXml> text = cellXml(file, QString("%1%2").arg(column).arg(r));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->kind, "s") << column;
        }
    }
}

TEST_F(CheckinExportTest, AnEmptyListGivesTheHeaderRowOnly) {
    CheckinListWindow w(ExportTexts{app.dbPath(), app.password(), {}});
    ASSERT_TRUE(w.initialise());
    const QString file = out.filePath("empty.xlsx");
    exportTo(w, file);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{exported(file)});
    const std::optional<PeekedWorkbook> wb = peekWorkbook(file);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheetNames, QStringList{"签到学员"});
    ASSERT_EQ(wb->cells.size(), 1u);
    EXPECT_EQ(wb->cells[0], Titles);
}

TEST_F(CheckinExportTest, TheFileIsNamedAsTheWorkbookItHolds) {
    struct Case {
        const char *typed;
        const char *written;
    };
    // The content is an .xlsx workbook: a name without a suffix or with ".xls" gets ".xlsx".
    // A dot inside the name is no suffix: any name not ending in ".xlsx" gets it.
    const std::vector<Case> cases{{"plain", "plain.xlsx"},
                                  {"book.xlsx", "book.xlsx"},
                                  {"BOOK2.XLSX", "BOOK2.XLSX"},
                                  {"today.xls", "today.xlsx"},
                                  {"OLD.XLS", "OLD.xlsx"},
                                  {"dot.", "dot.xlsx"},
                                  {"签到记录-2026.12.13", "签到记录-2026.12.13.xlsx"},
                                  {"report.2024", "report.2024.xlsx"},
                                  {"a.xls.bak", "a.xls.bak.xlsx"}};
    auto w = shownList();
    ASSERT_TRUE(w);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.shown.clear();
        exportTo(*w, out.filePath(c.typed));
        EXPECT_EQ(dialogs.messageTexts(), QStringList{exported(out.filePath(c.written))});
        EXPECT_TRUE(peekWorkbook(out.filePath(c.written)));
    }
    QStringList expected;
    for (const Case &c : cases)
        expected << c.written;
    expected.sort();
    QStringList written = QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    written.sort();
    EXPECT_EQ(written, expected);
}

TEST_F(CheckinExportTest, ACancelledDialogDoesNothing) {
    auto w = shownList();
    ASSERT_TRUE(w);
    exportTo(*w, QString());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::SaveFile);
    EXPECT_TRUE(QDir(out.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(CheckinExportTest, AFailedExportIsToldAndLeavesTheChosenFileAsItWas) {
    auto w = shownList();
    ASSERT_TRUE(w);
    const QString existing = out.filePath("kept.xlsx");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier workbook");
    }
    ASSERT_TRUE(QDir(out.path()).mkdir("folder.xlsx"));
    struct Case {
        const char *name;
        QString file;
    };
    const std::vector<Case> cases{
        {"missing folder", out.filePath("no/such/kept.xlsx")},
        {"a folder of that name", out.filePath("folder.xlsx")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        exportTo(*w, c.file);
        ASSERT_EQ(dialogs.shown.size(), 2u);
        EXPECT_EQ(dialogs.shown[1].text, ExportFailed);
        EXPECT_EQ(dialogs.shown[1].icon, Icon::Exclamation);
        EXPECT_EQ(dialogs.shown[1].title, DefaultMessageTitle);
    }
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "an earlier workbook");
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"folder.xlsx", "kept.xlsx"}));

    // The same file is replaced whole by an export that succeeds, once the user agrees.
    dialogs.shown.clear();
    dialogs.questionAnswers.push_back(true);
    exportTo(*w, existing);
    EXPECT_EQ(dialogs.messageTexts(), QStringList{exported(existing)});
    const std::optional<PeekedWorkbook> wb = peekWorkbook(existing);
    ASSERT_TRUE(wb);
    EXPECT_EQ(padded(wb->cells), shownCells(*w));
}

TEST_F(CheckinExportTest, ACellOverTheSheetsLimitIsWrittenCutAndTold) {
    inserts.clear();
    add("0040", "长备注", "正常听课", "", QString(40000, QChar(0x5907)), 1);
    ASSERT_TRUE(app.exec(inserts.join("; ")));
    auto w = shownList();
    ASSERT_TRUE(w);
    const QString file = out.filePath("long.xlsx");
    exportTo(*w, file);
    EXPECT_EQ(dialogs.messageTexts(),
              QStringList{exported(file) + QStringLiteral("\n（1 个单元格超过 32767 字符,已截断）")});
    const std::optional<PeekedWorkbook> wb = peekWorkbook(file);
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->cells.size(), 5u);
    // The rows are the list's, in its order: the long remark is the fourth's.
    EXPECT_EQ(wb->cells[4][1], "0040");
    EXPECT_EQ(wb->cells[4][7], QString(32767, QChar(0x5907)));
    EXPECT_EQ(wb->cells[1][1], "0012");
}

TEST_F(CheckinExportTest, TheReplaceQuestionIsAskedForTheNameWritten) {
    auto w = shownList();
    ASSERT_TRUE(w);
    const QString written = out.filePath("today.xlsx");
    {
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("yesterday's workbook");
    }
    // "today.xls" does not exist, but the file it is written as does: the user is asked about
    // that one, and a No keeps it.
    exportTo(*w, out.filePath("today.xls"));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::Question);
    EXPECT_EQ(dialogs.shown[1].text, "文件“today.xlsx”已存在,是否替换？");
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "yesterday's workbook");
    f.close();
    EXPECT_FALSE(QFile::exists(out.filePath("today.xls")));

    dialogs.shown.clear();
    dialogs.questionAnswers.push_back(true);
    exportTo(*w, out.filePath("today.xls"));
    EXPECT_EQ(dialogs.messageTexts(), QStringList{exported(written)});
    const std::optional<PeekedWorkbook> wb = peekWorkbook(written);
    ASSERT_TRUE(wb);
    EXPECT_EQ(padded(wb->cells), shownCells(*w));
    EXPECT_FALSE(QFile::exists(out.filePath("today.xls")));
}

// Registered as a check of its own where LibreOffice is installed: LibreOffice opens the
// exported workbook and finds the rows shown.
TEST_F(CheckinExportTest, LibreOfficeOpensTheWorkbook) {
    const QString soffice = qEnvironmentVariable("ORVANE_SOFFICE");
    ASSERT_FALSE(soffice.isEmpty()) << "ORVANE_SOFFICE names the soffice program";
    auto w = shownList();
    ASSERT_TRUE(w);
    const QString file = out.filePath("checkins.xlsx");
    exportTo(*w, file);
    ASSERT_EQ(dialogs.messageTexts(), QStringList{exported(file)});

    QProcess p;
    // 44: comma, 34: double quote, 76: UTF-8.
    p.start(soffice, {"-env:UserInstallation=file://" + out.filePath("profile"), "--headless", "--convert-to",
                      "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", out.filePath("csv"), file});
    ASSERT_TRUE(p.waitForFinished(150000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile csv(out.filePath("csv/checkins.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << p.readAllStandardOutput().toStdString();
    const QString text = QString::fromUtf8(csv.readAll());

    // The shown list as LibreOffice writes it: fields quoted where they need it.
    auto field = [](const QString &cell) {
        if (cell.contains(',') || cell.contains('"') || cell.contains('\n'))
            return "\"" + QString(cell).replace("\"", "\"\"") + "\"";
        return cell;
    };
    QString expected;
    for (const QStringList &row : shownCells(*w)) {
        QStringList fields;
        for (const QString &cell : row)
            fields << field(cell);
        expected += fields.join(',') + "\n";
    }
    EXPECT_EQ(text, expected);

    // Read by the office suite, the positions are numbers and the check-in times dates.
    QProcess flat;
    flat.start(soffice, {"-env:UserInstallation=file://" + out.filePath("profile"), "--headless",
                         "--convert-to", "fods", "--outdir", out.filePath("fods"), file});
    ASSERT_TRUE(flat.waitForFinished(150000));
    ASSERT_EQ(flat.exitCode(), 0) << flat.readAllStandardError().toStdString();
    QFile fods(out.filePath("fods/checkins.fods"));
    ASSERT_TRUE(fods.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(fods.readAll());
    EXPECT_EQ(
        content.count(QStringLiteral("office:value-type=\"date\" office:date-value=\"2024-03-05T08:00:00\"")),
        3);
    for (int position = 1; position <= 3; ++position)
        EXPECT_TRUE(
            content.contains(QString("office:value-type=\"float\" office:value=\"%1\"").arg(position)))
            << position;
}
