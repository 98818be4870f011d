// The workbook writer of the export and the reader of the import, tested against each other:
// every text the writer stores, the reader gives back as it was.
#include "common/sheet/SheetWriter.h"
#include "common/sheet/Workbook.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

// Each row holds texts a reader could take for something else: leading zeros, a long digit string,
// a formula, _x0041_-style escapes, a line break, quotes, edge spaces, a 5000-character text and
// XML markup; each must come back unchanged.
TEST(WriterAndReader, EveryTextComesBackAsWritten) {
    const QStringList titles{"NO", "学员编号", "学员姓名", "备注信息"};
    const std::vector<QStringList> rows = {
        {"1", "007", "王'小明", "O'Brien 's \"quoted\""},
        {"2", "13800138000", "张三", "第一行\n第二行"},
        {"3", "=SUM(A1)", "_x0041_", "  前后空格  _X0041_ _x004_"},
        {"4", "", "1.50", QString(5000, QChar(0x4e2d))},
        {"5", "2026-12-13 09:30:00", "<XM>电脑培训<KC>办公软件<BC>上午班,", "&lt; & < >"},
    };
    // Columns start empty and get one per title below, each 80 wide, so the header has as many
    // cells as each data row.
    TextSheet sheet{QStringLiteral("签到学员"), {}, rows};
    for (const QString &t : titles)
        sheet.columns.push_back({t, 80});
    QTemporaryDir dir;
    const QString path = dir.path() + "/round.xlsx";
    ASSERT_TRUE(writeWorkbook(path, sheet));

    auto book = sheet::openWorkbook(path);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheetNames(), QStringList{"签到学员"});
    // 100 is more than the 6 rows written, so every row is read.
    const auto read = book->readRows(0, 100);
    ASSERT_TRUE(read);
    // The titles are row 0, so 5 data rows read back as 6.
    ASSERT_EQ(read->rows.size(), rows.size() + 1);
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(read->text(0, c), titles[c]) << "title " << c;
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(read->text(int(r) + 1, c), rows[r][c]) << "row " << r << " column " << c;
}

// With no data rows, the titles alone must still be written and read back, as one row.
TEST(WriterAndReader, AnEmptyListIsItsHeaderRow) {
    TextSheet sheet{QStringLiteral("签到学员"), {{"NO", 40}, {"学员编号", 80}}, {}};
    QTemporaryDir dir;
    const QString path = dir.path() + "/empty.xlsx";
    ASSERT_TRUE(writeWorkbook(path, sheet));
    auto book = sheet::openWorkbook(path);
    ASSERT_TRUE(book);
    const auto read = book->readRows(0, 100);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->rows.size(), 1u);
    EXPECT_EQ(read->text(0, 0), "NO");
    EXPECT_EQ(read->text(0, 1), "学员编号");
}
