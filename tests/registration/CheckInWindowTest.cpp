// The check-in desk driven through its controls: a real database, the settings file, a fixed
// clock, scripted dialogs and a voice that records what would be spoken.
#include "registration/CheckInWindow.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/voice/Voice.h"
#include "tests/support/RecordingVoice.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <sys/stat.h>

// Texts print as themselves in test output.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace orvane;
using namespace orvane::test;

namespace {

const QString Checking = QStringLiteral("正在核对编号:%1信息,请稍后...");
const QString EmptyBox = QStringLiteral("请输入编号信息。");
const QString Queued = QStringLiteral("有任务还在执行中,编号%1稍后核对...");
const QString AcceptedText = QStringLiteral("签到成功:%1的签到已记录。");
const QString NotFoundText = QStringLiteral("未签到:没有编号%1的学员。");
const QString NoCourseText = QStringLiteral("未签到:%1现在没有课程。");
const QString OnlineText = QStringLiteral("未签到:%1是网上报名学员。");
const QString TrialOverText = QStringLiteral("未签到:%1的免费试听时间已到。");
const QString LookupFailedText = QStringLiteral("数据库忙,编号%1未核对,请重试。");
const QString NotStoredText = QStringLiteral("对不起,%1的签到未能保存,请重新签到！");
const QString BusyNotStoredText = QStringLiteral("对不起,数据库忙,%1的签到未能保存,请重试！");
const QString FailedLookupText = QStringLiteral("数据库出错,编号%1未核对,请重试。");

const QDateTime Now = makeDateTime(2024, 3, 5, 10, 0, 0);
const char *const DetailNames[8] = {"标签3",  "标签5",  "标签7",  "标签9",
                                    "标签11", "标签13", "标签15", "标签17"};

// Table rows print as their names in test output.
template <class Case>
requires requires(const Case &c) {
    c.name;
}
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

struct Student {
    QString number = QStringLiteral("10000001");
    QString name = QStringLiteral("张三");
    bool male = true;
    QString teacher = QStringLiteral("李老师");
    QString classType = QStringLiteral("正常听课");
    QString referrer = QStringLiteral("王五");
    QString remarks = QStringLiteral("周二请假");
    QString courses = QStringLiteral("<XM>项目甲<KC>课程一<BC>班次一,");
    QString enrolled = QStringLiteral("2024-02-01 09:30:00");
    QString last;    // 上次签到; "" leaves it unset
    QString current; // 本次签到; "" leaves it unset
    bool graduated = false;
    bool completed = false;
};

QString sqlText(const QString &v) {
    return v.isEmpty() ? QStringLiteral("NULL") : "'" + QString(v).replace('\'', "''") + "'";
}

QString settings(const QString &desk, const QString &other) {
    return "[Orvane]\n" + desk + "\n[Other]\n" + other + "\n";
}

const QString DefaultDesk = QStringLiteral("Voice=1\nGreeting=$姓名$同学你好\nPrompt=$姓名$请到前台办理\n"
                                           "Warning=1\nWarnings=$姓名$现在没有你的课程");
// The same student is checked again and again at one fixed time: no repeat rule here.
const QString DefaultOther = QStringLiteral("Maximum=100\nLearning=项目甲$班次一\nTime=2\nRepeat=0");

class DeskTest : public ::testing::Test {
  protected:
    explicit DeskTest(Place engine = Place::File) : app(engine) {}
    void SetUp() override {
        setProgramDirectoryOverride(app.path());
        setNowOverride([] { return Now; });
    }
    void TearDown() override {
        w.reset();
        setNowOverride({});
        setProgramDirectoryOverride(QString());
    }

    void open(const QString &settingsText = settings(DefaultDesk, DefaultOther)) {
        app.writeSettings(settingsText);
        w = std::make_unique<CheckInWindow>(ExportTexts{app.dbPath(), app.password(), app.path()}, &voice);
        w->setPause([this] { ++checks; });
        ASSERT_TRUE(w->initialise());
        w->show();
    }

    void add(const Student &s) {
        ASSERT_TRUE(app.exec(
            QStringLiteral(
                "INSERT INTO Trainee (编号, 姓名, 性别, 负责老师, 上课类型, 推荐学员, 备注, 培训课程, "
                "报名时间, 上次签到, 本次签到, 毕业, 结业) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, "
                "%11, %12, %13)")
                .arg(sqlText(s.number), sqlText(s.name), s.male ? "1" : "0", sqlText(s.teacher),
                     sqlText(s.classType), sqlText(s.referrer), sqlText(s.remarks), sqlText(s.courses),
                     sqlText(s.enrolled))
                .arg(sqlText(s.last), sqlText(s.current), s.graduated ? "1" : "0", s.completed ? "1" : "0")));
    }
    // The photo where the school keeps it: Photos/ beside a file, the Photo table on a server.
    void writePhoto(const QString &number, const QByteArray &bytes) {
        Database db;
        ASSERT_TRUE(app.open(db));
        ASSERT_TRUE(PhotoStore(&db, app.path()).write(number, bytes));
    }
    QString stored(const QString &column, int rowid = 1) const {
        return app.queryValue(
            QStringLiteral("SELECT \"%1\" FROM Trainee WHERE rowid = %2").arg(column).arg(rowid));
    }

    QLineEdit *box() const { return w->control<QLineEdit>("编辑框1"); }
    QTreeWidget *grid() const { return w->control<QTreeWidget>("超级列表框1"); }
    QLabel *photo() const { return w->control<QLabel>("图片框1"); }
    QLineEdit *remarks() const { return w->control<QLineEdit>("编辑框2"); }
    QStringList details() const {
        QStringList out;
        for (const char *n : DetailNames)
            out << w->control<QLabel>(n)->text();
        return out;
    }
    QColor detailColour(int i = 0) const {
        return w->control<QLabel>(DetailNames[i])->palette().color(QPalette::WindowText);
    }
    QLabel *resultLine() const { return w->control<QLabel>("结果行"); }
    QColor resultColour() const { return resultLine()->palette().color(QPalette::WindowText); }
    QTreeWidget *recent() const { return w->control<QTreeWidget>("最近签到"); }
    // The recent scans as "number name outcome" rows, newest first.
    QStringList recentRows() const {
        QStringList out;
        for (int i = 0; i < recent()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = recent()->topLevelItem(i);
            out << QStringList{item->text(1), item->text(2), item->text(3)}.join(' ');
        }
        return out;
    }
    QStringList gridColumns() const {
        QStringList out;
        for (int c = 0; c < grid()->columnCount(); ++c)
            out << grid()->headerItem()->text(c);
        return out;
    }

    // Types text key by key, as a person or a reader does (keyClicks handles Latin-1 only).
    void type(const QString &text) {
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, box(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }

    // Keys as a card reader sends them, to whatever has the focus in the desk; "\n" is Enter.
    void readerTypes(const QString &keys) {
        for (QChar ch : keys) {
            QWidget *target = w->focusWidget() ? w->focusWidget() : w.get();
            if (ch == '\n')
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_Return, QString("\r"), Qt::NoModifier);
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key(ch.unicode()), QString(ch), Qt::NoModifier);
        }
    }

    // Until no check runs or waits and the last one's closing text is shown.
    bool waitDone(int timeoutMs = 5000) {
        return waitUntil(
            [this] {
                return !w->isBusy() && !w->statusText().isEmpty() &&
                       !w->statusText().startsWith(QStringLiteral("正在核对"));
            },
            timeoutMs);
    }
    // Types the number and presses the button, then waits for the check to finish.
    void checkIn(const QString &number) {
        type(number);
        QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(waitDone()) << w->statusText().toStdString();
    }

    AppDir app;
    ScriptedDialogs dialogs;
    RecordingVoice voice;
    std::atomic<int> checks{0}; // lookups started, counted at their pause
    std::unique_ptr<CheckInWindow> w;
};

TEST_F(DeskTest, OpensWithItsFormClearedAndFocusOnTheNumber) {
    open();
    EXPECT_EQ(w->windowTitle(), "Orvane");
    // The form's controls keep their places below the band of the school's name and clock;
    // the result line and the last scans lie below.
    const int band = CheckInWindow::HeaderHeight;
    EXPECT_EQ(w->width(), 714);
    EXPECT_EQ(box()->geometry(), QRect(85, 10 + band, 323, 30));
    EXPECT_EQ(w->control<QWidget>("分组框4")->geometry(), QRect(5, 334 + band, 699, 48));
    EXPECT_EQ(w->control<QWidget>("状态条1")->geometry(), QRect(0, 389 + band, 708, 20));
    const QRect line = resultLine()->geometry();
    EXPECT_GE(line.top(), 409 + band);
    EXPECT_EQ(line.left(), 0);
    EXPECT_EQ(line.width(), w->width());
    EXPECT_GE(QFontInfo(resultLine()->font()).pixelSize(), 28);
    EXPECT_GT(recent()->geometry().top(), line.bottom());
    EXPECT_LE(recent()->geometry().bottom(), w->height());
    EXPECT_EQ(recent()->columnCount(), 4);
    EXPECT_EQ(w->control<QPushButton>("按钮1")->text(), "学员签到");
    EXPECT_EQ(w->control<QLabel>("标签16")->text(), "上次签到:");
    EXPECT_EQ(details(), QStringList(8, QString()));
    EXPECT_EQ(grid()->columnCount(), 0);
    EXPECT_EQ(w->focusWidget(), box());
    auto *bar = w->control<QStatusBar>("状态条1");
    auto *caption = bar->findChild<QLabel *>("状态条1部分0");
    auto *part = bar->findChild<QLabel *>("状态条1部分1");
    ASSERT_TRUE(caption && part);
    EXPECT_EQ(caption->text(), "状态:");
    EXPECT_EQ(caption->width(), 50);
    EXPECT_EQ(part->width(), 300);
    EXPECT_TRUE(dialogs.shown.empty());
}

struct AutoStartCase {
    const char *name;
    const char *maximum;
    const char *typed;  // typed key by key
    const char *pasted; // then inserted in one change
    int checks;
};

class AutoStart : public DeskTest, public ::testing::WithParamInterface<AutoStartCase> {};

TEST_P(AutoStart, StartsWhenTheBoxReachesMaximumBytes) {
    const AutoStartCase &c = GetParam();
    open(settings(DefaultDesk,
                  QStringLiteral("Maximum=%1\nLearning=项目甲$班次一").arg(QString::fromUtf8(c.maximum))));
    const QString typed = QString::fromUtf8(c.typed), pasted = QString::fromUtf8(c.pasted);
    type(typed);
    if (!pasted.isEmpty())
        box()->insert(pasted);
    if (c.checks == 0) {
        QTest::qWait(CheckInWindow::QuietGapMs * 3);
        EXPECT_EQ(checks, 0);
        EXPECT_EQ(box()->text(), typed + pasted);
        EXPECT_EQ(w->statusText(), QString());
    } else {
        ASSERT_TRUE(waitDone());
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(details()[0], typed + pasted); // the whole text was looked up
        EXPECT_EQ(box()->text(), QString());
    }
}

INSTANTIATE_TEST_SUITE_P(Maximum, AutoStart,
                         ::testing::Values(AutoStartCase{"SevenOfEight", "8", "1234567", "", 0},
                                           AutoStartCase{"EighthStarts", "8", "12345678", "", 1},
                                           AutoStartCase{"PasteOfTwelveStartsOnce", "8", "", "123456789012",
                                                         1},
                                           AutoStartCase{"ChineseCountsTwoShort", "8", "张三12", "", 0},
                                           AutoStartCase{"ChineseCountsTwo", "8", "张三1234", "", 1},
                                           AutoStartCase{"FractionCut", "8.9", "12345678", "", 1},
                                           AutoStartCase{"FullWidthDigits", "８", "12345678", "", 1},
                                           AutoStartCase{"FullWidthSeven", "８", "1234567", "", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ReaderCase {
    const char *name;
    const char *maximum;
    // Cards as a reader types them: "\n" is Enter, "|" a reader's quiet gap between cards.
    const char *keys;
    QStringList lookedUp; // the numbers checked, in order
};

class Reader : public DeskTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(Reader, EveryCardIsOneCheckInTheOrderScanned) {
    const ReaderCase &c = GetParam();
    Student a, b, ten;
    a.number = "20260013";
    b.number = "20260021";
    b.name = "李四";
    ten.number = "2026001399";
    ten.name = "王十";
    add(a);
    add(b);
    add(ten);
    open(settings(QStringLiteral("Voice=1\nGreeting=$姓名$"),
                  QStringLiteral("Maximum=%1\nLearning=项目甲$班次一").arg(QString::fromUtf8(c.maximum))));
    // Long enough that the next card comes while a check runs.
    w->setPause([this] {
        ++checks;
        QThread::msleep(150);
    });
    for (QChar ch : QString::fromUtf8(c.keys)) {
        if (ch == '\n')
            QTest::keyClick(box(), Qt::Key_Return);
        else if (ch == '|')
            QTest::qWait(CheckInWindow::QuietGapMs + 150);
        else
            type(QString(ch));
    }
    ASSERT_TRUE(waitDone(10000)) << w->statusText().toStdString();
    EXPECT_EQ(checks, c.lookedUp.size());
    QStringList names;
    for (const QString &n : c.lookedUp)
        names << (n == a.number ? a.name : n == b.number ? b.name : ten.name);
    EXPECT_EQ(voice.spoken(), names); // greeted in the order scanned, each once
    for (int row = 1; row <= 3; ++row) {
        const QString number = stored("编号", row);
        EXPECT_EQ(stored("本次签到", row), c.lookedUp.contains(number) ? "2024-03-05 10:00:00" : "") << row;
    }
    EXPECT_EQ(w->statusText(), AcceptedText.arg(names.last()));
    EXPECT_EQ(box()->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Reader,
    ::testing::Values(
        ReaderCase{"TwoWithEnterInOneBurst", "8", "20260013\n20260021\n", {"20260013", "20260021"}},
        ReaderCase{"TwoWithoutEnter", "8", "20260013|20260021", {"20260013", "20260021"}},
        ReaderCase{"TwoWithEnterBelowMaximum", "100", "20260013\n20260021\n", {"20260013", "20260021"}},
        ReaderCase{"TenInOneBurstIsLookedUpWhole", "8", "2026001399", {"2026001399"}},
        ReaderCase{"ThreeWhileTheFirstRuns",
                   "8",
                   "20260013|2026001399|20260021",
                   {"20260013", "2026001399", "20260021"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, EmptyBoxAsksForANumberAndLeavesTheCourses) {
    add(Student{});
    open();
    checkIn("10000001");
    ASSERT_EQ(grid()->columnCount(), 1);
    QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
    EXPECT_EQ(w->statusText(), EmptyBox);
    EXPECT_FALSE(w->isBusy());
    EXPECT_EQ(gridColumns(), QStringList{"项目甲"});
}

TEST_F(DeskTest, ANumberTakenWhileACheckRunsWaitsItsTurn) {
    add(Student{});
    open();
    std::atomic<bool> release{false};
    w->setPause([&] {
        ++checks;
        for (int i = 0; i < 2500 && !release; ++i)
            QThread::msleep(2);
    });
    type("10000001");
    auto *button = w->control<QPushButton>("按钮1");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w->statusText(), Checking.arg("10000001"));
    EXPECT_EQ(box()->text(), QString()); // free for the next number at once
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w->statusText(), EmptyBox);
    type("99999999");
    QTest::keyClick(box(), Qt::Key_Return); // Enter starts a check as the button does
    EXPECT_EQ(w->statusText(), Queued.arg("99999999"));
    release = true;
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
    EXPECT_EQ(details()[0], "99999999");
    EXPECT_EQ(w->statusText(), NotFoundText.arg("99999999"));
}

TEST_F(DeskTest, EveryColumnOfThePreviousStudentGoesBeforeTheNext) {
    Student a;
    a.courses =
        "<XM>项目甲<KC>课程一<BC>班次一,<XM>项目乙<KC>课程二<BC>班次二,<XM>项目丙<KC>课程三<BC>班次三,";
    Student b;
    b.number = "10000002";
    b.courses = "<XM>项目丁<KC>课程四<BC>班次一,";
    add(a);
    add(b);
    open();
    checkIn("10000001");
    EXPECT_EQ(gridColumns(), (QStringList{"项目甲", "项目乙", "项目丙"}));
    checkIn("10000002");
    EXPECT_EQ(gridColumns(), QStringList{"项目丁"});
    EXPECT_EQ(grid()->topLevelItemCount(), 1);
}

// The desk on the school's file or on its server alike.
class DeskOnEngine : public DeskTest, public ::testing::WithParamInterface<Place> {
  protected:
    DeskOnEngine() : DeskTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, DeskOnEngine, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

// A wrong password: the file's key, or the server role's.
TEST_P(DeskOnEngine, DatabaseThatDoesNotOpenIsToldAndTheWindowStaysShut) {
    app.writeSettings(settings(DefaultDesk, DefaultOther));
    CheckInWindow bad(ExportTexts{app.dbPath(), "wrong", app.path()}, &voice);
    EXPECT_FALSE(bad.initialise());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The server says why; the file's message stays as it was.
    EXPECT_EQ(
        dialogs.shown[0].text,
        GetParam() == Place::Server
            ? QStringLiteral(
                  "对不起,打开Orvane数据库失败,请检查是否被占用！\n数据库密码错误,请检查设置中的数据库密码")
            : QStringLiteral("对不起,打开Orvane数据库失败,请检查是否被占用！"));
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(dialogs.shown[0].title, "提示");
}

TEST_P(DeskOnEngine, FoundStudentIsShownInGreenWithPhotoRemarksAndCourses) {
    Student s;
    s.male = false;
    s.last = "2024-03-03 08:30:00";
    s.current = "2024-03-04 08:30:05";
    s.courses =
        "<XM>项目甲<KC>课程一<BC>班次一,<XM>项目乙<KC>课程二<BC>班次二,<xm>项目甲<kc>课程三<bc>班次三,";
    add(s);
    writePhoto(s.number, pngBytes(Qt::blue));
    open();
    checkIn("10000001");
    // The last visit is the one this check-in replaced: the 本次签到 read before it.
    EXPECT_EQ(details(), (QStringList{"10000001", "女", "张三", "李老师", "正常听课", "王五",
                                      "2024年2月1日9时30分", "2024年3月4日8时30分5秒"}));
    // Each fits its label whole (a smaller font where the text is long).
    for (const char *n : DetailNames) {
        auto *l = w->control<QLabel>(n);
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << n;
    }
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
    EXPECT_EQ(w->statusColour(), FoundColour);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(detailColour(i), FoundColour) << i;
    EXPECT_EQ(remarks()->text(), "周二请假");
    ASSERT_FALSE(photo()->pixmap().isNull());
    EXPECT_EQ(
        photo()->pixmap().toImage().pixelColor(photo()->pixmap().width() / 2, photo()->pixmap().height() / 2),
        QColor(Qt::blue));
    EXPECT_EQ(gridColumns(), (QStringList{"项目甲", "项目乙"}));
    ASSERT_EQ(grid()->topLevelItemCount(), 3);
    EXPECT_EQ(grid()->topLevelItem(0)->text(0), "课程一[班次一]");
    EXPECT_EQ(grid()->topLevelItem(0)->text(1), "课程二[班次二]");
    EXPECT_EQ(grid()->topLevelItem(1)->text(0), "课程三[班次三]");
    EXPECT_EQ(grid()->topLevelItem(1)->text(1), "");
    EXPECT_EQ(grid()->topLevelItem(2)->text(0), "");
    // Columns are as wide as their cells, and never narrower than 90.
    for (int c = 0; c < 2; ++c) {
        const int cell = grid()->fontMetrics().horizontalAdvance(grid()->topLevelItem(0)->text(c));
        EXPECT_GE(grid()->header()->sectionSize(c), std::max(cell, 90)) << c;
    }
    // Stored on the student's row, with its visit, in the school's database.
    EXPECT_EQ(stored("上次签到"), "2024-03-04 08:30:05");
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
    EXPECT_EQ(app.joined("SELECT 编号 || '|' || 签到时间 || '|' || 结果 FROM CheckinLog"),
              "10000001|2024-03-05 10:00:00|签到成功");
}

TEST_F(DeskTest, ALongShiftIsShownWhole) {
    Student s;
    s.courses = "<XM>办公软件<KC>文字处理与电子表格<BC>周六上午九点班,";
    add(s);
    open(settings(DefaultDesk, QStringLiteral("Maximum=100\nLearning=办公软件$周六上午九点班")));
    checkIn("10000001");
    ASSERT_EQ(grid()->columnCount(), 1);
    const QString cell = grid()->topLevelItem(0)->text(0);
    EXPECT_EQ(cell, "文字处理与电子表格[周六上午九点班]");
    EXPECT_GE(grid()->header()->sectionSize(0), grid()->fontMetrics().horizontalAdvance(cell));
}

struct OutcomeCase {
    const char *name;
    const char *typed;
    const char *warning;
    QColor colour;
    QStringList labels;
    QStringList spoken;
    QString status;
    QColor statusColour;
    QString line; // the result line
};

class Outcome : public DeskTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, LabelsColourAndSpeechFollowTheOutcome) {
    const OutcomeCase &c = GetParam();
    Student s;
    s.courses = "<XM>项目乙<KC>课程二<BC>班次二,"; // nothing taught now
    s.current = "2024-03-04 08:30:00";
    add(s);
    open(settings(QStringLiteral("Voice=1\nGreeting=$姓名$你好\nWarning=%1\nWarnings=$姓名$现在没有你的课程")
                      .arg(QString::fromUtf8(c.warning)),
                  DefaultOther));
    checkIn(QString::fromUtf8(c.typed));
    EXPECT_EQ(details(), c.labels);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(detailColour(i), c.colour) << i;
    EXPECT_EQ(voice.spoken(), c.spoken);
    EXPECT_EQ(w->statusText(), c.status);
    EXPECT_EQ(w->statusColour(), c.statusColour);
    EXPECT_EQ(resultLine()->text(), c.line);
    EXPECT_EQ(resultColour(), c.statusColour);
    // Nothing is recorded for an unknown number or a student without a course now.
    EXPECT_EQ(stored("本次签到"), "2024-03-04 08:30:00");
    EXPECT_EQ(stored("上次签到"), "");
}

const QStringList FoundLabels{
    "10000001", "男", "张三", "李老师", "正常听课", "王五", "2024年2月1日9时30分", "2024年3月4日8时30分"};

INSTANTIATE_TEST_SUITE_P(Warnings, Outcome,
                         ::testing::Values(OutcomeCase{"NotFoundWarned",
                                                       "99999999",
                                                       "1",
                                                       NotFoundColour,
                                                       QStringList{"99999999"} + QStringList(7, "无记录"),
                                                       {"现在没有你的课程"},
                                                       NotFoundText.arg("99999999"),
                                                       NotFoundColour,
                                                       "编号99999999  无记录"},
                                           OutcomeCase{"NotFoundSilent",
                                                       "99999999",
                                                       "0",
                                                       NotFoundColour,
                                                       QStringList{"99999999"} + QStringList(7, "无记录"),
                                                       {},
                                                       NotFoundText.arg("99999999"),
                                                       NotFoundColour,
                                                       "编号99999999  无记录"},
                                           OutcomeCase{"TrailingBlankIsNotFound",
                                                       "10000001 ",
                                                       "0",
                                                       NotFoundColour,
                                                       QStringList{"10000001 "} + QStringList(7, "无记录"),
                                                       {},
                                                       NotFoundText.arg("10000001 "),
                                                       NotFoundColour,
                                                       "编号10000001   无记录"},
                                           OutcomeCase{"NoCourseWarned",
                                                       "10000001",
                                                       "1",
                                                       NoCourseColour,
                                                       FoundLabels,
                                                       {"张三现在没有你的课程"},
                                                       NoCourseText.arg("张三"),
                                                       NoCourseColour,
                                                       "张三  未签到:现在没有课程"},
                                           // Without warnings the details stay green, but the status tells.
                                           OutcomeCase{"NoCourseSilent",
                                                       "10000001",
                                                       "",
                                                       FoundColour,
                                                       FoundLabels,
                                                       {},
                                                       NoCourseText.arg("张三"),
                                                       NoCourseColour,
                                                       "张三  未签到:现在没有课程"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, NotFoundAfterAStudentClearsThePhotoAndRemarks) {
    add(Student{});
    writePhoto("10000001", pngBytes(Qt::red));
    open();
    checkIn("10000001");
    ASSERT_FALSE(photo()->pixmap().isNull());
    checkIn("ABCDEFGH");
    EXPECT_EQ(details(), QStringList{"ABCDEFGH"} + QStringList(7, "无记录"));
    EXPECT_EQ(detailColour(), NotFoundColour);
    EXPECT_TRUE(photo()->pixmap().isNull());
    EXPECT_EQ(remarks()->text(), QString());
    EXPECT_EQ(grid()->columnCount(), 0);
}

TEST_F(DeskTest, TheFirstOfTwoStudentsWithOneNumberIsShownAndCheckedIn) {
    Student first, second;
    second.name = "李四";
    add(first);
    add(second);
    open();
    checkIn("10000001");
    EXPECT_EQ(details()[2], "张三");
    EXPECT_EQ(stored("本次签到", 1), "2024-03-05 10:00:00");
    EXPECT_EQ(stored("本次签到", 2), "");
}

struct PhotoCase {
    const char *name;
    const char *number;
    const char *file; // where the bytes go, under the application directory
    bool image;
    bool shown;
};

class Photo : public DeskTest, public ::testing::WithParamInterface<PhotoCase> {};

TEST_P(Photo, OnlyAReadableImageInsidePhotosIsShown) {
    const PhotoCase &c = GetParam();
    Student s;
    s.number = QString::fromUtf8(c.number);
    add(s);
    QDir(app.path()).mkpath("Photos/sub");
    QFile f(app.path() + "/" + QString::fromUtf8(c.file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.image ? pngBytes(Qt::green) : QByteArray("not an image"));
    f.close();
    open();
    checkIn(s.number);
    EXPECT_EQ(details()[2], "张三");
    EXPECT_EQ(!photo()->pixmap().isNull(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Photo,
    ::testing::Values(PhotoCase{"Image", "10000001", "Photos/10000001.pzv", true, true},
                      PhotoCase{"NotAnImage", "10000001", "Photos/10000001.pzv", false, false},
                      PhotoCase{"Missing", "10000001", "Photos/other.pzv", true, false},
                      PhotoCase{"OutOfPhotos", "../escape", "escape.pzv", true, false},
                      PhotoCase{"IntoASubfolder", "sub/x", "Photos/sub/x.pzv", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, AFifoOrADeviceAsAPhotoShowsNoneAndDoesNotHang) {
    Student fifo, device;
    device.number = "10000002";
    add(fifo);
    add(device);
    ASSERT_EQ(mkfifo(QFile::encodeName(app.path() + "/Photos/10000001.pzv").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", app.path() + "/Photos/10000002.pzv"));
    open();
    for (const char *number : {"10000001", "10000002"}) {
        checkIn(number);
        EXPECT_EQ(details()[0], number);
        EXPECT_TRUE(photo()->pixmap().isNull()) << number;
        EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
    }
}

struct CourseRuleCase {
    const char *name;
    const char *learning;
    bool matches;
};

class CourseRule : public DeskTest, public ::testing::WithParamInterface<CourseRuleCase> {};

TEST_P(CourseRule, AnEntryMustHoldBothPartsOfARule) {
    const CourseRuleCase &c = GetParam();
    Student s;
    s.courses =
        "<XM>项目甲<KC>课程一<BC>班次一,<XM>项目乙<KC>课程二<BC>班次二,<XM>项目甲<KC>课程三<BC>班次三,";
    add(s);
    open(
        settings(DefaultDesk, QStringLiteral("Maximum=100\nLearning=%1").arg(QString::fromUtf8(c.learning))));
    checkIn("10000001");
    EXPECT_EQ(detailColour(), c.matches ? FoundColour : NoCourseColour);
    EXPECT_EQ(!stored("本次签到").isEmpty(), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Learning, CourseRule,
                         ::testing::Values(CourseRuleCase{"ProjectAndShift", "项目甲$班次一", true},
                                           CourseRuleCase{"PartsFromTwoEntries", "项目乙$班次一", false},
                                           CourseRuleCase{"SecondRule", "项目丙$班次一|项目乙$课程二", true},
                                           CourseRuleCase{"OnePartRule", "项目甲$", false},
                                           CourseRuleCase{"EmptyFirstPart", "$课程三", true},
                                           CourseRuleCase{"ThreeParts", "项目甲$课程一$班次一", false},
                                           CourseRuleCase{"CaseMatters", "项目甲$<bc>", false},
                                           CourseRuleCase{"Missing", "", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, WithNoCourseSetTheDeskSaysWhereToSetThemInsteadOfBlamingTheStudent) {
    add(Student{});
    struct Row {
        const char *learning;
        QString opened; // the status when the desk opens
        QString afterCheck;
    };
    const Row rows[] = {
        {"", noCoursesSetText(), noCoursesSetText()},
        {"项目甲$", noCoursesSetText(), noCoursesSetText()}, // a rule of one part sets nothing
        {"项目乙$班次二", QString(), NoCourseText.arg("张三")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.learning);
        open(settings(DefaultDesk,
                      QStringLiteral("Maximum=100\nLearning=%1").arg(QString::fromUtf8(r.learning))));
        // Told once the desk has read the school (on its worker).
        if (!r.opened.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return w->statusText() == r.opened; }));
        }
        EXPECT_EQ(w->statusText(), r.opened);
        checkIn("10000001");
        EXPECT_EQ(w->statusText(), r.afterCheck);
        EXPECT_EQ(detailColour(), NoCourseColour);
        EXPECT_TRUE(stored("本次签到").isEmpty());
    }
}

struct DecisionCase {
    const char *name;
    const char *classType;
    const char *voice;
    const char *time; // nullptr: no Time key
    int lastSecsAgo;  // 上次签到 this many seconds before now; INT_MIN: never set
    bool accepted;
    QStringList spoken;
};

constexpr int Never = std::numeric_limits<int>::min();

class Decision : public DeskTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, ClassTypeTrialTimeAndVoiceDecide) {
    const DecisionCase &c = GetParam();
    Student s;
    s.classType = QString::fromUtf8(c.classType);
    if (c.lastSecsAgo != Never)
        s.last = Now.addSecs(-c.lastSecsAgo).toString("yyyy-MM-dd HH:mm:ss");
    s.current = "2024-03-05 09:00:00";
    add(s);
    QString other = QStringLiteral("Maximum=100\nLearning=项目甲$班次一");
    if (c.time)
        other += QStringLiteral("\nTime=%1").arg(QString::fromUtf8(c.time));
    open(settings(QStringLiteral("Voice=%1\nGreeting=$姓名$同学你好\nPrompt=$姓名$请到前台办理\nWarning=1")
                      .arg(QString::fromUtf8(c.voice)),
                  other));
    checkIn("10000001");
    EXPECT_EQ(voice.spoken(), c.spoken);
    // A refusal has its own colour and text; the spoken prompt is the same as ever.
    EXPECT_EQ(detailColour(), c.accepted ? FoundColour : RefusedColour);
    EXPECT_EQ(w->statusColour(), c.accepted ? FoundColour : RefusedColour);
    EXPECT_EQ(w->statusText(), (c.accepted                  ? AcceptedText
                                : s.classType == "网上报名" ? OnlineText
                                                            : TrialOverText)
                                   .arg("张三"));
    // 本次签到 was today already: the line also says which visit of the day this is.
    EXPECT_TRUE(resultLine()->text().startsWith("张三  " + QString(c.accepted ? "签到成功"
                                                                   : s.classType == "网上报名"
                                                                       ? "未签到:网上报名学员"
                                                                       : "未签到:免费试听时间已到")))
        << resultLine()->text().toStdString();
    EXPECT_EQ(resultColour(), w->statusColour());
    EXPECT_EQ(details()[2], "张三");
    if (c.accepted) {
        EXPECT_EQ(stored("上次签到"), "2024-03-05 09:00:00");
        EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
    } else {
        EXPECT_EQ(stored("上次签到"), s.last);
        EXPECT_EQ(stored("本次签到"), "2024-03-05 09:00:00");
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

const QStringList Greeted{"张三同学你好"};
const QStringList Prompted{"张三请到前台办理"};

INSTANTIATE_TEST_SUITE_P(
    Rules, Decision,
    ::testing::Values(
        DecisionCase{"RegularGreeted", "正常听课", "1", "2", 3600, true, Greeted},
        DecisionCase{"RegularSilentWithVoiceOff", "正常听课", "0", "2", 3600, true, {}},
        DecisionCase{"OtherTypeIsRegular", "周末班", "1", "2", 3600, true, Greeted},
        DecisionCase{"OnlineRefusedEvenWithVoiceOff", "网上报名", "0", "2", Never, false, Prompted},
        DecisionCase{"Trial1h59Of2", "免费试听", "1", "2", 7140, true, Greeted},
        DecisionCase{"Trial2hOf2", "免费试听", "1", "2", 7200, false, Prompted},
        DecisionCase{"Trial2h59Of2_5", "免费试听", "1", "2.5", 10740, true, Greeted},
        DecisionCase{"Trial3hOf2_5", "免费试听", "1", "2.5", 10800, false, Prompted},
        DecisionCase{"TrialWithoutTimeFirstVisits", "免费试听", "1", nullptr, Never, true, Greeted},
        DecisionCase{"TrialWithoutTimeLater", "免费试听", "1", nullptr, 60, false, Prompted},
        DecisionCase{"TrialTimeLetters", "免费试听", "0", "abc", 60, false, Prompted},
        DecisionCase{"TrialClockSetBack", "免费试听", "1", "2", -3 * 3600, true, Greeted}),
    [](const auto &info) { return std::string(info.param.name); });

struct NameCase {
    const char *name;
    const char *typed;
    const char *key;
    const char *text;
    const char *spoken;
};

class NamePlaceholder : public DeskTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NamePlaceholder, EveryOccurrenceIsReplaced) {
    const NameCase &c = GetParam();
    Student s;
    s.classType = "网上报名";
    add(s);
    Student noCourse;
    noCourse.number = "10000002";
    noCourse.courses = "";
    add(noCourse);
    open(settings(
        QStringLiteral("Voice=1\nWarning=1\n%1=%2").arg(QString::fromUtf8(c.key), QString::fromUtf8(c.text)),
        DefaultOther));
    checkIn(QString::fromUtf8(c.typed));
    EXPECT_EQ(voice.spoken(), QStringList{QString::fromUtf8(c.spoken)});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NamePlaceholder,
    ::testing::Values(NameCase{"None", "10000001", "Prompt", "请到前台", "请到前台"},
                      NameCase{"Once", "10000001", "Prompt", "$姓名$请到前台", "张三请到前台"},
                      NameCase{"Twice", "10000001", "Prompt", "$姓名$,$姓名$请到前台", "张三,张三请到前台"},
                      NameCase{"NoCourseWarning", "10000002", "Warnings", "$姓名$没有课", "张三没有课"},
                      NameCase{"UnknownNumberEmptyName", "77777777", "Warnings", "$姓名$没有课", "没有课"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, MaximumAndVoiceComeFromTheApplicationDirectoryTheRestFromTheSchool) {
    add(Student{});
    open(
        settings(QStringLiteral("Voice=1\nGreeting=应用目录问候"), QStringLiteral("Maximum=8\nLearning=无")));
    // The school's values are its table's (as another PC's 设置 stored them), whatever this
    // PC's file says; Maximum and Voice stay this PC's.
    ASSERT_TRUE(app.exec("UPDATE Setting SET 值 = '程序目录问候' WHERE 名称 = 'Greeting'; "
                         "UPDATE Setting SET 值 = '项目甲$班次一' WHERE 名称 = 'Learning'"));
    type("10000001"); // starts by itself at 8 bytes
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(voice.spoken(), QStringList{"程序目录问候"});
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
}

TEST_F(DeskTest, SettingsAreReadAgainAtEveryCheck) {
    add(Student{});
    open();
    checkIn("10000001");
    app.writeSettings(settings(QStringLiteral("Voice=1\nGreeting=第二次"), DefaultOther));
    checkIn("10000001");
    EXPECT_EQ(voice.spoken(), (QStringList{"张三同学你好", "第二次"}));
    EXPECT_EQ(stored("上次签到"), "2024-03-05 10:00:00");
}

TEST_F(DeskTest, TheLastVisitIsTheOneTheCheckInReplaced) {
    Student s; // never checked in
    add(s);
    open();
    const QList<QDateTime> visits{makeDateTime(2024, 3, 5, 8), makeDateTime(2024, 3, 5, 9, 10, 20),
                                  makeDateTime(2024, 3, 5, 10)};
    QStringList shown;
    for (const QDateTime &visit : visits) {
        setNowOverride([visit] { return visit; });
        checkIn("10000001");
        shown << details()[7];
    }
    // A date never set is not shown as 1899; then each check shows the visit before it.
    EXPECT_EQ(shown, (QStringList{"从未签到", "2024年3月5日8时", "2024年3月5日9时10分20秒"}));
    EXPECT_EQ(stored("上次签到"), "2024-03-05 09:10:20");
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
}

// Another connection holding the database's write lock for longer than the busy wait.
class WriteLock {
  public:
    WriteLock(const AppDir &app, const char *begin) {
        EXPECT_TRUE(db_.open(app.dbPath(), app.password()));
        EXPECT_EQ(sqlite3_exec(db_.handle(), begin, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr); }

  private:
    Database db_;
};

TEST_F(DeskTest, ABusyLookupIsNotAnUnknownNumberAndKeepsTheNumberForARetry) {
    add(Student{});
    writePhoto("10000001", pngBytes(Qt::red));
    open();
    checkIn("10000001"); // a student on show before
    // An exclusive lock keeps readers out of a rollback-journal database; a write-ahead log
    // lets them read on, and only the write is then kept waiting.
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(w->database().handle(), "PRAGMA journal_mode", -1, &st, nullptr);
    const bool readersWait =
        sqlite3_step(st) == SQLITE_ROW &&
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) != "wal";
    sqlite3_finalize(st);
    {
        WriteLock lock(app, "BEGIN EXCLUSIVE");
        checkIn("10000001");
    }
    // Either way it never looks like an unknown number, and nothing unknown is warned of.
    EXPECT_FALSE(details().contains("无记录"));
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
    if (!readersWait) {
        EXPECT_EQ(w->statusText(), BusyNotStoredText.arg("张三"));
        return;
    }
    EXPECT_EQ(w->statusText(), LookupFailedText.arg("10000001"));
    EXPECT_EQ(w->statusColour(), LookupFailedColour);
    EXPECT_TRUE(photo()->pixmap().isNull());
    EXPECT_EQ(voice.spoken(), QStringList{"张三同学你好"}); // no warning for the failed lookup
    EXPECT_EQ(box()->text(), "10000001");
    EXPECT_EQ(box()->selectedText(), "10000001"); // the next card's keys replace it
    // The retry is Enter.
    QTest::keyClick(box(), Qt::Key_Return);
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
    EXPECT_EQ(voice.spoken().size(), 2);
}

TEST_F(DeskTest, ATableThatCannotBeReadIsAFailedLookup) {
    add(Student{});
    open();
    ASSERT_TRUE(app.exec("ALTER TABLE Trainee RENAME TO Gone"));
    checkIn("10000001");
    // Not a lock wait: not told as a busy database.
    EXPECT_EQ(w->statusText(), FailedLookupText.arg("10000001"));
    EXPECT_EQ(resultLine()->text(), "编号10000001  数据库出错,请重试");
    EXPECT_EQ(recentRows(), QStringList{"10000001  数据库出错,请重试"});
    EXPECT_FALSE(details().contains("无记录"));
    EXPECT_TRUE(voice.spoken().isEmpty());
    EXPECT_TRUE(dialogs.shown.empty());
}

struct RefusedWriteCase {
    const char *name;
    std::function<std::unique_ptr<WriteLock>(DeskTest &, CheckInWindow &)> refuse;
    const char *status;
    const char *words;
};

class RefusedWrite : public DeskTest, public ::testing::WithParamInterface<RefusedWriteCase> {
  public:
    using DeskTest::app;
};

TEST_P(RefusedWrite, IsToldAndWarnedNeverGreeted) {
    add(Student{});
    open();
    const std::unique_ptr<WriteLock> lock = GetParam().refuse(*this, *w);
    checkIn("10000001");
    EXPECT_EQ(w->statusText(), QString::fromUtf8(GetParam().status).arg("张三"));
    EXPECT_EQ(w->statusColour(), NotStoredColour);
    EXPECT_EQ(resultLine()->text(), QStringLiteral("张三  ") + QString::fromUtf8(GetParam().words));
    EXPECT_EQ(resultColour(), NotStoredColour);
    EXPECT_EQ(details()[2], "张三");
    EXPECT_EQ(voice.spoken(), QStringList{"张三现在没有你的课程"}); // the warning, not the greeting
    EXPECT_EQ(stored("本次签到"), "");
    EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RefusedWrite,
    ::testing::Values(RefusedWriteCase{"WriteLockHeldPastTheBusyWait",
                                       [](DeskTest &t, CheckInWindow &) {
                                           // Readers go on; the desk's write waits and gives up.
                                           return std::make_unique<WriteLock>(
                                               static_cast<RefusedWrite &>(t).app, "BEGIN IMMEDIATE");
                                       },
                                       "对不起,数据库忙,%1的签到未能保存,请重试！", "数据库忙,请重试"},
                      RefusedWriteCase{"ReadOnlyDatabase",
                                       [](DeskTest &, CheckInWindow &w) {
                                           // The desk's connection refuses every write, as one on a
                                           // write-protected file does (file modes do not stop root).
                                           sqlite3_exec(w.database().handle(), "PRAGMA query_only = 1",
                                                        nullptr, nullptr, nullptr);
                                           return std::unique_ptr<WriteLock>();
                                       },
                                       "对不起,%1的签到未能保存,请重新签到！", "未能保存,请重新签到"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ConflictCase {
    const char *name;
    int changes; // times another desk changes the row between this desk's read and write
    bool stored;
};

class Conflict : public DeskTest, public ::testing::WithParamInterface<std::tuple<Place, ConflictCase>> {
  protected:
    Conflict() : DeskTest(std::get<0>(GetParam())) {}
};

TEST_P(Conflict, ARowChangedByAnotherDeskIsDecidedAgain) {
    const ConflictCase &c = std::get<1>(GetParam());
    Student s;
    s.current = "2024-03-05 08:00:00";
    add(s);
    open();
    // The clock is read between the lookup and the write: the other desk writes there.
    std::atomic<int> left{c.changes};
    std::atomic<int> minute{0};
    setNowOverride([&] {
        if (left.fetch_sub(1) > 0)
            app.exec(
                QStringLiteral("UPDATE Trainee SET 上次签到 = 本次签到, 本次签到 = '2024-03-05 09:%1:00'")
                    .arg(++minute, 2, 10, QChar('0')));
        return Now;
    });
    checkIn("10000001");
    if (c.stored) {
        // Stored on the row as the other desk left it; greeted once, after the write.
        EXPECT_EQ(stored("上次签到"), "2024-03-05 09:01:00");
        EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
        EXPECT_EQ(voice.spoken(), QStringList{"张三同学你好"});
        EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
        EXPECT_EQ(details()[7], "2024年3月5日9时1分");
    } else {
        EXPECT_EQ(stored("本次签到").left(14), "2024-03-05 09:");
        EXPECT_EQ(voice.spoken(), QStringList{"张三现在没有你的课程"});
        EXPECT_EQ(w->statusText(), NotStoredText.arg("张三"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    OtherDesk, Conflict,
    ::testing::Combine(::testing::ValuesIn(BothPlaces),
                       ::testing::Values(ConflictCase{"Once", 1, true},
                                         ConflictCase{"AtEveryAttempt", CheckIn::MaxAttempts, false})),
    [](const auto &info) { return placeName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

struct FocusCase {
    const char *name;
    // Puts the focus somewhere in the desk, as a click or the keyboard would.
    std::function<void(DeskTest &, CheckInWindow &)> moveFocus;
};

class Focus : public DeskTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(Focus, AReaderTypingAnywhereInTheDeskChecksInAndTheRemarksStayAsShown) {
    Student a, b;
    b.number = "10000002";
    b.name = "李四";
    b.remarks = "周末可能请假";
    add(a);
    add(b);
    open();
    readerTypes("10000002\n"); // a first card shows a student, remarks and courses
    ASSERT_TRUE(waitDone());
    ASSERT_EQ(remarks()->text(), "周末可能请假");
    GetParam().moveFocus(*this, *w);
    readerTypes("10000001\n");
    ASSERT_TRUE(waitDone()) << w->statusText().toStdString();
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
    EXPECT_EQ(stored("本次签到", 1), "2024-03-05 10:00:00");
    EXPECT_EQ(remarks()->text(), "周二请假"); // the new student's, nothing typed into it
    EXPECT_EQ(stored("备注", 2), "周末可能请假");
    EXPECT_EQ(w->focusWidget(), box());
    EXPECT_EQ(box()->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Desk, Focus,
    ::testing::Values(
        FocusCase{"ButtonClicked",
                  [](DeskTest &, CheckInWindow &w) {
                      QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
                  }},
        FocusCase{"ButtonTabbedTo",
                  [](DeskTest &, CheckInWindow &w) { w.control<QPushButton>("按钮1")->setFocus(); }},
        FocusCase{"RemarksFocused",
                  [](DeskTest &, CheckInWindow &w) { w.control<QLineEdit>("编辑框2")->setFocus(); }},
        FocusCase{"CourseGridFocused",
                  [](DeskTest &, CheckInWindow &w) { w.control<QTreeWidget>("超级列表框1")->setFocus(); }},
        FocusCase{"NothingFocused",
                  [](DeskTest &, CheckInWindow &w) {
                      if (QWidget *f = w.focusWidget())
                          f->clearFocus();
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, AClickAnywhereReturnsTheFocusAndTheRemarksRefuseTyping) {
    add(Student{});
    open();
    checkIn("10000001");
    for (QWidget *clicked : {static_cast<QWidget *>(w->control<QPushButton>("按钮1")),
                             static_cast<QWidget *>(remarks()), grid()->viewport()}) {
        clicked->setFocus();
        QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(waitUntil([&] { return w->focusWidget() == box(); }, 1000))
            << clicked->objectName().toStdString();
    }
    // Typed straight at the remarks box, keys change nothing there.
    QTest::keyClicks(remarks(), "abc");
    EXPECT_EQ(remarks()->text(), "周二请假");
    EXPECT_TRUE(remarks()->isReadOnly());
}

TEST_F(DeskTest, EveryScanStaysInSightNewestOnTop) {
    Student s;
    s.current = "2024-03-04 08:00:00";
    add(s);
    open();
    std::atomic<bool> release{false};
    w->setPause([&] {
        ++checks;
        for (int i = 0; i < 2500 && !release; ++i)
            QThread::msleep(2);
    });
    // The second card comes while the first is still being checked.
    readerTypes("10000001\n99999999\n");
    release = true;
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(recentRows(), (QStringList{"99999999  无记录", "10000001 张三 签到成功"}));
    EXPECT_EQ(recent()->topLevelItem(0)->text(0), "10:00:00");
    EXPECT_EQ(recent()->topLevelItem(0)->foreground(3).color(), NotFoundColour);
    EXPECT_EQ(recent()->topLevelItem(1)->foreground(0).color(), FoundColour);
    EXPECT_EQ(resultLine()->text(), "编号99999999  无记录");
    EXPECT_EQ(resultColour(), NotFoundColour);

    // Only the last few are kept.
    for (int i = 0; i < CheckInWindow::RecentScans; ++i)
        readerTypes(QStringLiteral("7%1\n").arg(i));
    ASSERT_TRUE(waitDone());
    ASSERT_EQ(recent()->topLevelItemCount(), CheckInWindow::RecentScans);
    EXPECT_EQ(recentRows().first(), "79  无记录");
    EXPECT_EQ(recentRows().last(), "70  无记录");
}

struct VisitCase {
    const char *name;
    const char *last;
    const char *current;
    const char *learning;
    int scans;
    const char *line; // the result line after the last scan
};

class VisitsToday : public DeskTest, public ::testing::WithParamInterface<VisitCase> {};

TEST_P(VisitsToday, AStudentBackTheSameDayIsToldWhichVisitThisIs) {
    const VisitCase &c = GetParam();
    Student s;
    s.last = QString::fromUtf8(c.last);
    s.current = QString::fromUtf8(c.current);
    add(s);
    open(settings(DefaultDesk,
                  QStringLiteral("Maximum=100\nRepeat=0\nLearning=%1").arg(QString::fromUtf8(c.learning))));
    for (int i = 0; i < c.scans; ++i)
        checkIn("10000001");
    EXPECT_EQ(resultLine()->text(), QString::fromUtf8(c.line));
    EXPECT_EQ(voice.spoken().size(), c.scans); // spoken as ever
}

INSTANTIATE_TEST_SUITE_P(
    Visits, VisitsToday,
    ::testing::Values(VisitCase{"FirstEver", "", "", "项目甲$班次一", 1, "张三  签到成功"},
                      VisitCase{"FirstToday", "2024-03-01 08:00:00", "2024-03-04 08:00:00", "项目甲$班次一",
                                1, "张三  签到成功"},
                      VisitCase{"SecondScanHere", "", "2024-03-04 08:00:00", "项目甲$班次一", 2,
                                "张三  签到成功  今天第2次签到"},
                      VisitCase{"SecondToday", "2024-03-04 08:00:00", "2024-03-05 08:00:00", "项目甲$班次一",
                                1, "张三  签到成功  今天第2次签到"},
                      VisitCase{"ThirdToday", "2024-03-05 07:00:00", "2024-03-05 08:00:00", "项目甲$班次一",
                                1, "张三  签到成功  今天第3次签到"},
                      VisitCase{"NoCourseAfterAVisit", "", "2024-03-05 08:00:00", "项目乙$班次二", 1,
                                "张三  未签到:现在没有课程  今天已签到1次"}),
    [](const auto &info) { return std::string(info.param.name); });

struct MarkCase {
    const char *name;
    bool graduated;
    bool completed;
    const char *shown; // the name as the result line and the recent list show it
};

class Marks : public DeskTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Marks, AGraduatedOrCompletedStudentIsMarkedAndCheckedInAsEver) {
    const MarkCase &c = GetParam();
    Student s;
    s.graduated = c.graduated;
    s.completed = c.completed;
    add(s);
    open();
    checkIn("10000001");
    EXPECT_EQ(resultLine()->text(), QString::fromUtf8(c.shown) + "  签到成功");
    EXPECT_EQ(recentRows(), QStringList{"10000001 " + QString::fromUtf8(c.shown) + " 签到成功"});
    EXPECT_EQ(details()[2], "张三");
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
}

INSTANTIATE_TEST_SUITE_P(Students, Marks,
                         ::testing::Values(MarkCase{"Neither", false, false, "张三"},
                                           MarkCase{"Graduated", true, false, "张三（已毕业）"},
                                           MarkCase{"Completed", false, true, "张三（已结业）"},
                                           MarkCase{"Both", true, true, "张三（已毕业、已结业）"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct VoiceLabelCase {
    const char *name;
    const char *voiceSetting;
    bool withVoice;
    Voice::State state;
    const char *label;
};

class VoiceLabel : public DeskTest, public ::testing::WithParamInterface<VoiceLabelCase> {};

TEST_P(VoiceLabel, SpeechThatIsOffOrCannotStartIsShown) {
    const VoiceLabelCase &c = GetParam();
    app.writeSettings(
        settings(QStringLiteral("Voice=%1").arg(QString::fromUtf8(c.voiceSetting)), DefaultOther));
    voice.state_ = c.state;
    w = std::make_unique<CheckInWindow>(ExportTexts{app.dbPath(), app.password(), app.path()},
                                        c.withVoice ? &voice : nullptr);
    ASSERT_TRUE(w->initialise());
    w->show();
    auto *label = w->findChild<QLabel *>("语音状态");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(label->isVisible(), *c.label != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Speech, VoiceLabel,
    ::testing::Values(VoiceLabelCase{"On", "1", true, Voice::State::Ready, ""},
                      VoiceLabelCase{"GreetingOff", "0", true, Voice::State::Ready, "问候语音已关闭"},
                      VoiceLabelCase{"GreetingMissing", "", true, Voice::State::Ready, "问候语音已关闭"},
                      VoiceLabelCase{"EngineDidNotStart", "1", true, Voice::State::Unavailable, "语音不可用"},
                      VoiceLabelCase{"NoVoice", "1", false, Voice::State::Ready, "语音不可用"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskTest, AVoiceThatStartsOrFailsLaterIsLookedAtAgain) {
    voice.state_ = Voice::State::Starting;
    open();
    auto *label = w->findChild<QLabel *>("语音状态");
    EXPECT_EQ(label->text(), QString());
    // The audio output is found missing when the voice first speaks, after the check.
    voice.state_ = Voice::State::Unavailable;
    EXPECT_TRUE(waitUntil([&] { return label->text() == "语音不可用"; }, 2000));
    voice.state_ = Voice::State::Ready;
    EXPECT_TRUE(waitUntil([&] { return label->text().isEmpty() && label->isHidden(); }, 2000));
}

TEST_F(DeskTest, EnterChecksEscapeClearsF5RereadsTheSettingsWithoutAMouse) {
    add(Student{});
    open();
    const QString tip = box()->toolTip();
    for (const char *key : {"回车", "Esc", "F5"})
        EXPECT_TRUE(tip.contains(key)) << key;
    EXPECT_TRUE(w->control<QPushButton>("按钮1")->toolTip().contains("回车"));

    readerTypes("1234");
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Escape);
    EXPECT_EQ(box()->text(), QString());
    EXPECT_EQ(w->focusWidget(), box());
    QTest::qWait(CheckInWindow::QuietGapMs * 2);
    EXPECT_EQ(checks, 0);
    EXPECT_TRUE(w->isVisible()); // Escape never closes the desk

    app.writeSettings(settings(QStringLiteral("Voice=0"), DefaultOther));
    auto *label = w->findChild<QLabel *>("语音状态");
    EXPECT_EQ(label->text(), QString());
    QTest::keyClick(box(), Qt::Key_F5);
    EXPECT_EQ(label->text(), "问候语音已关闭");

    readerTypes("10000001\n");
    ASSERT_TRUE(waitDone());
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
}

} // namespace

// A password inside [Database] Server= (a keyword, or a URI's user:password@) is refused by
// the desk as by the tools, with the tools' words, before any connection: even the right
// password does not open the school so.
class DeskOnServer : public DeskTest {
  protected:
    DeskOnServer() : DeskTest(Place::Server) {}
};

TEST_F(DeskOnServer, APasswordInsideServerIsRefusedAndToldWhy) {
    const struct {
        const char *name;
        QString server;
    } cases[] = {
        {"keyword, the right password", app.server() + " password=" + app.password()},
        {"quoted keyword", app.server() + " password='a b'"},
        {"URI", "postgresql://desk:s3cret@127.0.0.1:1/school"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        QFile ini(app.path() + "/Config/user.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(toGbk(settings(DefaultDesk, DefaultOther) + "[Database]\nPassword=" + app.password() +
                        "\nServer=" + c.server + "\n"));
        ini.close();
        CheckInWindow desk(ExportTexts{app.dbPath(), app.password(), app.path()}, &voice);
        EXPECT_FALSE(desk.initialise());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        const QString text = dialogs.shown[0].text;
        EXPECT_TRUE(text.startsWith("对不起,打开Orvane数据库失败,请检查是否被占用！")) << text.toStdString();
        EXPECT_TRUE(text.contains("the connection string holds a password; give it on standard input or in "
                                  "ORVANE_SERVER_PASSWORD instead (it is stored as [Database] Password)"))
            << text.toStdString();
        EXPECT_FALSE(text.contains(app.password()) || text.contains("s3cret"));
    }
}

namespace {

// With ORVANE_SHOT_DIR set, a picture of the desk for a person to look at.
void shoot(QWidget &w, const QString &name) {
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + '/' + name + ".png");
}

// The desk deciding by the school's timetable and settings, on both engines. Now is Tuesday
// 2024-03-05 10:00.
class DeskSchool : public DeskTest, public ::testing::WithParamInterface<Place> {
  protected:
    DeskSchool() : DeskTest(GetParam()) {}
    void session(const QString &project, const QString &shift, int weekday, const QString &start,
                 const QString &end) {
        ASSERT_TRUE(app.exec(QStringLiteral("INSERT INTO Timetable (项目, 班次, 星期, 开始, 结束) VALUES "
                                            "('%1', '%2', %3, '%4', '%5')")
                                 .arg(project, shift)
                                 .arg(weekday)
                                 .arg(start, end)));
    }
    QString lastResult() const {
        return app.queryValue("SELECT 结果 FROM CheckinLog ORDER BY 序号 DESC LIMIT 1");
    }
    QString running() const { return w->control<QLabel>("当前上课")->text(); }
    // A column of the student of number (rows are renumbered on neither engine by a delete).
    QString of(const QString &number, const QString &column = QStringLiteral("本次签到")) const {
        return app.queryValue(
            QStringLiteral("SELECT \"%1\" FROM Trainee WHERE 编号 = '%2'").arg(column, number));
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, DeskSchool, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(DeskSchool, ASessionRunningNowAdmitsItsStudentsFromEarlyMinutesBeforeItsStart) {
    struct Row {
        const char *early;
        bool admitted;
    };
    for (const Row &row : {Row{"30", true}, Row{"10", false}}) {
        SCOPED_TRACE(row.early);
        w.reset();
        ASSERT_TRUE(app.exec("DELETE FROM Trainee; DELETE FROM Timetable; DELETE FROM CheckinLog"));
        // Twenty minutes ahead; Learning names the other pair, and is not used.
        session("项目甲", "班次一", 2, "10:20", "12:00");
        session("项目乙", "班次二", 6, "08:30", "11:30");
        add(Student{});
        Student other;
        other.number = "20000002";
        other.name = "李四";
        other.courses = "<XM>项目乙<KC>课程二<BC>班次二,";
        add(other);
        open(settings(DefaultDesk,
                      "Maximum=100\nLearning=项目乙$班次二\nTime=2\nEarly=" + QString(row.early)));
        checkIn("10000001");
        if (row.admitted) {
            EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
            EXPECT_EQ(running(), "当前上课: 项目甲·班次一 10:20–12:00");
            EXPECT_EQ(of("10000001"), "2024-03-05 10:00:00");
            shoot(*w, QStringLiteral("desk-admitted-") + placeName(GetParam()).c_str());
        } else {
            EXPECT_EQ(w->statusText(), NoCourseText.arg("张三").chopped(1) + ",下次上课: 周二 10:20。");
            EXPECT_EQ(running(), "当前上课: 无");
            EXPECT_EQ(of("10000001"), "");
        }
        // The other student's session is on Saturday: told when, and nothing stored.
        checkIn("20000002");
        EXPECT_EQ(resultLine()->toolTip(), "李四  未签到:现在没有课程  下次上课: 周六 08:30");
        EXPECT_EQ(details()[2], "李四"); // the details stay the student's
        shoot(*w, QStringLiteral("desk-next-session-") + placeName(GetParam()).c_str());
        EXPECT_EQ(lastResult(), "无课程");
        EXPECT_EQ(of("20000002"), "");
    }
}

TEST_P(DeskSchool, AnEmptyTimetableLeavesItToLearning) {
    add(Student{});
    open();
    checkIn("10000001");
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
    EXPECT_EQ(running(), "");
}

TEST_P(DeskSchool, ASecondScanWithinRepeatMinutesIsShownAndLoggedAndChangesNothing) {
    Student s;
    s.last = "2024-03-04 08:30:00";
    s.current = "2024-03-05 09:55:00";
    add(s);
    open(settings(DefaultDesk, "Maximum=100\nLearning=项目甲$班次一\nTime=2")); // Repeat: 10 by default
    checkIn("10000001");
    EXPECT_EQ(resultLine()->toolTip(), "张三  已签到（09:55）  今天已签到1次");
    EXPECT_TRUE(w->statusText().contains("已签到（09:55）"));
    EXPECT_EQ(lastResult(), "重复刷卡");
    EXPECT_EQ(stored("本次签到"), "2024-03-05 09:55:00");
    EXPECT_EQ(stored("上次签到"), "2024-03-04 08:30:00");
    EXPECT_TRUE(voice.spoken().isEmpty());
    EXPECT_EQ(w->acceptedToday(), 0);

    // Repeat=0 turns it off: the scan is a visit of its own.
    w.reset();
    open(); // Repeat=0
    checkIn("10000001");
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
    EXPECT_EQ(stored("本次签到"), "2024-03-05 10:00:00");
    EXPECT_EQ(w->acceptedToday(), 1);
}

TEST_P(DeskSchool, GraduatedAndCompletedStudentsAreRefusedWhenTheSchoolSaysSo) {
    Student graduated;
    graduated.graduated = true;
    add(graduated);
    Student completed;
    completed.number = "20000002";
    completed.name = "李四";
    completed.completed = true;
    add(completed);
    open(settings(DefaultDesk, DefaultOther + "\nGraduated=1"));
    checkIn("10000001");
    EXPECT_EQ(w->statusText(), "未签到:张三已毕业。");
    EXPECT_EQ(lastResult(), "已毕业");
    checkIn("20000002");
    EXPECT_EQ(w->statusText(), "未签到:李四已结业。");
    EXPECT_EQ(lastResult(), "已结业");
    EXPECT_EQ(of("10000001"), "");
    EXPECT_EQ(of("20000002"), "");

    // Off (as before): checked in like anyone.
    w.reset();
    open();
    checkIn("10000001");
    EXPECT_EQ(w->statusText(), AcceptedText.arg("张三"));
}

TEST_P(DeskSchool, TheFrontDoorBandAndTodaysScansComeBackOnReopen) {
    add(Student{});
    open(settings(DefaultDesk + "\nSchool=明日培训学校", DefaultOther));
    ASSERT_TRUE(waitUntil([this] { return w->acceptedToday() == 0; }));
    EXPECT_EQ(w->control<QLabel>("学校名称")->text(), "明日培训学校");
    EXPECT_TRUE(QRegularExpression("^周[一二三四五六日] \\d\\d:\\d\\d:\\d\\d$")
                    .match(w->control<QLabel>("时钟")->text())
                    .hasMatch())
        << w->control<QLabel>("时钟")->text().toStdString();
    checkIn("10000001");
    checkIn("99999999");
    EXPECT_EQ(w->control<QLabel>("今日签到")->text(), "今日签到: 1");
    w.reset();
    open(settings(DefaultDesk + "\nSchool=明日培训学校", DefaultOther));
    ASSERT_TRUE(waitUntil([this] { return w->acceptedToday() == 1; }));
    EXPECT_EQ(recentRows(), (QStringList{"99999999  无记录", "10000001 张三 签到成功"}));
    // The window grows, and its contents with it; F11 goes full screen.
    const QRect box0 = box()->geometry();
    w->resize(w->width() * 2, w->height() * 2);
    QCoreApplication::processEvents();
    EXPECT_NEAR(w->scale(), 2.0, 0.01);
    EXPECT_GT(box()->geometry().width(), box0.width() * 3 / 2);
    shoot(*w, QStringLiteral("desk-large-") + placeName(GetParam()).c_str());
    QTest::keyClick(box(), Qt::Key_F11);
    EXPECT_TRUE(w->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(box(), Qt::Key_F11);
    EXPECT_FALSE(w->windowState() & Qt::WindowFullScreen);
}

} // namespace
