// The workbook writer: what it writes is read back from the file's own parts, and a failure
// leaves the target as it was.
#include "common/sheet/SheetWriter.h"
#include "tests/sheet/WorkbookPeek.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

TextSheet sheetOf(std::vector<QStringList> rows, QStringList titles = {"A", "B"}) {
    TextSheet s{QStringLiteral("签到学员"), {}, std::move(rows)};
    for (const QString &t : titles)
        s.columns.push_back({t, 60});
    return s;
}

// Everything in the folder except the given names: what a failed write may have left.
QStringList strayFiles(const QString &dir, const QStringList &expected) {
    QStringList out = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &e : expected)
        out.removeAll(e);
    return out;
}

QByteArray contentOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Files the process writes are cut off at a size limit while it lives: a disk that fills up.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        rlimit l = saved_;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

// Columns of numbers and of date-times: texts of their kind become number and date-time cells
// (read back as the same texts), anything else stays a text.
TEST(SheetWriter, NumberAndDateTimeColumnsWriteTheirKindOfCell) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kinds.xlsx");
    struct Case {
        QString text;
        CellKind kind;
        QString written; // the cell's t attribute: "" a number (date-times are numbers too)
    };
    const std::vector<Case> cases{
        {"12", CellKind::Number, ""},
        {"-3", CellKind::Number, ""},
        {"4.5", CellKind::Number, ""},
        {"0", CellKind::Number, ""},
        {"007", CellKind::Number, "s"},                  // a number as typed, kept
        {"1e5", CellKind::Number, "s"},                  // no exponents
        {" 12", CellKind::Number, "s"},                  // blanks are kept
        {"12345678901234567890", CellKind::Number, "s"}, // beyond what a number holds exactly
        {"2024-03-05 08:00:00", CellKind::DateTime, ""},
        {"2024-03-05", CellKind::DateTime, ""},
        {"08:30:15", CellKind::DateTime, "s"},            // a time alone is no date
        {"1899-12-30 00:00:00", CellKind::DateTime, "s"}, // before the workbook's calendar
        {"2024-02-30 08:00:00", CellKind::DateTime, "s"}, // no such day
        {"gestern", CellKind::DateTime, "s"},
        {"2024-03-05 08:00:00", CellKind::Text, "s"}, // a text column writes texts
    };
    TextSheet sheet{QStringLiteral("签到学员"), {}, {{}}};
    for (const Case &c : cases) {
        sheet.columns.push_back({"c", 60, c.kind});
        sheet.rows[0] << c.text;
    }
    ASSERT_TRUE(writeWorkbook(path, sheet));
    const std::optional<PeekedWorkbook> wb = peekWorkbook(path);
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->cells.size(), 2u);
    const QString xml = QString::fromUtf8(zipPart(path, "xl/worksheets/sheet1.xml").value_or(QByteArray()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.text.toStdString());
        // Read back as the text written, whatever kind of cell holds it.
        EXPECT_EQ(wb->cells[1].value(int(i)), c.text);
        const QString ref = QString(QChar('A' + int(i))) + "2";
        const QRegularExpressionMatch cell = QRegularExpression("<c r=\"" + ref + "\"([^>]*)>").match(xml);
        ASSERT_TRUE(cell.hasMatch());
        EXPECT_EQ(QRegularExpression("\\bt=\"([^\"]*)\"").match(cell.captured(1)).captured(1), c.written);
    }
}

TEST(SheetWriter, CellsReadBackAsTheTextsGiven) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xlsx");
    const std::vector<QStringList> rows{
        {"00123", "O'Brien"},                                  // leading zeros stay, an apostrophe is text
        {"张三", "'"},                                         // Chinese; a lone apostrophe
        {" lead", "trail "},                                   // blanks at either end are kept
        {"=1+2", "123"},                                       // neither a formula nor a number
        {"two\nlines", "tab\there"},                           // line break and tab
        {"a&b<c>\"d\"", "_x0041_"},                            // markup and the workbook's own escape form
        {"__x12AB__x0041", "_X0041_ _x004_"},                  // next to it, and what is not one
        {QString("non") + QChar(0xFFFE) + QChar(0xFFFF), "x"}, // characters XML cannot hold
        {QString("ctl") + QChar(0x01) + QChar(0x1f), "😀 emoji"},
        {"", "only second"}, // an empty cell
        {"short row"},       // fewer cells than columns
    };
    ASSERT_TRUE(writeWorkbook(path, sheetOf(rows)));
    const std::optional<PeekedWorkbook> wb = peekWorkbook(path);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheetNames, QStringList{"签到学员"});
    ASSERT_EQ(wb->cells.size(), rows.size() + 1);
    EXPECT_EQ(wb->cells[0], (QStringList{"A", "B"}));
    for (size_t r = 0; r < rows.size(); ++r) {
        QStringList expected = rows[r];
        while (expected.size() < 2)
            expected << QString();
        EXPECT_EQ(wb->cells[r + 1], expected) << "row " << r;
    }
    for (const QString &kind : wb->cellKinds)
        EXPECT_TRUE(kind == "s" || kind == "inlineStr" || kind == "str") << kind.toStdString();
    EXPECT_EQ(strayFiles(dir.path(), {"out.xlsx"}), QStringList());
}

TEST(SheetWriter, HeaderOnlyWhenThereAreNoRows) {
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.xlsx");
    ASSERT_TRUE(writeWorkbook(path, sheetOf({}, {"NO", "学员编号", "已签到"})));
    const std::optional<PeekedWorkbook> wb = peekWorkbook(path);
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->cells.size(), 1u);
    EXPECT_EQ(wb->cells[0], (QStringList{"NO", "学员编号", "已签到"}));
}

TEST(SheetWriter, ReplacesAnExistingFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xlsx");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x')); // longer than the new workbook
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    }
    ASSERT_TRUE(writeWorkbook(path, sheetOf({{"1", "2"}})));
    const std::optional<PeekedWorkbook> wb = peekWorkbook(path);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->cells.back(), (QStringList{"1", "2"}));
    EXPECT_FALSE(contentOf(path).contains("xxxxxxxxxx"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(strayFiles(dir.path(), {"out.xlsx"}), QStringList());
}

TEST(SheetWriter, FailuresLeaveTheTargetAsItWas) {
    struct Case {
        const char *name;
        QString file; // relative to the folder
        TextSheet sheet;
    };
    const std::vector<Case> cases{
        {"missing folder", "no/such/folder/out.xlsx", sheetOf({{"1", "2"}})},
        {"target is a folder", "adir", sheetOf({{"1", "2"}})},
        {"sheet name not allowed", "out.xlsx", TextSheet{"a/b", {{"A", 0}}, {}}},
        {"empty sheet name", "out.xlsx", TextSheet{"", {{"A", 0}}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("adir"));
        const QByteArray before = "the old workbook";
        {
            QFile old(dir.filePath("out.xlsx"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        EXPECT_FALSE(writeWorkbook(dir.filePath(c.file), c.sheet));
        EXPECT_EQ(contentOf(dir.filePath("out.xlsx")), before);
        EXPECT_TRUE(QFileInfo(dir.filePath("adir")).isDir());
        EXPECT_EQ(strayFiles(dir.path(), {"out.xlsx"}), QStringList());
    }
    // The longest cell a sheet holds is written.
    QTemporaryDir dir;
    ASSERT_TRUE(writeWorkbook(dir.filePath("max.xlsx"), sheetOf({{QString(SheetCellMaxChars, 'y'), ""}})));
    const std::optional<PeekedWorkbook> wb = peekWorkbook(dir.filePath("max.xlsx"));
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->cells.back().first().size(), SheetCellMaxChars);
}

TEST(SheetWriter, CellsOverTheCellLimitAreWrittenCutAndCounted) {
    const QChar high(0xD83D), low(0xDE00); // 😀, two UTF-16 units
    // A pair that would be split at the limit is left out whole.
    const QString pairAtLimit = QString(SheetCellMaxChars - 1, 'p') + high + low + "tail";
    // The escape-looking text counts as written: each "_x0041_" goes in as "_x005F_x0041_".
    QString escapes;
    while (escapes.size() < SheetCellMaxChars + 10)
        escapes += QStringLiteral("_x0041_");
    const QString exact(SheetCellMaxChars, 'y');
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.xlsx");
    int cut = -1;
    ASSERT_TRUE(
        writeWorkbook(path, sheetOf({{QString(40000, QChar(0x5B57)), exact}, {pairAtLimit, escapes}}), &cut));
    EXPECT_EQ(cut, 3);
    const std::optional<PeekedWorkbook> wb = peekWorkbook(path);
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->cells.size(), 3u);
    EXPECT_EQ(wb->cells[1][0], QString(SheetCellMaxChars, QChar(0x5B57)));
    EXPECT_EQ(wb->cells[1][1], exact);
    EXPECT_EQ(wb->cells[2][0], QString(SheetCellMaxChars - 1, 'p'));
    // What is kept of the escapes is their start, each one whole or cut as plain text.
    EXPECT_TRUE(escapes.startsWith(wb->cells[2][1]));
    EXPECT_GT(wb->cells[2][1].size(), SheetCellMaxChars / 2);

    EXPECT_EQ(sheetCellText(exact), exact);
    bool wasCut = false;
    EXPECT_EQ(sheetCellText(QString(SheetCellMaxChars - 1, 'a') + high + low, &wasCut).size(),
              SheetCellMaxChars - 1);
    EXPECT_TRUE(wasCut);
    // A pair that ends exactly at the limit is kept.
    const QString pairEnds = QString(SheetCellMaxChars - 2, 'a') + high + low + "b";
    EXPECT_EQ(sheetCellText(pairEnds), pairEnds.left(SheetCellMaxChars));
}

TEST(SheetWriter, AFullDiskLeavesTheOldFileWholeAndNoPartBehind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xlsx");
    const QByteArray before = "the old workbook";
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(before);
    }
    // Rows of distinct texts, far larger than the room left.
    std::vector<QStringList> rows;
    for (int i = 0; i < 4000; ++i)
        rows.push_back({QString::number(i) + QStringLiteral("号学员的备注信息"), QString::number(i * 7919)});
    bool written = true;
    {
        FileSizeLimit full(16 * 1024);
        written = writeWorkbook(path, sheetOf(rows));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(contentOf(path), before);
    EXPECT_EQ(strayFiles(dir.path(), {"out.xlsx"}), QStringList());

    // With room again the same sheet is written.
    ASSERT_TRUE(writeWorkbook(path, sheetOf(rows)));
    const std::optional<PeekedWorkbook> wb = peekWorkbook(path);
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->cells.size(), rows.size() + 1);
    EXPECT_EQ(wb->cells.back(), rows.back());
}
