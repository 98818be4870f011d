/*
 * Implements the settings dialog. It builds its controls from the static spec in form(), then in
 * setUp fills the line boxes and switches from the school's settings and records each value as
 * read in saved_, keyed "section/key". A worker task scans projects, shifts, course names and
 * every trainee's enrolment text. It posts them to showCatalogues, which builds a grid of
 * project×shift check boxes, plus boxes for any saved rules that no pair stands for. Each toggle
 * runs picksChanged, which counts the admitted students on the worker and shows only the newest
 * count. save writes only the values that differ from saved_, plus an optional password hash.
 * changeDatabaseKey closes the window's own connection, rekeys the school's file on the worker and
 * reopens it.
 */
#include "shell/SettingsWindow.h"

#include "common/core/LessonPackage.h"

#include "common/core/CourseRule.h"
#include "common/core/DatabaseKey.h"
#include "common/core/Gbk.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "common/core/SettingsWriter.h"
#include "common/core/Timetable.h"
#include "common/voice/Voice.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::shell {

namespace {

// Used as the window's title and as the caption of every message box the window shows.
const QString Title = QStringLiteral("设置");
// A value longer than this many GBK bytes is cut by every reader of the file.
constexpr int MaxValueBytes = 10239;

// The values edited in a line box, by the box's form name.
struct TextField {
    // The objectName given to the control in form(), through which control<>() finds it.
    const char *control;
    SettingKey key;
};
// Each control name here must match a LineEdit entry of form(). This order is also the order in
// which save() collects the changes.
const TextField TextFields[] = {
    {"Maximum", setting::Maximum},   {"Time", setting::Time},
    {"Greeting", setting::Greeting}, {"Prompt", setting::Prompt},
    {"Warnings", setting::Warnings}, {"Desk", setting::Desk},
    {"School", setting::School},     {"Early", setting::Early},
    {"Repeat", setting::Repeat},     {"BackupCopy", setting::BackupCopy},
    {"Lessons", setting::Lessons},   {"LessonsWarn", setting::LessonsWarn},
    {"Renewal", setting::Renewal},   {"Absent", setting::Absent},
};
// The switches: "1" when ticked.
const TextField Switches[] = {
    {"Voice", setting::Voice},
    {"Warning", setting::Warning},
    {"Graduated", setting::Graduated},
    {"NoLessons", setting::NoLessons},
};

// Builds the key of saved_ and of save()'s change map. For example, a key with section "S" and key
// "K" gives "S/K".
QString slot(const SettingKey &key) {
    return QString(key.section) + '/' + key.key;
}

} // namespace

// Each control that names a parent in its last field is placed relative to that group box. The
// left column's boxes start at x 10 and the right column's at x 640. The three buttons sit below
// both columns at y 498, inside the 536-pixel-high window.
WindowSpec SettingsWindow::form() {
    using K = ControlKind;
    // Two columns, so that the whole window fits a screen 768 pixels high.
    return WindowSpec{
        Title,
        QSize(1270, 536),
        {
            {K::GroupBox, "当前上课", QStringLiteral("当前上课 (现在上课的项目和班次)"),
             QRect(10, 8, 620, 262)},
            {K::Label, "当前上课说明",
             QStringLiteral("勾选现在上课的项目和班次; 学员报名了其中一项才能签到:"), QRect(10, 20, 600, 18),
             "当前上课"},
            {K::Label, "规则标题", QStringLiteral("可签到:"), QRect(10, 194, 52, 18), "当前上课"},
            {K::Label, "规则", QString(), QRect(62, 194, 548, 18), "当前上课"},
            {K::Label, "可签到学员", QString(), QRect(10, 216, 600, 18), "当前上课"},
            {K::Label, "决定来源", QString(), QRect(10, 238, 600, 18), "当前上课"},
            {K::GroupBox, "签到台", QStringLiteral("签到台"), QRect(10, 276, 620, 212)},
            {K::Label, "标签Maximum", QStringLiteral("编号长度:"), QRect(10, 22, 70, 20), "签到台"},
            {K::LineEdit, "Maximum", QString(), QRect(80, 20, 60, 24), "签到台"},
            {K::Label, "标签Maximum2", QStringLiteral("字节时自动签到"), QRect(146, 22, 120, 20), "签到台"},
            {K::Label, "标签Time", QStringLiteral("免费试听:"), QRect(290, 22, 70, 20), "签到台"},
            {K::LineEdit, "Time", QString(), QRect(360, 20, 60, 24), "签到台"},
            {K::Label, "标签Time2", QStringLiteral("小时"), QRect(426, 22, 40, 20), "签到台"},
            {K::CheckBox, "Voice", QStringLiteral("签到成功时朗读问候语"), QRect(10, 52, 260, 20), "签到台"},
            {K::CheckBox, "Warning", QStringLiteral("没有课程或编号不存在时警告"), QRect(290, 52, 300, 20),
             "签到台"},
            {K::Label, "标签Greeting", QStringLiteral("问候语:"), QRect(10, 82, 70, 20), "签到台"},
            {K::LineEdit, "Greeting", QString(), QRect(80, 80, 460, 24), "签到台"},
            {K::Button, "试听Greeting", QStringLiteral("试听"), QRect(546, 80, 60, 24), "签到台"},
            {K::Label, "标签Prompt", QStringLiteral("提示语:"), QRect(10, 112, 70, 20), "签到台"},
            {K::LineEdit, "Prompt", QString(), QRect(80, 110, 460, 24), "签到台"},
            {K::Button, "试听Prompt", QStringLiteral("试听"), QRect(546, 110, 60, 24), "签到台"},
            {K::Label, "标签Warnings", QStringLiteral("警告语:"), QRect(10, 142, 70, 20), "签到台"},
            {K::LineEdit, "Warnings", QString(), QRect(80, 140, 460, 24), "签到台"},
            {K::Button, "试听Warnings", QStringLiteral("试听"), QRect(546, 140, 60, 24), "签到台"},
            {K::Label, "标签Desk", QStringLiteral("签到台名称:"), QRect(10, 174, 80, 20), "签到台"},
            {K::LineEdit, "Desk", QString(), QRect(90, 172, 200, 24), "签到台"},
            {K::Label, "标签Desk2", QStringLiteral("记入签到历史; 空着时用电脑名"), QRect(300, 174, 310, 20),
             "签到台"},
            {K::GroupBox, "学校", QStringLiteral("全校 (每台签到电脑都按这些)"), QRect(640, 8, 620, 114)},
            {K::Label, "标签School", QStringLiteral("学校名称:"), QRect(10, 22, 70, 20), "学校"},
            {K::LineEdit, "School", QString(), QRect(80, 20, 250, 24), "学校"},
            {K::CheckBox, "Graduated", QStringLiteral("毕业/结业学员不能签到"), QRect(350, 22, 250, 20),
             "学校"},
            {K::Label, "标签Early", QStringLiteral("课前提前:"), QRect(10, 52, 70, 20), "学校"},
            {K::LineEdit, "Early", QString(), QRect(80, 50, 50, 24), "学校"},
            {K::Label, "标签Early2", QStringLiteral("分钟可签到(课程表)"), QRect(136, 52, 150, 20), "学校"},
            {K::Label, "标签Repeat", QStringLiteral("重复刷卡:"), QRect(300, 52, 70, 20), "学校"},
            {K::LineEdit, "Repeat", QString(), QRect(370, 50, 50, 24), "学校"},
            {K::Label, "标签Repeat2", QStringLiteral("分钟内不再记签到(0 关)"), QRect(426, 52, 190, 20),
             "学校"},
            {K::Label, "标签Absent", QStringLiteral("长期未到:"), QRect(10, 82, 70, 20), "学校"},
            {K::LineEdit, "Absent", QString(), QRect(80, 80, 50, 24), "学校"},
            {K::Label, "标签Absent2", QStringLiteral("天没有签到 (学员提醒, 空着为 14)"),
             QRect(136, 82, 300, 20), "学校"},
            {K::GroupBox, "管理密码", QStringLiteral("管理密码 (空着不改)"), QRect(640, 128, 620, 56)},
            {K::Label, "标签新密码", QStringLiteral("新密码:"), QRect(10, 22, 60, 20), "管理密码"},
            {K::PasswordEdit, "新密码", QString(), QRect(70, 20, 180, 24), "管理密码"},
            {K::Label, "标签确认密码", QStringLiteral("再输一次:"), QRect(270, 22, 70, 20), "管理密码"},
            {K::PasswordEdit, "确认密码", QString(), QRect(340, 20, 180, 24), "管理密码"},
            {K::GroupBox, "学校数据", QStringLiteral("学校数据"), QRect(640, 190, 620, 68)},
            {K::Label, "数据位置", QString(), QRect(10, 18, 600, 18), "学校数据"},
            {K::Label, "标签BackupCopy", QStringLiteral("备份副本:"), QRect(10, 40, 70, 20), "学校数据"},
            {K::LineEdit, "BackupCopy", QString(), QRect(80, 38, 330, 24), "学校数据"},
            {K::Label, "标签BackupCopy2", QStringLiteral("自动备份另存一份的文件夹 (如 U 盘)"),
             QRect(416, 40, 200, 20), "学校数据"},
            // Lessons: what a check-in consumes of a student's package, and when the desk warns.
            {K::GroupBox, "课时", QStringLiteral("课时 (学员有课时包时)"), QRect(640, 264, 620, 88)},
            {K::Label, "标签Lessons", QStringLiteral("每次签到扣:"), QRect(10, 22, 80, 20), "课时"},
            {K::LineEdit, "Lessons", QString(), QRect(90, 20, 50, 24), "课时"},
            {K::Label, "标签Lessons2", QStringLiteral("课时"), QRect(146, 22, 40, 20), "课时"},
            {K::Label, "标签LessonsWarn", QStringLiteral("剩余不超过:"), QRect(190, 22, 80, 20), "课时"},
            {K::LineEdit, "LessonsWarn", QString(), QRect(270, 20, 50, 24), "课时"},
            {K::Label, "标签LessonsWarn2", QStringLiteral("课时时提醒续费"), QRect(326, 22, 110, 20), "课时"},
            {K::CheckBox, "NoLessons", QStringLiteral("课时用完或过期不能签到"), QRect(440, 22, 176, 20),
             "课时"},
            {K::Label, "标签Renewal", QStringLiteral("续费提醒:"), QRect(10, 54, 70, 20), "课时"},
            {K::LineEdit, "Renewal", QString(), QRect(80, 52, 460, 24), "课时"},
            {K::Button, "试听Renewal", QStringLiteral("试听"), QRect(546, 52, 60, 24), "课时"},
            {K::Button, "更换数据库密码", QStringLiteral("更换数据库密码"), QRect(10, 498, 130, 28)},
            {K::Button, "保存", QStringLiteral("保存"), QRect(1080, 498, 84, 28)},
            {K::Button, "关闭", QStringLiteral("关闭"), QRect(1176, 498, 84, 28)},
        }};
}

// The scroll area holding the pairs grid is not part of form(), so it is built here inside the
// "当前上课" group box. It keeps a "reading" label until showCatalogues replaces it.
SettingsWindow::SettingsWindow(const ExportTexts &texts, Voice *voice)
    : ModuleWindow(form(), texts), voice_(voice) {
    auto *box = control<QGroupBox>("当前上课");
    auto *scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("课程表"));
    scroll->setGeometry(10, 40, 600, 150);
    scroll->setWidgetResizable(true);
    // pairs_ is created without a parent; setWidget below hands it to the scroll area, which then
    // owns it.
    pairs_ = new QWidget;
    new QGridLayout(pairs_);
    auto *reading = new QLabel(QStringLiteral("正在读取项目和班次..."), pairs_);
    // showCatalogues takes every item out of this grid, this placeholder label included.
    static_cast<QGridLayout *>(pairs_->layout())->addWidget(reading, 0, 0);
    scroll->setWidget(pairs_);
    // Both labels are cached because picksChanged and its posted result update them on every
    // toggle.
    ruleText_ = control<QLabel>("规则");
    ruleText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    admittedText_ = control<QLabel>("可签到学员");
    // Where the school's data lives: its file, or the server (never a password).
    {
        // The School object is built only to describe the data's location and goes out of scope
        // after this block.
        const School school(this->texts().appDir);
        auto *where = control<QLabel>("数据位置");
        where->setText(
            school.onServer()
                ? QStringLiteral("数据库: 服务器 %1").arg(school.serverShown())
                : QStringLiteral("数据库: %1").arg(QDir::toNativeSeparators(school.databaseFile())));
        where->setTextInteractionFlags(Qt::TextSelectableByMouse);
        where->setToolTip(where->text());
    }

    // Each validator is parented to the window, so it is deleted with it. The card length accepts
    // whole numbers from 0 to 9999.
    control<QLineEdit>("Maximum")->setValidator(new QIntValidator(0, 9999, this));
    // Trial hours accept up to two decimals. StandardNotation refuses exponent forms such as
    // "1e3".
    auto *hours = new QDoubleValidator(0, 100000, 2, this);
    hours->setNotation(QDoubleValidator::StandardNotation);
    control<QLineEdit>("Time")->setValidator(hours);
    // Both minute fields are capped at 1440, one day.
    control<QLineEdit>("Early")->setValidator(new QIntValidator(0, 1440, this));
    control<QLineEdit>("Repeat")->setValidator(new QIntValidator(0, 1440, this));
    // Empty lesson values stand for their defaults, shown greyed in the boxes.
    control<QLineEdit>("Lessons")->setPlaceholderText(lessonsText(DefaultLessons));
    // speakSample falls back to a box's placeholder when the box is empty, so the default renewal
    // text can be heard without typing it.
    control<QLineEdit>("LessonsWarn")->setPlaceholderText(lessonsText(DefaultLessonsWarn));
    control<QLineEdit>("Renewal")->setPlaceholderText(DefaultRenewal);
    // Lesson counts accept one decimal, from 0 to 1000.
    for (const char *key : {"Lessons", "LessonsWarn"}) {
        auto *lessons = new QDoubleValidator(0, 1000, 1, this);
        lessons->setNotation(QDoubleValidator::StandardNotation);
        control<QLineEdit>(key)->setValidator(lessons);
    }
    // The absence period accepts 0 to 3650 days.
    control<QLineEdit>("Absent")->setValidator(new QIntValidator(0, 3650, this));
    // Each sample button is named "试听" plus the key, and that key is also the LineEdit's name that
    // speakSample looks up. The keys are string literals, so the captured pointers stay valid for
    // the window's life.
    for (const char *key : {"Greeting", "Prompt", "Warnings", "Renewal"})
        connect(control<QPushButton>((QByteArray("试听") + key).constData()), &QPushButton::clicked, this,
                [this, key] { speakSample(QString::fromLatin1(key)); });
    // save() reports its own failures in a message box, so its return value is not needed here.
    connect(control<QPushButton>("保存"), &QPushButton::clicked, this, [this] { save(); });
    connect(control<QPushButton>("更换数据库密码"), &QPushButton::clicked, this,
            &SettingsWindow::changeDatabaseKey);
    // Closing rejects the dialog without saving anything that was edited.
    connect(control<QPushButton>("关闭"), &QPushButton::clicked, this, &QDialog::reject);
}

// Stops the worker while the window that its tasks and posts capture still exists.
SettingsWindow::~SettingsWindow() {
    worker().shutdown();
}

// Returns false without any message when the entry is cancelled. When the school cannot be opened,
// the key from the settings file alone is compared.
bool askManagementPasswordOf(const QString &appDir, const QString &title) {
    const std::optional<QString> entry = askSecret(nullptr, QStringLiteral("请输入管理密码:"), title);
    if (!entry)
        return false;
    // The school's password, whichever PC changed it last.
    SchoolSettings settings(appDir);
    Database db;
    // readSchool runs only on an opened database; otherwise settings keeps the file's values.
    if (School(appDir).open(db))
        settings.readSchool(db);
    if (!passwordMatches(settings.managementKey(), *entry)) {
        showMessage(nullptr, QStringLiteral("对不起,管理密码错误！"), Icon::Exclamation, title);
        return false;
    }
    return true;
}

// Starts from the application directory's file and overlays the school table's values only while
// the window's database is open.
SchoolSettings SettingsWindow::settings() {
    SchoolSettings s(texts().appDir);
    if (database().isOpen())
        s.readSchool(database());
    return s;
}

Message SettingsWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开数据库失败,请检查是否被占用！"), Icon::Exclamation, Title};
}

Message SettingsWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Exclamation, Title};
}

bool SettingsWindow::askManagementPassword() {
    return askManagementPasswordOf(texts().appDir, Title);
}

// A refused or cancelled password returns 0 without ever showing the window.
int SettingsWindow::run() {
    if (!askManagementPassword())
        return 0;
    return ModuleWindow::run();
}

void SettingsWindow::setUp() {
    // A school made before its settings table: this PC's file gives the school's values.
    adoptSchoolSettings(database(), SchoolSettings(texts().appDir));
    const SchoolSettings settings = this->settings();
    // A nullopt timetable means the read failed. An empty list means there is no timetable, so the
    // ticks below decide who may check in.
    const std::optional<QList<Session>> timetable = readTimetable(database());
    control<QLabel>("决定来源")
        ->setText(!timetable ? QStringLiteral("对不起,读取课程表失败: 签到台暂按这里勾选的当前上课。")
                  : timetable->isEmpty()
                      ? QStringLiteral("现在由这里勾选的当前上课决定谁能签到 (课程表是空的)。")
                      : QStringLiteral("现在由课程表决定谁能签到 (共 %1 节课); 这里的勾选暂不使用。")
                            .arg(timetable->size()));
    // saved_ keeps the exact text as read, so that save() can tell a changed box by comparing the
    // texts.
    for (const TextField &f : TextFields) {
        const QString value = settings.value(f.key);
        saved_.insert(slot(f.key), value);
        control<QLineEdit>(f.control)->setText(value);
    }
    // A switch shows ticked only for exactly "1". Any other stored text shows unticked, and save()
    // compares switches as booleans, so that text is rewritten only when the box is toggled.
    for (const TextField &f : Switches) {
        const QString value = settings.value(f.key);
        saved_.insert(slot(f.key), value);
        control<QCheckBox>(f.control)->setChecked(value == QLatin1String("1"));
    }
    // Learning has no line box. Its saved text is read back by showCatalogues to tick the pairs,
    // and by learning().
    saved_.insert(slot(setting::Learning), settings.learning());

    // Runs on the worker. The scans are chained with &&, so a failed one skips the rest and c.read
    // stays false. The final scan collects each trainee's Courses text into c.courses.
    worker().run([this] {
        Catalogues c;
        RecordSet &rs = recordSet();
        c.read = scanNames(rs, schema::Project, schema::ProjectName, &c.projects) &&
                 scanNames(rs, schema::Shift, schema::ShiftName, &c.shifts) &&
                 scanNames(rs, schema::Curriculum, schema::CourseName, &c.courseNames) &&
                 scanEach(rs, schema::Trainee, [&](RecordSet &r) {
                     c.courses << r.readText(schema::trainee::Courses);
                     return true;
                 });
        // The record set is closed before the results are posted, so nothing of it stays open
        // after the scan.
        rs.close();
        // c is captured by value, so the posted lambda owns its own copy of the lists.
        worker().post([this, c] { showCatalogues(c); });
    });
}

// Deletes every widget in the grid, the reading label or an earlier build included, and forgets
// the old boxes. It then stores the catalogues that picksChanged and pairsOf work on.
void SettingsWindow::showCatalogues(const Catalogues &c) {
    auto *grid = static_cast<QGridLayout *>(pairs_->layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    picks_.clear();
    students_ = c.courses;
    projects_ = c.projects;
    shifts_ = c.shifts;
    courseNames_ = c.courseNames;
    // On a failed read, no check box is made and only the failure text is shown.
    if (!c.read) {
        grid->addWidget(new QLabel(QStringLiteral("对不起,读取项目、班次和学员失败！"), pairs_), 0, 0);
        loaded_ = true;
        return;
    }

    // The rules of the saved Learning text; a box is ticked only when its rule is among them.
    const QStringList current = courseRules(saved_.value(slot(setting::Learning)));
    QStringList shown;
    // A box's objectName is its rule text, and learning() reads it back from there. Every rule
    // that gets a box is added to shown.
    const auto addPick = [&](const QString &rule, const QString &caption, int row, int column) {
        auto *box = new QCheckBox(caption, pairs_);
        box->setObjectName(rule);
        box->setChecked(current.contains(rule));
        connect(box, &QCheckBox::toggled, this, &SettingsWindow::picksChanged);
        grid->addWidget(box, row, column);
        picks_ << box;
        shown << rule;
    };
    // Projects down, shifts across; a name that holds a separator cannot stand in a rule.
    QStringList projects, shifts;
    // Only names that usableInCourseRule accepts get a row or a column.
    for (const QString &p : c.projects)
        if (usableInCourseRule(p))
            projects << p;
    for (const QString &s : c.shifts)
        if (usableInCourseRule(s))
            shifts << s;
    int row = 0;
    // A grid needs at least one usable project and one usable shift. Without them only the hint
    // spans two columns, but saved rules are still listed below it.
    if (projects.isEmpty() || shifts.isEmpty()) {
        grid->addWidget(
            new QLabel(QStringLiteral("还没有项目或班次: 先在启动器里添加项目和班次,再来这里勾选。"), pairs_),
            row++, 0, 1, 2);
    } else {
        // Shift names head columns 1 to n, leaving column 0 for project names. For example, 2
        // projects and 3 shifts give a header row, then rows 1 and 2 with 3 boxes each.
        for (int s = 0; s < shifts.size(); ++s) {
            auto *head = new QLabel(QStringLiteral("<b>%1</b>").arg(shifts[s].toHtmlEscaped()), pairs_);
            grid->addWidget(head, row, s + 1);
        }
        ++row;
        for (const QString &p : projects) {
            grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(p.toHtmlEscaped()), pairs_), row, 0);
            for (int s = 0; s < shifts.size(); ++s)
                addPick(courseRule(p, shifts[s]), QStringLiteral("上课"), row, s + 1);
            ++row;
        }
    }
    // Rules of the file that no pair stands for (written by hand, or of names since renamed)
    // are kept while ticked. A rule written by hand matches its texts anywhere in an entry,
    // so it may admit more than it seems to: beside it stand the pairs it admits.
    bool first = true;
    // Each saved rule without a pair box gets its own row: its box in column 0 and a wrapped label
    // of the pairs it admits, spanning the shift columns.
    for (const QString &rule : current) {
        if (shown.contains(rule))
            continue;
        if (first)
            grid->addWidget(new QLabel(QStringLiteral("其他规则:"), pairs_), row++, 0);
        first = false;
        // A pair's rule whose names are no longer in the catalogues reads as its pair.
        const auto pair = courseRulePair(rule);
        const auto parts = courseRuleParts(rule);
        addPick(rule,
                pair ? QStringLiteral("%1×%2").arg(pair->first, pair->second)
                     : QStringLiteral("%1 + %2").arg(parts->first, parts->second),
                row, 0);
        auto *admits = new QLabel(QStringLiteral("可签到: ") + pairsOf(rule), pairs_);
        // The label is named after its rule plus "#可签到", so each rule's label can be found by
        // name.
        admits->setObjectName(rule + QStringLiteral("#可签到"));
        admits->setWordWrap(true);
        // The label spans at least one column, even when there are no usable shifts.
        grid->addWidget(admits, row++, 1, 1, std::max(1, int(shifts.size())));
    }
    // An empty stretching column after the last one and a stretching row after the last one keep
    // the boxes packed to the top left.
    grid->setColumnStretch(grid->columnCount(), 1);
    grid->setRowStretch(row, 1);
    loaded_ = true;
    // Runs once here, so the rule line and the student count show the saved picks before any
    // toggle.
    picksChanged();
}

// Before the catalogues arrive there are no boxes, so the saved text is returned unchanged.
QString SettingsWindow::learning() const {
    const QString saved = saved_.value(slot(setting::Learning));
    if (!loaded_)
        return saved;
    // picks_ is in grid order: the pair boxes first, then the other rules.
    QStringList rules;
    for (const QCheckBox *box : picks_)
        if (box->isChecked())
            rules << box->objectName();
    // The same rules as the file's stay the file's text, in its order and with anything of
    // it that is no rule: nothing is written that the user did not change.
    QStringList sortedRules = rules, sortedSaved = courseRules(saved);
    // The comparison ignores order. For example, if the file lists rules X then Y and the ticked
    // boxes give Y then X, both sort to X, Y and the file's own text is kept.
    sortedRules.sort();
    sortedSaved.sort();
    return sortedRules == sortedSaved ? saved : learningText(rules);
}

QString SettingsWindow::pairsOf(const QString &learning) const {
    return describePairs(learning, projects_, shifts_, courseNames_);
}

// Static, so the worker in picksChanged can call it with copied lists instead of the window's
// members.
QString SettingsWindow::describePairs(const QString &learning, const QStringList &projects,
                                      const QStringList &shifts, const QStringList &courses) {
    QList<CoursePair> partly;
    // admittedPairs also fills partly with the pairs that are admitted for only some of their
    // courses. Those pairs are marked "(部分课程)" and all pairs are joined with "、".
    const QList<CoursePair> pairs = admittedPairs(learning, projects, shifts, courses, &partly);
    if (pairs.isEmpty())
        return QStringLiteral("(没有一个项目和班次)");
    QStringList out;
    for (const CoursePair &p : pairs)
        out << p.project + QStringLiteral("×") + p.shift +
                   (partly.contains(p) ? QStringLiteral("(部分课程)") : QString());
    return out.join(QStringLiteral("、"));
}

// Shows interim texts at once, then counts and describes on the worker from copies of the lists,
// so a later showCatalogues cannot change them mid-count.
void SettingsWindow::picksChanged() {
    const QString text = learning();
    pairsText_.clear();
    ruleText_->setText(text.isEmpty() ? QStringLiteral("(空: 谁也不能签到)") : QStringLiteral("..."));
    ruleText_->setToolTip(text);
    // -1 tells admittedCount() callers that the count is still running.
    admitted_ = -1;
    admittedText_->setText(QStringLiteral("正在计算可以签到的学员..."));
    // Each run takes a new number, and a posted result is applied only if its number is still the
    // latest. For example, toggles numbered 5 and 6 in quick succession drop 5's result even if it
    // arrives last.
    const int generation = ++countGeneration_;
    worker().run([this, text, students = students_, projects = projects_, shifts = shifts_,
                  courses = courseNames_, generation] {
        int n = 0;
        for (const QString &enrolment : students)
            if (matchesCourseRule(text, enrolment))
                ++n;
        // The rule line tells the pairs the rules admit, as the desk matches them.
        const QString pairs = text.isEmpty() ? QString() : describePairs(text, projects, shifts, courses);
        worker().post([this, n, pairs, text, total = int(students.size()), generation] {
            if (generation != countGeneration_)
                return; // a later pick is being counted
            admitted_ = n;
            pairsText_ = pairs;
            if (!text.isEmpty()) {
                const QFontMetrics metrics(ruleText_->font());
                // The pairs are elided to the label's current width; the tooltip carries the full
                // pairs and, after a blank line, the raw rule text.
                ruleText_->setText(metrics.elidedText(pairs, Qt::ElideRight, ruleText_->width()));
                ruleText_->setToolTip(pairs + QStringLiteral("\n\n") + text);
            }
            admittedText_->setText(
                QStringLiteral("按这些课程, 现在可以签到的学员: %1 名 (共 %2 名学员)").arg(n).arg(total));
        });
    });
}

// key is both the Latin-1 control name and the field's name. An empty box speaks its placeholder,
// which only the lesson fields have. $姓名$ becomes SampleName and $课时$ becomes "3".
void SettingsWindow::speakSample(const QString &key) {
    auto *box = control<QLineEdit>(key.toLatin1().constData());
    QString text = box->text().isEmpty() ? box->placeholderText() : box->text();
    text.replace(QStringLiteral("$姓名$"), SampleName);
    text.replace(QStringLiteral("$课时$"), QStringLiteral("3"));
    // With no voice, or with no text after the fallback, nothing is spoken.
    if (voice_ && !text.isEmpty())
        voice_->speak(text);
}

// The checks run first (matching passwords, rule length) so that nothing is written when either
// fails.
bool SettingsWindow::save() {
    const QString password = control<QLineEdit>("新密码")->text();
    if (password != control<QLineEdit>("确认密码")->text()) {
        showMessage(this, QStringLiteral("对不起,两次输入的管理密码不一样！"), Icon::Exclamation, Title);
        return false;
    }
    const QString rules = learning();
    // The length is counted in GBK bytes, the unit that MaxValueBytes counts in.
    if (gbkLength(rules) > MaxValueBytes) {
        showMessage(this,
                    QStringLiteral("对不起,勾选的课程太多: 规则超过 %1 字节, 多出的部分会被读漏！")
                        .arg(MaxValueBytes),
                    Icon::Exclamation, Title);
        return false;
    }

    // Only what was changed is written: a value kept as it was stays byte for byte.
    QList<SettingChange> changes;
    QHash<QString, QString> now;
    // Records a change only when the value differs from saved_. now collects the new values so
    // that saved_ is updated only after the write succeeds.
    const auto change = [&](const SettingKey &key, const QString &value) {
        if (saved_.value(slot(key)) != value) {
            changes << settingChange(key, value);
            now.insert(slot(key), value);
        }
    };
    for (const TextField &f : TextFields)
        change(f.key, control<QLineEdit>(f.control)->text());
    // Switches compare on/off, not text: a stored "1" that is still ticked writes nothing, and a
    // toggle writes "1" or "0".
    for (const TextField &f : Switches) {
        const bool was = saved_.value(slot(f.key)) == QLatin1String("1");
        const bool on = control<QCheckBox>(f.control)->isChecked();
        if (was != on)
            change(f.key, on ? QStringLiteral("1") : QStringLiteral("0"));
    }
    change(setting::Learning, rules);
    // The password is not compared with anything saved: any non-empty entry is hashed and written.
    // It is kept out of now, so saved_ never holds it.
    if (!password.isEmpty()) {
        const QString hash = hashPassword(password);
        // An empty hash is taken as failure, and nothing at all is written.
        if (hash.isEmpty()) {
            showMessage(this, QStringLiteral("对不起,管理密码无法保存！"), Icon::Exclamation, Title);
            return false;
        }
        changes << settingChange(setting::ManagementKey, hash);
    }
    // An unchanged form counts as success and writes nothing.
    if (changes.isEmpty()) {
        showMessage(this, QStringLiteral("设置没有改动。"), Icon::Information, Title);
        return true;
    }
    // The window's connection is the worker's while it reads: the write waits for it.
    worker().waitForDone();
    QString error;
    // The school's values go to its table (and this PC's file keeps a copy); the rest of this
    // PC's file only.
    adoptSchoolSettings(database(), SchoolSettings(texts().appDir));
    if (!settings().writeSchool(database(), changes, &error)) {
        showMessage(this, QStringLiteral("对不起,设置保存失败！\n%1").arg(error), Icon::Exclamation, Title);
        return false;
    }
    // Only the values that were written are merged into saved_, so the next save compares against
    // what the file now holds.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        saved_.insert(it.key(), it.value());
    // The password boxes are emptied so that a second save does not write the hash again.
    control<QLineEdit>("新密码")->clear();
    control<QLineEdit>("确认密码")->clear();
    showMessage(this, QStringLiteral("恭喜:设置已保存,从下一次签到起生效。"), Icon::Information, Title);
    return true;
}

// changingKey_ stops a second change from starting while one runs on the worker; the button is
// also disabled for that time.
void SettingsWindow::changeDatabaseKey() {
    if (changingKey_)
        return;
    const QString appDir = texts().appDir;
    // A school on a server gets only an explanation; no management password is asked.
    if (School(appDir).onServer()) {
        showMessage(
            this,
            QStringLiteral("这个学校的数据在数据库服务器上: 数据库密码是服务器上角色的密码,要在服务器上更换"
                           "(ALTER ROLE … PASSWORD),再把新密码写进每台电脑 Config/user.ini 的 [Database] "
                           "Password。\r\n这里不更换数据库密码。"),
            Icon::Information, Title);
        return;
    }
    if (!askManagementPassword())
        return;
    // Index 0 generates a random key and index 1 asks for a typed one; any other result, such as a
    // dismissed dialog, returns without change.
    const int how =
        askChoice(this,
                  QStringLiteral("更换数据库密码: data/data.mdb 改用新密码加密,以后的备份也用新密码。\n"
                                 "以前的备份仍用原来的密码: 还原它们时要输入原来的密码"
                                 "(Config/user.ini 的 [Database] Password,请在更换前记下)。\n"
                                 "更换时,这个学校的其他窗口(签到、学员管理等)都要关闭。\n\n新密码:"),
                  {QStringLiteral("随机生成(推荐)"), QStringLiteral("自己输入")}, Title);
    QString key;
    if (how == 0) {
        // An empty key means generation failed, and the change stops before anything is closed.
        key = newDatabaseKey();
        if (key.isEmpty()) {
            showMessage(this, QStringLiteral("对不起,无法生成随机密码,数据库密码没有更换！"),
                        Icon::Exclamation, Title);
            return;
        }
    } else if (how == 1) {
        const std::optional<QString> first = askSecret(this, QStringLiteral("请输入新的数据库密码:"), Title);
        if (!first)
            return;
        // The first entry is checked before the second is asked for; a non-empty problem text is
        // shown after "对不起,".
        if (const QString problem = databaseKeyProblem(*first); !problem.isEmpty()) {
            showMessage(this, QStringLiteral("对不起,") + problem, Icon::Exclamation, Title);
            return;
        }
        const std::optional<QString> again =
            askSecret(this, QStringLiteral("请再输入一次新的数据库密码:"), Title);
        if (!again)
            return;
        if (*again != *first) {
            showMessage(this, QStringLiteral("对不起,两次输入的数据库密码不一样！"), Icon::Exclamation,
                        Title);
            return;
        }
        key = *first;
    } else {
        return;
    }
    // A running task, such as setUp's scan, may still be using the window's record set, so the
    // change is refused rather than waited for.
    if (worker().isBusy()) {
        showMessage(this, QStringLiteral("正在读取数据,请稍候再更换数据库密码。"), Icon::Information, Title);
        return;
    }
    // This window's own connection must not hold the file while its key changes.
    recordSet().close();
    database().close();
    changingKey_ = true;
    // A large school takes some seconds (every page is copied, rekeyed and checked).
    control<QPushButton>("更换数据库密码")->setEnabled(false);
    control<QPushButton>("更换数据库密码")->setText(QStringLiteral("正在更换…"));
    // appDir and key are captured by value for the worker. The result is posted back to the
    // window.
    worker().run([this, appDir, key] {
        const KeyChangeResult r = changeSchoolDatabaseKey(appDir, key);
        worker().post([this, r] {
            changingKey_ = false;
            control<QPushButton>("更换数据库密码")->setEnabled(true);
            control<QPushButton>("更换数据库密码")->setText(QStringLiteral("更换数据库密码"));
            // The window reads the school again, with the key its settings hold now.
            if (openSchoolDatabase(database(), texts().appDir))
                recordSet().bind(&database());
            // Changed, InUse and Broken each show their own message and return; OnServer and
            // Failed fall through to the shared "not changed" message with r.error.
            switch (r.result) {
            case KeyChange::Changed:
                showMessage(this,
                            QStringLiteral("恭喜:数据库密码已更换！\r\n以后的备份用新密码加密;"
                                           "还原以前的备份时,要输入它们原来的密码。"),
                            Icon::Information, Title);
                return;
            case KeyChange::InUse:
                showMessage(this,
                            QStringLiteral(
                                "对不起,这个学校还有窗口(签到、学员管理等)正在使用数据库,数据库密码没有更换！"
                                "\r\n请先关闭这些窗口,再更换数据库密码。"),
                            Icon::Exclamation, Title);
                return;
            case KeyChange::Broken:
                showMessage(
                    this,
                    QStringLiteral("对不起,数据库密码更换失败,而且未能恢复原来的数据库！\r\n%1").arg(r.error),
                    Icon::Error, Title);
                return;
            case KeyChange::OnServer:
            case KeyChange::Failed:
                break;
            }
            showMessage(this, QStringLiteral("对不起,数据库密码没有更换,数据库保持原样！\r\n%1").arg(r.error),
                        Icon::Exclamation, Title);
        });
    });
}

} // namespace orvane::shell
