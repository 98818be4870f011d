// Student cards written by `orvane --cards N,... --pdf FILE`, read back as a reader reads them:
// every page rendered at 300 dpi (pdftoppm) and decoded (zbarimg), and each decoded text given
// to the check-in desk. The cards' size and places are measured on the PDF itself: its page
// boxes (pdfinfo) and the places of the numbers' text (pdftotext -bbox); its images (pdfimages)
// show that the barcodes are drawn, not pasted in as pictures.
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "registration/CheckIn.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr double PointsPerMm = 72.0 / 25.4;
constexpr double CardWidthPt = 85.60 * PointsPerMm;
constexpr double CardHeightPt = 53.98 * PointsPerMm;

struct Finished {
    int code = -1;
    QString out, err;
};

Finished run(const QString &program, const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Finished r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString launcher() {
    return qEnvironmentVariable("ORVANE_APPDIR") + "/orvane";
}

// A page box of pdfinfo's: width and height in points.
struct PageBox {
    int pages = 0;
    double width = 0, height = 0;
};

PageBox pageBox(const QString &pdf) {
    const Finished r = run("pdfinfo", {"-box", pdf});
    PageBox box;
    const QRegularExpressionMatch pages = QRegularExpression(R"(Pages:\s+(\d+))").match(r.out);
    const QRegularExpressionMatch media =
        QRegularExpression(R"(MediaBox:\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+))").match(r.out);
    if (pages.hasMatch())
        box.pages = pages.captured(1).toInt();
    if (media.hasMatch()) {
        box.width = media.captured(3).toDouble() - media.captured(1).toDouble();
        box.height = media.captured(4).toDouble() - media.captured(2).toDouble();
    }
    return box;
}

// Every symbol zbarimg reads on every page of pdf rendered at 300 dpi, as "TYPE:text", sorted.
QStringList decoded(const QString &pdf, const QString &workDir) {
    const QString prefix = workDir + "/page";
    EXPECT_EQ(run("pdftoppm", {"-r", "300", "-png", pdf, prefix}).code, 0);
    QStringList symbols;
    const QStringList pngs = QDir(workDir).entryList({"page*.png"}, QDir::Files, QDir::Name);
    EXPECT_FALSE(pngs.isEmpty());
    for (const QString &png : pngs) {
        const Finished r = run("zbarimg", {"-q", workDir + '/' + png});
        symbols << r.out.split('\n', Qt::SkipEmptyParts);
        QFile::remove(workDir + '/' + png);
    }
    symbols.sort();
    return symbols;
}

// How many images the PDF holds (pdfimages -list: two lines of heading, then one per image).
int imageCount(const QString &pdf) {
    const Finished r = run("pdfimages", {"-list", pdf});
    return r.code == 0 ? int(r.out.split('\n', Qt::SkipEmptyParts).size()) - 2 : -1;
}

// The top left corner of each word of page 1 that equals one of words (pdftotext -bbox).
QHash<QString, QPointF> wordPlaces(const QString &pdf, const QStringList &words) {
    const Finished r = run("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    QHash<QString, QPointF> places;
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
    for (auto it = word.globalMatch(r.out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (words.contains(m.captured(3)) && !places.contains(m.captured(3)))
            places.insert(m.captured(3), QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return places;
}

class StudentCardsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(launcher()).isExecutable());
        ASSERT_TRUE(work.isValid());
        setProgramDirectoryOverride(app.path()); // the desk's settings
        settings(QString());
        // Numbers as schools give them: digits, letters with "-", Chinese characters.
        addStudent("20260001", "张三");
        addStudent("S2026-104", "李四");
        addStudent("学2026", "王五");
        writePng(app.path() + "/Photos/20260001.pzv", QColor(40, 90, 160), QSize(300, 400));
    }

    void TearDown() override { setProgramDirectoryOverride(QString()); }

    void settings(const QString &orvane) const {
        app.writeSettings(
            "[Orvane]\nSchool=明德职业培训学校\n" + orvane +
            "\n[Other]\nLearning=电脑培训$上午班\nRepeat=0\n[Database]\nPassword=" + app.password() + "\n");
    }
    void addStudent(const QString &number, const QString &name) const {
        ASSERT_TRUE(app.exec(QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程) VALUES "
                                            "('%1', '%2', '正常听课', '<XM>电脑培训<KC>办公软件<BC>上午班,')")
                                 .arg(number, name)));
    }
    Finished cards(const QStringList &numbers) const {
        return run(launcher(), {"--appdir", app.path(), "--cards", numbers.join(','), "--pdf", pdf()});
    }
    QString pdf() const { return work.path() + "/学员卡.pdf"; }

    AppDir app;
    QTemporaryDir work;
};

// Each card's Code 128 barcode and QR code read back its number exactly, a number that Code
// 128 cannot carry gets the QR code alone, and the desk given a decoded text checks that
// student in; on an A4 sheet and on card-sized pages alike.
TEST_F(StudentCardsTest, DecodedNumbersCheckInAtTheDesk) {
    const QStringList numbers{"20260001", "S2026-104", "学2026"};
    const QStringList expected{"CODE-128:20260001", "CODE-128:S2026-104", "QR-Code:20260001",
                               "QR-Code:S2026-104", "QR-Code:学2026"};
    for (const QString &layout : {QStringLiteral("Cards=10"), QStringLiteral("Cards=1")}) {
        SCOPED_TRACE(layout.toStdString());
        settings(layout);
        const Finished r = cards(numbers);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const QStringList symbols = decoded(pdf(), work.path());
        EXPECT_EQ(symbols, expected);
        // The barcodes are drawn, not pasted in as pictures: the one image is the one photo.
        EXPECT_EQ(imageCount(pdf()), 1);

        Database db;
        ASSERT_TRUE(app.open(db));
        RecordSet rs;
        ASSERT_TRUE(rs.bind(&db));
        for (const QString &symbol : symbols) {
            const QString text = symbol.section(':', 1);
            CheckIn desk(rs, app.path(), nullptr);
            desk.setPause({});
            desk.setClock([] { return QDateTime(QDate(2026, 3, 2), QTime(9, 0)); });
            const CheckInResult result = desk.run(text);
            EXPECT_EQ(result.outcome, CheckInOutcome::Accepted) << symbol.toStdString();
            EXPECT_TRUE(result.found);
            EXPECT_EQ(result.labels[0], text);
        }
    }
}

// Ten cards fill one A4 page, two across and five down, each 85.60 x 53.98 mm; the eleventh
// begins a second page. One per page makes pages of the card's own size.
TEST_F(StudentCardsTest, CardsAreIdOneSizeTenToAnA4Page) {
    QStringList numbers;
    for (int i = 1; i <= 11; ++i) {
        numbers << QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
        addStudent(numbers.last(), QStringLiteral("学员%1").arg(i));
    }
    settings("Cards=10");
    Finished r = cards(numbers.mid(0, 10));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    PageBox box = pageBox(pdf());
    EXPECT_EQ(box.pages, 1);
    EXPECT_NEAR(box.width / PointsPerMm, 210.0, 0.1);
    EXPECT_NEAR(box.height / PointsPerMm, 297.0, 0.1);
    // The same part of each card (its number) lies one card's width and height from its
    // neighbours, and the block of cards is centred on the page.
    const QHash<QString, QPointF> at = wordPlaces(pdf(), numbers);
    ASSERT_EQ(at.size(), 10);
    const QPointF first = at.value(numbers[0]);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(numbers[i].toStdString());
        EXPECT_NEAR(at.value(numbers[i]).x() - first.x(), (i % 2) * CardWidthPt, 0.3);
        EXPECT_NEAR(at.value(numbers[i]).y() - first.y(), (i / 2) * CardHeightPt, 0.3);
    }
    const double left = first.x() - (box.width - 2 * CardWidthPt) / 2;
    const double top = first.y() - (box.height - 5 * CardHeightPt) / 2;
    EXPECT_GT(left, 0);
    EXPECT_LT(left, CardWidthPt / 2);
    EXPECT_GT(top, 0);
    EXPECT_LT(top, CardHeightPt / 2);

    r = cards(numbers);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(pageBox(pdf()).pages, 2);

    settings("Cards=1");
    r = cards(numbers.mid(0, 3));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    box = pageBox(pdf());
    EXPECT_EQ(box.pages, 3);
    // A PDF page of Qt's is a whole number of points: the card's page is the nearest one.
    EXPECT_NEAR(box.width, CardWidthPt, 0.5);
    EXPECT_NEAR(box.height, CardHeightPt, 0.5);
}

// A batch with a number no student has writes nothing and says which number; so does a
// command line without the file.
TEST_F(StudentCardsTest, UnknownNumberWritesNoFile) {
    Finished r = cards({"20260001", "不存在-1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("不存在-1")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf()));

    r = run(launcher(), {"--appdir", app.path(), "--cards", "20260001"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("--pdf")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(pdf()));
}

} // namespace
