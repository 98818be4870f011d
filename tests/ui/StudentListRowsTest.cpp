// The row model under the student list: rows arrive in batches of any size, packed, and every
// cell reads back where it was put, across the joins of the batches; the list draws them as the
// standard delegate does.
#include "common/ui/RowTableModel.h"

#include <QImage>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

QString cell(int row, int column) {
    return QStringLiteral("r%1c%2").arg(row).arg(column);
}

RowBatch batchOf(int first, int count, int columns) {
    RowBatch b(columns);
    for (int r = first; r < first + count; ++r) {
        for (int c = 0; c < columns; ++c)
            b.addCell(cell(r, c));
        b.endRow();
    }
    return b;
}

} // namespace

TEST(StudentListRows, BatchesOfEverySizeReadBackInOrder) {
    RowTableModel model({{"a", 10}, {"b", 20}, {"c", 30}});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Small batches join the one before them, large ones stand alone.
    const std::vector<int> sizes{1, 3, 200, 1, 1500, 1, 1, 4000, 7};
    int total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const int n = sizes[i];
        model.appendRows(batchOf(total, n, 3));
        ASSERT_EQ(inserted.size(), qsizetype(i + 1));
        EXPECT_EQ(inserted.last().at(1).toInt(), total);
        EXPECT_EQ(inserted.last().at(2).toInt(), total + n - 1);
        total += n;
    }
    ASSERT_EQ(model.rowCount(), total);
    for (int r = 0; r < total; ++r) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(model.text(r, c), cell(r, c)) << r << "," << c;
    }
    EXPECT_EQ(model.data(model.index(total - 1, 2)).toString(), cell(total - 1, 2));
    EXPECT_EQ(model.text(total, 0), "");
    EXPECT_EQ(model.text(0, 3), "");
    EXPECT_EQ(model.text(-1, 0), "");

    model.appendRows(RowBatch(3)); // an empty batch inserts nothing
    EXPECT_EQ(inserted.size(), qsizetype(sizes.size()));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.text(0, 0), "");
}

TEST(StudentListRows, RowsOfTheWrongWidthAreFittedToTheColumns) {
    RowTableModel model({{"a", 10}, {"b", 20}, {"c", 30}});
    model.setRows(std::vector<RowTableModel::Row>{{"1"}, {"1", "2", "3", "4"}, {}, {"", "x", ""}});
    RowBatch wide(5);
    wide.addRow({"w0", "w1", "w2", "w3", "w4"});
    model.appendRows(std::move(wide));
    const std::vector<QStringList> expected{
        {"1", "", ""}, {"1", "2", "3"}, {"", "", ""}, {"", "x", ""}, {"w0", "w1", "w2"}};
    ASSERT_EQ(model.rowCount(), int(expected.size()));
    for (int r = 0; r < model.rowCount(); ++r)
        EXPECT_EQ((QStringList{model.text(r, 0), model.text(r, 1), model.text(r, 2)}), expected[size_t(r)])
            << r;
}

// Packed cells read back as they were given: Latin-1 and other texts, empty, long ones past
// what a length byte holds, and columns whose values repeat (kept once) beside columns whose
// values never do, in batches joined small and large.
TEST(StudentListRows, EveryKindOfTextReadsBackAsGiven) {
    const QString longLatin1(300, QChar(u'x'));
    const QString longChinese(200, QChar(u'学'));
    const QStringList teachers{"李明华", "王静怡", "张伟", "T", "é", ""};
    const auto row = [&](int r) {
        return QStringList{QString::number(r),                      // never repeats
                           teachers[r % teachers.size()],           // a few values
                           r % 7 == 0 ? longChinese : u8"正常听课", // a repeat now and then a long text
                           QString(QChar(u'√')).repeated(r % 3),    // "", "√", "√√"
                           r % 5 == 0 ? longLatin1 + QString::number(r)
                                      : QStringLiteral("Ωmega%1").arg(r % 40),
                           QStringLiteral("ÿ%1").arg(r % 20)}; // Latin-1 beyond ASCII
    };
    RowTableModel model({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}});
    int total = 0;
    for (const int n : {3, 2500, 10, 700, 1}) {
        RowBatch b(6);
        for (int r = total; r < total + n; ++r)
            b.addRow(row(r));
        model.appendRows(std::move(b));
        total += n;
    }
    ASSERT_EQ(model.rowCount(), total);
    for (int r = 0; r < total; ++r) {
        QStringList back;
        for (int c = 0; c < 6; ++c)
            back << model.text(r, c);
        ASSERT_EQ(back, row(r)) << r;
    }
}

// A numbered list keeps no positions: batches one column narrower fill the columns after the
// first, which counts the rows from 1 across batches; full rows given whole stay as given.
TEST(StudentListRows, NumberedRowsCountThemselves) {
    RowTableModel model({{"NO", 1}, {"a", 1}, {"b", 1}});
    model.setNumberedRows(true);
    for (const int n : {2, 3000}) {
        RowBatch b(2);
        for (int r = 0; r < n; ++r)
            b.addRow({QStringLiteral("a%1").arg(r), "b"});
        model.appendRows(std::move(b));
    }
    model.appendRows(std::vector<RowTableModel::Row>{{"own", "x", "y"}});
    ASSERT_EQ(model.rowCount(), 3003);
    EXPECT_EQ((QStringList{model.text(0, 0), model.text(0, 1), model.text(0, 2)}),
              (QStringList{"1", "a0", "b"}));
    EXPECT_EQ((QStringList{model.text(2, 0), model.text(2, 1)}), (QStringList{"3", "a0"}));
    EXPECT_EQ((QStringList{model.text(3001, 0), model.text(3001, 1)}), (QStringList{"3002", "a2999"}));
    EXPECT_EQ((QStringList{model.text(3002, 0), model.text(3002, 2)}), (QStringList{"own", "y"}));
    EXPECT_EQ(model.text(3003, 0), "");
}

// The list draws its cells as the standard delegate would, pixel for pixel: short and cut-off
// texts, Chinese and Latin, empty cells, the selected row, several lines, with and without
// grid lines.
TEST(StudentListRows, CellsLookAsTheStandardDelegateDrawsThem) {
    const std::vector<RowTableModel::Row> rows{
        {"1", "XY000001", "张三", "男", "电脑培训·办公软件·晚班；英语·口语·周末班", "√", ""},
        {"2", "", "李四四", "女", "人民路一百二十三号三单元四楼", "", "√"},
        {"1000000", "a very long latin text that cannot fit", "Ab", "", "x", "√", "√"},
        {"4", "two\nlines", "第一行\n第二行", " lead", "trail ", "", ""},
    };
    for (const bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid lines" : "plain");
        QTreeView view;
        view.setRootIsDecorated(false);
        view.setUniformRowHeights(true);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.resize(520, 160);
        RowTableModel *model = attachRowTable(
            &view, {{"NO", 40}, {"a", 70}, {"b", 50}, {"c", 40}, {"d", 120}, {"e", 40}, {"f", 40}});
        if (grid)
            showGridLines(&view);
        ASSERT_NE(qobject_cast<RowTextDelegate *>(view.itemDelegate()), nullptr);
        model->setRows(rows);
        view.selectionModel()->select(model->index(1, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view.show();
        const QImage drawn = view.viewport()->grab().toImage();
        EXPECT_EQ(view.viewport()->grab().toImage(), drawn); // drawn again from the kept layouts
        QStyledItemDelegate standard;
        view.setItemDelegate(&standard);
        const QImage expected = view.viewport()->grab().toImage();
        view.setItemDelegate(nullptr);
        ASSERT_EQ(drawn.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += drawn.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
        if (differing) {
            drawn.save(QStringLiteral("delegate-drawn-%1.png").arg(grid));
            expected.save(QStringLiteral("delegate-expected-%1.png").arg(grid));
        }
    }
}
