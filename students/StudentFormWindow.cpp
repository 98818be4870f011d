/*
 * Runs the add and edit student form. A new student uses the library-wide studentFormState() for
 * its enrolment list, current pick and teacher names; an edit uses the window's own ownState_ and
 * leaves that shared state alone. setUp wires the controls, then loads the teachers and projects
 * on the worker. Picking a project, then a course, then a shift loads each next list and records a
 * pick, which 添加信息 appends. save checks the fields, builds a StudentRow from the controls and
 * stores it on the worker, then posts the outcome back to show a message and enable card printing.
 */
#include "students/StudentFormWindow.h"
#include "students/StudentLessonsWindow.h"

#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/core/SafeFile.h"
#include "common/core/Scan.h"
#include "common/ui/CardPreview.h"
#include "students/EnrolmentManageWindow.h"
#include "students/TeacherPickerWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

// The placeholder picture lives in the static window library; its resources are registered
// by name before first use.
static void initStudentFormResources() {
    // Q_INIT_RESOURCE declares a function and cannot be used inside a namespace, so it sits in
    // this global helper that the namespaced code calls.
    Q_INIT_RESOURCE(StudentForm);
}

namespace orvane::students {

namespace {

WindowSpec formSpec() {
    using K = ControlKind;
    WindowSpec spec{
        QStringLiteral("添加学员"),
        {578, 471},
        {
            {K::Label, "标签1", QStringLiteral("学员编号:"), {8, 7, 96, 24}},
            {K::LineEdit, "编辑框1", {}, {66, 8, 350, 25}},
            {K::GroupBox, "分组框1", QStringLiteral("基本信息"), {5, 38, 419, 122}},
            {K::Label, "标签2", QStringLiteral("姓名:"), {10, 15, 72, 24}, "分组框1"},
            {K::LineEdit, "编辑框2", {}, {43, 18, 232, 23}, "分组框1"},
            {K::Label, "标签3", QStringLiteral("性别:"), {316, 20, 56, 16}, "分组框1"},
            {K::DropList, "组合框1", {}, {353, 19, 55, 20}, "分组框1"},
            {K::Label, "标签4", QStringLiteral("联系电话:"), {9, 55, 56, 16}, "分组框1"},
            {K::LineEdit, "编辑框3", {}, {64, 53, 144, 23}, "分组框1"},
            {K::Label, "标签5", QStringLiteral("联系手机:"), {225, 50, 56, 24}, "分组框1"},
            {K::LineEdit, "编辑框4", {}, {280, 51, 131, 24}, "分组框1"},
            {K::Label, "标签6", QStringLiteral("联系地址:"), {8, 88, 56, 16}, "分组框1"},
            {K::LineEdit, "编辑框5", {}, {65, 85, 344, 24}, "分组框1"},
            {K::GroupBox, "分组框2", QStringLiteral("报名信息"), {5, 160, 563, 248}},
            {K::Label, "标签7", QStringLiteral("负责老师:"), {9, 19, 72, 16}, "分组框2"},
            {K::LineEdit, "编辑框6", {}, {66, 16, 153, 24}, "分组框2"},
            // Over the right end of 编辑框6, so it comes after it.
            {K::Button, "按钮1", QStringLiteral("..."), {183, 19, 30, 16}, "分组框2"},
            {K::Label, "标签8", QStringLiteral("推荐学员:"), {231, 17, 72, 16}, "分组框2"},
            {K::LineEdit, "编辑框7", {}, {287, 14, 124, 24}, "分组框2"},
            {K::LinkLabel, "超级链接框1", QStringLiteral("查看报名课程"), {437, 26, 112, 24}, "分组框2"},
            {K::Label, "标签9", QStringLiteral("上课类型:"), {6, 50, 56, 16}, "分组框2"},
            {K::DropList, "组合框2", {}, {66, 49, 153, 20}, "分组框2"},
            {K::Label, "标签10", QStringLiteral("报名时间:"), {230, 46, 64, 24}, "分组框2"},
            {K::DatePicker, "日期框1", {}, {287, 47, 128, 24}, "分组框2"},
            {K::Label, "标签11", QStringLiteral("报考项目:"), {8, 74, 64, 24}, "分组框2"},
            {K::LinkLabel, "超级链接框2", QStringLiteral("刷新"), {27, 99, 32, 16}, "分组框2"},
            {K::ListBox, "列表框1", {}, {64, 80, 115, 128}, "分组框2"},
            {K::Label, "标签14", QStringLiteral(">>>>>"), {181, 136, 60, 24}, "分组框2"},
            {K::Label, "标签12", QStringLiteral("报考课程:"), {186, 79, 72, 16}, "分组框2"},
            {K::ListBox, "列表框2", {}, {243, 80, 115, 128}, "分组框2"},
            {K::Label, "标签15", QStringLiteral(">>>>>>"), {364, 136, 71, 24}, "分组框2"},
            {K::Label, "标签13", QStringLiteral("报考班次:"), {378, 79, 80, 16}, "分组框2"},
            {K::ListBox, "列表框3", {}, {435, 80, 120, 128}, "分组框2"},
            {K::Button, "按钮4", QStringLiteral("添加信息"), {364, 177, 64, 24}, "分组框2"},
            {K::Label, "标签17", QStringLiteral("备注:"), {6, 218, 56, 16}, "分组框2"},
            {K::LineEdit, "编辑框8", {}, {39, 216, 516, 24}, "分组框2"},
            {K::GroupBox, "分组框3", QStringLiteral("学员个人照"), {427, 16, 141, 144}},
            {K::PictureBox, "图片框1", {}, {4, 15, 131, 98}, "分组框3"},
            // The photo is chosen here or by a double click on the picture.
            {K::Button, "按钮6", QStringLiteral("选择照片"), {4, 115, 131, 24}, "分组框3"},
            {K::Button, "按钮3", QStringLiteral("重填"), {32, 413, 96, 24}},
            {K::Label, "标签16", {}, {143, 410, 286, 24}},
            {K::Button, "按钮2", QStringLiteral("保存资料"), {446, 413, 96, 24}},
            // The card of the student saved (or edited): enabled once there is one.
            {K::Button, "按钮5", QStringLiteral("打印学员卡"), {446, 442, 96, 24}},
            // The edited student's lesson packages (修改学员 only).
            {K::Button, "按钮7", QStringLiteral("学员课时"), {342, 442, 96, 24}},
            // The courses added so far, as they will be stored.
            {K::Label, "标签18", {}, {8, 442, 430, 24}},
        }};
    spec.position = {50, 50};
    return spec;
}

// The gender combo's text is compared with this to set row.male; any other text counts as female.
const QString Male = QStringLiteral("男");
// Used only for the pick shown in the label; the stored course text comes from buildEnrolmentText
// instead.
const QString ChoiceSeparator = QStringLiteral(" >> ");

const Message numberEmpty{QStringLiteral("对不起,该学员的学员编号不能为空！"), Icon::Information,
                          QStringLiteral("学员编号错误")};
const Message nameEmpty{QStringLiteral("对不起,该学员姓名不能为空！"), Icon::Information,
                        QStringLiteral("学员姓名错误")};
const Message teacherEmpty{QStringLiteral("对不起,该学员的负责老师不能为空！"), Icon::Information,
                           QStringLiteral("负责老师错误")};
const Message duplicateNumber{QStringLiteral("对不起,该学员的编号已经存在,请不要重复添加！"),
                              Icon::Exclamation, QStringLiteral("发现重复")};
const Message saved{QStringLiteral("恭喜:保存学员数据成功！"), Icon::Information, QStringLiteral("成功")};
const Message saveFailed{QStringLiteral("对不起,保存学员时出现致命问题！"), Icon::Error,
                         QStringLiteral("失败")};
// The student's row could not be read for the card.
const Message readFailed{QStringLiteral("对不起,读取学员资料失败！"), Icon::Exclamation,
                         QStringLiteral("失败")};
// Shown when 添加信息 is pressed while the label holds no complete pick.
const Message noChoice{QStringLiteral("请选择学员报名课程！"), Icon::Information, QStringLiteral("错误")};
const Message changedMeanwhile{QStringLiteral("对不起,该学员的资料已被他人修改,请关闭窗口重新打开后再修改！"),
                               Icon::Exclamation, QStringLiteral("发现冲突")};
const Message goneMeanwhile{QStringLiteral("对不起,该学员已被删除,无法保存！"), Icon::Exclamation,
                            QStringLiteral("失败")};

// Returns the first selected item's text, or an empty string when nothing is selected.
QString selectedText(const QListWidget *list) {
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

} // namespace

StudentFormWindow::StudentFormWindow(const ExportTexts &texts, std::optional<StudentEdit> edit)
    : ModuleWindow(formSpec(), texts), edit_(std::move(edit)),
      state_(edit_ ? &ownState_ : &studentFormState()) {
    initStudentFormResources();
    // 男 comes first, so a new student starts as male.
    control<QComboBox>("组合框1")->addItems({Male, QStringLiteral("女")});
    control<QComboBox>("组合框2")->addItems(
        {QStringLiteral("正常听课"), QStringLiteral("免费试听"), QStringLiteral("网上报名")});
    const QDateTime opened = now();
    // A new form's date picker starts at the opening moment; for an edit, fill then replaces both
    // the date and openedAt_.
    openedAt_ = opened.time();
    auto *date = control<QDateEdit>("日期框1");
    date->setDate(opened.date());
    date->setTime(opened.time());

    projects_ = control<QListWidget>("列表框1");
    courses_ = control<QListWidget>("列表框2");
    shifts_ = control<QListWidget>("列表框3");
    choice_ = control<QLabel>("标签16");
    photo_ = control<QLabel>("图片框1");
    // The placeholder shows until a photo is chosen, or the edited student's own photo replaces
    // it.
    picture_ = placeholderPicture();
    if (edit_) {
        setWindowTitle(QStringLiteral("修改学员"));
        fill(edit_->asRead);
        // The student's own photo, when there is one.
        if (edit_->photo)
            picture_ = *edit_->photo;
    }
    showPicture();
}

void StudentFormWindow::fill(const StudentRow &row) {
    control<QLineEdit>("编辑框1")->setText(row.number);
    control<QLineEdit>("编辑框2")->setText(row.name);
    control<QComboBox>("组合框1")->setCurrentText(row.male ? Male : QStringLiteral("女"));
    control<QLineEdit>("编辑框3")->setText(row.phone);
    control<QLineEdit>("编辑框4")->setText(row.mobile);
    control<QLineEdit>("编辑框5")->setText(row.address);
    control<QLineEdit>("编辑框6")->setText(row.teacher);
    control<QLineEdit>("编辑框7")->setText(row.referrer);
    control<QLineEdit>("编辑框8")->setText(row.remarks);
    // A class type that is none of the three (an imported one) stays what it is.
    auto *classType = control<QComboBox>("组合框2");
    // An unknown class type is added as a fourth item, so setCurrentText can select it and saving
    // writes it back unchanged.
    if (classType->findText(row.classType) < 0)
        classType->addItem(row.classType);
    classType->setCurrentText(row.classType);
    auto *date = control<QDateEdit>("日期框1");
    date->setDate(row.enrolled.date());
    // Kept so that saving an edit writes the stored time of day again rather than the time of the
    // save.
    openedAt_ = row.enrolled.time();
    date->setTime(openedAt_);
    // The stored course text is parsed into the window's own enrolment list; rowOfControls
    // compares against this to keep the text unchanged.
    state_->enrolments = readEnrolmentText(row.courses);
}

Message StudentFormWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开学员数据库失败,请检查是否被占用！"), Icon::Exclamation,
            QStringLiteral("警告")};
}

Message StudentFormWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接学员数据库失败！"), Icon::Exclamation, QStringLiteral("警告")};
}

QByteArray StudentFormWindow::placeholderPicture() {
    initStudentFormResources();
    QFile f(QStringLiteral(":/students/placeholder.jpg"));
    // An empty array when the resource cannot be opened; showPicture then leaves the picture box
    // blank.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString StudentFormWindow::photoFilter() {
    // One entry offering the four picture kinds its description names.
    return QStringLiteral("所有图片(jpg,gif,png,bmp) (*.jpg *.gif *.png *.bmp)");
}

void StudentFormWindow::setUp() {
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &StudentFormWindow::save);
    connect(control<QPushButton>("按钮3"), &QPushButton::clicked, this, &StudentFormWindow::reset);
    connect(control<QPushButton>("按钮4"), &QPushButton::clicked, this, &StudentFormWindow::addEntry);
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &StudentFormWindow::pickTeacher);
    connect(control<QPushButton>("按钮5"), &QPushButton::clicked, this, &StudentFormWindow::printCard);
    connect(control<QPushButton>("按钮6"), &QPushButton::clicked, this, &StudentFormWindow::choosePhoto);
    if (edit_)
        cardNumber_ = edit_->asRead.number;
    control<QPushButton>("按钮5")->setEnabled(!cardNumber_.isEmpty());
    control<QPushButton>("按钮7")->setVisible(bool(edit_));
    if (edit_) // room for 学员课时 beside the courses added
        control<QLabel>("标签18")->resize(330, 24);
    // The button is visible only for an edit, so edit_ is set here. The number used is the one
    // last stored, because each successful save updates asRead.
    connect(control<QPushButton>("按钮7"), &QPushButton::clicked, this, [this] {
        StudentLessonsWindow lessons(texts(), edit_->asRead.number);
        if (lessons.initialise())
            dialogs().runWindow(lessons);
    });
    connect(projects_, &QListWidget::itemSelectionChanged, this, &StudentFormWindow::projectSelected);
    connect(courses_, &QListWidget::itemSelectionChanged, this, &StudentFormWindow::courseSelected);
    connect(shifts_, &QListWidget::itemSelectionChanged, this, &StudentFormWindow::shiftSelected);
    // These labels and the picture get no click signals of their own, so their mouse events come
    // to eventFilter.
    for (const char *name : {"超级链接框1", "超级链接框2", "图片框1"})
        control<QWidget>(name)->installEventFilter(this);

    choice_->clear();
    // The student being edited keeps the courses it was filled with.
    if (!edit_)
        state_->enrolments.clear();
    showChosenCourses();
    loadTeachers();
    loadCatalogue(QStringLiteral("Project"), QStringLiteral("项目名称"), projects_);
}

bool StudentFormWindow::eventFilter(QObject *watched, QEvent *event) {
    // A left press on either link label is consumed and acts like a click; any other event goes on
    // to ModuleWindow.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == control<QLabel>("超级链接框2")) {
            refreshProjects();
            return true;
        }
        if (watched == control<QLabel>("超级链接框1")) {
            viewCourses();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == photo_) {
        choosePhoto();
        return true;
    }
    return ModuleWindow::eventFilter(watched, event);
}

void StudentFormWindow::loadTeachers() {
    // Loaded afresh at each opening: a second window must not list the teachers twice.
    state_->teachers.clear();
    worker().run([this] {
        QStringList names;
        scanEach(recordSet(), QStringLiteral("Teacher"), [&](RecordSet &rs) {
            names << rs.readText(QStringLiteral("老师姓名"));
            return true;
        });
        recordSet().close();
        // The names are copied into the post and written to the state on the GUI thread.
        worker().post([this, names] { state_->teachers = names; });
    });
}

// Reads one column of a whole table on the worker, then replaces the list's items on the GUI
// thread with every value, in record-set order.
void StudentFormWindow::loadCatalogue(const QString &table, const QString &column, QListWidget *list) {
    worker().run([this, table, column, list] {
        QStringList names;
        scanEach(recordSet(), table, [&](RecordSet &rs) {
            names << rs.readText(column);
            return true;
        });
        recordSet().close();
        worker().post([list, names] {
            // Clearing a list that has a selection emits itemSelectionChanged with nothing
            // selected, which is why each selection handler returns early on an empty selection.
            list->clear();
            list->addItems(names);
        });
    });
}

void StudentFormWindow::projectSelected() {
    // The selection emptied by a clear is no pick, so nothing is reset for it.
    if (projects_->selectedItems().isEmpty())
        return;
    choice_->clear();
    shifts_->clear();
    courses_->clear();
    // The course list is always refilled with the 课程名称 column of the whole Curriculum table,
    // whichever project is selected.
    loadCatalogue(QStringLiteral("Curriculum"), QStringLiteral("课程名称"), courses_);
}

void StudentFormWindow::courseSelected() {
    if (courses_->selectedItems().isEmpty())
        return;
    choice_->clear();
    // The shift list is refilled by the post; the visible pick is cleared, so 添加信息 refuses until a
    // shift is picked again.
    loadCatalogue(QStringLiteral("Shift"), QStringLiteral("班次名称"), shifts_);
}

void StudentFormWindow::shiftSelected() {
    // Emptying the list on a reload is no pick.
    if (shifts_->selectedItems().isEmpty())
        return;
    // Takes the project, course and shift selected at this moment; the label text is the flag
    // addEntry checks.
    const EnrolmentEntry pick{selectedText(projects_), selectedText(courses_), selectedText(shifts_)};
    choice_->setText(pick.project + ChoiceSeparator + pick.course + ChoiceSeparator + pick.shift);
    state_->currentChoice = pick;
}

void StudentFormWindow::refreshProjects() {
    projects_->clear();
    courses_->clear();
    shifts_->clear();
    choice_->clear();
    loadCatalogue(QStringLiteral("Project"), QStringLiteral("项目名称"), projects_);
}

void StudentFormWindow::addEntry() {
    // currentChoice is never emptied, so the label, which any new project or course selection
    // clears, decides whether a pick is complete.
    if (choice_->text().isEmpty()) {
        showMessage(this, noChoice);
        return;
    }
    // Duplicates are appended as they come; the same pick added twice is listed twice.
    state_->enrolments.append(state_->currentChoice);
    showChosenCourses();
}

void StudentFormWindow::viewCourses() {
    // The manage window edits the same list by reference and is modal, so the summary label is
    // refreshed only after it closes.
    EnrolmentManageWindow window(state_->enrolments, this);
    window.exec();
    showChosenCourses();
}

void StudentFormWindow::showChosenCourses() {
    auto *label = control<QLabel>("标签18");
    const QList<EnrolmentEntry> &entries = state_->enrolments;
    // With two entries the label reads "已选课程(2): " followed by their readable text; with none it
    // reads "无".
    const QString list =
        entries.isEmpty() ? QStringLiteral("无") : readableEnrolment(buildEnrolmentText(entries));
    const QString text = QStringLiteral("已选课程(%1): %2").arg(entries.size()).arg(list);
    // A long list is cut at the label's end; the whole list is in its tool tip.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(text);
}

void StudentFormWindow::pickTeacher() {
    const QStringList &teachers = state_->teachers;
    // The list is empty before the load finishes, or when the Teacher table has no rows; the
    // button then does nothing.
    if (teachers.isEmpty())
        return;
    TeacherPickerWindow picker(teachers, this);
    if (picker.exec() == QDialog::Accepted)
        control<QLineEdit>("编辑框6")->setText(picker.chosen());
}

void StudentFormWindow::choosePhoto() {
    const QString chosen = dialogs().openFile(this, QString(), photoFilter(), QString());
    // The dialog remembers the file last confirmed in it; a cancel after an earlier choice
    // gives that file again.
    if (!chosen.isEmpty())
        photoPath_ = chosen;
    // With no file chosen in this form, a cancel leaves the picture as it was.
    if (photoPath_.isEmpty())
        return;
    // The file's bytes exactly; a file that cannot be read gives an empty picture.
    picture_ = readRegularFile(photoPath_, PhotoFileCap).value_or(QByteArray());
    // Marks that an edit's save must send this picture; otherwise the stored photo is left alone.
    pictureChosen_ = true;
    showPicture();
}

void StudentFormWindow::showPicture() {
    QPixmap pixmap;
    // Bytes that are not a readable image, such as an empty array from an unreadable file, clear
    // the picture box.
    if (picture_.isEmpty() || !pixmap.loadFromData(picture_)) {
        photo_->clear();
        return;
    }
    // Scaled to the picture box's size with its aspect ratio kept, so the box shows the whole
    // photo.
    photo_->setPixmap(pixmap.scaled(photo_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

StudentRow StudentFormWindow::rowOfControls() const {
    StudentRow row;
    row.number = control<QLineEdit>("编辑框1")->text();
    row.name = control<QLineEdit>("编辑框2")->text();
    row.male = control<QComboBox>("组合框1")->currentText() == Male;
    row.teacher = control<QLineEdit>("编辑框6")->text();
    row.classType = control<QComboBox>("组合框2")->currentText();
    row.referrer = control<QLineEdit>("编辑框7")->text();
    row.phone = control<QLineEdit>("编辑框3")->text();
    row.mobile = control<QLineEdit>("编辑框4")->text();
    row.address = control<QLineEdit>("编辑框5")->text();
    row.remarks = control<QLineEdit>("编辑框8")->text();
    // The chosen date with the time of day of the save (an edited student keeps the time its
    // date had): students saved one after another from one window get their own times.
    row.enrolled =
        QDateTime(control<QDateEdit>("日期框1")->date(), edit_ ? openedAt_ : now().time(), Qt::UTC);
    // Courses left as they were keep their stored text exactly (markers as written included).
    if (edit_ && state_->enrolments == readEnrolmentText(edit_->asRead.courses))
        row.courses = edit_->asRead.courses;
    else
        row.courses = buildEnrolmentText(state_->enrolments);
    return row;
}

void StudentFormWindow::save() {
    // Checks the number, then the name, then the teacher; only the first empty one is reported.
    const StudentRow row = rowOfControls();
    if (row.number.isEmpty()) {
        showMessage(this, numberEmpty);
        return;
    }
    if (row.name.isEmpty()) {
        showMessage(this, nameEmpty);
        return;
    }
    if (row.teacher.isEmpty()) {
        showMessage(this, teacherEmpty);
        return;
    }
    if (edit_) {
        saveEdit(row);
        return;
    }
    // A number that would lead out of Photos names no photo: the row is saved without one.
    const QByteArray picture = picture_;

    worker().run([this, row, picture] {
        const StoreResult r = saveStudent(recordSet(), row, texts().appDir, picture);
        // Only Stored and Duplicate get their own messages; any other result gets the general
        // failure wrapped by failureMessage.
        const Message m = r == StoreResult::Stored      ? saved
                          : r == StoreResult::Duplicate ? duplicateNumber
                                                        : failureMessage(saveFailed);
        worker().post([this, m, stored = r == StoreResult::Stored, number = row.number] {
            // Only a stored row enables 打印学员卡, for the number just saved. The form is not cleared,
            // so the next student is typed over this one.
            if (stored)
                cardSaved(number);
            showMessage(this, m);
        });
    });
}

void StudentFormWindow::saveEdit(const StudentRow &row) {
    // A copy for the worker, which must not read edit_ while the GUI thread may change it.
    const StudentEdit edit = *edit_;
    // nullopt when no photo was chosen since the last save or reset.
    const std::optional<QByteArray> picture =
        pictureChosen_ ? std::optional<QByteArray>(picture_) : std::nullopt;
    worker().run([this, edit, row, picture] {
        const EditResult r = updateStudent(recordSet(), edit, row, texts().appDir, picture);
        const Message failed = failureMessage(saveFailed);
        worker().post([this, r, row, picture, failed] {
            if (r == EditResult::Stored) {
                // The next save compares with what this one stored.
                edit_->asRead = row;
                if (picture)
                    edit_->photo = picture; // what 重填 shows again
                savedChanges_ = true;
                // The photo just stored is not sent again by a later save unless a new one is
                // chosen.
                pictureChosen_ = false;
                cardSaved(row.number);
            }
            showMessage(this, r == EditResult::Stored      ? saved
                              : r == EditResult::Duplicate ? duplicateNumber
                              : r == EditResult::Changed   ? changedMeanwhile
                              : r == EditResult::Gone      ? goneMeanwhile
                                                           : failed);
        });
    });
}

void StudentFormWindow::cardSaved(const QString &number) {
    cardNumber_ = number;
    control<QPushButton>("按钮5")->setEnabled(true);
}

void StudentFormWindow::printCard() {
    if (cardNumber_.isEmpty())
        return;
    // Reads the student afresh by number through the record set, so the card shows what is stored
    // and not what the form holds; readFailed is shown when that read fails.
    previewCardsOf(
        *this,
        [number = cardNumber_, appDir = texts().appDir](RecordSet &rs) {
            return cards::readByNumbers(rs, {number}, appDir);
        },
        readFailed);
}

void StudentFormWindow::reset() {
    // The photo goes with the rest of the form: a photo chosen for one student is never saved
    // with the next one, nor offered again by the file dialog.
    photoPath_.clear();
    pictureChosen_ = false;
    if (edit_) {
        // Editing, the form is filled again with the student as read (or last saved), with
        // the student's own photo.
        fill(edit_->asRead);
        picture_ = edit_->photo ? *edit_->photo : placeholderPicture();
    } else {
        // Only the text fields and the course list are emptied; the gender, class type and date
        // keep their current values.
        state_->enrolments.clear();
        for (const char *name :
             {"编辑框1", "编辑框2", "编辑框3", "编辑框4", "编辑框5", "编辑框6", "编辑框7", "编辑框8"})
            control<QLineEdit>(name)->clear();
        picture_ = placeholderPicture();
    }
    showPicture();
    // The pick lists are emptied and the projects reloaded, so any earlier selection is dropped
    // along with the pick label.
    projects_->clear();
    courses_->clear();
    shifts_->clear();
    choice_->clear();
    showChosenCourses();
    loadCatalogue(QStringLiteral("Project"), QStringLiteral("项目名称"), projects_);
}

} // namespace orvane::students
