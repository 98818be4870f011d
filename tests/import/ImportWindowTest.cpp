// The window "导入数据库" driven through its controls with scripted dialogs: opening a
// workbook (.xls made by LibreOffice, .xlsx written here), previewing sheets and storing the
// rows in a real database.
#include "import/ImportWindow.h"
#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/core/SchoolSettings.h"
#include "common/ui/RowTableModel.h"
#include "import/SheetPreview.h"
#include "import/TraineeImport.h"
#include "tests/sheet/XlsxFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::import;
using namespace orvane::test;

namespace {

const QDateTime Now = makeDateTime(2026, 12, 13, 9, 30, 15);
const FixtureRow Heading{"编号", "姓名", "性别", "负责老师", "上课类型", "推荐学员", "培训课程", "联系手机"};

// The content of tests/import/fixtures/students.xls (made by LibreOffice from students.fods).
std::vector<FixtureSheet> studentSheets() {
    return {
        {"学员名单",
         {Heading,
          {1001, "张三", "男", "王老师", "正常听课", QDate(2026, 9, 1), "<XM>英语<KC>口语<BC>晚班,",
           13812345678LL},
          {1002, "李四", "女", "王老师", "免费试听", {}, {}, 13900001111LL},
          {"A1003", "王五", {}, "赵老师", "网上报名", "张三", "<XM>数学<KC>代数<BC>早班,", 15000002222LL}}},
        {"无表头",
         {{2001, "赵六", "男", "王老师", "正常听课", 12.5, {}, 13811112222LL},
          {2002, "钱七", "女", "李老师", "免费试听", {}, {}, 13833334444LL},
          {2003, "孙八", "女", "李老师", "正常听课", {}, {}, 13855556666LL}}},
        {"单列", {{"编号"}, {3001}, {3002}}}};
}

class ImportTest : public ::testing::Test {
  protected:
    explicit ImportTest(Place engine = Place::File) : app(engine) {}
    void SetUp() override {
        setNowOverride([] { return Now; });
    }
    void TearDown() override { setNowOverride({}); }

    std::unique_ptr<ImportWindow> window() {
        auto w = std::make_unique<ImportWindow>(ExportTexts{app.dbPath(), app.password(), app.path()});
        EXPECT_TRUE(w->initialise());
        return w;
    }
    QString workbook(const QString &name, const std::vector<FixtureSheet> &sheets) {
        const QString path = app.path() + "/" + name;
        EXPECT_TRUE(writeXlsx(path, sheets));
        return path;
    }
    // Opens a workbook through "打开" and waits until the worker has read it.
    void open(ImportWindow &w, const QString &path) {
        dialogs.fileAnswers.push_back(path);
        w.control<QPushButton>("按钮1")->click();
        EXPECT_TRUE(settled(w));
    }
    // Chooses a sheet as the user does, with a row count typed first, and waits for the list.
    void preview(ImportWindow &w, int item, const QString &count) {
        w.control<QLineEdit>("编辑框1")->setText(count);
        emit w.control<QComboBox>("组合框1")->activated(item);
        EXPECT_TRUE(settled(w));
    }
    // The worker is done and the window has taken what it posted.
    static bool settled(ImportWindow &w) {
        return waitUntil([&] { return !w.busy() && w.control<QPushButton>("按钮1")->isEnabled(); }, 30000);
    }
    // Presses "保存数据库", answers the question (asked once the rows are counted) and waits
    // for the result message.
    QString save(ImportWindow &w, bool answer = true) {
        const size_t before = dialogs.shown.size();
        dialogs.questionAnswers.push_back(answer);
        w.control<QPushButton>("按钮2")->click();
        EXPECT_TRUE(waitUntil([&] { return dialogs.shown.size() > before; }));
        if (!answer)
            return {};
        EXPECT_TRUE(waitUntil([&] { return dialogs.shown.size() > before + 1; }));
        EXPECT_TRUE(settled(w));
        return dialogs.shown.back().text;
    }
    QString lastQuestion() const {
        for (auto it = dialogs.shown.rbegin(); it != dialogs.shown.rend(); ++it) {
            if (it->kind == ShownDialog::Question)
                return it->text;
        }
        return {};
    }
    QStringList stored(const QString &column) const {
        const QString all = app.joined(
            QString("SELECT coalesce(CAST(\"%1\" AS TEXT), '') FROM Trainee ORDER BY rowid").arg(column),
            "|");
        return app.queryValue("SELECT count(*) FROM Trainee") == "0" ? QStringList() : all.split('|');
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

QStringList sheetItems(const ImportWindow &w) {
    QStringList out;
    auto *box = w.control<QComboBox>("组合框1");
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList titles(const ImportWindow &w) {
    QStringList out;
    const auto *model = w.control<QTreeView>("超级列表框1")->model();
    for (int k = 0; k < model->columnCount(); ++k)
        out << model->headerData(k, Qt::Horizontal).toString();
    return out;
}

std::vector<QStringList> listRows(const ImportWindow &w) {
    std::vector<QStringList> out;
    const RowTableModel *m = w.rows();
    for (int i = 0; i < m->rowCount(); ++i) {
        QStringList cells;
        for (int k = 0; k < m->columnCount(); ++k)
            cells << m->text(i, k);
        out.push_back(cells);
    }
    return out;
}

// Puts a row into the list, to see what a later step leaves of it.
void seedList(ImportWindow &w) {
    const_cast<RowTableModel *>(w.rows())->setRows(std::vector<QStringList>{{"x"}});
}

} // namespace

// The import into the school's file or into its server alike.
class ImportOnEngine : public ImportTest, public ::testing::WithParamInterface<Place> {
  protected:
    ImportOnEngine() : ImportTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, ImportOnEngine, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_F(ImportTest, WindowHasItsLayoutAndTexts) {
    auto w = window();
    EXPECT_EQ(w->windowTitle(), "导入数据库");
    EXPECT_EQ(w->size(), QSize(522, 305));
    EXPECT_EQ(w->control<QLabel>("标签1")->text(),
              "A=编号  B=姓名  C=性别  D=负责老师  E=上课类型  F=推荐学员  G=培训课程  H=联系手机");
    EXPECT_EQ(w->control<QPushButton>("按钮1")->text(), "打开");
    EXPECT_EQ(w->control<QLabel>("标签2")->text(), "表名:");
    EXPECT_EQ(w->control<QLabel>("标签3")->text(), "导入个数:");
    EXPECT_EQ(w->control<QLineEdit>("编辑框1")->text(), "100");
    EXPECT_EQ(w->control<QPushButton>("按钮2")->text(), "保存数据库");
    EXPECT_EQ(w->control<QComboBox>("组合框1")->count(), 0);
    EXPECT_TRUE(w->control<QComboBox>("组合框1")->isEditable());
    EXPECT_EQ(titles(*w), (QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}));
    auto *list = w->control<QTreeView>("超级列表框1");
    EXPECT_EQ(list->geometry(), QRect(3, 4, 508, 212));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(list->columnWidth(k), 50);
    EXPECT_EQ(w->rows()->rowCount(), 0);
}

TEST_F(ImportTest, DatabaseAndPasswordComeFromTheProgramDirectory) {
    setProgramDirectoryOverride(app.path());
    app.writeSettings("[Database]\nPassword=" + app.password() + "\n");
    const ExportTexts texts = importDatabase();
    setProgramDirectoryOverride({});
    EXPECT_EQ(texts.dbPath, app.path() + "/data/data.mdb");
    EXPECT_EQ(texts.password, app.password());
    ImportWindow good(texts);
    EXPECT_TRUE(good.initialise());

    // A wrong password: the window is not created and says why.
    ImportWindow bad(ExportTexts{texts.dbPath, "wrong", texts.appDir});
    EXPECT_FALSE(bad.initialise());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text, "对不起,打开数据库失败,请检查是否被占用！");
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
    EXPECT_EQ(dialogs.shown.back().title, "警告");
}

// Opening lists the sheets without "$" and quotes, leaves out tblContacts, makes the first
// current and previews nothing.
TEST_F(ImportTest, OpeningListsTheSheets) {
    const QString xlsx = workbook("students.xlsx", studentSheets());
    const QString others = workbook(
        "others.xlsx", {{"tblContacts", {{"a", "b"}}}, {"My Sheet", {{"a", "b"}}}, {"a$b", {{"a", "b"}}}});
    const QString onlyContacts = workbook("contacts.xlsx", {{"tblContacts", {{"a", "b"}}}});
    QFile junk(app.path() + "/junk.xls");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no workbook");
    junk.close();

    const struct {
        const char *name;
        QString path;
        QStringList items;
        QStringList messages;
    } cases[] = {
        {"xls by LibreOffice", ORVANE_IMPORT_FIXTURES "/students.xls", {"学员名单", "无表头", "单列"}, {}},
        {"xlsx by libxlsxwriter", xlsx, {"学员名单", "无表头", "单列"}, {}},
        {"names cleaned, tblContacts left out", others, {"My Sheet", "ab"}, {}},
        {"nothing left to list",
         onlyContacts,
         {},
         {"测试信息：在这个文件中没有发现可读的内容或这是一个无法识别的文件！"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = window();
        dialogs.shown.clear();
        open(*w, c.path);
        EXPECT_EQ(sheetItems(*w), c.items);
        EXPECT_EQ(dialogs.messageTexts(), c.messages);
        EXPECT_EQ(w->control<QComboBox>("组合框1")->currentIndex(), c.items.isEmpty() ? -1 : 0);
        EXPECT_EQ(w->rows()->rowCount(), 0);
        EXPECT_EQ(titles(*w).size(), 10);
    }

    // Cancelled: nothing changes and nothing is said; the sheets listed stay readable.
    auto w = window();
    open(*w, xlsx);
    dialogs.shown.clear();
    open(*w, QString());
    EXPECT_EQ(sheetItems(*w), (QStringList{"学员名单", "无表头", "单列"}));
    EXPECT_TRUE(dialogs.messageTexts().isEmpty());
    preview(*w, 0, "1");
    EXPECT_EQ(listRows(*w).size(), 1u);
}

// The open dialog shows .xlsx and .xls together, starts in the user's documents folder and,
// once a workbook was opened, in that workbook's folder (kept in this PC's settings).
TEST_F(ImportTest, OpenDialogListsBothKindsAndRemembersTheFolder) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(documents.startsWith(home.path())) << documents.toStdString();
    ASSERT_TRUE(QDir().mkpath(documents));
    QDir(app.path()).mkpath("in");
    const QString xlsx = workbook("in/students.xlsx", studentSheets());

    auto w = window();
    open(*w, xlsx);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const ShownDialog first = dialogs.shown[0];
    EXPECT_EQ(first.kind, ShownDialog::OpenFile);
    EXPECT_TRUE(first.filter.section(";;", 0, 0).contains("*.xlsx *.xls")) << first.filter.toStdString();
    EXPECT_EQ(first.initial, documents);
    EXPECT_EQ(sheetItems(*w), (QStringList{"学员名单", "无表头", "单列"}));
    EXPECT_EQ(SchoolSettings(app.path()).value(setting::ImportFolder), app.path() + "/in");

    // The next window, as the next start of the program, starts where the workbook was.
    auto again = window();
    dialogs.shown.clear();
    open(*again, QString());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].initial, app.path() + "/in");
    // A remembered folder that is gone: the documents again.
    ASSERT_TRUE(QDir(app.path() + "/in").removeRecursively());
    dialogs.shown.clear();
    open(*again, QString());
    EXPECT_EQ(dialogs.shown[0].initial, documents);
    qputenv("HOME", oldHome);
    if (!oldXdg.isEmpty())
        qputenv("XDG_CONFIG_HOME", oldXdg);
}

// A workbook of one sheet is previewed as soon as it is read; after a preview the sheet box
// has the keyboard focus again, so the arrow keys go on choosing sheets.
TEST_F(ImportTest, OneSheetIsPreviewedAtOnceAndTheSheetBoxKeepsTheFocus) {
    const QString one = workbook("one.xlsx", {studentSheets()[0]});
    const QString three = workbook("three.xlsx", studentSheets());
    auto w = window();
    w->show();
    QApplication::setActiveWindow(w.get());
    QTRY_VERIFY(w->isActiveWindow());
    auto *box = w->control<QComboBox>("组合框1");

    open(*w, one);
    EXPECT_EQ(sheetItems(*w), QStringList{"学员名单"});
    ASSERT_EQ(listRows(*w).size(), 3u);
    EXPECT_EQ(listRows(*w)[0][1], "张三");
    EXPECT_EQ(QApplication::focusWidget(), box);

    // With more sheets the user chooses; the box keeps the focus through the read.
    open(*w, three);
    EXPECT_EQ(sheetItems(*w), (QStringList{"学员名单", "无表头", "单列"}));
    EXPECT_EQ(QApplication::focusWidget(), box);
    preview(*w, 1, "100");
    EXPECT_EQ(listRows(*w).size(), 3u);
    EXPECT_EQ(QApplication::focusWidget(), box);
}

// A file that cannot be read after a good one: the window keeps nothing of the good one (no
// sheet, no row to store again) and says the file could not be read.
TEST_F(ImportTest, AnUnreadableFileLeavesNothingOfTheWorkbookBefore) {
    QFile junk(app.path() + "/junk.xls");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no workbook");
    junk.close();
    QFile cut(app.path() + "/cut.xls");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(fileBytes(ORVANE_IMPORT_FIXTURES "/students.xls").left(600));
    cut.close();
    for (const QString &bad : {junk.fileName(), cut.fileName(), app.path() /* a directory */}) {
        SCOPED_TRACE(bad.toStdString());
        auto w = window();
        open(*w, ORVANE_IMPORT_FIXTURES "/students.xls");
        preview(*w, 0, "100");
        ASSERT_EQ(listRows(*w).size(), 3u);
        dialogs.shown.clear();
        open(*w, bad);
        ASSERT_EQ(dialogs.messageTexts(), QStringList{ImportWindow::unreadableMessage().text});
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
        EXPECT_TRUE(sheetItems(*w).isEmpty());
        EXPECT_EQ(w->rows()->rowCount(), 0);
        EXPECT_EQ(titles(*w).size(), 10);
        // Choosing the sheet the box showed before, and saving, store nothing of it.
        emit w->control<QComboBox>("组合框1")->activated(0);
        EXPECT_EQ(save(*w), "成功导入数:0条,跳过重复:0条,失败数:0条");
        EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "0");
    }
}

// Formula results, an empty-text cell, a time-only cell and a blank first row: previewed
// and stored alike from the LibreOffice .xls and .xlsx, no formula stored as an empty cell.
TEST_F(ImportTest, FormulasTimesAndABlankFirstRowAreStoredAsShown) {
    const std::vector<QStringList> expected{
        {"1001", "张三", "男", "", "正常听课", "TRUE", "#DIV/0!", "13812345678"},
        {"1002", "李四", "女", "王老师", "免费试听", "08:30:00", "2", "FALSE"},
        {"1003", "王五", "", "0.3", "", "", "", ""},
    };
    for (const char *name : {"cells.xls", "formulas.xls", "cells.xlsx"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(app.exec("DELETE FROM Trainee"));
        auto w = window();
        open(*w, QStringLiteral(ORVANE_IMPORT_FIXTURES "/") + name);
        preview(*w, 0, "100");
        // The heading row after the blank one is a heading, not a student.
        EXPECT_EQ(listRows(*w), expected);
        EXPECT_EQ(save(*w), "成功导入数:3条,跳过重复:0条,失败数:0条");
        EXPECT_EQ(stored("编号"), (QStringList{"1001", "1002", "1003"}));
        EXPECT_EQ(stored("姓名"), (QStringList{"张三", "李四", "王五"}));
        EXPECT_EQ(stored("性别"), (QStringList{"1", "0", "1"}));
        EXPECT_EQ(stored("推荐学员"), (QStringList{"TRUE", "08:30:00", ""}));
        EXPECT_EQ(stored("培训课程"), (QStringList{"#DIV/0!", "2", ""}));
    }
}

// Reading and previewing run on the worker: meanwhile the window shows a busy cursor and
// takes no other work.
TEST_F(ImportTest, ReadingShowsBusyAndTakesNoOtherWork) {
    auto w = window();
    auto expectBusy = [&] {
        EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
        EXPECT_FALSE(w->control<QPushButton>("按钮1")->isEnabled());
        EXPECT_FALSE(w->control<QPushButton>("按钮2")->isEnabled());
        EXPECT_FALSE(w->control<QComboBox>("组合框1")->isEnabled());
    };
    // Until the worker's result is taken, the window is busy; then it is itself again.
    dialogs.fileAnswers.push_back(ORVANE_IMPORT_FIXTURES "/cells.xls");
    w->control<QPushButton>("按钮1")->click();
    expectBusy();
    EXPECT_TRUE(settled(*w));
    EXPECT_NE(w->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(sheetItems(*w), (QStringList{"公式", "长文本"}));
    w->control<QLineEdit>("编辑框1")->setText("100");
    emit w->control<QComboBox>("组合框1")->activated(0);
    expectBusy();
    EXPECT_TRUE(settled(*w));
    EXPECT_TRUE(w->control<QComboBox>("组合框1")->isEnabled());
    EXPECT_EQ(listRows(*w).size(), 3u);
}

class ImportPreviewTest : public ImportTest, public ::testing::WithParamInterface<const char *> {
  protected:
    QString file() {
        return QString(GetParam()) == "xls" ? QStringLiteral(ORVANE_IMPORT_FIXTURES "/students.xls")
                                            : workbook("students.xlsx", studentSheets());
    }
};

TEST_P(ImportPreviewTest, PreviewOfASheet) {
    const QStringList row1001{
        "1001", "张三", "男", "王老师", "正常听课", "2026-09-01", "<XM>英语<KC>口语<BC>晚班,", "13812345678"};
    const QStringList row2001{"2001", "赵六", "男", "王老师", "正常听课", "12.5", "", "13811112222"};
    const QStringList letters{"A", "B", "C", "D", "E", "F", "G", "H"};
    const struct {
        const char *name;
        int sheet;
        QString count;
        int columns; // -1: the list is left as it was
        std::vector<QString> firstCells;
        QStringList messages;
    } cases[] = {
        {"heading row and 3 rows", 0, "3", 8, {"1001", "1002", "A1003"}, {}},
        {"more asked than the sheet holds", 0, "100", 8, {"1001", "1002", "A1003"}, {}},
        {"first row is data", 1, "2", 8, {"2001", "2002", "2003"}, {}},
        {"count 0", 0, "0", 8, {}, {}},
        {"count 0, first row is data", 1, "0", 8, {"2001"}, {}},
        {"count of letters", 0, "abc", 8, {}, {}},
        {"count with a fraction", 0, "2.9", 8, {"1001", "1002"}, {}},
        {"single column", 2, "100", 0, {}, {"在 单列$中没有找到有效记录！"}},
        {"empty count", 0, "", -1, {"x"}, {"对不起,请输入需要导入名单个数！"}},
    };
    const QString path = file();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = window();
        open(*w, path);
        // Something in the list first, to see what a preview leaves of it.
        seedList(*w);
        dialogs.shown.clear();
        preview(*w, c.sheet, c.count);
        EXPECT_EQ(dialogs.messageTexts(), c.messages);
        if (c.columns < 0) {
            EXPECT_EQ(titles(*w).size(), 10);
        } else {
            EXPECT_EQ(titles(*w), letters.mid(0, c.columns));
        }
        const std::vector<QStringList> rows = listRows(*w);
        ASSERT_EQ(rows.size(), c.firstCells.size());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].value(0), c.firstCells[i]) << i;
        if (c.sheet == 0 && rows.size() == 3) {
            EXPECT_EQ(rows[0], row1001);
        }
        if (c.sheet == 1 && !rows.empty()) {
            EXPECT_EQ(rows[0], row2001);
        }
    }
    // The single-column message names the sheet with its "$", with its own title.
    auto w = window();
    open(*w, path);
    dialogs.shown.clear();
    preview(*w, 2, "100");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "提示信息");
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Information);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportPreviewTest, ::testing::Values("xls", "xlsx"));

TEST_F(ImportTest, ThirtyColumnsHaveLettersUpToZ) {
    FixtureRow wide;
    for (int k = 0; k < 30; ++k)
        wide.push_back(QString("值%1").arg(k)); // 3 or 4 bytes: a heading
    const QString path = workbook("wide.xlsx", {{"宽表", {wide, wide}}});
    auto w = window();
    open(*w, path);
    preview(*w, 0, "5");
    const QStringList t = titles(*w);
    ASSERT_EQ(t.size(), 30);
    EXPECT_EQ(t[0], "A");
    EXPECT_EQ(t[25], "Z");
    for (int k = 26; k < 30; ++k)
        EXPECT_EQ(t[k], "") << k;
    ASSERT_EQ(listRows(*w).size(), 1u);
    EXPECT_EQ(listRows(*w)[0][29], "值29");
}

TEST_F(ImportTest, HeadingTestCountsGbkBytesWithoutBlanks) {
    const struct {
        QStringList row;
        bool data;
    } cases[] = {
        {{"联系手机", "编号"}, false},    // 8 bytes
        {{"联系手机号", "编号"}, true},   // 10 bytes
        {{"联 系 手 机", "编号"}, false}, // blanks do not count
        {{"abcdefgh", ""}, false},        {{"abcdefghi", ""}, true}, {{"13812345678", "赵六"}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firstRowIsData(c.row), c.data) << c.row.join(',').toStdString();
    EXPECT_EQ(requestedRows("100"), 100);
    EXPECT_EQ(requestedRows(" 12abc"), 12);
    EXPECT_EQ(requestedRows("-5"), 0);
    EXPECT_EQ(requestedRows("1e99"), sheet::MaxSheetRows);
}

// 10 rows of which 2 have no number; the mapping of the columns, 性别 and 报名时间.
TEST_P(ImportOnEngine, ImportStoresTheRowsWithANumber) {
    std::vector<FixtureRow> rows{Heading};
    const QString sexes[] = {"男", "", "女 ", "女", "女", "男", "", "女", "男", "女"};
    for (int i = 0; i < 10; ++i) {
        FixtureRow r{i == 3 || i == 7 ? QVariant() : QVariant(QString("S%1").arg(i)),
                     QString("学员%1").arg(i),
                     sexes[i].isEmpty() ? QVariant() : QVariant(sexes[i]),
                     "王老师",
                     "正常听课",
                     "推荐人",
                     "<XM>英语<KC>口语<BC>晚班,",
                     13800000000LL + i};
        rows.push_back(r);
    }
    const QString path = workbook("ten.xlsx", {{"学员", rows}});
    auto w = window();
    open(*w, path);
    preview(*w, 0, "100");
    ASSERT_EQ(listRows(*w).size(), 10u);

    // Cancel stores nothing.
    save(*w, false);
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "0");

    EXPECT_EQ(save(*w), "成功导入数:8条,跳过重复:0条,失败数:2条");
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].text,
              "本次将导入8条,跳过重复0条,无编号2条。本次操作不能逆，是否继续执行？");
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].icon, Icon::Question);
    EXPECT_EQ(stored("编号"), (QStringList{"S0", "S1", "S2", "S4", "S5", "S6", "S8", "S9"}));
    // 性别 is false only for exactly "女": "男", empty and "女 " store true.
    EXPECT_EQ(stored("性别"), (QStringList{"1", "1", "1", "0", "1", "1", "1", "0"}));
    EXPECT_EQ(stored("联系手机")[0], "13800000000");
    EXPECT_EQ(stored("姓名")[3], "学员4");
    EXPECT_EQ(stored("负责老师")[0], "王老师");
    EXPECT_EQ(stored("上课类型")[0], "正常听课");
    EXPECT_EQ(stored("推荐学员")[0], "推荐人");
    EXPECT_EQ(stored("培训课程")[0], "<XM>英语<KC>口语<BC>晚班,");
    EXPECT_EQ(stored("报名时间")[0], "2026-12-13 09:30:15");
    EXPECT_EQ(stored("联系电话")[0], "");
    EXPECT_EQ(stored("毕业")[0], "0");

    // A second press finds every student stored already: the question and the result say so,
    // and nobody is doubled.
    EXPECT_EQ(save(*w), "成功导入数:0条,跳过重复:8条,失败数:2条");
    EXPECT_EQ(lastQuestion(), "本次将导入0条,跳过重复8条,无编号2条。本次操作不能逆，是否继续执行？");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "8");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee WHERE 编号='S0'"), "1");
}

// Numbers already stored and numbers repeated in the sheet are skipped (the first row of a
// repeated number goes in); the enrolment column takes the stored markup or the readable form.
TEST_P(ImportOnEngine, DuplicatesAreSkippedAndReadableCoursesStored) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('K1', '已有')"));
    const QString readable = "电脑培训·办公软件·上午班；英语·英语口语·晚班";
    const QString markup = "<XM>电脑培训<KC>办公软件<BC>上午班,<XM>英语<KC>英语口语<BC>晚班,";
    const QString path = workbook("dups.xlsx", {{"学员",
                                                 {Heading,
                                                  {"K1", "重复已有"},
                                                  {"N1", "新一", {}, {}, {}, {}, readable},
                                                  {"N2", "新二", {}, {}, {}, {}, markup},
                                                  {"N1", "表内重复", {}, {}, {}, {}, "英语"},
                                                  {{}, "无编号"},
                                                  {"k1", "大小写不同", {}, {}, {}, {}, "英语·口语"}}}});
    auto w = window();
    open(*w, path);
    preview(*w, 0, "100");
    ASSERT_EQ(listRows(*w).size(), 6u);
    EXPECT_EQ(save(*w), "成功导入数:3条,跳过重复:2条,失败数:1条");
    EXPECT_EQ(lastQuestion(), "本次将导入3条,跳过重复2条,无编号1条。本次操作不能逆，是否继续执行？");
    EXPECT_EQ(stored("编号"), (QStringList{"K1", "N1", "N2", "k1"}));
    EXPECT_EQ(stored("姓名"), (QStringList{"已有", "新一", "新二", "大小写不同"}));
    // Both forms store the same markup; a text of neither form is stored as it stands.
    EXPECT_EQ(stored("培训课程"), (QStringList{"", markup, markup, "英语·口语"}));
}

// Optional columns headed 课时 and 有效期至, anywhere after the eight stored ones, give each
// row with lessons a package for its first enrolment; a row without lessons gets none.
TEST_P(ImportOnEngine, LessonsAndValidityHeadingsCreateAPackage) {
    FixtureRow heading = Heading;
    heading.push_back("备注");
    heading.push_back("有效期至");
    heading.push_back(" 课 时");
    const QString courses = "英语·英语口语·晚班；电脑·办公·上午班";
    const QString path =
        workbook("lessons.xlsx", {{"学员",
                                   {heading,
                                    {"L1", "甲", {}, {}, {}, {}, courses, {}, "x", "2030-06-30", "48"},
                                    {"L2", "乙", {}, {}, {}, {}, "英语", {}, {}, {}, "10.5"},
                                    {"L3", "丙", {}, {}, {}, {}, courses, {}, {}, "2030/7/1", ""},
                                    {"L4", "丁", {}, {}, {}, {}, "", {}, {}, {}, "5"},
                                    {"L5", "戊", {}, {}, {}, {}, courses, {}, {}, {}, "2.55"}}}});
    auto w = window();
    open(*w, path);
    preview(*w, 0, "100");
    EXPECT_EQ(save(*w), "成功导入数:5条,跳过重复:0条,失败数:0条");
    // L2's enrolment is no enrolment text: no project, no package; nor for L4 (none) and L3, L5
    // (no lessons, or no number of lessons).
    EXPECT_EQ(
        app.joined(
               "SELECT 编号 || '|' || 项目 || '|' || 课程 || '|' || 班次 || '|' || CAST(课时 AS TEXT) || "
               "'|' || CAST(已用 AS TEXT) || '|' || coalesce(有效期至, '') || '|' || 购买时间 FROM Package "
               "ORDER BY 序号",
               ";")
            .replace(".0|", "|"),
        "L1|英语|英语口语|晚班|48|0|2030-06-30|2026-12-13 09:30:15");
}

TEST(ImportLessons, DaysAndHeadingsAsSheetsHoldThem) {
    EXPECT_EQ(sheetDay("2024-06-30"), QDate(2024, 6, 30));
    EXPECT_EQ(sheetDay(" 2024/6/3 "), QDate(2024, 6, 3));
    EXPECT_EQ(sheetDay("2024.6.30 00:00:00"), QDate(2024, 6, 30));
    for (const char *bad : {"", "30/06/2024", "2024-13-01", "明年"})
        EXPECT_FALSE(sheetDay(QString::fromUtf8(bad)).isValid()) << bad;
    EXPECT_EQ(lessonColumns({"编号", "有效期至", "课时"}), std::make_pair(2, 1));
    EXPECT_EQ(lessonColumns({"编号", "姓名"}), std::make_pair(-1, -1));
}

TEST_F(ImportTest, EmptyListAndAllStored) {
    auto w = window();
    // Fresh window: the list has no rows.
    EXPECT_EQ(save(*w), "成功导入数:0条,跳过重复:0条,失败数:0条");
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Information);
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "0");

    open(*w, ORVANE_IMPORT_FIXTURES "/students.xls");
    preview(*w, 1, "100"); // the first row is data: 3 rows
    EXPECT_EQ(save(*w), "成功导入数:3条,跳过重复:0条,失败数:0条");
    EXPECT_EQ(stored("编号"), (QStringList{"2001", "2002", "2003"}));
    EXPECT_EQ(stored("推荐学员")[0], "12.5");
}

// A row the database refuses undoes the whole import: nothing is stored and the message
// says so.
TEST_F(ImportTest, ARefusedRowStoresNone) {
    ASSERT_TRUE(app.exec("CREATE TRIGGER refuse BEFORE INSERT ON Trainee WHEN NEW.\"编号\" = '1002' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto w = window();
    open(*w, ORVANE_IMPORT_FIXTURES "/students.xls");
    preview(*w, 0, "100");
    EXPECT_EQ(save(*w), ImportWindow::importFailedMessage().text);
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Exclamation);
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "0");

    // The database is usable afterwards.
    ASSERT_TRUE(app.exec("DROP TRIGGER refuse"));
    EXPECT_EQ(save(*w), "成功导入数:3条,跳过重复:0条,失败数:0条");
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "3");
}

// While an import runs, another press and a new preview do nothing.
TEST_F(ImportTest, NothingElseWhileAnImportRuns) {
    auto w = window();
    open(*w, ORVANE_IMPORT_FIXTURES "/students.xls");
    preview(*w, 0, "100");
    std::atomic<bool> release{false};
    // Holds the worker, as a long import does.
    w->worker().run([&] {
        while (!release)
            QThread::msleep(5);
    });
    ASSERT_TRUE(w->busy());
    dialogs.shown.clear();
    dialogs.questionAnswers.push_back(true);
    w->control<QPushButton>("按钮2")->click();
    w->control<QLineEdit>("编辑框1")->setText("100");
    emit w->control<QComboBox>("组合框1")->activated(1);
    EXPECT_TRUE(dialogs.shown.empty()); // not even the question
    EXPECT_EQ(listRows(*w)[0][0], "1001");
    release = true;
    w->worker().waitForDone();
    EXPECT_EQ(app.queryValue("SELECT count(*) FROM Trainee"), "0");
}
