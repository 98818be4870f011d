// The window "添加学员": its layout, the checks and the save with its row, photo file and
// messages, and "重填"; driven through its controls with scripted dialogs against a real
// database.
#include "common/core/Paths.h"
#include "tests/students/StudentFormTestSupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

QStringList items(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

TEST_F(StudentFormTest, OpensWithItsLayoutAndChoices) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), "添加学员");
    EXPECT_EQ(w->size(), QSize(578, 471));
    EXPECT_EQ(w->pos(), QPoint(50, 50));

    struct Place {
        const char *name;
        QString text;
        QRect place;
    };
    const std::vector<Place> places{
        {"标签1", "学员编号:", {8, 7, 96, 24}},         {"分组框1", "基本信息", {5, 38, 419, 122}},
        {"标签3", "性别:", {316, 20, 56, 16}},          {"分组框2", "报名信息", {5, 160, 563, 248}},
        {"标签10", "报名时间:", {230, 46, 64, 24}},     {"标签14", ">>>>>", {181, 136, 60, 24}},
        {"标签15", ">>>>>>", {364, 136, 71, 24}},       {"标签17", "备注:", {6, 218, 56, 16}},
        {"分组框3", "学员个人照", {427, 16, 141, 144}}, {"按钮1", "...", {183, 19, 30, 16}},
        {"按钮2", "保存资料", {446, 413, 96, 24}},      {"按钮3", "重填", {32, 413, 96, 24}},
        {"按钮4", "添加信息", {364, 177, 64, 24}},      {"标签16", "", {143, 410, 286, 24}},
        {"按钮6", "选择照片", {4, 115, 131, 24}},       {"标签18", "已选课程(0): 无", {8, 442, 430, 24}},
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        QWidget *c = w->control<QWidget>(p.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->geometry(), p.place);
        QString text;
        if (auto *l = qobject_cast<QLabel *>(c))
            text = l->text();
        else if (auto *b = qobject_cast<QPushButton *>(c))
            text = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(c))
            text = g->title();
        EXPECT_EQ(text, p.text);
    }
    // The picker's button lies over the right end of the teacher box, on top of it.
    auto *teacherButton = w->control<QPushButton>("按钮1");
    EXPECT_EQ(teacherButton->parentWidget()->childAt(teacherButton->geometry().center()), teacherButton);
    EXPECT_TRUE(w->control<QLabel>("超级链接框1")->text().contains("查看报名课程"));
    EXPECT_TRUE(w->control<QLabel>("超级链接框2")->text().contains("刷新"));

    auto *sex = w->control<QComboBox>("组合框1");
    auto *classType = w->control<QComboBox>("组合框2");
    EXPECT_EQ(items(sex), (QStringList{"男", "女"}));
    EXPECT_EQ(sex->currentText(), "男");
    EXPECT_EQ(items(classType), (QStringList{"正常听课", "免费试听", "网上报名"}));
    EXPECT_EQ(classType->currentText(), "正常听课");
    EXPECT_FALSE(sex->isEditable());
    EXPECT_EQ(w->control<QDateEdit>("日期框1")->date(), formOpenedAt().date());

    // The placeholder: a 300 x 300 JPEG of our own, shown in the picture box.
    const QByteArray placeholder = StudentFormWindow::placeholderPicture();
    EXPECT_TRUE(placeholder.startsWith("\xff\xd8\xff"));
    EXPECT_EQ(QImage::fromData(placeholder).size(), QSize(300, 300));
    EXPECT_EQ(w->picture(), placeholder);
    EXPECT_FALSE(w->control<QLabel>("图片框1")->pixmap().isNull());

    // Opening loads the projects; courses and shifts wait for a pick.
    EXPECT_EQ(w->control<QListWidget>("列表框1")->count(), 2);
    EXPECT_EQ(w->control<QListWidget>("列表框2")->count(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StudentFormTest, OpenFailureIsToldAndTheWindowNeverOpens) {
    StudentFormWindow w({app.dbPath(), QStringLiteral("wrong password"), app.path()});
    EXPECT_FALSE(w.initialise());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "对不起,打开学员数据库失败,请检查是否被占用！");
    EXPECT_EQ(dialogs.shown[0].icon, Icon::Exclamation);
    EXPECT_EQ(dialogs.shown[0].title, "警告");
}

TEST_F(StudentFormTest, EmptyFieldsAreRefusedInOrder) {
    auto w = open();
    struct Row {
        const char *name;
        QString number, studentName, teacher;
        QString text, title;
    };
    // "Empty" is the empty text only: a blank passes.
    const std::vector<Row> rows{
        {"all empty", "", "", "", "对不起,该学员的学员编号不能为空！", "学员编号错误"},
        {"number only", "S1", "", "", "对不起,该学员姓名不能为空！", "学员姓名错误"},
        {"teacher missing", "S1", "张三", "", "对不起,该学员的负责老师不能为空！", "负责老师错误"},
        {"name and teacher but no number", "", "张三", "李老师", "对不起,该学员的学员编号不能为空！",
         "学员编号错误"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        setText(*w, "编辑框1", r.number);
        setText(*w, "编辑框2", r.studentName);
        setText(*w, "编辑框6", r.teacher);
        const size_t before = dialogs.shown.size();
        QTest::mouseClick(w->control<QPushButton>("按钮2"), Qt::LeftButton);
        ASSERT_EQ(dialogs.shown.size(), before + 1); // told at once, on the window's thread
        EXPECT_EQ(dialogs.shown.back().text, r.text);
        EXPECT_EQ(dialogs.shown.back().icon, Icon::Information);
        EXPECT_EQ(dialogs.shown.back().title, r.title);
    }
    settle(*w);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(StudentFormTest, NumbersAreComparedExactly) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"编号\", \"姓名\") VALUES ('Ab7', '旧学员')"));
    auto w = open();
    struct Row {
        QString number;
        QString outcome;
    };
    const QString ok = "恭喜:保存学员数据成功！";
    const QString dup = "对不起,该学员的编号已经存在,请不要重复添加！";
    const std::vector<Row> rows{
        {"Ab7", dup}, {"ab7", ok}, {"AB7", ok}, {"Ab7 ", ok}, {" ", ok}, {"ab7", dup}, {"Ab7 ", dup},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(("[" + r.number + "]").toStdString());
        fillRequired(*w, r.number);
        EXPECT_EQ(save(*w), r.outcome);
    }
    const ShownDialog &last = dialogs.shown.back();
    EXPECT_EQ(last.icon, Icon::Exclamation);
    EXPECT_EQ(last.title, "发现重复");
    EXPECT_EQ(rowCount(), 5);
    EXPECT_EQ(stored("Ab7", "姓名"), "旧学员"); // the stored student is untouched
}

// The form on the school's file or on its server alike.
class StudentFormOnEngine : public StudentFormTest, public ::testing::WithParamInterface<Place> {
  protected:
    StudentFormOnEngine() : StudentFormTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, StudentFormOnEngine, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(StudentFormOnEngine, SavePressedTwiceQuicklyStoresOneRow) {
    auto w = open();
    fillRequired(*w, "Q1");
    auto *button = w->control<QPushButton>("按钮2");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() == 2; }));
    EXPECT_EQ(dialogs.messageTexts(),
              (QStringList{"恭喜:保存学员数据成功！", "对不起,该学员的编号已经存在,请不要重复添加！"}));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(dialogs.shown[0].title, "成功");
}

TEST_P(StudentFormOnEngine, StoresTheRowColumnByColumn) {
    auto w = open();
    // Two picks, the first added twice.
    pick(*w, "A", "x", "1");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    pick(*w, "B", "y", "2");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    settle(*w);

    setText(*w, "编辑框1", "S-001");
    setText(*w, "编辑框2", " ");
    setText(*w, "编辑框3", "0571-1234");
    setText(*w, "编辑框4", "13800000000");
    setText(*w, "编辑框5", "杭州 ");
    setText(*w, "编辑框6", "李老师");
    setText(*w, "编辑框7", "不存在的学员");
    setText(*w, "编辑框8", "备注Text");
    w->control<QComboBox>("组合框1")->setCurrentText("女");
    w->control<QComboBox>("组合框2")->setCurrentText("免费试听");
    w->control<QDateEdit>("日期框1")->setDate(QDate(2025, 12, 31));
    // Saved some minutes after the window opened.
    setNowOverride([] { return makeDateTime(2026, 3, 14, 9, 40, 7); });
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");

    struct Column {
        const char *column;
        QString value;
    };
    const std::vector<Column> columns{
        {"编号", "S-001"},
        {"姓名", " "},
        {"性别", "0"},
        {"负责老师", "李老师"},
        {"上课类型", "免费试听"},
        {"推荐学员", "不存在的学员"},
        {"联系电话", "0571-1234"},
        {"联系手机", "13800000000"},
        {"联系地址", "杭州 "},
        {"备注", "备注Text"},
        {"报名时间", "2025-12-31 09:40:07"}, // the chosen date, the save's time of day
        {"培训课程", "<XM>A<KC>x<BC>1,<XM>A<KC>x<BC>1,<XM>B<KC>y<BC>2,"},
        {"毕业", "0"},
        {"结业", "0"},
        {"上次签到", ""},
        {"本次签到", ""},
    };
    for (const Column &c : columns)
        EXPECT_EQ(stored("S-001", c.column), c.value) << c.column;

    // The form keeps everything after a save, the enrolment list included.
    EXPECT_EQ(w->control<QLineEdit>("编辑框1")->text(), "S-001");
    EXPECT_EQ(w->control<QLabel>("标签16")->text(), "B >> y >> 2");
    setText(*w, "编辑框1", "S-002");
    w->control<QComboBox>("组合框1")->setCurrentText("男");
    // The next student, saved later from the same window, gets its own time.
    setNowOverride([] { return makeDateTime(2026, 3, 14, 9, 43, 30); });
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(stored("S-002", "培训课程"), "<XM>A<KC>x<BC>1,<XM>A<KC>x<BC>1,<XM>B<KC>y<BC>2,");
    EXPECT_EQ(stored("S-002", "性别"), "1");
    EXPECT_EQ(stored("S-002", "报名时间"), "2025-12-31 09:43:30");
}

TEST_F(StudentFormTest, LongTextsAreStoredWhole) {
    // Beyond the 32,767 characters a one-line box holds by default: nothing may be cut off.
    auto w = open();
    fillRequired(*w, "S-LONG");
    const QString remark = QStringLiteral("备注ab").repeated(10000); // 40,000 characters
    const QString address = QString(70000, QLatin1Char('x'));
    setText(*w, "编辑框8", remark);
    setText(*w, "编辑框5", address);
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(stored("S-LONG", "备注"), remark);
    EXPECT_EQ(stored("S-LONG", "联系地址"), address);
}

TEST_F(StudentFormTest, PhotoFileHoldsThePictureBytes) {
    auto w = open();
    const QString photos = app.path() + "/Photos/";

    // Without a chosen file: the placeholder, byte for byte.
    fillRequired(*w, "P1");
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(fileBytes(photos + "P1.pzv"), StudentFormWindow::placeholderPicture());

    // Cancelling the dialog at the first double click changes nothing.
    auto *box = w->control<QLabel>("图片框1");
    QTest::mouseDClick(box, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.back().kind, ShownDialog::OpenFile);
    EXPECT_EQ(dialogs.shown.back().title, "");
    EXPECT_EQ(dialogs.shown.back().filter, StudentFormWindow::photoFilter());
    EXPECT_EQ(w->picture(), StudentFormWindow::placeholderPicture());

    // A chosen PNG: its very bytes, shown at once and stored under the .pzv name.
    const QString png = app.path() + "/face.png";
    const QByteArray pngBytes = writePng(png, Qt::darkGreen);
    dialogs.fileAnswers.push_back(png);
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(w->picture(), pngBytes);
    EXPECT_EQ(box->pixmap().toImage().pixelColor(box->width() / 2, box->height() / 2), QColor(Qt::darkGreen));
    fillRequired(*w, "P2");
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(fileBytes(photos + "P2.pzv"), pngBytes);

    // A duplicate writes no photo file.
    QFile::remove(photos + "P2.pzv");
    EXPECT_EQ(save(*w), "对不起,该学员的编号已经存在,请不要重复添加！");
    EXPECT_FALSE(QFile::exists(photos + "P2.pzv"));

    // A cancel after a choice reads the file last chosen again.
    {
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("changed");
    }
    QTest::mouseDClick(box, Qt::LeftButton);
    EXPECT_EQ(w->picture(), QByteArray("changed"));

    // A file that cannot be read (gone, or not a regular file) gives an empty picture and an
    // empty photo file.
    for (const QString &unreadable : {app.path() + "/missing.png", app.path() + "/Photos"}) {
        SCOPED_TRACE(unreadable.toStdString());
        dialogs.fileAnswers.push_back(unreadable);
        QTest::mouseDClick(box, Qt::LeftButton);
        EXPECT_TRUE(w->picture().isEmpty());
        EXPECT_TRUE(box->pixmap().isNull());
    }
    fillRequired(*w, "P3");
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_TRUE(QFile::exists(photos + "P3.pzv"));
    EXPECT_EQ(QFileInfo(photos + "P3.pzv").size(), 0);

    // A save replaces the photo file of its number; no temporary file stays behind.
    EXPECT_EQ(QDir(photos).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"P1.pzv", "P3.pzv"}));
}

TEST_F(StudentFormTest, NumberThatWouldLeaveThePhotoFolderIsSavedWithoutPhoto) {
    auto w = open();
    QDir(app.path()).mkpath("Photos/sub");
    const QStringList numbers{"../escape", "sub/inner", "..\\back", "..", QString("nul") + QChar(0) + "x"};
    for (const QString &number : numbers) {
        SCOPED_TRACE(number.toStdString());
        fillRequired(*w, number);
        EXPECT_EQ(save(*w), "恭喜:保存学员数据成功！");
    }
    EXPECT_EQ(rowCount(), numbers.size());
    EXPECT_EQ(stored("..", "姓名"), "张三");
    // Nothing was written anywhere: not beside Photos, not inside it.
    EXPECT_EQ(
        QDir(app.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase),
        (QStringList{"Backup", "Config", "data", "Photos"}));
    EXPECT_TRUE(QDir(app.path() + "/Photos").entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(app.path() + "/Photos/sub").entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(StudentFormTest, WithoutPhotoFolderTheRowIsStillSaved) {
    ASSERT_TRUE(QDir(app.path() + "/Photos").removeRecursively());
    auto w = open();
    fillRequired(*w, "N1");
    EXPECT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(stored("N1", "姓名"), "张三");
    EXPECT_FALSE(QFile::exists(app.path() + "/Photos"));
}

TEST_F(StudentFormTest, ResetClearsTheFormWithRemarksAndPhotoButKeepsChoicesAndDate) {
    auto w = open();
    const QString png = app.path() + "/face.png";
    const QByteArray pngBytes = writePng(png, Qt::darkGreen);
    dialogs.fileAnswers.push_back(png);
    QTest::mouseDClick(w->control<QLabel>("图片框1"), Qt::LeftButton);
    ASSERT_EQ(w->picture(), pngBytes);

    pick(*w, "A", "x", "1");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    for (const char *name :
         {"编辑框1", "编辑框2", "编辑框3", "编辑框4", "编辑框5", "编辑框6", "编辑框7", "编辑框8"})
        setText(*w, name, QString("text of ") + name);
    w->control<QComboBox>("组合框1")->setCurrentText("女");
    w->control<QComboBox>("组合框2")->setCurrentText("网上报名");
    w->control<QDateEdit>("日期框1")->setDate(QDate(2024, 2, 29));

    QTest::mouseClick(w->control<QPushButton>("按钮3"), Qt::LeftButton);
    for (const char *name :
         {"编辑框1", "编辑框2", "编辑框3", "编辑框4", "编辑框5", "编辑框6", "编辑框7", "编辑框8"})
        EXPECT_EQ(w->control<QLineEdit>(name)->text(), "") << name;
    EXPECT_EQ(w->control<QLabel>("标签16")->text(), "");
    EXPECT_EQ(w->control<QListWidget>("列表框2")->count(), 0);
    EXPECT_EQ(w->control<QListWidget>("列表框3")->count(), 0);
    // The picker starts again with the projects.
    EXPECT_TRUE(waitUntil([&] { return w->control<QListWidget>("列表框1")->count() == 2; }));
    // The photo is the placeholder again, shown as such.
    EXPECT_EQ(w->picture(), StudentFormWindow::placeholderPicture());
    ASSERT_FALSE(w->control<QLabel>("图片框1")->pixmap().isNull());

    EXPECT_EQ(w->control<QComboBox>("组合框1")->currentText(), "女");
    EXPECT_EQ(w->control<QComboBox>("组合框2")->currentText(), "网上报名");
    EXPECT_EQ(w->control<QDateEdit>("日期框1")->date(), QDate(2024, 2, 29));

    // The next student gets no course, no remarks and not the last one's photo.
    fillRequired(*w, "R1");
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(stored("R1", "培训课程"), "");
    EXPECT_EQ(stored("R1", "备注"), "");
    EXPECT_EQ(fileBytes(app.path() + "/Photos/R1.pzv"), StudentFormWindow::placeholderPicture());

    // A cancelled photo dialog after the reset does not bring the earlier file back.
    QTest::mouseDClick(w->control<QLabel>("图片框1"), Qt::LeftButton);
    EXPECT_EQ(w->picture(), StudentFormWindow::placeholderPicture());
}

TEST_F(StudentFormTest, PhotoButtonChoosesThePhotoAsTheDoubleClickDoes) {
    auto w = open();
    const QString png = app.path() + "/face.png";
    const QByteArray pngBytes = writePng(png, Qt::darkBlue);
    dialogs.fileAnswers.push_back(png);
    QTest::mouseClick(w->control<QPushButton>("按钮6"), Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::OpenFile);
    EXPECT_EQ(w->picture(), pngBytes);
    fillRequired(*w, "P1");
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    EXPECT_EQ(fileBytes(app.path() + "/Photos/P1.pzv"), pngBytes);
}

TEST_F(StudentFormTest, ASaveThatCannotStoreIsToldAsAFailure) {
    auto w = open();
    // The table is gone under the open window: the save can neither check nor store.
    ASSERT_TRUE(app.exec("DROP TABLE Trainee"));
    fillRequired(*w, "F1");
    EXPECT_EQ(save(*w), "对不起,保存学员时出现致命问题！");
    EXPECT_EQ(dialogs.shown.back().icon, Icon::Error);
    EXPECT_EQ(dialogs.shown.back().title, "失败");
    EXPECT_FALSE(QFile::exists(app.path() + "/Photos/F1.pzv"));
}
