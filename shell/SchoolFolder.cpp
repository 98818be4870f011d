/*
 * Decides which application directory to run and, when none exists yet, creates one after asking
 * the user. findSchoolFolder checks a given --appdir on its own; otherwise it tries the installed
 * program directory and then the user's data folder. It marks that folder toCreate only when the
 * folder is absent or empty. createSchoolFolder then offers a blank school, the demo, or joining a
 * server.
 */
#include "shell/SchoolFolder.h"

#include "common/core/Paths.h"
#include "common/school/InitDirectory.h"
#include "common/ui/Dialogs.h"
#include "shell/JoinSchoolDialog.h"

#include <QDir>
#include <QFileInfo>

namespace orvane::shell {

namespace {

QString notAnApplicationDirectory(const QString &dir, const QStringList &missing) {
    return QStringLiteral("“%1”不是 Orvane 的应用目录: 缺少 %2。新学校请先运行 orvane-init %1")
        .arg(QDir::toNativeSeparators(dir), missing.join(QStringLiteral("、")));
}

} // namespace

SchoolFolder findSchoolFolder(const QString &given) {
    SchoolFolder f;
    // A given directory is final: when it fails, the installed and user folders are not tried.
    if (!given.isNull()) {
        f.dir = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        const QStringList missing = missingFromApplicationDirectory(f.dir);
        if (!missing.isEmpty()) {
            const QFileInfo info(f.dir);
            // Three cases give three messages: a directory that lacks parts, something that is not
            // a directory, and a path that does not exist.
            f.error = info.isDir() ? notAnApplicationDirectory(f.dir, missing)
                      : info.exists() ? QStringLiteral("“%1”不是目录。").arg(QDir::toNativeSeparators(f.dir))
                                      : QStringLiteral("应用目录“%1”不存在。新学校请先运行 orvane-init %1")
                                            .arg(QDir::toNativeSeparators(f.dir));
            // dir is cleared so that callers can rely on an empty dir meaning error is set.
            f.dir.clear();
        }
        return f;
    }
    // An installation that holds its school beside the programs runs that school.
    const QString installed = installedProgramDirectory();
    if (missingFromApplicationDirectory(installed).isEmpty()) {
        f.dir = installed;
        return f;
    }
    f.dir = userDataDirectory();
    const QStringList missing = missingFromApplicationDirectory(f.dir);
    if (missing.isEmpty())
        return f;
    // Only a folder that is not there yet, or empty, is made into a school: anything else in
    // it is somebody's and stays untouched.
    const QFileInfo info(f.dir);
    // The emptiness test counts hidden entries too, so a folder holding only a dotfile is refused.
    if (!info.exists() ||
        (info.isDir() && QDir(f.dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))) {
        f.toCreate = true;
        return f;
    }
    f.error = notAnApplicationDirectory(f.dir, missing);
    f.dir.clear();
    return f;
}

bool createSchoolFolder(const QString &dir, QWidget *parent) {
    const int choice =
        askChoice(parent,
                  QStringLiteral("这台电脑上还没有 Orvane 的学校。\n要在 %1 建立:\n\n"
                                 "空白学校: 自己的学校, 从添加项目、班次、课程开始;\n"
                                 "演示数据: 带示例学员和签到, 先看看怎么用;\n"
                                 "加入学校服务器: 学校的数据已在服务器上, 这台电脑作为又一个签到台。")
                      .arg(QDir::toNativeSeparators(dir)),
                  {QStringLiteral("空白学校"), QStringLiteral("演示数据"), QStringLiteral("加入学校服务器")},
                  QStringLiteral("Orvane"));
    // A negative choice means the question was dismissed; otherwise 0 is blank, 1 is demo and 2 is
    // join, in the order of the buttons.
    if (choice < 0)
        return false;
    if (choice == 2)
        return joinSchoolServer(dir, parent);
    QStringList report;
    QString error;
    // choice == 1 asks for the demo data; a blank school passes false.
    if (!school::initApplicationDirectory(dir, choice == 1, &report, &error)) {
        showMessage(
            parent,
            QStringLiteral("对不起,无法建立学校目录 %1！\n%2").arg(QDir::toNativeSeparators(dir), error),
            Icon::Exclamation, QStringLiteral("Orvane"));
        return false;
    }
    return true;
}

} // namespace orvane::shell
