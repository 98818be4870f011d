/*
 * Builds the launcher's main window: the desk button on top, a group for each other library's
 * windows, the maintenance panel, and labels for the last backup and the first steps. Each button
 * opens its window as a separate process through WindowProcesses, which reports opening and ending
 * back to the status bar. Zero-delay timers start the trial count, the first-steps read and the
 * daily backup. The last two run on their own workers and post their results back to the labels.
 * Each window's end refreshes the counts and the first steps again.
 */
#include "shell/LauncherWindow.h"

#include "common/core/Clock.h"
#include "common/school/AutoBackup.h"
#include "common/ui/Dialogs.h"
#include "common/ui/WindowIcon.h"
#include "shell/FirstSteps.h"
#include "shell/ListCounts.h"
#include "shell/MaintenancePanel.h"
#include "shell/SingleWindow.h"
#include "shell/TrialCountLabel.h"
#include "shell/WindowProcesses.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::shell {

namespace {
// Groups fill the grid row by row: with four other libraries they take (0,0), (0,1), (0,2) and
// (1,0), and the maintenance panel takes (1,1).
constexpr int Columns = 3;

// The school's words for what each library holds.
QString groupTitle(const QString &library) {
    static const QHash<QString, QString> titles = {
        {QStringLiteral("Registration"), QStringLiteral("签到")},
        {QStringLiteral("Students"), QStringLiteral("学员")},
        {QStringLiteral("Record"), QStringLiteral("签到记录")},
        {QStringLiteral("Stats"), QStringLiteral("统计")},
        {QStringLiteral("teacher"), QStringLiteral("老师")},
        {QStringLiteral("Project"), QStringLiteral("项目")},
        {QStringLiteral("Shift"), QStringLiteral("班次")},
        {QStringLiteral("Curriculum"), QStringLiteral("课程")},
        {QStringLiteral("Number"), QStringLiteral("试听")},
    };
    // A library missing from the table is titled by its own name.
    return titles.value(library, library);
}
} // namespace

LauncherWindow::LauncherWindow(ModuleHost &host, QWidget *parent, const QString &program)
    : QMainWindow(parent), host_(host) {
    // "Orvane" is the check-in desk's caption; the launcher's must not be taken for it.
    setWindowTitle(QStringLiteral("Orvane 启动器"));
    setWindowIcon(orvaneIcon());
    // An empty program means windows are started from this launcher's own executable.
    windows_ = new WindowProcesses(program.isEmpty() ? QCoreApplication::applicationFilePath() : program,
                                   host_.appDir(), this);
    connect(windows_, &WindowProcesses::finished, this, &LauncherWindow::windowEnded);
    // "正在打开" stays only until the window is up.
    connect(windows_, &WindowProcesses::opened, this, [this](const QString &name) {
        statusBar()->showMessage(QStringLiteral("“%1”已打开。").arg(windowCaption(name)));
    });

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("Orvane"), central);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *where = new QLabel(QStringLiteral("应用目录：%1").arg(host_.appDir()), central);
    where->setObjectName(QStringLiteral("appDir"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);

    lastBackup_ = new QLabel(QStringLiteral("上次备份: ..."), central);
    lastBackup_->setObjectName(QStringLiteral("上次备份"));
    lastBackup_->setWordWrap(true);
    layout->addWidget(lastBackup_);

    firstSteps_ = new QLabel(central);
    firstSteps_->setObjectName(QStringLiteral("第一步"));
    firstSteps_->setWordWrap(true);
    firstSteps_->setTextFormat(Qt::RichText);
    firstSteps_->setStyleSheet(
        QStringLiteral("QLabel { background: #fff6d5; border: 1px solid #e0c060; padding: 6px; }"));
    firstSteps_->hide();
    layout->addWidget(firstSteps_);

    // The desk comes first and larger: it is what the front desk opens every morning.
    const ModuleExport *desk = findExport(QStringLiteral("签到"));
    // An export named 签到 must exist here, as its pointer is used without a check.
    QPushButton *deskButton = windowButton(*desk, central);
    deskButton->setText(QStringLiteral("签到台 (Orvane)"));
    deskButton->setMinimumHeight(64);
    QFont deskFont = deskButton->font();
    deskFont.setPointSizeF(deskFont.pointSizeF() * 1.5);
    deskFont.setBold(true);
    deskButton->setFont(deskFont);
    layout->addWidget(deskButton);

    // The other libraries in the order of their first export.
    QStringList libraries;
    // The desk's library is skipped and each other library is kept once, at its first export.
    for (const ModuleExport &e : moduleExports())
        if (e.library != desk->library && !libraries.contains(e.library))
            libraries << e.library;

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < libraries.size(); ++i)
        grid->addWidget(buildLibraryGroup(libraries[i]), i / Columns, i % Columns);
    auto *maintenance = new MaintenancePanel(host_.libraryDir(), host_.appDir(), this);
    connect(maintenance, &MaintenancePanel::status, this,
            [this](const QString &text) { statusBar()->showMessage(text); });
    connect(maintenance, &MaintenancePanel::openWindow, this,
            [this](const QString &name) { openWindow(name); });
    // The panel takes the cell just after the last group.
    grid->addWidget(maintenance, libraries.size() / Columns, libraries.size() % Columns);
    for (int c = 0; c < Columns; ++c)
        grid->setColumnStretch(c, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    setCentralWidget(central);
    // The school's data: its file, or the server its settings name.
    const QString server = host_.serverShown();
    statusBar()->showMessage(server.isEmpty() ? QStringLiteral("数据库：%1").arg(host_.databasePath())
                                              : QStringLiteral("数据库：服务器 %1").arg(server));
    resize(640, 660);

    // The count is taken once the window is up, then every minute and after each module window.
    if (trialCount_)
        trialCounter_ = new TrialCountLabel(host_, trialCount_, this);
    // These run once the event loop turns, after construction, so the window can appear before any
    // reading or backup starts.
    QTimer::singleShot(0, this, &LauncherWindow::refreshTrialCount);
    QTimer::singleShot(0, this, &LauncherWindow::refreshFirstSteps);
    QTimer::singleShot(0, this, &LauncherWindow::runDailyBackup);
}

QString LauncherWindow::windowCaption(const QString &name) {
    const ModuleExport *e = findExport(name);
    // An unknown name, or an export without a window caption, is shown by its name.
    return e && !e->window.isEmpty() ? e->window : name;
}

QPushButton *LauncherWindow::windowButton(const ModuleExport &e, QWidget *parent) {
    // A missing library leaves its button disabled, with a tooltip naming the .so path it expects.
    const bool present = host_.libraryExists(e.library);
    auto *button = new QPushButton(e.window, parent);
    button->setObjectName(e.name);
    button->setMinimumHeight(30);
    button->setEnabled(present);
    button->setToolTip(present ? QStringLiteral("%1 → %2").arg(host_.libraryPath(e.library), e.name)
                               : QStringLiteral("缺少 %1.so (还没有编译或安装): %2")
                                     .arg(e.library, host_.libraryPath(e.library)));
    connect(button, &QPushButton::clicked, this, [this, name = e.name] { openWindow(name); });
    return button;
}

QWidget *LauncherWindow::buildLibraryGroup(const QString &library) {
    auto *box = new QGroupBox(groupTitle(library), this);
    box->setObjectName(library);
    auto *v = new QVBoxLayout(box);
    const bool present = host_.libraryExists(library);

    for (const ModuleExport &e : moduleExports()) {
        if (e.library != library)
            continue;
        // An export that returns a count becomes the large trial label, not a button, with its
        // list buttons under it in the same group.
        if (e.returnsCount) {
            auto *caption = new QLabel(QStringLiteral("今日试听学员"), box);
            trialCount_ = new QLabel(QStringLiteral("—"), box);
            trialCount_->setObjectName(e.name);
            QFont f = trialCount_->font();
            f.setPointSizeF(f.pointSizeF() * 2);
            f.setBold(true);
            trialCount_->setFont(f);
            trialCount_->setAlignment(Qt::AlignCenter);
            trialCount_->setToolTip(present
                                        ? QStringLiteral("%1 → %2").arg(host_.libraryPath(library), e.name)
                                        : QStringLiteral("缺少 %1.so (还没有编译或安装): %2")
                                              .arg(library, host_.libraryPath(library)));
            caption->setAlignment(Qt::AlignCenter);
            caption->setEnabled(present);
            trialCount_->setEnabled(present);
            v->addWidget(caption);
            v->addWidget(trialCount_);
            // The lists to call beside it, counted when it is; each opens its list.
            listCounts_ = new ListCounts(host_.appDir(), box);
            for (QPushButton *b : listCounts_->buttons())
                v->addWidget(b);
            connect(listCounts_, &ListCounts::openList, this, &LauncherWindow::openList);
            continue;
        }
        v->addWidget(windowButton(e, box));
    }
    v->addStretch(1);
    return box;
}

void LauncherWindow::openList(const QString &title) {
    // A list is shown by the 学员提醒 window, started with --list and the list's title.
    openWindow(QStringLiteral("学员提醒"), {QStringLiteral("--list"), title});
}

void LauncherWindow::openWindow(const QString &name, const QStringList &arguments) {
    const QString caption = windowCaption(name);
    switch (windows_->open(name, arguments)) {
    case WindowProcesses::Opened::Started:
        statusBar()->showMessage(QStringLiteral("正在打开“%1”...").arg(caption));
        return;
    case WindowProcesses::Opened::Raised:
        statusBar()->showMessage(QStringLiteral("“%1”已经打开, 已切换到它。").arg(caption));
        return;
    case WindowProcesses::Opened::Failed:
        break;
    }
    // Only Failed gets here: it is shown in the status bar and in a message box.
    const QString text = QStringLiteral("对不起,无法打开“%1”！").arg(caption);
    statusBar()->showMessage(text);
    showMessage(this, text, Icon::Exclamation, QStringLiteral("Orvane"));
}

void LauncherWindow::windowEnded(const QString &name, int status) {
    const QString caption = windowCaption(name);
    // 0 is a normal close, and RaisedOtherWindowStatus means that window was already open
    // elsewhere and was raised. Any other status is shown with its number.
    if (status == 0)
        statusBar()->showMessage(QStringLiteral("“%1”已关闭。").arg(caption));
    else if (status == RaisedOtherWindowStatus)
        statusBar()->showMessage(QStringLiteral("“%1”已在别处打开, 已切换到它。").arg(caption));
    else
        statusBar()->showMessage(
            QStringLiteral("“%1”没有打开或异常结束 (状态 %2)。").arg(caption).arg(status));
    // A module window may have changed the data, so the counts and first steps are read again.
    refreshTrialCount();
    refreshFirstSteps();
}

void LauncherWindow::refreshTrialCount() {
    if (trialCounter_)
        trialCounter_->refresh();
    if (listCounts_)
        listCounts_->refresh();
}

void LauncherWindow::refreshFirstSteps() {
    // A school that has taken every first step is not asked again: no connection is opened
    // for a line that stays empty.
    if (firstStepsDone_)
        return;
    // readSchoolState runs on stepsWorker_; only the text and the done flag go back through post,
    // where the widgets are touched.
    stepsWorker_.run([this, appDir = host_.appDir()] {
        const SchoolState state = readSchoolState(appDir);
        const QString text = firstStepsText(state);
        stepsWorker_.post([this, text, done = firstStepsDone(state)] {
            // Once done is true, later calls return early and the line keeps the empty text it was
            // given.
            firstStepsDone_ = done;
            firstSteps_->setText(text);
            firstSteps_->setVisible(!text.isEmpty());
        });
    });
}

} // namespace orvane::shell

namespace orvane::shell {

void LauncherWindow::runDailyBackup() {
    backupWorker_.run([this, appDir = host_.appDir()] {
        const QDateTime t = now();
        std::optional<school::AutomaticBackup> made;
        // A backup is made only when dailyBackupDue says one is due for today's date; otherwise
        // made stays empty and only the line is read.
        if (school::dailyBackupDue(appDir, t.date()))
            made = school::makeAutomaticBackup(appDir, t);
        // Read after the backup step, so the line is taken from what that step left.
        school::LastBackupLine line = school::lastBackupLine(school::lastBackup(appDir), t);
        QString told;
        // A failed backup and a copy that was not written each add a sentence and turn the line
        // red. The failed backup is told first, so a copy error is shown only when the backup
        // itself was made.
        if (made && !made->made) {
            told = QStringLiteral("今天的自动备份失败: %1").arg(made->error);
            line.warn = true;
        } else if (made && !made->copyError.isEmpty()) {
            told = QStringLiteral("备份副本没有写入: %1").arg(made->copyError);
            line.warn = true;
        }
        backupWorker_.post([this, line, told, made] {
            lastBackup_->setText(told.isEmpty() ? line.text : line.text + QStringLiteral("\n") + told);
            lastBackup_->setStyleSheet(
                line.warn ? QStringLiteral("QLabel { color: #b00000; font-weight: bold; }") : QString());
            // When a made backup also has a copy error, told is shown after this and replaces it
            // in the status bar.
            if (made && made->made)
                statusBar()->showMessage(QStringLiteral("已自动备份：%1").arg(made->written));
            if (!told.isEmpty())
                statusBar()->showMessage(told);
        });
    });
}

} // namespace orvane::shell
