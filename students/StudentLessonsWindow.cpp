/*
 * Lists one student's lesson packages and lets the desk add, correct or remove them. setUp calls
 * reload, which reads on the worker the Trainee row, the packages, the lessons left and the
 * school's management key, then posts to the GUI thread to fill the drop list, the rows and the
 * heading label. renew, correct and remove each build or pick a package and hand a write to store,
 * which writes on the worker, reports the outcome and calls reload. busy_ is raised when a read or
 * write starts and cleared only when reload's result arrives, so button presses in between are
 * ignored.
 */
#include "students/StudentLessonsWindow.h"

#include "common/core/Clock.h"
#include "common/core/Enrolment.h"
#include "common/core/PasswordHash.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"
#include "common/core/VisitLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

namespace orvane::students {

namespace {

namespace tr = schema::trainee;

// ReadFailed and StoreFailed are passed through failureMessage on the worker before they are
// shown; the others are shown as they are.
const Message SelectFirst{QStringLiteral("请先选择要更正或删除的课时记录！"), Icon::Information, {}};
const Message BadLessons{QStringLiteral("请输入正确的课时(数字,最多一位小数)！"), Icon::Exclamation, {}};
const Message BadAmount{QStringLiteral("请输入正确的金额！"), Icon::Exclamation, {}};
const Message NoEnrolment{QStringLiteral("请先为学员选择报名课程！"), Icon::Exclamation, {}};
const Message WrongPassword{QStringLiteral("对不起,管理密码错误！"), Icon::Exclamation, {}};
const Message StoreFailed{QStringLiteral("课时保存失败！"), Icon::Exclamation, {}};
const Message ReadFailed{QStringLiteral("对不起,读取学员课时失败！"), Icon::Exclamation, {}};
const Message StudentGone{QStringLiteral("对不起,没有找到该学员,可能已被删除！"), Icon::Information, {}};

// 选择框1 enables 日期框1 through the connection made in the constructor, and fromFields reads the date
// only while it is checked.
WindowSpec lessonsSpec() {
    using K = ControlKind;
    return {QStringLiteral("学员课时"),
            {720, 360},
            {
                {K::Label, "标签1", {}, {8, 6, 704, 18}},
                {K::RowView, "超级列表框1", {}, {4, 28, 712, 222}},
                {K::Label, "标签2", QStringLiteral("报名课程:"), {8, 262, 66, 16}},
                {K::DropList, "组合框1", {}, {76, 258, 260, 24}},
                {K::Label, "标签3", QStringLiteral("课时:"), {346, 262, 36, 16}},
                {K::LineEdit, "编辑框1", {}, {384, 258, 64, 24}},
                {K::Label, "标签4", QStringLiteral("已用:"), {458, 262, 36, 16}},
                {K::LineEdit, "编辑框2", {}, {496, 258, 64, 24}},
                {K::CheckBox, "选择框1", QStringLiteral("有效期至:"), {8, 290, 80, 22}},
                {K::DatePicker, "日期框1", {}, {90, 288, 120, 24}},
                {K::Label, "标签5", QStringLiteral("金额:"), {222, 292, 36, 16}},
                {K::LineEdit, "编辑框3", {}, {260, 288, 90, 24}},
                {K::Label, "标签6", QStringLiteral("备注:"), {362, 292, 36, 16}},
                {K::LineEdit, "编辑框4", {}, {400, 288, 316, 24}},
                {K::Button, "按钮1", QStringLiteral("续费"), {8, 324, 80, 28}},
                {K::Button, "按钮2", QStringLiteral("更正"), {96, 324, 80, 28}},
                {K::Button, "按钮3", QStringLiteral("删除"), {184, 324, 80, 28}},
                {K::Button, "按钮4", QStringLiteral("关闭"), {636, 324, 80, 28}},
            }};
}

// Nine columns, in the order of the cells reload builds for each package.
std::vector<ColumnSpec> packageColumns() {
    return {{QStringLiteral("序号"), 44},      {QStringLiteral("报名课程"), 170},
            {QStringLiteral("课时"), 50},      {QStringLiteral("已用"), 50},
            {QStringLiteral("剩余"), 50},      {QStringLiteral("有效期至"), 86},
            {QStringLiteral("购买时间"), 130}, {QStringLiteral("金额"), 70},
            {QStringLiteral("备注"), 120}};
}

// The enrolment a package is for, as the lists show one: "英语·英语口语·晚班", "英语" when it
// serves every course of the project.
QString enrolmentOf(const LessonPackage &p) {
    // If either course or shift is set, both are appended, so an empty one leaves an empty part
    // between separators.
    QStringList parts{p.project};
    if (!p.course.isEmpty() || !p.shift.isEmpty())
        parts << p.course << p.shift;
    return parts.join(QChar(ReadableNameSeparator));
}

// An absent amount shows as empty text; a present one gets two decimals, so 1200 shows as
// "1200.00".
QString amountText(const std::optional<double> &amount) {
    return amount ? QString::number(*amount, 'f', 2) : QString();
}

} // namespace

StudentLessonsWindow::StudentLessonsWindow(const ExportTexts &texts, const QString &number)
    : ModuleWindow(lessonsSpec(), texts), number_(number) {
    view_ = control<QTreeView>("超级列表框1");
    model_ = attachRowTable(view_, packageColumns());
    view_->setAllColumnsShowFocus(true);
    auto *until = control<QDateEdit>("日期框1");
    until->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Validity defaults to six months from today and stays disabled until 选择框1 is checked.
    until->setDate(now().date().addMonths(6));
    until->setEnabled(false);
    connect(control<QCheckBox>("选择框1"), &QCheckBox::toggled, until, &QWidget::setEnabled);
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &StudentLessonsWindow::renew);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &StudentLessonsWindow::correct);
    connect(control<QPushButton>("按钮3"), &QPushButton::clicked, this, &StudentLessonsWindow::remove);
    connect(control<QPushButton>("按钮4"), &QPushButton::clicked, this, &QDialog::reject);
    // Moving the current row copies that package into the fields below the list.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &StudentLessonsWindow::showSelected);
}

// The worker is shut down first, while the members its queued jobs use through this still exist.
StudentLessonsWindow::~StudentLessonsWindow() {
    worker().shutdown();
}

Message StudentLessonsWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开学员课时失败！"), Icon::Exclamation, {}};
}

Message StudentLessonsWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Error, {}};
}

void StudentLessonsWindow::setUp() {
    reload();
}

void StudentLessonsWindow::reload() {
    busy_ = true;
    // The number is captured by value, so the job does not read number_ from the worker thread.
    worker().run([this, number = number_] {
        struct Read {
            bool found = false;
            QString name;
            QString courses;
            std::optional<QList<LessonPackage>> packages;
            std::optional<QHash<QString, double>> left;
            QString key;
        } read;
        Database &db = database();
        read.found = scanFind(recordSet(), schema::Trainee, tr::Number, number);
        if (read.found) {
            read.name = recordSet().readText(tr::Name);
            read.courses = recordSet().readText(tr::Courses);
        }
        // The record set is closed before the package reads begin.
        recordSet().close();
        read.packages = readPackages(db, number);
        read.left = lessonsLeft(db, now().date(), number);
        SchoolSettings school(texts().appDir);
        school.readSchool(db);
        read.key = school.managementKey();
        // Only the package and lessons-left reads decide success; a missing student or the school
        // read does not count as a failure.
        const bool ok = read.packages && read.left;
        // The failure message is built here on the worker and carried to the GUI thread inside the
        // post.
        const Message failed = ok ? Message{} : failureMessage(ReadFailed);
        worker().post([this, read, ok, failed] {
            busy_ = false;
            if (!ok)
                return showMessage(this, failed);
            // A missing student is reported, but the list is still filled, with an empty name and
            // no enrolments.
            if (!read.found)
                showMessage(this, StudentGone);
            name_ = read.name;
            managementKey_ = read.key;
            enrolments_ = readEnrolmentText(read.courses);
            auto *enrolment = control<QComboBox>("组合框1");
            enrolment->clear();
            for (const EnrolmentEntry &e : enrolments_)
                enrolment->addItem(readableEnrolment(entryText(e) + ','));
            packages_ = *read.packages;
            std::vector<RowTableModel::Row> rows;
            // Rows follow packages_ order, so a view row is also an index into packages_ for
            // showSelected, correct and remove.
            for (const LessonPackage &p : packages_)
                rows.push_back({QString::number(p.key), enrolmentOf(p), lessonsText(p.lessons),
                                lessonsText(p.used), lessonsText(p.left()),
                                p.validUntil.isValid() ? p.validUntil.toString(u"yyyy-MM-dd") : QString(),
                                p.bought.isValid() ? storedDateTime(p.bought) : QString(),
                                amountText(p.amount), p.remark});
            model_->setRows(std::move(rows));
            // A student missing from the lessons-left hash shows 0 left.
            control<QLabel>("标签1")->setText(
                QStringLiteral("学员: %1 (编号 %2)    有效课时剩余: %3")
                    .arg(name_, number_, lessonsText(read.left->value(number_, 0))));
        });
    });
}

void StudentLessonsWindow::showSelected() {
    const QModelIndex current = view_->currentIndex();
    // The row check guards against a view row with no package behind it.
    if (!current.isValid() || current.row() >= packages_.size())
        return;
    const LessonPackage &p = packages_[current.row()];
    auto *enrolment = control<QComboBox>("组合框1");
    // If no enrolment matches, the drop list keeps its previous choice; if several match, the last
    // one wins.
    for (int i = 0; i < enrolments_.size(); ++i)
        if (enrolments_[i].project == p.project && enrolments_[i].course == p.course &&
            enrolments_[i].shift == p.shift)
            enrolment->setCurrentIndex(i);
    control<QLineEdit>("编辑框1")->setText(lessonsText(p.lessons));
    control<QLineEdit>("编辑框2")->setText(lessonsText(p.used));
    // An unlimited package unchecks the box, which disables the date but keeps its previous value.
    control<QCheckBox>("选择框1")->setChecked(p.validUntil.isValid());
    if (p.validUntil.isValid())
        control<QDateEdit>("日期框1")->setDate(p.validUntil);
    control<QLineEdit>("编辑框3")->setText(amountText(p.amount));
    control<QLineEdit>("编辑框4")->setText(p.remark);
}

std::optional<LessonPackage> StudentLessonsWindow::fromFields(bool withUsed) {
    LessonPackage p;
    p.number = number_;
    const int chosen = control<QComboBox>("组合框1")->currentIndex();
    if (chosen < 0 || chosen >= enrolments_.size()) {
        showMessage(this, NoEnrolment);
        return std::nullopt;
    }
    p.project = enrolments_[chosen].project;
    p.course = enrolments_[chosen].course;
    p.shift = enrolments_[chosen].shift;
    const std::optional<double> lessons = parseLessons(control<QLineEdit>("编辑框1")->text());
    // renew passes withUsed false, so a new package always starts with 0 used whatever 编辑框2 holds.
    const std::optional<double> used =
        withUsed ? parseLessons(control<QLineEdit>("编辑框2")->text()) : std::optional<double>(0);
    // Used may not exceed the lessons bought: lessons 10 with used 12 is rejected.
    if (!lessons || !used || *used > *lessons) {
        showMessage(this, BadLessons);
        return std::nullopt;
    }
    p.lessons = *lessons;
    p.used = *used;
    if (control<QCheckBox>("选择框1")->isChecked())
        p.validUntil = control<QDateEdit>("日期框1")->date();
    const QString amount = control<QLineEdit>("编辑框3")->text().trimmed();
    // An empty amount leaves the package without one; otherwise it must parse and lie between 0
    // and 1e10.
    if (!amount.isEmpty()) {
        bool ok = false;
        const double value = amount.toDouble(&ok);
        if (!ok || value < 0 || value > 1e10) {
            showMessage(this, BadAmount);
            return std::nullopt;
        }
        p.amount = value;
    }
    p.remark = control<QLineEdit>("编辑框4")->text();
    return p;
}

bool StudentLessonsWindow::passwordGiven() {
    const std::optional<QString> entry = askSecret(this, QStringLiteral("请输入管理密码:"), QString());
    // A cancelled password prompt returns false without a message.
    if (!entry)
        return false;
    if (!passwordMatches(managementKey_, *entry)) {
        showMessage(this, WrongPassword);
        return false;
    }
    return true;
}

// reload runs after a failed write as well, so the list always shows what the database now holds.
void StudentLessonsWindow::store(std::function<bool(Database &)> write, const QString &done) {
    busy_ = true;
    worker().run([this, write = std::move(write), done] {
        const bool ok = write(database());
        const Message failed = ok ? Message{} : failureMessage(StoreFailed);
        // busy_ is not cleared here; the reload started in this post clears it when its read is
        // done.
        worker().post([this, ok, failed, done] {
            showMessage(this, ok ? Message{done, Icon::Information, {}} : failed);
            reload();
        });
    });
}

void StudentLessonsWindow::renew() {
    if (busy_)
        return;
    std::optional<LessonPackage> p = fromFields(false);
    if (!p)
        return;
    // The purchase time is taken on the GUI thread when 续费 is pressed, not when the write runs.
    p->bought = now();
    store([p = *p](Database &db) mutable { return addPackage(db, p); },
          QStringLiteral("续费成功！%1增加%2课时。").arg(name_, lessonsText(p->lessons)));
}

void StudentLessonsWindow::correct() {
    if (busy_)
        return;
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid() || current.row() >= packages_.size())
        return showMessage(this, SelectFirst);
    // The fields are checked before the password is asked for, so bad input never costs a password
    // prompt.
    std::optional<LessonPackage> p = fromFields(true);
    if (!p || !passwordGiven())
        return;
    const LessonPackage &was = packages_[current.row()];
    // The key and purchase time come from the selected package, so the write replaces that record
    // rather than adding one.
    p->key = was.key;
    p->bought = was.bought;
    store([p = *p, name = name_](Database &db) { return correctPackage(db, p, name, deskName(), now()); },
          QStringLiteral("课时已更正。"));
}

void StudentLessonsWindow::remove() {
    if (busy_)
        return;
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid() || current.row() >= packages_.size())
        return showMessage(this, SelectFirst);
    if (!passwordGiven())
        return;
    // This is a copy, so the question and the write both refer to the same package even after a
    // reload replaces packages_.
    const LessonPackage p = packages_[current.row()];
    if (!askQuestion(this, Message{QStringLiteral("是否删除这条课时记录？\n%1  课时%2  剩余%3")
                                       .arg(enrolmentOf(p), lessonsText(p.lessons), lessonsText(p.left())),
                                   Icon::Question,
                                   {}}))
        return;
    store([p, name = name_](Database &db) { return removePackage(db, p, name, deskName(), now()); },
          QStringLiteral("课时记录已删除。"));
}

} // namespace orvane::students
