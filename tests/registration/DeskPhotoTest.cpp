// The desk's photo: shown after the result it belongs to, decoded to the picture box's size,
// and kept for the students seen last without ever showing a photo replaced since.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "registration/CheckInWindow.h"
#include "registration/DeskPhotos.h"
#include "tests/support/RecordingVoice.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const QSize Box(190, 176);

// Saves the image into an in-memory byte array in the named format. If saving fails, the bytes
// stay empty, and later decodes of those bytes come back null.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Makes a solid single-colour image in RGB32. The tests only compare colours, so there are no
// patterns or edges to check.
QImage filled(QSize size, const QColor &colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Samples the middle pixel using integer halves, so a 190x142 picture is read at (95, 71).
QColor centre(const QImage &image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Each case pairs a source size and format with the size the decoded picture must have. The fitted
// size comes from the limiting side and is rounded down. For example, 240x300 is limited by
// height, giving 240*176/300 = 140.8, which becomes 140x176. A small 40x30 is enlarged: 30*190/40
// = 142.5, which becomes 190x142.
struct DecodeCase {
    const char *name;
    QSize size;
    const char *format;
    QSize shown; // fits the box, aspect kept
};

// Makes gtest print the case by its name instead of dumping the raw struct.
void PrintTo(const DecodeCase &c, std::ostream *os) {
    *os << c.name;
}

class DecodedToTheBox : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodedToTheBox, WithItsAspectKept) {
    const DecodeCase &c = GetParam();
    const QImage image = DeskPhotos::decode(encoded(filled(c.size, QColor(0, 0, 255)), c.format), Box);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.shown);
    const QColor mid = centre(image);
    // JPEG compression can shift pure blue slightly. So red plus green may reach 24, and blue may
    // drop to 230.
    EXPECT_LE(mid.red() + mid.green(), 24) << "lossy formats stay close";
    EXPECT_GE(mid.blue(), 230);
}

// The case name becomes the suffix of each generated test name.
INSTANTIATE_TEST_SUITE_P(Photos, DecodedToTheBox,
                         ::testing::Values(DecodeCase{"SmallPng", QSize(40, 30), "PNG", QSize(190, 142)},
                                           DecodeCase{"PortraitPng", QSize(240, 300), "PNG", QSize(140, 176)},
                                           DecodeCase{"CameraJpeg", QSize(1200, 1600), "JPG",
                                                      QSize(132, 176)},
                                           DecodeCase{"WideJpeg", QSize(800, 400), "JPG", QSize(190, 95)},
                                           DecodeCase{"ExactBmp", Box, "BMP", Box}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DeskPhotos, AKeptPictureIsUsedOnlyWhileItsBytesAreTheSame) {
    DeskPhotos photos(Box, 2);
    const QByteArray blue = encoded(filled(QSize(40, 30), Qt::blue), "PNG");
    const QByteArray red = encoded(filled(QSize(40, 30), Qt::red), "PNG");
    EXPECT_EQ(centre(photos.picture("1", blue)), QColor(Qt::blue));
    // A fresh copy with equal contents still counts as the same photo. The decode counter stays at
    // 1.
    EXPECT_EQ(centre(photos.picture("1", QByteArray(blue))), QColor(Qt::blue)); // read again, equal
    EXPECT_EQ(photos.decodes(), 1);
    // The same number with another photo: never the kept one.
    EXPECT_EQ(centre(photos.picture("1", red)), QColor(Qt::red));
    EXPECT_EQ(photos.decodes(), 2);
    EXPECT_EQ(photos.size(), 1);
    // The same bytes under another number are that student's own entry.
    EXPECT_EQ(centre(photos.picture("2", red)), QColor(Qt::red));
    EXPECT_EQ(photos.decodes(), 3);
    // Only the last two students are kept: "1" was used longest ago and goes.
    photos.picture("2", red);
    photos.picture("3", blue);
    EXPECT_EQ(photos.size(), 2);
    photos.picture("1", red);
    EXPECT_EQ(photos.decodes(), 5);
    // Bytes that are no image show nothing, and nothing shows for no bytes.
    EXPECT_TRUE(photos.picture("4", QByteArray("not an image")).isNull());
    EXPECT_TRUE(photos.picture("5", QByteArray()).isNull());
}

class DeskPhoto : public ::testing::TestWithParam<Place> {
  protected:
    // Each place from BothPlaces builds its own program directory and database.
    DeskPhoto() : app(GetParam()) {}
    void SetUp() override {
        setProgramDirectoryOverride(app.path());
        setNowOverride([] { return makeDateTime(2024, 3, 5, 10, 0, 0); });
        // The greeting template substitutes the name, which is why the first check expects 张三同学你好
        // to have been spoken.
        app.writeSettings("[Orvane]\nVoice=1\nGreeting=$姓名$同学你好\n[Other]\nMaximum=100\n"
                          "Learning=项目甲$班次一\nTime=2\nRepeat=0\n");
        // Both trainees share one name and one course. Only the photo tells their check-ins apart.
        for (const char *number : {"10000001", "10000002"})
            ASSERT_TRUE(
                app.exec(QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程) VALUES "
                                        "('%1', '张三', '正常听课', '<XM>项目甲<KC>课程一<BC>班次一,')")
                             .arg(number)));
        w = std::make_unique<CheckInWindow>(ExportTexts{app.dbPath(), app.password(), app.path()}, &voice);
        // A no-op pause keeps check-ins from waiting between steps.
        w->setPause([] {});
        ASSERT_TRUE(w->initialise());
        w->show();
    }
    void TearDown() override {
        // The window is destroyed before the overrides it may still read are cleared.
        w.reset();
        setNowOverride({});
        setProgramDirectoryOverride(QString());
    }
    // Opens its own database connection for each write, so the photo is stored independently of
    // the running window.
    void writePhoto(const QString &number, const QColor &colour) {
        Database db;
        ASSERT_TRUE(app.open(db));
        ASSERT_TRUE(
            PhotoStore(&db, app.path()).write(number, encoded(filled(QSize(240, 300), colour), "JPG")));
    }
    void checkIn(const QString &number) {
        w->control<QLineEdit>("编辑框1")->setText(number);
        QTest::mouseClick(w->control<QPushButton>("按钮1"), Qt::LeftButton);
        // A check counts as finished only when the window is idle and its status starts with the
        // success text. On timeout, the status is printed.
        ASSERT_TRUE(waitUntil([&] { return !w->isBusy() && w->statusText().startsWith("签到成功"); }))
            << w->statusText().toStdString();
    }
    QImage shown() const { return w->control<QLabel>("图片框1")->pixmap().toImage(); }

    AppDir app;
    ScriptedDialogs dialogs;
    RecordingVoice voice;
    std::unique_ptr<CheckInWindow> w;
};

TEST_P(DeskPhoto, ThePhotoFollowsTheResultAndTheGreeting) {
    writePhoto("10000001", Qt::blue);
    // What the desk showed and said at the moment each photo reached the picture box.
    QStringList seen;
    // Records the labels and everything spoken at the moment the photo arrives. This proves the
    // result and greeting come before the picture.
    QObject::connect(w.get(), &CheckInWindow::photoShown, [&](const QString &number) {
        seen << number + "|" + w->control<QLabel>("标签3")->text() + "|" +
                    w->control<QLabel>("结果行")->text() + "|" + voice.spoken().join(',');
    });
    checkIn("10000001");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], "10000001|10000001|张三  签到成功|张三同学你好");
    EXPECT_GT(centre(shown()).blue(), 200);
    // A student without a photo shows none, not the one before.
    checkIn("10000002");
    // The second student has no photo, so no further signal fires and the box is emptied.
    EXPECT_EQ(seen.size(), 1);
    EXPECT_TRUE(w->control<QLabel>("图片框1")->pixmap().isNull());
}

TEST_P(DeskPhoto, AReplacedPhotoIsShownAtTheNextCheckNotTheOneKept) {
    writePhoto("10000001", Qt::blue);
    checkIn("10000001");
    ASSERT_GT(centre(shown()).blue(), 200);
    checkIn("10000002");
    // Checking in 1 again after 2 shows blue. At that point the kept picture is still valid.
    checkIn("10000001");
    ASSERT_GT(centre(shown()).blue(), 200);
    // The stored bytes now differ, so the kept blue picture must not be reused.
    writePhoto("10000001", Qt::red); // changed at the office between two checks
    checkIn("10000001");
    EXPECT_GT(centre(shown()).red(), 200);
    // The thresholds are loose enough to allow for JPEG colour drift.
    EXPECT_LT(centre(shown()).blue(), 40);
}

INSTANTIATE_TEST_SUITE_P(Engines, DeskPhoto, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

} // namespace
