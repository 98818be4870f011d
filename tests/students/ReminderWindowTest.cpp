// The window "学员提醒" on a school built for it, on both engines: a tab per list, the rows
// each list holds (the same number `orvane --count` prints), sorting by a column of numbers,
// the export of the list as sorted, and the printed list read back from a PDF.
#include "students/ReminderWindow.h"
#include "common/core/Clock.h"
#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/StudentLists.h"
#include "common/sheet/Workbook.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

// Course text for the four N students, in the same project and class as the all-day session added
// in SetUp.
const QString Computer = QStringLiteral("<XM>电脑培训<KC>办公软件<BC>上午班,");

// Gives the stored form of the moment `days` days before now; for example, daysAgo(5) is now minus
// five days.
QString daysAgo(int days) {
    return storedDateTime(now().addDays(-days));
}

// What a program printed and how it ended.
struct Finished {
    int code = -1;
    QString out;
    QString err;
};
// Waits up to 60 seconds and kills the program after that; a killed or crashed program gives code
// -1, so checks for 0 or 1 fail. Standard output is trimmed so that a printed count compares as a
// bare number.
Finished run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError())};
}

class ReminderWindowTest : public ::testing::TestWithParam<Place> {
  protected:
    // The parameter picks the engine that AppDir sets up for the database.
    ReminderWindowTest() : app(GetParam()) {}
    void SetUp() override {
        // For the file engine, the password goes into the settings before SetUp opens the
        // database.
        if (GetParam() == Place::File)
            app.writeSettings("[Database]\nPassword=" + app.password() + "\n");
        // A session all day today, so that it runs whenever the test does.
        Database db;
        ASSERT_TRUE(app.open(db));
        // A session for 电脑培训 上午班 on today's weekday from 00:00 to 23:59, so the N students, whose
        // course text names that project and class, are due today whatever time the test runs.
        Session allDay{0, "电脑培训", "上午班", now().date().dayOfWeek(), "00:00", "23:59"};
        ASSERT_TRUE(addSession(db, allDay));
        QString sql = "INSERT INTO Setting (名称, 值) VALUES ('School', '明德培训学校');";
        // Absent today, in the session: never came, and came 5, 20 and 100 days ago.
        const int ago[] = {-1, 5, 20, 100};
        for (int i = 0; i < 4; ++i)
            sql += QStringLiteral(
                       "INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程, 本次签到, 报名时间) VALUES "
                       "('N%1', '学员%1', '正常听课', '%2', %3, '%4');")
                       .arg(i)
                       .arg(Computer, ago[i] < 0 ? QStringLiteral("NULL") : "'" + daysAgo(ago[i]) + "'",
                            daysAgo(300));
        // Long absent only: the print runs over several pages.
        for (int i = 0; i < 60; ++i)
            sql += QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 本次签到) VALUES "
                                  "('P%1', '长名单学员%1', '正常听课', '%2');")
                       .arg(i, 2, 10, QChar('0'))
                       .arg(daysAgo(30 + i));
        // A trial student who never came.
        sql += QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 报名时间) VALUES "
                              "('T1', '试听生', '免费试听', '%1');")
                   .arg(daysAgo(3));
        // The whole batch runs as one exec, and SetUp stops at the first failure.
        ASSERT_TRUE(app.exec(sql));
    }
    ExportTexts texts() const { return {app.dbPath(), app.password(), app.path()}; }

    // Failures to initialise or to finish loading within 30 seconds are recorded, but the window
    // is still returned, so the test goes on and reports more.
    std::unique_ptr<ReminderWindow> open(const QString &on = QString()) {
        auto w = std::make_unique<ReminderWindow>(texts(), on);
        EXPECT_TRUE(w->initialise());
        EXPECT_TRUE(waitUntil([&] { return !w->isLoading(); }, 30000));
        return w;
    }
    // On a miss, this records a failure and returns the first tab, so the caller still gets a
    // valid reference.
    static const ReminderWindow::Tab &tab(const ReminderWindow &w, const QString &title) {
        for (const ReminderWindow::Tab &t : w.tabs())
            if (t.list->title == title)
                return t;
        ADD_FAILURE() << "no tab " << title.toStdString();
        return w.tabs().front();
    }
    // Reads column c row by row in the model's own order, so on the sorted model it gives the
    // order the view shows.
    static QStringList column(const QAbstractItemModel &m, int c) {
        QStringList cells;
        for (int r = 0; r < m.rowCount(); ++r)
            cells << m.data(m.index(r, c)).toString();
        return cells;
    }

    AppDir app;
    ScriptedDialogs dialogs;
};

// Each test runs once for each engine and is named after it.
INSTANTIATE_TEST_SUITE_P(Engines, ReminderWindowTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(ReminderWindowTest, EachListIsATabWithTheRowsTheLaunchersCountPrints) {
    auto w = open(QStringLiteral("长期未到"));
    auto *tabs = w->control<QTabWidget>("选择夹1");
    // There is one tab for each list.
    ASSERT_EQ(tabs->count(), int(lists::studentLists().size()));
    EXPECT_EQ(w->currentTab().list->title, "长期未到");
    // The four N students, who all take today's session and have not checked in today.
    EXPECT_EQ(tab(*w, "今日未到").rows->rowCount(), 4);
    EXPECT_EQ(tab(*w, "长期未到").rows->rowCount(), 63); // N0 (enrolled 300 days ago), N2, N3 and the 60
    EXPECT_EQ(tab(*w, "试听跟进").rows->rowCount(), 1);
    // The tab text carries the list's count in parentheses, and index 1 is 长期未到.
    EXPECT_EQ(tabs->tabText(1), "长期未到 (63)");
    EXPECT_TRUE(w->control<QLabel>("标签1")->text().startsWith("长期未到: 63 人"));

    const QString launcher = qEnvironmentVariable("ORVANE_APPDIR") + "/orvane";
    for (const ReminderWindow::Tab &t : w->tabs()) {
        // For every tab, the launcher's --count must print that tab's row count and exit with 0.
        const Finished r = run(launcher, {"--appdir", app.path(), "--count", t.list->title});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::number(t.rows->rowCount())) << t.list->title.toStdString();
    }
    // An unknown list name exits with 1, names the known lists on standard error and prints
    // nothing on standard output.
    const Finished unknown = run(launcher, {"--appdir", app.path(), "--count", "课时不足X"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains("今日未到")) << unknown.err.toStdString();
    EXPECT_TRUE(unknown.out.isEmpty());
}

TEST_P(ReminderWindowTest, AColumnOfNumbersSortsByValueAndTheExportFollowsTheShownOrder) {
    auto w = open(QStringLiteral("今日未到"));
    const ReminderWindow::Tab &t = w->currentTab();
    // Registration order until a heading is clicked.
    EXPECT_EQ(column(*t.sorted, 0), (QStringList{"N0", "N1", "N2", "N3"}));
    w->showList("长期未到");
    const ReminderWindow::Tab &absent = w->currentTab();
    // The student columns come first, then 上课类型, 上次签到 and 未到天数, so the last of these sits at size
    // + 2.
    const int days = int(lists::studentColumns().size()) + 2; // 上课类型, 上次签到, 未到天数
    ASSERT_EQ(absent.sorted->headerData(days, Qt::Horizontal).toString(), "未到天数");
    // Setting the header's sort indicator sorts the view's model, as a click on the heading would.
    absent.view->header()->setSortIndicator(days, Qt::AscendingOrder);
    const QStringList sorted = column(*absent.sorted, days);
    // Ascending order gives N2 (20 days), P00 (30) and P01 (31). N1, at 5 days, is not in this
    // list. Numeric order puts 100 after the 80s, where text order would put it before 20.
    EXPECT_EQ(sorted.mid(0, 3), (QStringList{"20", "30", "31"}));
    EXPECT_EQ(sorted.last(), "300"); // N0 never came, enrolled 300 days ago
    EXPECT_EQ(sorted[sorted.size() - 2], "100");

    QTemporaryDir out;
    const QString file = out.path() + "/长期未到.xlsx";
    // The scripted file dialog answers the export's save question with this path.
    dialogs.fileAnswers.push_back(file);
    w->control<QPushButton>("按钮2")->click();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_TRUE(dialogs.shown.back().text.startsWith("导出文件成功"))
        << dialogs.shown.back().text.toStdString();
    const auto book = sheet::openWorkbook(file);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheetNames(), QStringList{"长期未到"});
    // Up to 100 rows is enough for the heading row plus 63 students.
    const auto rows = book->readRows(0, 100);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->text(0, 0), "学员编号");
    EXPECT_EQ(rows->text(0, days), "未到天数");
    // The first data row is N2 at 20 days, so the export keeps the shown sorted order rather than
    // registration order.
    EXPECT_EQ(rows->text(1, days), "20");
    EXPECT_EQ(rows->text(1, 0), "N2");
    EXPECT_EQ(int(rows->rows.size()), 1 + absent.rows->rowCount());
}

TEST_P(ReminderWindowTest, ThePrintedListCarriesTheSchoolTheTitleTheDateAndPageNumbers) {
    auto w = open(QStringLiteral("长期未到"));
    // The 打印 button runs Qt's print preview.
    dialogs.onWindow = [](QDialog &) { return int(QDialog::Rejected); };
    w->control<QPushButton>("按钮3")->click();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().kind, ShownDialog::Window);
    EXPECT_EQ(dialogs.shown.back().title, "打印 长期未到");

    QTemporaryDir out;
    const QString pdf = out.path() + "/list.pdf";
    // The list is printed directly to a landscape PDF, bypassing the preview, so that it can be
    // read back as text.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    w->printTo(&printer);
    // With ORVANE_SHOT_DIR set, the printed list for a person to look at.
    if (const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR"); !dir.isEmpty())
        QFile::copy(pdf, dir + "/reminder-print-" + QString::fromStdString(placeName(GetParam())) + ".pdf");
    // With -layout and "-" as the output, pdftotext writes the text with its layout to standard
    // output.
    const Finished text = run("pdftotext", {"-layout", pdf, "-"});
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    // Pages are split on form feeds; SkipEmptyParts drops the empty piece after the last one.
    const QStringList pages = text.out.split('\f', Qt::SkipEmptyParts);
    // The 63 rows must take at least two pages for the per-page checks to mean anything.
    ASSERT_GE(pages.size(), 2);
    for (int p = 0; p < pages.size(); ++p) {
        EXPECT_TRUE(pages[p].contains("明德培训学校")) << p;
        EXPECT_TRUE(pages[p].contains("长期未到")) << p;
        EXPECT_TRUE(pages[p].contains(now().date().toString("yyyy-MM-dd"))) << p;
        // pdftotext leaves out the blanks around the page number.
        EXPECT_TRUE(QString(pages[p]).remove(' ').contains(
            QStringLiteral("第%1页/共%2页").arg(p + 1).arg(pages.size())))
            << pages[p].toStdString();
        EXPECT_TRUE(pages[p].contains("未到天数")) << p; // the heading row on every page
    }
    // Every student is printed once.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(text.out.count(QStringLiteral("长名单学员%1").arg(i, 2, 10, QChar('0'))), 1) << i;
}

} // namespace
