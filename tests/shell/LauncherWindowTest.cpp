// The launcher's window in this process, its module windows in processes of their own (the
// built launcher and a stand-in library); which school it runs and how a new one starts;
// its first-steps line; Qt's own texts in Chinese.
#include "shell/LauncherWindow.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "common/ui/QtChinese.h"
#include "shell/FirstSteps.h"
#include "shell/ModuleHost.h"
#include "shell/SchoolFolder.h"
#include "shell/WindowProcesses.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using namespace orvane::shell;

namespace {

// Sets an environment variable for the life of the object.
class EnvVar {
  public:
    EnvVar(const char *name, const QByteArray &value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvVar() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

// A copy of the built launcher with the stand-in library as Registration, Project and Number,
// beside an application directory.
class LauncherFolder {
  public:
    LauncherFolder() {
        QDir root(tmp_.path());
        root.mkpath("bin");
        root.mkpath("run");
        QFile::setPermissions(tmp_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString built = qEnvironmentVariable("ORVANE_APPDIR") + "/orvane";
        QFile::copy(built, program());
        QFile(program()).setPermissions(QFile::permissions(built));
        for (const char *lib : {"Registration", "Project", "Number"})
            QFile::copy(QStringLiteral(ORVANE_SHELL_STUB), bin() + "/" + lib + ".so");
    }
    QString bin() const { return tmp_.path() + "/bin"; }
    QString program() const { return bin() + "/orvane"; }
    QString run() const { return tmp_.path() + "/run"; }
    QString out() const { return tmp_.path() + "/texts.txt"; }
    QStringList calls() const { return fileLines(out() + ".calls"); }

  private:
    QTemporaryDir tmp_;
};

} // namespace

TEST(LauncherWindow, EachWindowRunsInItsOwnProcessWhileTheLauncherAnswers) {
    LauncherFolder folder;
    AppDir school;
    school.writeSettings("[Database]\nPassword=" + school.password() + "\n");
    EnvVar out("ORVANE_STUB_OUT", QFile::encodeName(folder.out()));
    EnvVar window("ORVANE_STUB_WINDOW", "1");
    EnvVar run("XDG_RUNTIME_DIR", QFile::encodeName(folder.run()));

    ModuleHost host(folder.bin(), school.path());
    auto owned = std::make_unique<LauncherWindow>(host, nullptr, folder.program());
    LauncherWindow &launcher = *owned;
    launcher.show();
    auto *desk = launcher.findChild<QPushButton *>(QStringLiteral("签到"));
    auto *addProject = launcher.findChild<QPushButton *>(QStringLiteral("新增项目"));
    auto *trial = launcher.findChild<QLabel *>(QStringLiteral("获取试听学员"));
    ASSERT_TRUE(desk && addProject && trial);
    // Captioned with the window they open; the desk's button comes first and is larger.
    EXPECT_TRUE(desk->text().contains("Orvane"));
    EXPECT_EQ(addProject->text(), QStringLiteral("新增项目"));
    EXPECT_GT(desk->minimumHeight(), addProject->minimumHeight());
    EXPECT_FALSE(launcher.windowIcon().pixmap(32).isNull()) << "the SVG icon draws";

    QTest::mouseClick(desk, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return folder.calls().size() == 1; }, 20000));
    // "正在打开" gives way once the window is up.
    EXPECT_TRUE(waitUntil(
        [&] { return launcher.statusBar()->currentMessage() == QStringLiteral("“Orvane”已打开。"); }, 20000))
        << launcher.statusBar()->currentMessage().toStdString();
    // The desk is open in its own process: the launcher still takes the next click.
    QTest::mouseClick(addProject, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return folder.calls().size() == 2; }, 20000));
    const qint64 deskPid = launcher.windows().processId(QStringLiteral("签到"));
    const qint64 projectPid = launcher.windows().processId(QStringLiteral("新增项目"));
    EXPECT_NE(deskPid, 0);
    EXPECT_NE(projectPid, 0);
    EXPECT_NE(deskPid, projectPid);
    EXPECT_NE(deskPid, QCoreApplication::applicationPid());

    // The same button again brings the open desk forward instead of a second one.
    QTest::mouseClick(desk, Qt::LeftButton);
    EXPECT_TRUE(launcher.statusBar()->currentMessage().contains(QStringLiteral("已经打开")))
        << launcher.statusBar()->currentMessage().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(folder.calls().size(), 2);
    EXPECT_EQ(launcher.windows().processId(QStringLiteral("签到")), deskPid);

    // When a window's process ends, the trial count is taken again.
    trial->setText(QStringLiteral("—"));
    ::kill(pid_t(projectPid), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !launcher.windows().isRunning(QStringLiteral("新增项目")); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return trial->text() == "7"; }, 10000)) << trial->text().toStdString();

    // Closing the launcher leaves the desk open.
    owned.reset();
    QTest::qWait(500);
    EXPECT_EQ(::kill(pid_t(deskPid), 0), 0) << "the desk ended with the launcher";
    ::kill(pid_t(deskPid), SIGTERM);
}

// The status line names where the school's data is: its file, or the server of its settings,
// shown without any password the connection string carries.
TEST(LauncherWindow, StatusLineNamesTheFileOrTheServer) {
    LauncherFolder folder;
    AppDir school;
    struct Case {
        const char *name;
        QString server; // [Database] Server=
        QString shown;  // after "数据库："
    };
    const std::vector<Case> cases{
        {"file", "", school.dbPath()},
        {"keywords", "host=/run/pg port=5433 dbname=school user=desk password=s3cret sslmode=disable",
         "服务器 host=/run/pg port=5433 dbname=school user=desk"},
        {"uri", "postgresql://desk:s3cret@10.0.0.5:5433/school?sslmode=verify-full",
         "服务器 host=10.0.0.5 port=5433 dbname=school user=desk"},
        {"quoted", "host=10.0.0.5 dbname='our school'", "服务器 host=10.0.0.5 dbname=our school"},
        {"no connection string", "host", "服务器 [Database] Server="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        school.writeSettings("[Database]\nPassword=" + school.password() + "\nServer=" + c.server + "\n");
        ModuleHost host(folder.bin(), school.path());
        LauncherWindow launcher(host, nullptr, folder.program());
        EXPECT_EQ(launcher.statusBar()->currentMessage().toStdString(), ("数据库：" + c.shown).toStdString());
        EXPECT_EQ(host.countFailure(EIO).contains(school.dbPath()), c.server.isEmpty())
            << host.countFailure(EIO).toStdString();
        EXPECT_FALSE(host.countFailure(EIO).contains("s3cret"));
        // A password inside Server= is refused as the tools refuse it, and the reason says so.
        EXPECT_EQ(host.countFailure(EIO).contains("the connection string holds a password"),
                  c.server.contains("s3cret"))
            << host.countFailure(EIO).toStdString();
    }
}

TEST(LauncherWindow, ANewSchoolIsShownItsFirstSteps) {
    AppDir school;
    school.writeSettings("[Other]\nLearning=\n[Database]\nPassword=" + school.password() + "\n");
    SchoolState s = readSchoolState(school.path());
    ASSERT_TRUE(s.read);
    QString line = firstStepsText(s);
    for (const char *step : {"新增项目", "新增班次", "新增课程", "新增老师", "设置", "添加学员"})
        EXPECT_TRUE(line.contains(QString::fromUtf8(step))) << step;
    EXPECT_FALSE(line.contains(QStringLiteral("✓")));

    ASSERT_TRUE(school.exec("INSERT INTO Project (项目名称) VALUES ('钢琴')"));
    s = readSchoolState(school.path());
    EXPECT_TRUE(s.projects);
    EXPECT_TRUE(firstStepsText(s).contains(QStringLiteral("新增项目 ✓")));

    ASSERT_TRUE(school.exec("INSERT INTO Shift (班次名称) VALUES ('周六上午')"));
    ASSERT_TRUE(school.exec("INSERT INTO Curriculum (课程名称) VALUES ('基础')"));
    school.writeSettings("[Other]\nLearning=钢琴$周六上午\n[Database]\nPassword=" + school.password() + "\n");
    EXPECT_TRUE(firstStepsText(readSchoolState(school.path())).contains(QStringLiteral("<b>添加学员</b>")));
    ASSERT_TRUE(school.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1', '甲')"));
    EXPECT_EQ(firstStepsText(readSchoolState(school.path())), QString()) << "a school under way sees no line";

    // A database that cannot be read shows no line rather than a wrong one.
    school.writeSettings("[Database]\nPassword=wrong\n");
    EXPECT_EQ(firstStepsText(readSchoolState(school.path())), QString());
}

TEST(SchoolFolder, AGivenDirectoryMustBeOneAndTheDataFolderIsMadeAfterAsking) {
    QTemporaryDir tmp;
    EnvVar xdg("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/xdg"));
    AppDir school;
    school.writeSettings("[Other]\nMaximum=8\n");

    // --appdir: a school is run; anything else is refused by what it lacks.
    EXPECT_EQ(findSchoolFolder(school.path()).dir, school.path());
    QDir().mkpath(tmp.path() + "/empty");
    const SchoolFolder empty = findSchoolFolder(tmp.path() + "/empty");
    EXPECT_TRUE(empty.dir.isEmpty());
    EXPECT_TRUE(empty.error.contains("Config/user.ini") && empty.error.contains("data/"))
        << empty.error.toStdString();

    // No --appdir, nothing installed beside the program: the data folder, made after asking.
    const QString data = tmp.path() + "/xdg/orvane";
    SchoolFolder f = findSchoolFolder(QString());
    EXPECT_EQ(f.dir, data);
    EXPECT_TRUE(f.toCreate);
    {
        ScriptedDialogs dialogs; // closed without a choice: nothing is made
        EXPECT_FALSE(createSchoolFolder(f.dir, nullptr));
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, ShownDialog::Choice);
        EXPECT_EQ(dialogs.shown[0].filter, QStringLiteral("空白学校|演示数据|加入学校服务器"));
        EXPECT_FALSE(QFileInfo::exists(data));
    }
    {
        ScriptedDialogs dialogs;
        dialogs.choiceAnswers = {0}; // 空白学校
        EXPECT_TRUE(createSchoolFolder(f.dir, nullptr));
        EXPECT_TRUE(missingFromApplicationDirectory(data).isEmpty());
        EXPECT_EQ(readSetting(settingsFile(data), "Other", "Learning"), QString());
    }
    f = findSchoolFolder(QString());
    EXPECT_EQ(f.dir, data);
    EXPECT_FALSE(f.toCreate);

    // A data folder holding something else is nobody's to overwrite.
    QDir(data).removeRecursively();
    QDir().mkpath(data);
    QFile junk(data + "/notes.txt");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.close();
    f = findSchoolFolder(QString());
    EXPECT_TRUE(f.dir.isEmpty());
    EXPECT_FALSE(f.toCreate);
    EXPECT_TRUE(f.error.contains("Config/user.ini"));
}

TEST(QtChinese, StandardButtonsReadChinese) {
    ASSERT_TRUE(installQtChinese()) << "qt6-translations-l10n is not installed";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text().remove('&'), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("取消"));
    EXPECT_TRUE(box.button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("打开")));
    // The dates of Qt's dialogs: "12月" rather than "Dec".
    EXPECT_EQ(QLocale().monthName(12, QLocale::ShortFormat), QStringLiteral("12月"));
}
