// orvane: the launcher that plays the school's host program. It loads the module libraries
// from its own folder (or, installed, from the package's library folder) and calls their
// exports, from a main window or, with --open, directly; the main window opens each window in
// a process of its own through --open.
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/School.h"
#include "common/core/SchoolFiles.h"
#include "common/core/StudentLists.h"
#include "common/school/ToolLine.h"
#include "common/ui/Dialogs.h"
#include "common/ui/ModuleEntry.h"
#include "common/ui/QtChinese.h"
#include "common/ui/StudentCards.h"
#include "common/voice/EspeakVoice.h"
#include "shell/LauncherWindow.h"
#include "shell/ModuleExport.h"
#include "shell/ModuleHost.h"
#include "shell/SchoolFolder.h"
#include "shell/SettingsWindow.h"
#include "shell/SingleWindow.h"
#include "shell/TimetableWindow.h"
#include "shell/WindowProcesses.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

void printErr(const QString &text) {
    std::fputs(("orvane: " + text + "\n").toLocal8Bit().constData(), stderr);
}

// The launcher's own window, opened like an export.
const QString SettingsWindowName = QStringLiteral("设置");
const QString TimetableWindowName = QStringLiteral("课程表");
// The window of the lists of students to call, which --list opens on one list.
const QString ReminderWindowName = QStringLiteral("学员提醒");

QString exportNames() {
    QStringList names;
    for (const auto &e : orvane::shell::moduleExports())
        names << e.name;
    names << SettingsWindowName << TimetableWindowName;
    for (const auto &t : orvane::shell::toolPrograms())
        names << t.caption;
    return names.join(QStringLiteral(", "));
}

int noDisplay() {
    printErr(QStringLiteral("没有显示器 (no display): DISPLAY 和 WAYLAND_DISPLAY 都没有设置, QT_QPA_PLATFORM "
                            "也没有指定不需要显示器的平台 (如 offscreen); 请用 xvfb-run"));
    return 1;
}

// Runs a tool in place of the launcher, in the application directory, which the program
// directory variable already names; returns only when it cannot be started.
int runTool(const QString &libraryDir, const QString &appDir, const orvane::shell::ToolProgram &tool) {
    const QByteArray path = QFile::encodeName(libraryDir + '/' + tool.program);
    if (!QFileInfo(QFile::decodeName(path)).isExecutable()) {
        printErr(QStringLiteral("缺少 %1: %2 不存在").arg(tool.program, QFile::decodeName(path)));
        return 1;
    }
    if (!orvane::guiAvailable())
        return noDisplay();
    if (::chdir(QFile::encodeName(appDir).constData()) != 0) {
        printErr(QStringLiteral("无法进入 %1: %2").arg(appDir, QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    ::execv(path.constData(), argv);
    printErr(QStringLiteral("无法启动 %1: %2")
                 .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

bool libraryExists(const QString &libraryDir, const QString &library) {
    return orvane::shell::ModuleHost(libraryDir, QString()).libraryExists(library);
}

// What the command line asks for.
struct LaunchRequest {
    bool help = false;
    QString appDir; // --appdir; null when not given
    QString open;   // --open's name; null when not given
    // What --open names: an export, the launcher's own settings window, or a tool (an export
    // and a tool of one name: the tool).
    const orvane::shell::ModuleExport *target = nullptr;
    const orvane::shell::ToolProgram *tool = nullptr;
    bool settingsWindow = false;
    bool timetableWindow = false;
    // --count: the list of students to call whose rows are counted and printed.
    QString count;
    // --list: the list 学员提醒 shows first.
    QString list;
    // --cards and --pdf: the student cards of these numbers written to this PDF file.
    QStringList cards;
    QString pdf;
};

// The launcher's options and the reading of them.
class CommandLine {
  public:
    CommandLine()
        : helpOption_(parser_.addHelpOption()),
          openOption_(QStringLiteral("open"),
                      QStringLiteral(
                          "Open the window of one export (such as 签到), 设置, or a tool (数据库还原, "
                          "导入数据库) and exit: status 0 when the window was created, 1 otherwise, 3 when "
                          "it was open already and was brought to the front. A count (获取试听学员) is "
                          "printed; when it cannot be read, status 1 and the reason on standard error."),
                      QStringLiteral("export")),
          appDirOption_(
              QStringLiteral("appdir"),
              QStringLiteral("The application directory (data/, Config/, Photos/). Default: this program's "
                             "folder when it is one, else $XDG_DATA_HOME/orvane (created on first start)."),
              QStringLiteral("dir")),
          cardsOption_(
              QStringLiteral("cards"),
              QStringLiteral("Write the student cards of these student numbers (separated by commas) to "
                             "the PDF file of --pdf, in the layout this PC prints them in, and exit."),
              QStringLiteral("numbers")),
          pdfOption_(QStringLiteral("pdf"), QStringLiteral("The PDF file --cards writes."),
                     QStringLiteral("file")),
          countOption_(QStringLiteral("count"),
                       QStringLiteral("Print how many students a list of 学员提醒 holds now (%1) and exit: "
                                      "status 0; 1, with the reason on standard error, when it cannot be "
                                      "counted. Needs no display.")
                           .arg(orvane::lists::listTitles().join(QStringLiteral(", "))),
                       QStringLiteral("list")),
          listOption_(QStringLiteral("list"), QStringLiteral("With --open 学员提醒: the list shown first."),
                      QStringLiteral("list")) {
        parser_.setApplicationDescription(
            QStringLiteral("Opens the windows of the Orvane module libraries (beside this program, or in its "
                           "installation's library folder)."));
        parser_.addOption(openOption_);
        parser_.addOption(appDirOption_);
        parser_.addOption(cardsOption_);
        parser_.addOption(pdfOption_);
        parser_.addOption(countOption_);
        parser_.addOption(listOption_);
    }

    // The request of args (the program's name first); nullopt, with the reason on standard
    // error, when it is not one.
    std::optional<LaunchRequest> parse(const QStringList &args) {
        if (!parser_.parse(args)) {
            printErr(parser_.errorText());
            return std::nullopt;
        }
        LaunchRequest request;
        if (parser_.isSet(helpOption_) || parser_.isSet(QStringLiteral("help-all"))) {
            request.help = true;
            return request;
        }
        if (!parser_.positionalArguments().isEmpty()) {
            printErr(QStringLiteral("unexpected argument \"%1\"; see --help")
                         .arg(parser_.positionalArguments().first()));
            return std::nullopt;
        }
        if (parser_.isSet(appDirOption_)) {
            request.appDir = parser_.value(appDirOption_);
            if (request.appDir.isEmpty()) {
                printErr(QStringLiteral("--appdir needs a directory"));
                return std::nullopt;
            }
        }
        if (parser_.isSet(cardsOption_) || parser_.isSet(pdfOption_)) {
            request.cards = parser_.value(cardsOption_).split(u',', Qt::SkipEmptyParts);
            request.pdf = parser_.value(pdfOption_);
            if (request.cards.isEmpty() || request.pdf.isEmpty()) {
                printErr(QStringLiteral("--cards needs student numbers and --pdf a file"));
                return std::nullopt;
            }
            if (parser_.isSet(openOption_)) {
                printErr(QStringLiteral("--cards and --open cannot go together"));
                return std::nullopt;
            }
        }
        if (parser_.isSet(countOption_)) {
            request.count = parser_.value(countOption_);
            if (parser_.isSet(openOption_) || parser_.isSet(cardsOption_)) {
                printErr(QStringLiteral("--count cannot go with --open or --cards"));
                return std::nullopt;
            }
            if (!orvane::lists::findList(request.count)) {
                printErr(QStringLiteral("没有名单 “%1”; 可以数的有: %2")
                             .arg(request.count, orvane::lists::listTitles().join(QStringLiteral(", "))));
                return std::nullopt;
            }
        }
        if (parser_.isSet(listOption_)) {
            request.list = parser_.value(listOption_);
            if (parser_.value(openOption_) != ReminderWindowName || !orvane::lists::findList(request.list)) {
                printErr(
                    QStringLiteral("--list needs --open %1 and one of: %2")
                        .arg(ReminderWindowName, orvane::lists::listTitles().join(QStringLiteral(", "))));
                return std::nullopt;
            }
        }
        if (parser_.isSet(openOption_)) {
            request.open = parser_.value(openOption_);
            request.settingsWindow = request.open == SettingsWindowName;
            request.timetableWindow = request.open == TimetableWindowName;
            request.tool = orvane::shell::findTool(request.open);
            request.target = orvane::shell::findExport(request.open);
            if (!request.target && !request.settingsWindow && !request.timetableWindow && !request.tool) {
                printErr(
                    QStringLiteral("没有窗口或功能 “%1”; 可以打开的有: %2").arg(request.open, exportNames()));
                return std::nullopt;
            }
        }
        return request;
    }

    // The help text; it takes the program's name from the application object, which must exist.
    QString helpText() const { return parser_.helpText(); }

  private:
    QCommandLineParser parser_;
    QCommandLineOption helpOption_;
    QCommandLineOption openOption_;
    QCommandLineOption appDirOption_;
    QCommandLineOption cardsOption_;
    QCommandLineOption pdfOption_;
    QCommandLineOption countOption_;
    QCommandLineOption listOption_;
};

// A school folder that cannot be used: told on standard error and, started from a menu with
// no terminal to read it on, in a message box as well.
int tellFolderError(const QString &error, bool opensExport, int &argc, char **argv) {
    printErr(error);
    if (!opensExport && orvane::guiAvailable()) {
        QApplication app(argc, argv);
        // A platform without a screen (offscreen) has nobody to close the box.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
            orvane::startProgramWindows();
            orvane::showMessage(nullptr, error, orvane::Icon::Exclamation, QStringLiteral("Orvane"));
        }
    }
    return 1;
}

int noSchoolYet(const QString &appDir) {
    printErr(QStringLiteral("还没有学校: %1 不是应用目录; 先启动 orvane 建立学校").arg(appDir));
    return 1;
}

// A count opens no window, so it needs no display: the export's answer is printed.
int printCount(orvane::shell::ModuleHost &host, const orvane::shell::ModuleExport &target, int &argc,
               char **argv) {
    QCoreApplication app(argc, argv);
    const orvane::shell::ModuleHost::Result r = host.call(target);
    if (!r.called) {
        printErr(r.error);
        return 1;
    }
    // A count that could not be taken is no count: the export's value (an earlier count)
    // is not printed.
    if (r.countError) {
        printErr(QStringLiteral("%1: 无法读取人数: %2").arg(target.name, host.countFailure(r.countError)));
        return 1;
    }
    std::printf("%d\n", static_cast<int>(r.value));
    return 0;
}

// The rows of a list of students to call, counted now; no window, so no display is needed.
int printListCount(const QString &title, const QString &appDir, int &argc, char **argv) {
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<int> n = orvane::lists::countSchoolList(appDir, title, &error);
    if (!n) {
        printErr(QStringLiteral("%1: 无法读取人数: %2").arg(title, error));
        return 1;
    }
    std::printf("%d\n", *n);
    return 0;
}

// The student cards of request.cards written to request.pdf; no window, so no display is needed.
// A number that no student has writes no file: a batch is printed whole or not at all.
int writeCards(const LaunchRequest &request, const QString &appDir, int &argc, char **argv) {
    if (!orvane::guiAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts and painting need no screen
    QGuiApplication app(argc, argv);
    orvane::Database db;
    if (!orvane::School(appDir).open(db)) {
        printErr(QStringLiteral("cannot open the school's database: %1").arg(db.errorText()));
        return 1;
    }
    orvane::RecordSet rs;
    if (!rs.bind(&db)) {
        printErr(QStringLiteral("cannot read the school's database"));
        return 1;
    }
    QStringList missing;
    const auto students = orvane::cards::readByNumbers(rs, request.cards, appDir, &missing);
    if (!students) {
        printErr(QStringLiteral("the students could not be read: %1").arg(db.errorText()));
        return 1;
    }
    if (!missing.isEmpty()) {
        printErr(QStringLiteral("no student has the number %1; no cards written")
                     .arg(missing.join(QStringLiteral(", "))));
        return 1;
    }
    QString error;
    if (!orvane::cards::writePdf(request.pdf, *students, orvane::cards::schoolName(appDir, &db),
                                 orvane::cards::savedLayout(appDir), &error)) {
        printErr(QStringLiteral("cannot write %1: %2").arg(request.pdf, error));
        return 1;
    }
    return 0;
}

// The window of an export or the settings window, one of a kind per school: a second start
// brings the first to the front. Needs the application object.
int openWindow(orvane::shell::ModuleHost &host, const LaunchRequest &request, const QString &appDir) {
    // A holder that does not answer (hung, stopped) is taken over: this process opens the
    // window, and the old one closes its windows should it ever go on.
    orvane::shell::SingleWindow single(appDir, request.open);
    if (!single.claim())
        return orvane::shell::RaisedOtherWindowStatus;
    QObject::connect(&single, &orvane::shell::SingleWindow::raiseRequested,
                     &orvane::shell::raiseTopLevelWindows);
    QObject::connect(&single, &orvane::shell::SingleWindow::superseded, [] {
        printErr(QStringLiteral("这个窗口没有响应时已被另一次启动接管; 现在关闭它"));
        QApplication::closeAllWindows();
    });
    // A launcher that started this process learns when the window is up: the first turn of
    // the window's event loop comes after it is shown.
    if (qEnvironmentVariableIsSet(orvane::shell::TellOpenedVariable))
        QTimer::singleShot(0, [] {
            std::fputs(orvane::shell::OpenedLine, stdout);
            std::fflush(stdout);
        });
    if (request.settingsWindow) {
        orvane::EspeakVoice voice;
        const orvane::ExportTexts texts{host.databasePath(), host.databasePassword(), appDir};
        orvane::shell::SettingsWindow window(texts, &voice);
        return window.run() == 1 ? 0 : 1;
    }
    if (request.timetableWindow) {
        const orvane::ExportTexts texts{host.databasePath(), host.databasePassword(), appDir};
        orvane::shell::TimetableWindow window(texts);
        return window.run() == 1 ? 0 : 1;
    }
    const orvane::shell::ModuleHost::Result r = host.call(*request.target);
    if (!r.called) {
        printErr(r.error);
        return 1;
    }
    return r.value == 1 ? 0 : 1;
}

// Does what the request asks, on the school it names.
int dispatch(const LaunchRequest &request, const QString &libraryDir, int &argc, char **argv) {
    const orvane::shell::ModuleExport *target = request.target;
    if (target && !libraryExists(libraryDir, target->library)) {
        printErr(QStringLiteral("缺少模块库 %1: %2 不存在")
                     .arg(target->library,
                          orvane::shell::ModuleHost(libraryDir, QString()).libraryPath(target->library)));
        return 1;
    }

    const orvane::shell::SchoolFolder folder = orvane::shell::findSchoolFolder(request.appDir);
    if (!folder.error.isEmpty())
        return tellFolderError(folder.error, target != nullptr, argc, argv);
    // The installation in the directory is run as it stands: the settings that a library
    // reads under the program directory come from there too, not from this program's folder.
    const QString appDir = folder.dir;
    qputenv(orvane::ProgramDirectoryVariable, QFile::encodeName(appDir));
    orvane::shell::ModuleHost host(libraryDir, appDir);
    // What writers killed part way left beside the school's files (copies of the database,
    // settings with its password, photos) goes before any window of the school opens.
    if (!folder.toCreate)
        orvane::removeDeadLeftovers(appDir);

    if (!request.cards.isEmpty())
        return folder.toCreate ? noSchoolYet(appDir) : writeCards(request, appDir, argc, argv);
    if (!request.count.isEmpty())
        return folder.toCreate ? noSchoolYet(appDir) : printListCount(request.count, appDir, argc, argv);
    // The window's library reads the list to show first from its environment.
    if (!request.list.isEmpty())
        qputenv(orvane::lists::OpenListVariable, request.list.toUtf8());
    // A tool's window is its own program's: it replaces the launcher, on the same school.
    if (request.tool)
        return folder.toCreate ? noSchoolYet(appDir) : runTool(libraryDir, appDir, *request.tool);
    if (target && target->returnsCount)
        return folder.toCreate ? noSchoolYet(appDir) : printCount(host, *target, argc, argv);

    // Without a display Qt would abort while creating the application.
    if (!orvane::guiAvailable())
        return noDisplay();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvane"));
    orvane::startProgramWindows();

    if (folder.toCreate && !orvane::shell::createSchoolFolder(appDir, nullptr))
        return 1;
    if (target || request.settingsWindow || request.timetableWindow)
        return openWindow(host, request, appDir);

    orvane::shell::LauncherWindow window(host);
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    // The command line is read before any application object exists: whether a display is
    // needed at all depends on it, and a bad request is told even without one.
    CommandLine line;
    const std::optional<LaunchRequest> request = line.parse(orvane::school::commandLineArguments(argc, argv));
    if (!request)
        return 1;
    if (request->help) {
        QCoreApplication app(argc, argv); // the help text takes the program name from it
        std::fputs(line.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    // The libraries lie beside this program in a build, or in the package's library folder
    // when installed; a program directory inherited from a parent process is not this
    // program's.
    qunsetenv(orvane::ProgramDirectoryVariable);
    return dispatch(*request, orvane::libraryDirectory(), argc, argv);
}
