/*
 * Builds the maintenance group box: fixed buttons for 设置, 课程表 and the backup, then one button per
 * toolPrograms() entry, with a stretch that keeps them at the top. The first two only emit
 * openWindow for the launcher to act on. The backup runs makeBackup on the calling thread and
 * reports through status and a message box. Tool buttons start their program detached from the
 * program folder, and captions_ gives the name shown in the status text.
 */
#include "shell/MaintenancePanel.h"

#include "common/core/AtomicFile.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolFiles.h"
#include "common/core/SchoolSettings.h"
#include "common/school/AutoBackup.h"
#include "common/ui/Dialogs.h"
#include "shell/ModuleExport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::shell {

// The reason is copied out even on success, so *error ends as whatever writeCheckedBackup left in
// why.
QString makeBackup(const QString &appDir, const QString &password, const QDateTime &t, QString *error) {
    QString why;
    const QString written = school::writeCheckedBackup(appDir, password, t, QString(), &why);
    if (error)
        *error = why;
    return written;
}

MaintenancePanel::MaintenancePanel(const QString &programDir, const QString &appDir, QWidget *parent)
    : QGroupBox(QStringLiteral("维护"), parent), programDir_(programDir), appDir_(appDir) {
    setObjectName(QStringLiteral("维护"));
    auto *v = new QVBoxLayout(this);
    auto *settings = new QPushButton(QStringLiteral("设置"), this);
    settings->setObjectName(QStringLiteral("设置"));
    settings->setMinimumHeight(30);
    settings->setToolTip(QStringLiteral("当前上课、签到台和管理密码: %1")
                             .arg(appendPath(appDir_, QStringLiteral("/Config/user.ini"))));
    connect(settings, &QPushButton::clicked, this, [this] { emit openWindow(QStringLiteral("设置")); });
    v->addWidget(settings);
    auto *timetable = new QPushButton(QStringLiteral("课程表"), this);
    timetable->setObjectName(QStringLiteral("课程表"));
    timetable->setMinimumHeight(30);
    timetable->setToolTip(QStringLiteral("每周的课: 有课程表时签到台按正在上的课决定谁能签到"));
    connect(timetable, &QPushButton::clicked, this, [this] { emit openWindow(QStringLiteral("课程表")); });
    v->addWidget(timetable);
    auto *backup = new QPushButton(QStringLiteral("备份数据库"), this);
    backup->setObjectName(QStringLiteral("备份数据库"));
    backup->setMinimumHeight(30);
    const QString backupFolder = appendPath(appDir_, QStringLiteral("/Backup"));
    // A school on a server is backed up from the server, whatever data/ still holds.
    const School school(appDir_);
    backup->setToolTip(school.onServer()
                           ? QStringLiteral("把数据库服务器上的学校数据库备份到 %1").arg(backupFolder)
                           : QStringLiteral("把 %1 备份到 %2").arg(school.databaseFile(), backupFolder));
    connect(backup, &QPushButton::clicked, this, &MaintenancePanel::backUp);
    v->addWidget(backup);
    // Each tool gets a button even when its program is missing; programButton then disables it.
    for (const ToolProgram &tool : toolPrograms())
        v->addWidget(programButton(tool.program, tool.caption));
    v->addStretch(1);
}

QPushButton *MaintenancePanel::programButton(const QString &name, const QString &caption) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setMinimumHeight(30);
    const QString path = programDir_ + '/' + name;
    const QFileInfo info(path);
    // Only a regular file with execute permission counts; a folder or a non-executable file of
    // that name leaves the button disabled, with the missing-program tooltip.
    const bool present = info.isFile() && info.isExecutable();
    b->setEnabled(present);
    b->setToolTip(present ? path : QStringLiteral("缺少 %1 (还没有编译或安装): %2").arg(name, path));
    connect(b, &QPushButton::clicked, this, [this, name] { startProgram(name); });
    // Remembered so that startProgram can name the window in its status line.
    captions_.insert(name, caption);
    return b;
}

void MaintenancePanel::backUp() {
    // The password travels only to the engine; it is never shown.
    const QString password = SchoolSettings(appDir_).databasePassword();
    // The backup runs here, on the calling thread, and finishes before any message is shown.
    QString error;
    const QString written = makeBackup(appDir_, password, now(), &error);
    // An empty path is the only sign of failure; error then carries the reason shown under the
    // apology.
    if (written.isEmpty()) {
        emit status(QStringLiteral("备份失败"));
        showMessage(this, QStringLiteral("对不起,数据库备份失败！\n%1").arg(error), Icon::Exclamation);
        return;
    }
    emit status(QStringLiteral("已备份：%1").arg(written));
    showMessage(this, QStringLiteral("恭喜:数据库已备份到\n%1").arg(QDir::toNativeSeparators(written)),
                Icon::Information);
}

bool MaintenancePanel::startProgram(const QString &name) {
    QProcess p;
    p.setProgram(programDir_ + '/' + name);
    // The executable comes from the program folder, but it runs in the application directory.
    p.setWorkingDirectory(appDir_);
    // The programs work on their own folder; when the launcher runs another application
    // directory, the program-directory variable it set for itself tells them which.
    const bool started = p.startDetached();
    // Falls back to the bare program name for a name that programButton never registered.
    const QString caption = captions_.value(name, name);
    emit status(started ? QStringLiteral("“%1”已启动").arg(caption)
                        : QStringLiteral("“%1”无法启动").arg(caption));
    if (!started)
        showMessage(this, QStringLiteral("对不起,无法启动 %1！").arg(p.program()), Icon::Exclamation);
    return started;
}

} // namespace orvane::shell
