#include "shell/LauncherWindow.h"

#include "common/ui/Dialogs.h"
#include "shell/MaintenancePanel.h"
#include "shell/TrialCount.h"

#include <QGridLayout>
#include <QHash>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::shell {

namespace {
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
    return titles.value(library, library);
}
} // namespace

LauncherWindow::LauncherWindow(ModuleHost &host, QWidget *parent) : QMainWindow(parent), host_(host) {
    // "Orvane" is the check-in desk's caption; the launcher's must not be taken for it.
    setWindowTitle(QStringLiteral("Orvane 启动器"));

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

    // Libraries in the order of their first export.
    QStringList libraries;
    for (const ModuleExport &e : moduleExports())
        if (!libraries.contains(e.library))
            libraries << e.library;

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    for (int i = 0; i < libraries.size(); ++i)
        grid->addWidget(buildLibraryGroup(libraries[i]), i / Columns, i % Columns);
    auto *maintenance = new MaintenancePanel(host_.libraryDir(), host_.appDir(), this);
    connect(maintenance, &MaintenancePanel::status, this,
            [this](const QString &text) { statusBar()->showMessage(text); });
    grid->addWidget(maintenance, libraries.size() / Columns, libraries.size() % Columns);
    for (int c = 0; c < Columns; ++c)
        grid->setColumnStretch(c, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    setCentralWidget(central);
    statusBar()->showMessage(QStringLiteral("数据库：%1").arg(host_.databasePath()));
    resize(640, 600);

    // The count is taken once the window is up, then every minute and after each module window.
    if (trialCount_)
        trialCounter_ = new TrialCount(host_, trialCount_, this);
    QTimer::singleShot(0, this, &LauncherWindow::refreshTrialCount);
}

QWidget *LauncherWindow::buildLibraryGroup(const QString &library) {
    auto *box = new QGroupBox(groupTitle(library), this);
    box->setObjectName(library);
    auto *v = new QVBoxLayout(box);
    const bool present = host_.libraryExists(library);
    const QString missing =
        QStringLiteral("%1.so is missing (not built yet): %2").arg(library, host_.libraryPath(library));

    for (const ModuleExport &e : moduleExports()) {
        if (e.library != library)
            continue;
        if (e.returnsCount) {
            auto *caption = new QLabel(QStringLiteral("今日试听学员"), box);
            trialCount_ = new QLabel(QStringLiteral("—"), box);
            trialCount_->setObjectName(e.name);
            QFont f = trialCount_->font();
            f.setPointSizeF(f.pointSizeF() * 2);
            f.setBold(true);
            trialCount_->setFont(f);
            trialCount_->setAlignment(Qt::AlignCenter);
            trialCount_->setToolTip(
                present ? QStringLiteral("%1 → %2").arg(host_.libraryPath(library), e.name) : missing);
            caption->setAlignment(Qt::AlignCenter);
            caption->setEnabled(present);
            trialCount_->setEnabled(present);
            v->addWidget(caption);
            v->addWidget(trialCount_);
            continue;
        }
        auto *button = new QPushButton(e.name, box);
        button->setObjectName(e.name);
        button->setMinimumHeight(30);
        button->setEnabled(present);
        button->setToolTip(present ? QStringLiteral("%1 → %2").arg(host_.libraryPath(library), e.name)
                                   : missing);
        connect(button, &QPushButton::clicked, this, [this, &e] { open(e); });
        v->addWidget(button);
    }
    v->addStretch(1);
    return box;
}

void LauncherWindow::open(const ModuleExport &e) {
    if (busy_)
        return;
    busy_ = true;
    const ModuleHost::Result r = host_.call(e);
    busy_ = false;
    if (!r.called) {
        statusBar()->showMessage(r.error);
        showMessage(this, r.error, Icon::Error, QStringLiteral("Orvane"));
        return;
    }
    statusBar()->showMessage(r.value == 1
                                 ? QStringLiteral("%1：窗口已关闭").arg(e.name)
                                 : QStringLiteral("%1：窗口无法创建（返回 %2）").arg(e.name).arg(r.value));
    refreshTrialCount();
}

void LauncherWindow::refreshTrialCount() {
    if (trialCounter_)
        trialCounter_->refresh();
}

} // namespace orvane::shell
