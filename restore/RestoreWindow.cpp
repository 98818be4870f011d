#include "restore/RestoreWindow.h"

#include "common/core/DatabaseFile.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/Form.h"
#include "restore/BackupList.h"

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

} // namespace

RestoreWindow::RestoreWindow(const QString &appDir, QWidget *parent) : QWidget(parent), appDir_(appDir) {
    buildForm(this, windowSpec());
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

RestoreWindow::~RestoreWindow() { worker_->shutdown(); }

bool RestoreWindow::isListing() const { return worker_->isBusy(); }

void RestoreWindow::startListing() {
    const QString dir = appDir_;
    WorkQueue *q = worker_.get();
    worker_->run([dir, q, this] {
        const QStringList names = listBackups(dir);
        q->post([this, names] {
            static const QIcon icon = backupIcon();
            for (const QString &name : names)
                new QListWidgetItem(icon, name, list_);
        });
    });
}

void RestoreWindow::restoreSelected() {
    const QList<QListWidgetItem *> selected = list_->selectedItems();
    const QString shown = selected.isEmpty() ? QString() : selected.first()->text();
    if (shown.isEmpty()) {
        showMessage(this, SelectMessage, Icon::Information);
        return;
    }
    const QString settings = settingsFile(appDir_);
    const QString stored = readSetting(settings, QStringLiteral("KEY"), QStringLiteral("key"));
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
    // The backup must open with the password the modules will use, or Orvane could not read
    // its own data after the restore.
    const QString dbPassword = readSetting(settings, QStringLiteral("Database"), QStringLiteral("Password"));
    const ReplaceResult r =
        replaceDatabaseFile(liveDatabaseFile(appDir_), backupFileFor(appDir_, shown), dbPassword);
    if (r == ReplaceResult::Replaced)
        showMessage(this, Restored, Icon::Information);
    else
        showMessage(this, NotRestored, Icon::Exclamation);
}

} // namespace orvane::restore
