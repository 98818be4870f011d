// The list windows "学员管理", "学员签到情况" and "老师管理" side by side: Enter in the keyword
// box searches what was typed, the selected row stays visible, and the NO column holds the
// positions of a whole school.
#include "common/core/Clock.h"
#include "common/ui/RowTableModel.h"
#include "record/CheckinListWindow.h"
#include "students/StudentListWindow.h"
#include "teacher/TeacherListWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct ListWindow {
    const char *name;
    std::function<std::unique_ptr<ModuleWindow>(const ExportTexts &)> make;
    const char *keywordBox;
    bool partialNumbers; // a number is found by any part of it, the whole one first
};

const std::vector<ListWindow> &listWindows() {
    static const std::vector<ListWindow> windows{
        {"学员管理", [](const ExportTexts &t) { return std::make_unique<students::StudentListWindow>(t); },
         "组合框2", true},
        {"学员签到情况", [](const ExportTexts &t) { return std::make_unique<record::CheckinListWindow>(t); },
         "组合框2", false},
        {"老师管理", [](const ExportTexts &t) { return std::make_unique<teacher::TeacherListWindow>(t); },
         "编辑框1", false},
    };
    return windows;
}

RowTableModel *rowsOf(const ModuleWindow &w) {
    return qobject_cast<RowTableModel *>(w.control<QTreeView>("超级列表框1")->model());
}

QLineEdit *lineOf(const ModuleWindow &w, const char *box) {
    if (auto *combo = w.control<QComboBox>(box))
        return combo->lineEdit();
    return w.control<QLineEdit>(box);
}

// The numbers in column 1 of the list, once it holds count rows.
QStringList waitForRows(ModuleWindow &w, int count) {
    RowTableModel *rows = rowsOf(w);
    EXPECT_TRUE(waitUntil([&] { return rows->rowCount() == count && !w.worker().isBusy(); }));
    QCoreApplication::processEvents();
    QStringList numbers;
    for (int r = 0; r < rows->rowCount(); ++r)
        numbers << rows->text(r, 1);
    return numbers;
}

class ListWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setNowOverride([] { return makeDateTime(2026, 12, 13, 10, 0); });
        // Two numbers, one the start of the other: a completion would turn one into the other.
        ASSERT_TRUE(app.exec(
            "INSERT INTO Trainee (\"编号\", \"姓名\", \"本次签到\") VALUES "
            "('20260010', '甲', '2026-12-13 08:00:00'), ('2026001', '乙', '2026-12-13 09:00:00');"
            "INSERT INTO Teacher (\"老师编号\", \"老师姓名\") VALUES ('20260010', '甲'), ('2026001', '乙')"));
    }
    void TearDown() override { setNowOverride({}); }

    std::unique_ptr<ModuleWindow> open(const ListWindow &lw) {
        auto w = lw.make({app.dbPath(), app.password(), app.path()});
        EXPECT_TRUE(w->initialise());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // Each list shows its rows as it opens; a search waits for them.
        EXPECT_EQ(waitForRows(*w, 2).size(), 2);
        return w;
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(ListWindowsTest, EnterInTheKeywordBoxSearchesWhatWasTyped) {
    for (const ListWindow &lw : listWindows()) {
        SCOPED_TRACE(lw.name);
        auto w = open(lw);
        QCoreApplication::processEvents();
        QLineEdit *line = lineOf(*w, lw.keywordBox);
        ASSERT_NE(line, nullptr);
        for (const QString &keyword : {QStringLiteral("20260010"), QStringLiteral("2026001")}) {
            SCOPED_TRACE(keyword.toStdString());
            line->setFocus();
            line->clear();
            QTest::keyClicks(line, keyword);
            QTest::keyClick(line, Qt::Key_Return);
            EXPECT_EQ(line->text(), keyword); // not completed into the earlier keyword
            // 2026001 is a part of 20260010 too: a partial search lists it after the whole one.
            const QStringList expected = lw.partialNumbers && keyword == "2026001"
                                             ? QStringList{keyword, QStringLiteral("20260010")}
                                             : QStringList{keyword};
            EXPECT_EQ(waitForRows(*w, int(expected.size())), expected);
        }
        // Enter added nothing to the box: it has no items.
        if (auto *combo = w->control<QComboBox>(lw.keywordBox)) {
            EXPECT_EQ(combo->count(), 0);
        }
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.messageTexts().join(',').toStdString();
    }
}

TEST_F(ListWindowsTest, TheSelectedRowStaysVisible) {
    for (const ListWindow &lw : listWindows()) {
        SCOPED_TRACE(lw.name);
        auto w = open(lw);
        QTest::mouseClick(w->control<QPushButton>("按钮2"), Qt::LeftButton); // 显示全部
        ASSERT_EQ(waitForRows(*w, 2).size(), 2);
        auto *view = w->control<QTreeView>("超级列表框1");
        view->setCurrentIndex(rowsOf(*w)->index(1, 0));
        view->selectionModel()->select(rowsOf(*w)->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
        const QImage image = view->viewport()->grab().toImage();
        // Sampled past the end of the short number in the NO column, in both rows.
        const auto background = [&](int row) {
            const QRect cell = view->visualRect(rowsOf(*w)->index(row, 0));
            return image.pixelColor(cell.right() - 4, cell.center().y());
        };
        const QPalette p = view->palette();
        const QColor selected = background(1);
        EXPECT_TRUE(selected == p.color(QPalette::Active, QPalette::Highlight) ||
                    selected == p.color(QPalette::Inactive, QPalette::Highlight))
            << selected.name().toStdString();
        EXPECT_NE(selected, background(0));
        // The selected row's text is drawn in a colour that stands out from the highlight.
        const QRect cell = view->visualRect(rowsOf(*w)->index(1, 1));
        bool textSeen = false;
        for (int x = cell.left(); x < cell.right() && !textSeen; ++x)
            for (int y = cell.top(); y < cell.bottom() && !textSeen; ++y)
                textSeen = image.pixelColor(x, y) != selected &&
                           qGray(image.pixel(x, y)) > qGray(selected.rgb()) + 60;
        EXPECT_TRUE(textSeen);
    }
}

TEST_F(ListWindowsTest, TheNoColumnHoldsTheNumbersOfAWholeSchool) {
    for (const ListWindow &lw : listWindows()) {
        SCOPED_TRACE(lw.name);
        auto w = open(lw);
        ASSERT_TRUE(waitUntil([&] { return !w->worker().isBusy(); })); // the opening's load
        QCoreApplication::processEvents();
        RowTableModel *rows = rowsOf(*w);
        auto *view = w->control<QTreeView>("超级列表框1");
        // The widest position of a list of a million rows: what a cell needs to show it whole.
        std::vector<RowTableModel::Row> one{{QStringLiteral("1000000"), QStringLiteral("x")}};
        rows->setRows(one);
        QCoreApplication::processEvents();
        // (QTreeView's own width of the column's contents, reached through its public base.)
        EXPECT_GE(view->columnWidth(0), static_cast<QAbstractItemView *>(view)->sizeHintForColumn(0));
    }
}
