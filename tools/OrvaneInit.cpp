// orvane-init DIR [--demo]: creates an application directory (Config, data, Photos, Backup),
// its settings file and an empty encrypted database; --demo fills it with a sample school.
// An existing database is never touched, nor an existing settings file.
#include "common/core/Clock.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "tools/DemoSchool.h"
#include "common/core/NewDatabase.h"
#include "common/core/PasswordHash.h"
#include "tools/ManagementKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <termios.h>
#include <unistd.h>

using namespace orvane;

namespace {

const char *const Usage =
    "usage: orvane-init DIR [--demo]\n"
    "       orvane-init --set-key DIR\n"
    "  Creates the application directory DIR with Config/user.ini, data/data.mdb\n"
    "  (encrypted with [Database] Password of the settings file) and the folders\n"
    "  Photos and Backup. --demo adds sample catalogues, teachers, students and photos.\n"
    "  An existing data/data.mdb is never changed. The database logs ahead: its\n"
    "  data.mdb-wal and data.mdb-shm belong to it; such files left without their\n"
    "  database are removed before a new one is created.\n"
    "  --set-key reads a new management password (the restore tool asks for it) from\n"
    "  standard input and stores its salted hash as [KEY] key of DIR/Config/user.ini.\n";

void say(FILE *to, const QString &text) {
    std::fputs((text + '\n').toLocal8Bit().constData(), to);
}

// The settings file with every key the system reads, commented for whoever edits it.
QString settingsText() {
    return QStringLiteral("; Orvane 设置文件 (GBK 编码)。各程序每次用到时重新读取, 从不写入。\n"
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
                          "\n"
                          "[Other]\n"
                          "; 编号输入到这个字节数时自动开始签到; 0: 每次输入都开始\n"
                          "Maximum=8\n"
                          "; 现在上课的课程: 规则之间用 | 分隔, 每条规则是用 $ 连接的两段文字;\n"
                          "; 学员的某个报名项同时含有这两段文字时才能签到\n"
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
                          "; 数据库密码: data/data.mdb 用它加密, 启动器和导入工具从这里读取\n"
                          "Password=472586\n")
        .arg(tools::DemoSchool::learningRules(), hashPassword(QStringLiteral("888888")));
}

// The new management password from standard input, without echo on a terminal.
QString readKey() {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs("new management password: ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    QString key = got ? QString::fromLocal8Bit(buffer) : QString();
    while (key.endsWith('\n') || key.endsWith('\r'))
        key.chop(1);
    return key;
}

int setKey(const QString &dirArg) {
    const QString key = readKey();
    if (key.isEmpty()) {
        say(stderr, QStringLiteral("orvane-init: no password given; nothing was changed."));
        return 1;
    }
    QString error;
    if (!tools::setManagementKey(QDir::cleanPath(QDir(dirArg).absolutePath()), key, &error)) {
        say(stderr, QStringLiteral("orvane-init: %1").arg(error));
        return 1;
    }
    say(stdout, QStringLiteral("orvane-init: the management password of %1 is set.").arg(dirArg));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--set-key")
        return setKey(QString::fromLocal8Bit(argv[2]));
    QString dirArg;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--demo")) {
            demo = true;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg.startsWith('-') || !dirArg.isEmpty()) {
            std::fputs(Usage, stderr);
            return 2;
        } else {
            dirArg = arg;
        }
    }
    if (dirArg.isEmpty()) {
        std::fputs(Usage, stderr);
        return 2;
    }

    const QString dir = QDir::cleanPath(QDir(dirArg).absolutePath());
    const QString dbPath = appendPath(dir, QStringLiteral("/data/data.mdb"));
    const QFileInfo dbInfo(dbPath);
    if (dbInfo.exists() || dbInfo.isSymLink()) {
        say(stderr, QStringLiteral("orvane-init: %1 already exists; nothing was changed.").arg(dbPath));
        return 1;
    }

    // Drawing the photos' names needs a GUI application; this tool never needs a display.
    std::unique_ptr<QGuiApplication> app;
    if (demo) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    for (const char *sub : {"Config", "data", "Photos", "Backup"}) {
        if (!QDir().mkpath(dir + '/' + QLatin1String(sub))) {
            say(stderr, QStringLiteral("orvane-init: cannot create %1/%2").arg(dir, QLatin1String(sub)));
            return 1;
        }
    }

    const QString ini = settingsFile(dir);
    const bool keptSettings = QFileInfo::exists(ini);
    if (!keptSettings) {
        QFile f(ini);
        const QByteArray bytes = toGbk(settingsText());
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write(bytes) != bytes.size() ||
            !f.flush()) {
            f.remove();
            say(stderr, QStringLiteral("orvane-init: cannot write %1").arg(ini));
            return 1;
        }
    }
    // The database is keyed with whatever the settings file names, so that the launcher and
    // the import tool, which read the password there, can open it.
    const QString password = readSetting(ini, QStringLiteral("Database"), QStringLiteral("Password"));

    std::unique_ptr<tools::DemoSchool> school;
    if (demo)
        school = std::make_unique<tools::DemoSchool>(orvane::now());

    NewDatabase db;
    if (!db.create(dbPath, password) || (school && !school->fill(db)) || !db.finish()) {
        say(stderr, QStringLiteral("orvane-init: %1").arg(db.errorText()));
        return 1;
    }
    const int photos = school ? school->writePhotos(dir) : 0;
    for (const QString &stale : db.removedStaleFiles())
        say(stdout, QStringLiteral("orvane-init: removed %1, left over from a database that is gone").arg(stale));

    say(stdout, QStringLiteral("orvane-init: created the application directory %1").arg(dir));
    say(stdout, keptSettings ? QStringLiteral("  Config/user.ini  kept as it was")
                             : QStringLiteral("  Config/user.ini  settings with every key (GBK)"));
    say(stdout,
        password.isEmpty()
            ? QStringLiteral("  data/data.mdb    6 tables, not encrypted ([Database] Password is empty)")
            : QStringLiteral("  data/data.mdb    6 tables, encrypted with [Database] Password"));
    if (school) {
        say(stdout, QStringLiteral("  demo: %1 projects, %2 shifts, %3 courses, %4 teachers, %5 students "
                                   "(%6 checked in today), %7 visits, %8 photos")
                        .arg(school->projectCount())
                        .arg(school->shiftCount())
                        .arg(school->courseCount())
                        .arg(school->teacherCount())
                        .arg(school->studentCount())
                        .arg(school->checkedInToday())
                        .arg(school->visitCount())
                        .arg(photos));
    }
    return 0;
}
