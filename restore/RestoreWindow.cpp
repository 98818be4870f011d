#include "restore/RestoreWindow.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/DatabaseKey.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/Form.h"
#include "common/ui/WindowIcon.h"
#include "restore/BackupList.h"

#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

namespace orvane::restore {

namespace {

using K = ControlKind;

const WindowSpec &windowSpec() {
    static const WindowSpec spec{
        QStringLiteral("数据库还原"),
        QSize(406, 276),
        {
            {K::IconView, "超级列表框1", QString(), QRect(4, 4, 392, 208)},
            {K::Button, "按钮1", QStringLiteral("开始还原"), QRect(305, 217, 80, 24)},
        },
    };
    return spec;
}

// The one picture of every item: a small database drum with a return arrow, drawn here.
QIcon backupIcon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 70, 140), 1));
    p.setBrush(QColor(90, 150, 220));
    p.drawRect(QRectF(2.5, 4.5, 9, 9));
    p.drawEllipse(QRectF(2.5, 2.5, 9, 4));
    p.setBrush(QColor(160, 200, 245));
    p.drawEllipse(QRectF(2.5, 11.5, 9, 3));
    p.setPen(QPen(QColor(20, 140, 60), 1.6));
    p.drawArc(QRectF(8.5, 6.5, 6, 6), 90 * 16, 270 * 16);
    p.drawLine(QPointF(11.5, 6.5), QPointF(13.5, 5.0));
    return QIcon(pm);
}

const QString SelectMessage = QStringLiteral("对不起,请选择需要还原到的文件！");
const QString PasswordPrompt = QStringLiteral("请输入软件管理密码！");
const QString WrongPassword = QStringLiteral("对不起,您输入的密码错误！");
const QString Restored = QStringLiteral("恭喜:数据还原成功！");
const QString NotRestored = QStringLiteral("对不起,数据未能还原,请检查数据库是否被占用！");
const QString Damaged = QStringLiteral("对不起,这个备份文件已损坏,数据未能还原！");
const QString NotOurs = QStringLiteral("对不起,这个备份文件不是本系统的数据库,数据未能还原！");
const QString NoSpace = QStringLiteral("对不起,磁盘空间不足,数据未能还原！");
const QString OutsideBackup = QStringLiteral("对不起,只能还原备份文件夹中的备份文件,数据未能还原！");
const QString BrokenKey = QStringLiteral(
    "对不起,软件管理密码的设置已损坏,无法验证密码！\r\n请用 orvane-init --set-key 重新设置管理密码。");
const QString NoServer = QStringLiteral("对不起,无法连接数据库服务器,数据未能还原！");
const QString BackupKeyPrompt =
    QStringLiteral("这个备份文件用的是另一个数据库密码(更换数据库密码或迁移到服务器之前的备份)。\r\n"
                   "请输入这个备份文件的数据库密码:");
const QString WrongBackupKey = QStringLiteral("对不起,这个密码打不开所选的备份文件,数据未能还原！");
const QString Progress = QStringLiteral("正在还原数据库,请稍候…");
// The windows of this computer that hold the school open, each as "“签到” (进程 4242)": a
// launcher window by the name it was opened with ("orvane --open 签到"), Import by its caption.
// Empty when none can be told from here (a holder of another user or computer).
QStringList holdingWindows(const QString &appDir) {
    QStringList holders = lockHolders(appDir);
    for (const QString &h : lockHolders(schoolDatabaseFile(appDir))) {
        if (!holders.contains(h))
            holders << h;
    }
    QStringList names;
    for (const QString &holder : holders) {
        // "process 4242: /usr/lib/orvane/orvane --appdir /home/a/school --open 签到"
        const QString pid = holder.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(':'));
        const QStringList words =
            holder.section(QStringLiteral(": "), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const qsizetype open = words.indexOf(QStringLiteral("--open"));
        const QString program = words.isEmpty() ? QString() : QFileInfo(words.first()).fileName();
        const QString name = open >= 0 && open + 1 < words.size() ? words[open + 1]
                             : program == QLatin1String("Import") ? QStringLiteral("导入数据库")
                             : program == QLatin1String("orvane") ? QStringLiteral("Orvane 启动器")
                                                                  : program;
        names << (name.isEmpty() ? QStringLiteral("进程 %1").arg(pid)
                                 : QStringLiteral("“%1” (进程 %2)").arg(name, pid));
    }
    return names;
}

// The name under which the database being replaced is kept: "data" + stamp + this + ".bak".
const QString KeptSuffix = QStringLiteral("-还原前");

} // namespace

RestoreWindow::RestoreWindow(const QString &appDir, QWidget *parent) : QWidget(parent), appDir_(appDir) {
    buildForm(this, windowSpec());
    setWindowIcon(orvaneIcon());
    list_ = control<QListWidget>(this, "超级列表框1");
    restoreButton_ = control<QPushButton>(this, "按钮1");
    list_->setViewMode(QListView::IconMode);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setIconSize(QSize(16, 16));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(restoreButton_, &QPushButton::clicked, this, &RestoreWindow::restoreSelected);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { restoreSelected(); });
    worker_ = std::make_unique<WorkQueue>(this);
    startListing();
}

RestoreWindow::~RestoreWindow() {
    // A restore still copying stops; one past its checks finishes before the window goes.
    if (cancel_)
        cancel_->store(true);
    worker_->shutdown();
    progress_.reset();
}

bool RestoreWindow::isListing() const {
    return worker_->isBusy();
}

void RestoreWindow::startListing() {
    const QString dir = appDir_;
    WorkQueue *q = worker_.get();
    worker_->run([dir, q, this] {
        const QStringList names = listBackups(dir);
        q->post([this, names] {
            const QIcon icon = backupIcon();
            for (const QString &name : names)
                new QListWidgetItem(icon, name, list_);
        });
    });
}

void RestoreWindow::restoreSelected() {
    if (restoring_)
        return;
    const QList<QListWidgetItem *> selected = list_->selectedItems();
    const QString shown = selected.isEmpty() ? QString() : selected.first()->text();
    if (shown.isEmpty()) {
        showMessage(this, SelectMessage, Icon::Information);
        return;
    }
    // The school's management password, whichever PC changed it last; the file's when the
    // school's database cannot be read (a broken database is what a restore is for).
    SchoolSettings settings(appDir_);
    {
        Database db;
        if (School(appDir_).open(db))
            settings.readSchool(db);
    }
    const QString stored = settings.managementKey();
    // A stored hash that is damaged matches nothing: asking would only ever say "wrong".
    if (storedKeyForm(stored) == StoredKey::Malformed) {
        showMessage(this, BrokenKey, Icon::Exclamation);
        return;
    }
    // Cancel counts as an empty entry.
    const QString entry = askSecret(this, PasswordPrompt, QString()).value_or(QString());
    if (!passwordMatches(stored, entry)) {
        showMessage(this, WrongPassword, Icon::Information);
        return;
    }
    const QString question =
        QStringLiteral("数据库为软件的重要文件！\r\n是否现在还原到:") + shown + QStringLiteral("这个时间？");
    if (!askQuestion(this, Message{question, Icon::Question, QString()}))
        return;
    if (placeOfBackup(appDir_, shown) == BackupPlace::Outside) {
        showMessage(this, OutsideBackup, Icon::Exclamation);
        return;
    }
    // The backup must open with the password the modules will use, or Orvane could not read
    // its own data after the restore.
    const QString dbPassword = settings.databasePassword();
    const QString keepAs =
        newBackupPath(appendPath(appDir_, QStringLiteral("/Backup")), backupStamp(now()) + KeptSuffix);
    if (keepAs.isEmpty()) { // no free name for the copy of the database being replaced
        showMessage(this, NotRestored, Icon::Exclamation);
        return;
    }
    const QString source = backupFileFor(appDir_, shown);
    // A backup made before the key changed (or before the school moved to a server) opens with
    // a key of its own: the keys the settings know first, then the one the user gives. The
    // restored data is kept under the current key all the same.
    std::optional<QString> sourceKey = keyOpening(source, knownDatabaseKeys(appDir_));
    if (!sourceKey && mayBeEncrypted(source)) {
        const std::optional<QString> given = askSecret(this, BackupKeyPrompt, QString());
        if (!given)
            return;
        if (!keyOpening(source, {*given})) {
            showMessage(this, WrongBackupKey, Icon::Exclamation);
            return;
        }
        sourceKey = given;
    }
    // A school on a server: every desk connected to it loses what it shows, so other
    // connections are asked about first.
    const School school(appDir_);
    const std::optional<int> others = school.otherSessions();
    if (!others) {
        showMessage(this, NoServer, Icon::Exclamation);
        return;
    }
    if (*others != 0) {
        const QString text =
            *others > 0
                ? QStringLiteral(
                      "还有 %1 个其他终端正在连接数据库服务器！\r\n还原会替换它们正在使用的全部数据,"
                      "它们尚未保存的操作将会失败。\r\n是否仍然现在还原？")
                      .arg(*others)
                : QStringLiteral("无法确定是否还有其他终端正在连接数据库服务器！\r\n是否仍然现在还原？");
        if (!askQuestion(this, Message{text, Icon::Question, QString()}))
            return;
    }

    restoring_ = true;
    restoreButton_->setEnabled(false);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    progress_ = showProgress(this, Progress, QString(), [cancel = cancel_] { cancel->store(true); });
    WorkQueue *q = worker_.get();
    auto cancel = cancel_;
    worker_->run([=, this] {
        ReplaceOptions options;
        options.keepOldAs = keepAs;
        if (sourceKey && *sourceKey != dbPassword)
            options.sourcePassword = sourceKey;
        options.cancel = cancel.get();
        auto last = std::make_shared<int>(-1);
        options.progress = [q, last, this](int percent) {
            if (percent == *last)
                return;
            *last = percent;
            q->post([this, percent] {
                if (progress_)
                    progress_->setValue(percent);
            });
        };
        const ReplaceResult r = school.restore(source, dbPassword, options);
        const QString kept = r == ReplaceResult::Replaced && QFileInfo::exists(keepAs) ? keepAs : QString();
        q->post([this, r, kept] { restoreFinished(static_cast<int>(r), kept); });
    });
}

void RestoreWindow::restoreFinished(int result, const QString &keptAs) {
    progress_.reset();
    restoring_ = false;
    restoreButton_->setEnabled(true);
    switch (static_cast<ReplaceResult>(result)) {
    case ReplaceResult::Replaced: {
        QString text = Restored;
        if (!keptAs.isEmpty()) {
            // The replaced database joins the list, so the restore can be undone from here.
            const QString name = shownBackupName(QFileInfo(keptAs).fileName());
            new QListWidgetItem(backupIcon(), name, list_);
            text += QStringLiteral("\r\n还原前的数据库已备份为:") + name +
                    QStringLiteral(",可以从这里还原回去。");
        }
        showMessage(this, text, Icon::Information);
        return;
    }
    case ReplaceResult::Cancelled:
        return; // nothing was changed, as the user asked
    case ReplaceResult::NotADatabase:
        showMessage(this, NotOurs, Icon::Exclamation);
        return;
    case ReplaceResult::Damaged:
        showMessage(this, Damaged, Icon::Exclamation);
        return;
    case ReplaceResult::NoSpace:
        showMessage(this, NoSpace, Icon::Exclamation);
        return;
    case ReplaceResult::InUse:
        if (const QStringList windows = holdingWindows(appDir_); !windows.isEmpty()) {
            showMessage(this,
                        NotRestored + QStringLiteral("\r\n正在使用学校数据库的窗口: %1\r\n请关闭后再还原。")
                                          .arg(windows.join(QStringLiteral("、"))),
                        Icon::Exclamation);
            return;
        }
        break;
    case ReplaceResult::SourceUnreadable:
    case ReplaceResult::Failed:
        break;
    }
    showMessage(this, NotRestored, Icon::Exclamation);
}

} // namespace orvane::restore
