/*
 * Creates a school's application directory. whyNotApplicationDirectory checks the target first.
 * Then the four folders are made owner-only, a settings file with a fresh random database key is
 * written unless one exists, and the database is created keyed with the password that file names,
 * optionally filled with the demo school. MadeByThisRun records each folder and file this run
 * creates and removes them when it is destroyed, unless keep() was called after the database
 * finished. Errors end in "; nothing was changed.", and progress lines go to report.
 */
#include "common/school/InitDirectory.h"

#include "common/core/AtomicFile.h"
#include "common/core/Clock.h"
#include "common/core/Gbk.h"
#include "common/core/NewDatabase.h"
#include "common/core/PasswordHash.h"
#include "common/core/Paths.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "common/school/DemoSchool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <unistd.h>

namespace orvane::school {

// The placeholders are %1 for the Learning rules (empty unless demo, so no one can check in), %2
// for the hash of 888888, %3 for the key and %4 for the school name. The several-argument arg()
// fills placeholders by number in one pass, so %4 may come first in the text, and a %n inside a
// substituted value is not expanded.
QString newSettingsText(bool demo, const QString &databaseKey) {
    return QStringLiteral("; Orvane 设置文件 (GBK 编码)。各程序每次用到时重新读取;\n"
                          "; 启动器的“设置”窗口改写其中的值, 其他内容原样保留。\n"
                          "\n"
                          "[Orvane]\n"
                          "; 1: 签到成功时朗读问候语; 其他值: 不朗读\n"
                          "Voice=1\n"
                          "; 签到成功时朗读的问候语, 其中的 $姓名$ 换成学员姓名\n"
                          "Greeting=$姓名$同学你好,欢迎来上课\n"
                          "; 拒绝签到时朗读 (网上报名学员, 或免费试听时间已过)\n"
                          "Prompt=$姓名$同学你好,对不起,本次签到未通过,请到前台办理报名手续\n"
                          "; 1: 学员现在没有课程或编号不存在时发出警告; 其他值: 不警告\n"
                          "Warning=1\n"
                          "; 警告时朗读的文字\n"
                          "Warnings=$姓名$同学你好,现在没有你的课程\n"
                          "; 学校名称, 印在学员卡上\n"
                          "School=%4\n"
                          "; 学员卡的打印方式: 1: 每页一张 (卡片打印机); 其他值: A4 纸每页十张\n"
                          "Cards=10\n"
                          "; 导入数据库上次打开表格的文件夹, 下次从这里开始; 空: 用户的文档文件夹\n"
                          "ImportFolder=\n"
                          "\n"
                          "[Other]\n"
                          "; 编号输入到这个字节数时自动开始签到; 0: 每次输入都开始\n"
                          "Maximum=8\n"
                          "; 现在上课的课程: 规则之间用 | 分隔, 每条规则是用 $ 连接的两段文字;\n"
                          "; 学员的某个报名项同时含有这两段文字时才能签到。新学校为空 (谁也不能签到),\n"
                          "; 在启动器的“设置”里按项目和班次选择\n"
                          "Learning=%1\n"
                          "; 免费试听的时长, 单位小时, 可带小数\n"
                          "Time=2\n"
                          "; 签到台的名称, 记入每次签到; 空: 用计算机名\n"
                          "Desk=\n"
                          "\n"
                          "[KEY]\n"
                          "; 数据库恢复工具的管理密码的加盐散列 (初始密码 888888);\n"
                          "; 用 orvane-init --set-key 目录 设置自己的密码\n"
                          "key=%2\n"
                          "\n"
                          "[Database]\n"
                          "; 数据库密码: data/data.mdb 和备份用它加密, 启动器和导入工具从这里读取;\n"
                          "; 新学校的是随机生成的, 每个学校不同。在启动器的“设置”里可以更换\n"
                          "Password=%3\n")
        .arg(demo ? DemoSchool::learningRules() : QString(), hashPassword(QStringLiteral("888888")),
             databaseKey, demo ? QStringLiteral("Orvane 演示培训学校") : QString());
}

namespace {

// The subfolders every school directory must hold; each is checked, created and made owner-only in
// this order.
const char *const Folders[] = {"Config", "data", "Photos", "Backup"};

// A dangling symbolic link also counts. QFileInfo::exists follows links and would report false for
// it, but the name is still taken.
bool exists(const QString &path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// The nearest folder of path, or of its parents, that exists.
QString existingAncestor(QString path) {
    // Walks upward until some path exists. At the root absolutePath returns the path itself, which
    // ends the loop. For example, /srv/school/Config with only /srv present gives /srv.
    while (!QFileInfo::exists(path)) {
        const QString up = QFileInfo(path).absolutePath();
        if (up == path)
            break;
        path = up;
    }
    return path;
}

// Creating an entry inside a folder needs both write and search permission on it.
bool writableFolder(const QString &path) {
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace

// Returns "" when the directory can be set up, or else the first reason it cannot. forFile adds
// the checks that creating the database file needs.
QString whyNotApplicationDirectory(const QString &dir, bool forFile) {
    if (exists(dir) && !QFileInfo(dir).isDir())
        return QStringLiteral("%1 is not a folder").arg(dir);
    for (const char *sub : Folders) {
        const QString folder = dir + '/' + QLatin1String(sub);
        if (exists(folder) && !QFileInfo(folder).isDir())
            return QStringLiteral("%1 is in the way: it is not a folder").arg(folder);
        // A missing folder can only be created if its nearest existing ancestor is writable.
        if (!exists(folder) && !writableFolder(existingAncestor(folder)))
            return QStringLiteral("cannot create %1: %2 cannot be written")
                .arg(folder, existingAncestor(folder));
    }
    const QString ini = settingsFile(dir);
    if (exists(ini)) {
        // A settings file that cannot be read would key the database with an empty password.
        const QFileInfo info(ini);
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("%1 is not a settings file that can be read").arg(ini);
    } else if (QFileInfo(dir + QStringLiteral("/Config")).isDir() &&
               !writableFolder(dir + QStringLiteral("/Config"))) {
        // With Config present but not writable, the new settings file could not be created there.
        return QStringLiteral("cannot write %1").arg(ini);
    }
    // Only the database creation needs data to be writable and the leftover files of an old
    // database to be removable.
    if (forFile) {
        const QString data = dir + QStringLiteral("/data");
        if (QFileInfo(data).isDir() && !writableFolder(data))
            return QStringLiteral("cannot write in %1").arg(data);
        // A leftover of a database that is gone is removed before the new one is made; one
        // that cannot be removed would make the new database fail half way.
        for (const char *tail : {"-wal", "-shm", "-journal"}) {
            const QString side = schoolDatabaseFile(dir) + QLatin1String(tail);
            // A regular file or a link can be removed; anything else, such as a folder, blocks the
            // new database.
            if (exists(side) && (!QFileInfo(side).isFile() && !QFileInfo(side).isSymLink()))
                return QStringLiteral("%1 is in the way and cannot be removed").arg(side);
        }
    }
    return QString();
}

MadeByThisRun::~MadeByThisRun() {
    if (kept_)
        return;
    // Files go in reverse order of creation, and before the folders that hold them.
    for (auto f = files_.crbegin(); f != files_.crend(); ++f)
        QFile::remove(*f);
    // Deepest first; a folder that holds something it did not make stays.
    for (auto d = folders_.crbegin(); d != folders_.crend(); ++d)
        QDir().rmdir(*d);
}

// Collects every missing level from the top down and creates them in that order, recording each.
// For example, with /a present, /a/b/c gives /a/b and then /a/b/c. When a mkdir fails, the levels
// already made stay recorded, so the destructor still removes them.
bool MadeByThisRun::makeFolder(const QString &path) {
    QStringList missing;
    for (QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !exists(p);) {
        missing.prepend(p);
        const QString up = QFileInfo(p).absolutePath();
        if (up == p)
            break;
        p = up;
    }
    for (const QString &p : missing) {
        if (!QDir().mkdir(p))
            return false;
        folders_ << p;
    }
    // True also when the folder was already there.
    return QFileInfo(path).isDir();
}

// An existing directory keeps its own permissions; only one made here is restricted. Every
// subfolder goes through makeOwnerOnlyFolder, whether or not it existed before.
bool makeApplicationFolders(const QString &dir, MadeByThisRun *made, QString *error) {
    // The school's folders are its owner's only, and so is the directory when this makes it.
    if (!exists(dir) && (!made->makeFolder(dir) || !makeOwnerOnlyFolder(dir))) {
        *error = QStringLiteral("cannot create %1; nothing was changed.").arg(dir);
        return false;
    }
    for (const char *sub : Folders) {
        const QString folder = dir + '/' + QLatin1String(sub);
        if (!made->makeFolder(folder) || !makeOwnerOnlyFolder(folder)) {
            *error = QStringLiteral("cannot create %1/%2; nothing was changed.").arg(dir, QLatin1String(sub));
            return false;
        }
    }
    return true;
}

bool initApplicationDirectory(const QString &dir, bool demo, QStringList *report, QString *error) {
    const QString dbPath = schoolDatabaseFile(dir);
    // Also true for a dangling link, so an existing database is never overwritten.
    if (exists(dbPath)) {
        *error = QStringLiteral("%1 already exists; nothing was changed.").arg(dbPath);
        return false;
    }
    if (const QString why = whyNotApplicationDirectory(dir, true); !why.isEmpty()) {
        *error = why + QStringLiteral("; nothing was changed.");
        return false;
    }
    // Declared after the checks; from here on, each early return destroys it and removes what it
    // recorded.
    MadeByThisRun made;
    if (!makeApplicationFolders(dir, &made, error))
        return false;

    const QString ini = settingsFile(dir);
    // An existing settings file is kept untouched, and its password is used, even an empty one.
    const bool keptSettings = QFileInfo::exists(ini);
    if (!keptSettings) {
        // A new school's own key; never the key of another school.
        const QString key = newDatabaseKey();
        // An empty key would leave the database unencrypted, so the run stops instead.
        if (key.isEmpty()) {
            *error =
                QStringLiteral("cannot make a random database key (no random source); nothing was changed.");
            return false;
        }
        // It holds the database password: readable by its owner only.
        QFile f(ini);
        const QByteArray bytes = toGbk(newSettingsText(demo, key));
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            *error = QStringLiteral("cannot write %1; nothing was changed.").arg(ini);
            return false;
        }
        // Recorded right after open, so a failed write below removes the partial file.
        made.madeFile(ini);
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            *error = QStringLiteral("cannot write %1; nothing was changed.").arg(ini);
            return false;
        }
    }
    // The database is keyed with whatever the settings file names, so that the launcher and
    // the import tool, which read the password there, can open it.
    const QString password = SchoolSettings::atFile(ini).databasePassword();

    // The demo school's dates are laid out around the current time.
    std::unique_ptr<DemoSchool> school;
    if (demo)
        school = std::make_unique<DemoSchool>(orvane::now());

    NewDatabase db;
    // Any failure in create, fill or finish returns with made not kept, so the folders and
    // settings file made by this run are removed.
    if (!db.create(dbPath, password) || (school && !school->fill(db)) || !db.finish()) {
        *error = db.errorText() + QStringLiteral("; nothing was changed.");
        return false;
    }
    // From here on nothing fails: the new school stays.
    made.keep();
    // Photos come after keep(): a photo that fails only lowers the count and never undoes the
    // school.
    const int photos = school ? school->writePhotos(dir) : 0;
    // Lists the leftovers that the database creation reports as removed.
    for (const QString &stale : db.removedStaleFiles())
        *report
            << QStringLiteral("orvane-init: removed %1, left over from a database that is gone").arg(stale);

    *report << QStringLiteral("orvane-init: created the application directory %1").arg(dir);
    *report << (keptSettings ? QStringLiteral("  Config/user.ini  kept as it was")
                             : QStringLiteral("  Config/user.ini  settings with every key (GBK)"));
    *report << (password.isEmpty()
                    ? QStringLiteral(
                          "  data/data.mdb    6 tables, not encrypted ([Database] Password is empty)")
                    : QStringLiteral("  data/data.mdb    6 tables, encrypted with [Database] Password"));
    if (school) {
        *report << QStringLiteral("  demo: %1 projects, %2 shifts, %3 courses, %4 teachers, %5 students "
                                  "(%6 checked in today), %7 visits, %8 photos")
                       .arg(school->projectCount())
                       .arg(school->shiftCount())
                       .arg(school->courseCount())
                       .arg(school->teacherCount())
                       .arg(school->studentCount())
                       .arg(school->checkedInToday())
                       .arg(school->visitCount())
                       .arg(photos);
    } else {
        *report << QStringLiteral("  no courses are taught yet: add projects, shifts and courses, then pick "
                                  "them in the launcher's 设置 (当前上课)");
    }
    return true;
}

} // namespace orvane::school
