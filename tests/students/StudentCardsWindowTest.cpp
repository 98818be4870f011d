// 打印学员卡 in the student list and in the student form: which students get cards, the print
// preview (its layout, remembered in the settings, its note on numbers that only a QR code can
// carry, its PDF), driven through the scripted dialogs. With ORVANE_SHOT_DIR set, the previews
// are also saved there as pictures (run under a real display for screenshots).
#include "common/core/SchoolSettings.h"
#include "common/ui/CardPreview.h"
#include "students/StudentListWindow.h"
#include "tests/students/StudentFormTestSupport.h"

#include <QDateEdit>
#include <QItemSelectionModel>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QTreeView>

#include <algorithm>

using namespace orvane;
using namespace orvane::students;
using namespace orvane::test;

namespace {

// What a test saw of a preview while it was open.
struct Seen {
    QString title;
    QStringList numbers;
    QString note;
    int pages = -1;
};

void shoot(QWidget &w, const QString &name) {
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + '/' + name + ".png");
}

// Shows the preview, waits for its pages and notes what it shows.
Seen look(QDialog &d, const QString &shot) {
    auto *preview = dynamic_cast<CardPreview *>(&d);
    Seen seen;
    if (!preview)
        return seen;
    preview->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(preview));
    EXPECT_TRUE(waitUntil([&] { return preview->preview()->pageCount() > 0; }));
    seen.title = preview->windowTitle();
    for (const CardStudent &s : preview->students())
        seen.numbers << s.number;
    seen.note = preview->note();
    seen.pages = preview->preview()->pageCount();
    shoot(*preview, shot);
    return seen;
}

int pdfPages(const QString &pdf) {
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf("Pages:");
    return at < 0 ? -1 : out.mid(at + 6).section('\n', 0, 0).trimmed().toInt();
}

class StudentCardsWindowTest : public StudentFormTest {
  protected:
    void SetUp() override {
        StudentFormTest::SetUp();
        // Registered on 2026-03-02, 2026-01-05 and 2026-03-10.
        ASSERT_TRUE(app.exec(
            "INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程, 报名时间) VALUES "
            "('20260001', '张三', '正常听课', '<XM>电脑培训<KC>办公软件<BC>上午班,', '2026-03-02 09:00:00'),"
            "('S2026-104', '李四', '免费试听', '', '2026-01-05 10:00:00'),"
            "('学2026', '王五', '网上报名', '<XM>英语<KC>英语口语<BC>晚班,', '2026-03-10 18:30:00');"));
        app.writeSettings("[Orvane]\nSchool=明德职业培训学校\n");
        writePng(app.path() + "/Photos/20260001.pzv", QColor(40, 90, 160), QSize(300, 400));
    }

    std::unique_ptr<StudentListWindow> openList() {
        auto w = std::make_unique<StudentListWindow>(texts());
        EXPECT_TRUE(w->initialise());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        settle(*w);
        return w;
    }
    static void selectRows(StudentListWindow &w, std::initializer_list<int> rows) {
        auto *selection = w.control<QTreeView>("超级列表框1")->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(w.rows()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Clicks the button and waits until the window's work and the windows it opened are done.
    void click(ModuleWindow &w, const char *button) {
        const size_t before = dialogs.shown.size();
        QTest::mouseClick(w.control<QPushButton>(button), Qt::LeftButton);
        settle(w);
        ASSERT_TRUE(waitUntil([&] { return dialogs.shown.size() > before && !w.worker().isBusy(); }));
    }
    QString layoutSetting() const { return SchoolSettings(app.path()).value(setting::Cards); }
};

// The selected students get cards, in list order; the preview names the number that gets the
// QR code alone, its layout choice is kept for the next preview, and it writes the PDF of the
// layout chosen.
TEST_F(StudentCardsWindowTest, ListPrintsTheSelectedStudents) {
    auto w = openList();
    selectRows(*w, {0, 2});
    shoot(*w, "学员管理");
    const QString pdf = app.path() + "/卡片";
    dialogs.fileAnswers.push_back(pdf);
    Seen seen, oneEach;
    dialogs.onWindow = [&](QDialog &d) {
        seen = look(d, "学员管理-打印学员卡");
        auto &preview = dynamic_cast<CardPreview &>(d);
        EXPECT_EQ(preview.cardLayout(), CardLayout::TenPerPage);
        preview.print(); // the print dialog, cancelled: nothing printed, nothing told
        preview.setCardLayout(CardLayout::OnePerPage);
        EXPECT_TRUE(waitUntil([&] { return preview.preview()->pageCount() == 2; }));
        preview.savePdf();
        return int(QDialog::Rejected);
    };
    click(*w, "按钮3");
    EXPECT_EQ(seen.title, "打印学员卡");
    EXPECT_EQ(seen.numbers, QStringList({"20260001", "学2026"}));
    EXPECT_EQ(seen.pages, 1);
    EXPECT_TRUE(seen.note.contains("学2026")) << seen.note.toStdString();
    EXPECT_FALSE(seen.note.contains("20260001"));
    EXPECT_EQ(layoutSetting(), "1");
    // The file gets its suffix, and one card-sized page per student.
    EXPECT_EQ(pdfPages(pdf + ".pdf"), 2);
    ASSERT_FALSE(dialogs.messageTexts().isEmpty());
    EXPECT_TRUE(dialogs.messageTexts().last().startsWith("恭喜:"))
        << dialogs.messageTexts().last().toStdString();
    EXPECT_EQ(std::count_if(dialogs.shown.begin(), dialogs.shown.end(),
                            [](const ShownDialog &d) { return d.kind == ShownDialog::Printer; }),
              1);

    // The next preview opens in the layout chosen last; a number Code 128 can carry needs no note.
    selectRows(*w, {1});
    dialogs.onWindow = [&](QDialog &d) {
        oneEach = look(d, "学员管理-每页一张");
        EXPECT_EQ(dynamic_cast<CardPreview &>(d).cardLayout(), CardLayout::OnePerPage);
        return int(QDialog::Rejected);
    };
    click(*w, "按钮3");
    EXPECT_EQ(oneEach.numbers, QStringList({"S2026-104"}));
    EXPECT_EQ(oneEach.note, "");
}

// The cards print the school's name as the school keeps it (its table Setting, which 设置 on any
// PC writes), not this PC's copy in its settings file; the file's name stands when the table
// holds none.
TEST_F(StudentCardsWindowTest, CardsNameTheSchoolAsItsTableKeepsIt) {
    ASSERT_TRUE(app.exec("UPDATE Setting SET 值 = '明德职业培训学校(总校)' WHERE 名称 = 'School'"));
    auto w = openList();
    selectRows(*w, {0});
    QString school;
    dialogs.onWindow = [&](QDialog &d) {
        school = dynamic_cast<CardPreview &>(d).school();
        return int(QDialog::Rejected);
    };
    click(*w, "按钮3");
    EXPECT_EQ(school, "明德职业培训学校(总校)");

    ASSERT_TRUE(app.exec("DELETE FROM Setting WHERE 名称 = 'School'"));
    school.clear();
    click(*w, "按钮3");
    EXPECT_EQ(school, "明德职业培训学校");
}

// With no student selected the list asks for a range of registration days and prints the
// students registered on them (both days included); cancelling the question prints nothing.
TEST_F(StudentCardsWindowTest, ListWithoutSelectionPrintsARangeOfRegistrations) {
    auto w = openList();
    selectRows(*w, {});
    QStringList titles;
    Seen seen;
    dialogs.onWindow = [&](QDialog &d) {
        titles << d.windowTitle();
        if (auto *from = d.findChild<QDateEdit *>("从")) {
            from->setDate(QDate(2026, 3, 2));
            d.findChild<QDateEdit *>("到")->setDate(QDate(2026, 3, 10));
            return int(QDialog::Accepted);
        }
        seen = look(d, "学员管理-按报名时间");
        return int(QDialog::Rejected);
    };
    click(*w, "按钮3");
    ASSERT_TRUE(waitUntil([&] { return titles.size() == 2; })) << titles.join(',').toStdString();
    EXPECT_EQ(titles, QStringList({"按报名时间打印学员卡", "打印学员卡"}));
    EXPECT_EQ(seen.numbers, QStringList({"20260001", "学2026"}));

    titles.clear();
    dialogs.onWindow = [&](QDialog &d) {
        titles << d.windowTitle();
        return int(QDialog::Rejected);
    };
    click(*w, "按钮3");
    settle(*w);
    EXPECT_EQ(titles, QStringList({"按报名时间打印学员卡"}));

    // A range without registrations is told, not previewed empty.
    dialogs.onWindow = [&](QDialog &d) {
        titles << d.windowTitle();
        if (auto *from = d.findChild<QDateEdit *>("从")) {
            from->setDate(QDate(2025, 1, 1));
            d.findChild<QDateEdit *>("到")->setDate(QDate(2025, 12, 31));
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    };
    titles.clear();
    click(*w, "按钮3");
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messageTexts().isEmpty(); }));
    EXPECT_EQ(titles, QStringList({"按报名时间打印学员卡"}));
    EXPECT_EQ(dialogs.messageTexts().last(), "对不起,没有要打印学员卡的学员！");
}

// In 添加学员 the card waits for a save: 打印学员卡 is enabled once the student is stored, and
// prints the student just saved (with the first course of the enrolment).
TEST_F(StudentCardsWindowTest, FormPrintsTheStudentJustSaved) {
    auto w = open();
    auto *button = w->control<QPushButton>("按钮5");
    EXPECT_EQ(button->text(), "打印学员卡");
    EXPECT_FALSE(button->isEnabled());
    fillRequired(*w, "S2026-200");
    pick(*w, "A", "x", "1");
    QTest::mouseClick(w->control<QPushButton>("按钮4"), Qt::LeftButton);
    ASSERT_EQ(save(*w), "恭喜:保存学员数据成功！");
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
    shoot(*w, "添加学员");

    Seen seen;
    QString course;
    dialogs.onWindow = [&](QDialog &d) {
        seen = look(d, "添加学员-保存资料后");
        course = dynamic_cast<CardPreview &>(d).students().value(0).course;
        return int(QDialog::Rejected);
    };
    click(*w, "按钮5");
    EXPECT_EQ(seen.numbers, QStringList({"S2026-200"}));
    EXPECT_EQ(course, "x");
    EXPECT_EQ(seen.note, "");
}

} // namespace
