// Two desk PCs on one school server, each with an application directory of its own: a student
// registered through the form of one is checked in, with the photo, at the desk of the other.
#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "registration/CheckInWindow.h"
#include "tests/students/StudentFormTestSupport.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

using namespace orvane;
using namespace orvane::test;

namespace {

// Lists every entry, hidden ones included, except . and ..; empty when the folder is empty or
// missing.
QStringList photoFolder(const AppDir &dir) {
    return QDir(dir.path() + "/Photos").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(TwoDesks, AStudentRegisteredAtTheOfficeIsCheckedInWithPhotoAtTheOtherDesk) {
    setNowOverride([] { return makeDateTime(2026, 3, 14, 9, 30, 0); });
    AppDir office(Place::Server);
    AppDir desk(AppDir::SameSchool{office});
    ASSERT_NE(office.path(), desk.path());
    // These catalogue rows are the A, x and 1 that the form's lists select from.
    ASSERT_TRUE(office.exec("INSERT INTO Project VALUES ('A'), ('B');"
                            "INSERT INTO Curriculum VALUES ('x');"
                            "INSERT INTO Shift VALUES ('1'), ('2');"));
    office.writeSettings("[Other]\nLearning=A$1\nDesk=办公室\n");
    // Desk=前台二号 must reappear as 签到台 in the visit's log row.
    desk.writeSettings("[Other]\nMaximum=100\nLearning=A$1\nTime=2\nDesk=前台二号\n");
    ScriptedDialogs dialogs;

    // The office registers the student through the form's controls, with a chosen photo.
    const QString png = office.path() + "/face.png";
    // The returned bytes are compared with the photo's size on the server.
    const QByteArray pngBytes = writePng(png, Qt::darkCyan, QSize(60, 80));
    {
        students::StudentFormWindow form(ExportTexts{office.dbPath(), office.password(), office.path()});
        ASSERT_TRUE(form.initialise());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Each selection is followed by settle, so the worker's loading finishes before the next
        // list is used.
        settle(form);
        form.control<QLineEdit>("编辑框1")->setText("20269001");
        form.control<QLineEdit>("编辑框2")->setText("赵新生");
        form.control<QLineEdit>("编辑框6")->setText("李老师");
        ASSERT_EQ(form.control<QComboBox>("组合框2")->currentText(), "正常听课");
        selectItem(form.control<QListWidget>("列表框1"), "A");
        settle(form);
        selectItem(form.control<QListWidget>("列表框2"), "x");
        settle(form);
        selectItem(form.control<QListWidget>("列表框3"), "1");
        QTest::mouseClick(form.control<QPushButton>("按钮4"), Qt::LeftButton);
        // The answer is queued before the double-click, so the file dialog opened by it returns
        // the PNG.
        dialogs.fileAnswers.push_back(png);
        QTest::mouseDClick(form.control<QLabel>("图片框1"), Qt::LeftButton);
        QTest::mouseClick(form.control<QPushButton>("按钮2"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialogs.messageTexts().contains("恭喜:保存学员数据成功！"); }))
            << dialogs.messageTexts().join(" | ").toStdString();
    }
    // On the server, not in either PC's folder.
    EXPECT_EQ(office.queryValue("SELECT \"培训课程\" FROM Trainee WHERE \"编号\" = '20269001'"),
              "<XM>A<KC>x<BC>1,");
    EXPECT_EQ(
        office.queryValue("SELECT octet_length(\"照片\") FROM Photo WHERE \"编号\" = '20269001'").toInt(),
        pngBytes.size());
    // The photo went only to the server's Photo table; no file was written in the office's folder.
    EXPECT_TRUE(photoFolder(office).isEmpty()) << photoFolder(office).join(' ').toStdString();

    // The other PC's desk finds the student and shows the photo; the visit names that desk.
    setProgramDirectoryOverride(desk.path());
    {
        CheckInWindow w(ExportTexts{desk.dbPath(), desk.password(), desk.path()});
        w.setPause([] {});
        ASSERT_TRUE(w.initialise());
        w.show();
        w.control<QLineEdit>("编辑框1")->setText("20269001");
        QTest::mouseClick(w.control<QPushButton>("按钮1"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !w.isBusy() && w.statusText().startsWith("签到成功"); }))
            << w.statusText().toStdString() << " | " << dialogs.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(w.control<QLabel>("标签3")->text(), "20269001");
        EXPECT_EQ(w.control<QLabel>("标签7")->text(), "赵新生");
        // The photo follows the result once it is decoded.
        ASSERT_TRUE(waitUntil([&] { return !w.control<QLabel>("图片框1")->pixmap().isNull(); }))
            << "the photo comes from the server";
        const QPixmap photo = w.control<QLabel>("图片框1")->pixmap();
        // The centre pixel keeps the PNG's single colour even if the image was scaled to fit.
        EXPECT_EQ(photo.toImage().pixelColor(photo.width() / 2, photo.height() / 2), QColor(Qt::darkCyan));
    }
    // A plain TEST has no TearDown, so the overrides are reset here.
    setProgramDirectoryOverride(QString());
    setNowOverride({});
    EXPECT_EQ(office.joined("SELECT \"编号\" || '|' || \"签到台\" || '|' || \"结果\" FROM CheckinLog"),
              "20269001|前台二号|签到成功");
    EXPECT_EQ(office.queryValue("SELECT \"本次签到\" FROM Trainee WHERE \"编号\" = '20269001'"),
              "2026-03-14 09:30:00");
    EXPECT_TRUE(photoFolder(desk).isEmpty()) << photoFolder(desk).join(' ').toStdString();
}
