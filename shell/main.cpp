// orvane: the launcher that plays the school's host program. It loads the module libraries
// from its own folder (or, installed, from the package's library folder) and calls their
// exports, from a main window or, with --open, directly; the main window opens each window in
// a process of its own through --open.
#include "common/core/Paths.h"
#include "common/core/SchoolFiles.h"
#include "common/ui/Dialogs.h"
#include "common/ui/ModuleEntry.h"
#include "common/ui/WindowIcon.h"
#include "common/voice/EspeakVoice.h"
#include "shell/LauncherWindow.h"
#include "shell/ModuleExport.h"
#include "shell/ModuleHost.h"
#include "shell/QtChinese.h"
#include "shell/SchoolFolder.h"
#include "shell/SettingsWindow.h"
#include "shell/SingleWindow.h"
#include "shell/WindowProcesses.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void printErr(const QString &text) {
    std::fputs(("orvane: " + text + "\n").toLocal8Bit().constData(), stderr);
}

// The launcher's own window, opened like an export.
const QString SettingsWindowName = QStringLiteral("设置");

QString exportNames() {
    QStringList names;
    for (const auto &e : orvane::shell::moduleExports())
        names << e.name;
    names << SettingsWindowName;
    for (const auto &t : orvane::shell::toolPrograms())
        names << t.caption;
    return names.join(QStringLiteral(", "));
}

int noDisplay() {
    printErr(QStringLiteral("no display: DISPLAY and WAYLAND_DISPLAY are unset and QT_QPA_PLATFORM does not "
                            "name a platform without one (such as offscreen); use xvfb-run"));
    return 1;
}

// Runs a tool in place of the launcher, in the application directory, which the program
// directory variable already names; returns only when it cannot be started.
int runTool(const QString &libraryDir, const QString &appDir, const orvane::shell::ToolProgram &tool) {
    const QByteArray path = QFile::encodeName(libraryDir + '/' + tool.program);
    if (!QFileInfo(QFile::decodeName(path)).isExecutable()) {
        printErr(QStringLiteral("%1 is missing: %2 does not exist").arg(tool.program, QFile::decodeName(path)));
        return 1;
    }
    if (!orvane::guiAvailable())
        return noDisplay();
    if (::chdir(QFile::encodeName(appDir).constData()) != 0) {
        printErr(QStringLiteral("cannot enter %1: %2").arg(appDir, QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    ::execv(path.constData(), argv);
    printErr(QStringLiteral("cannot start %1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

bool libraryExists(const QString &libraryDir, const QString &library) {
    return orvane::shell::ModuleHost(libraryDir, QString()).libraryExists(library);
}

} // namespace

int main(int argc, char **argv) {
    // The command line is read before any application object exists: whether a display is
    // needed at all depends on it, and a bad request is told even without one.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens the windows of the Orvane module libraries (beside this program, or in its "
                       "installation's library folder)."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption openOption(
        QStringLiteral("open"),
        QStringLiteral("Open the window of one export (such as 签到), 设置, or a tool (数据库还原, "
                       "导入数据库) and exit: status 0 when the window was created, 1 otherwise, 3 when "
                       "it was open already and was brought to the front. A count (获取试听学员) is "
                       "printed; when it cannot be read, status 1 and the reason on standard error."),
        QStringLiteral("export"));
    const QCommandLineOption appDirOption(
        QStringLiteral("appdir"),
        QStringLiteral(
            "The application directory (data/, Config/, Photos/). Default: this program's folder when it "
            "is one, else $XDG_DATA_HOME/orvane (created on first start)."),
        QStringLiteral("dir"));
    parser.addOption(openOption);
    parser.addOption(appDirOption);

    if (!parser.parse(args)) {
        printErr(parser.errorText());
        return 1;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        QCoreApplication app(argc, argv); // the help text takes the program name from it
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printErr(QStringLiteral("unexpected argument \"%1\"; see --help")
                     .arg(parser.positionalArguments().first()));
        return 1;
    }

    // The libraries lie beside this program in a build, or in the package's library folder
    // when installed; a program directory inherited from a parent process is not this
    // program's.
    qunsetenv(orvane::ProgramDirectoryVariable);
    const QString libraryDir = orvane::libraryDirectory();
    QString given; // null: no --appdir
    if (parser.isSet(appDirOption)) {
        given = parser.value(appDirOption);
        if (given.isEmpty()) {
            printErr(QStringLiteral("--appdir needs a directory"));
            return 1;
        }
    }

    const orvane::shell::ModuleExport *target = nullptr;
    const orvane::shell::ToolProgram *tool = nullptr;
    bool settingsWindow = false;
    if (parser.isSet(openOption)) {
        const QString name = parser.value(openOption);
        settingsWindow = name == SettingsWindowName;
        tool = orvane::shell::findTool(name);
        target = orvane::shell::findExport(name);
        if (!target && !settingsWindow && !tool) {
            printErr(QStringLiteral("unknown export \"%1\"; the exports are: %2").arg(name, exportNames()));
            return 1;
        }
        if (target && !libraryExists(libraryDir, target->library)) {
            printErr(QStringLiteral("library %1 is missing: %2 does not exist")
                         .arg(target->library, orvane::shell::ModuleHost(libraryDir, QString()).libraryPath(target->library)));
            return 1;
        }
    }

    const orvane::shell::SchoolFolder folder = orvane::shell::findSchoolFolder(given);
    if (!folder.error.isEmpty()) {
        printErr(folder.error);
        // Started from a menu there is no terminal to read it on.
        if (!target && orvane::guiAvailable()) {
            QApplication app(argc, argv);
            // A platform without a screen (offscreen) has nobody to close the box.
            const QString platform = QGuiApplication::platformName();
            if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
                QApplication::setWindowIcon(orvane::orvaneIcon());
                orvane::shell::installQtChinese();
                orvane::showMessage(nullptr, folder.error, orvane::Icon::Exclamation, QStringLiteral("Orvane"));
            }
        }
        return 1;
    }
    // The installation in the directory is run as it stands: the settings that a library
    // reads under the program directory come from there too, not from this program's folder.
    const QString appDir = folder.dir;
    qputenv(orvane::ProgramDirectoryVariable, QFile::encodeName(appDir));
    orvane::shell::ModuleHost host(libraryDir, appDir);
    // What writers killed part way left beside the school's files (copies of the database,
    // settings with its password, photos) goes before any window of the school opens.
    if (!folder.toCreate)
        orvane::removeDeadLeftovers(appDir);

    // A tool's window is its own program's: it replaces the launcher, on the same school.
    if (tool) {
        if (folder.toCreate) {
            printErr(QStringLiteral("还没有学校: %1 不是应用目录; 先启动 orvane 建立学校").arg(appDir));
            return 1;
        }
        return runTool(libraryDir, appDir, *tool);
    }

    // A count opens no window, so it needs no display: the export's answer is printed.
    if (target && target->returnsCount) {
        if (folder.toCreate) {
            printErr(QStringLiteral("还没有学校: %1 不是应用目录; 先启动 orvane 建立学校").arg(appDir));
            return 1;
        }
        QCoreApplication app(argc, argv);
        const orvane::shell::ModuleHost::Result r = host.call(*target);
        if (!r.called) {
            printErr(r.error);
            return 1;
        }
        // A count that could not be taken is no count: the export's value (an earlier count)
        // is not printed.
        if (r.countError) {
            printErr(QStringLiteral("%1: the count could not be read: %2").arg(target->name, host.countFailure(r.countError)));
            return 1;
        }
        std::printf("%d\n", static_cast<int>(r.value));
        return 0;
    }

    // Without a display Qt would abort while creating the application.
    if (!orvane::guiAvailable())
        return noDisplay();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    QApplication::setWindowIcon(orvane::orvaneIcon());
    orvane::shell::installQtChinese();

    if (folder.toCreate && !orvane::shell::createSchoolFolder(appDir, nullptr))
        return 1;

    if (target || settingsWindow) {
        // One window of a kind per school: a second start brings the first to the front.
        const QString name = parser.value(openOption);
        // A holder that does not answer (hung, stopped) is taken over: this process opens the
        // window, and the old one closes its windows should it ever go on.
        orvane::shell::SingleWindow single(appDir, name);
        if (!single.claim())
            return orvane::shell::RaisedOtherWindowStatus;
        QObject::connect(&single, &orvane::shell::SingleWindow::raiseRequested, &orvane::shell::raiseTopLevelWindows);
        QObject::connect(&single, &orvane::shell::SingleWindow::superseded, [] {
            printErr(QStringLiteral("another start took this window over while it did not answer; closing it"));
            QApplication::closeAllWindows();
        });
        if (settingsWindow) {
            orvane::EspeakVoice voice;
            const orvane::ExportTexts texts{host.databasePath(), host.databasePassword(), appDir};
            orvane::shell::SettingsWindow window(texts, &voice);
            return window.run() == 1 ? 0 : 1;
        }
        const orvane::shell::ModuleHost::Result r = host.call(*target);
        if (!r.called) {
            printErr(r.error);
            return 1;
        }
        return r.value == 1 ? 0 : 1;
    }

    orvane::shell::LauncherWindow window(host);
    window.show();
    return app.exec();
}
