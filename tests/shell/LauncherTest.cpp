// The launcher run as a program: its refusals (unknown export, missing library, no display, a
// directory that is no application directory), against a stand-in library the export it
// looks up and the texts it passes, which school it runs without --appdir, and one window of
// a kind per school.
#include "common/core/Gbk.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>

#include <csignal>

namespace {

const QString Password = QStringLiteral("密钥-Pw1");

QString launcher() {
    return qEnvironmentVariable("ORVANE_APPDIR") + "/orvane";
}

struct Outcome {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    QString err;
};

Outcome run(const QString &program, const QStringList &args, const QProcessEnvironment &env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus();
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QProcessEnvironment offscreenEnv() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// A folder with a copy of the launcher (its own folder decides where libraries are looked
// for), the stand-in library under the names given, and an application directory with a
// Chinese name whose settings file holds the database password. Laid out as installed, the
// launcher is in bin/ and the libraries in lib/orvane/, as the package puts them.
class LauncherDir {
  public:
    enum Layout { Build, Installed };
    explicit LauncherDir(const QStringList &libraries, Layout layout = Build)
        : libDir_(layout == Installed ? tmp_.path() + "/lib/orvane" : tmp_.path() + "/bin") {
        QDir root(tmp_.path());
        root.mkpath("bin");
        root.mkpath(libDir_);
        root.mkpath(QStringLiteral("学校/Config"));
        root.mkpath(QStringLiteral("学校/data"));
        QFile::copy(launcher(), program());
        QFile(program()).setPermissions(QFile::permissions(launcher()));
        for (const QString &lib : libraries)
            QFile::copy(QStringLiteral(ORVANE_SHELL_STUB), libDir_ + "/" + lib + ".so");
        QFile ini(appDir() + "/Config/user.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write(orvane::toGbk("[Other]\r\nMaximum=8\r\n[database]\r\nPASSWORD=" + Password + "\r\n"));
    }
    QString binDir() const { return tmp_.path() + "/bin"; }
    QString libDir() const { return libDir_; }
    QString program() const { return binDir() + "/orvane"; }
    QString appDir() const { return tmp_.path() + QStringLiteral("/学校"); }
    QString stubOut() const { return tmp_.path() + "/texts.txt"; }
    // The texts the stand-in received, as GBK lines.
    QList<QByteArray> texts() const {
        QFile f(stubOut());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = offscreenEnv();
        e.insert("ORVANE_STUB_OUT", stubOut());
        // Its own runtime folder (window claims) and data folder: nothing of the user's.
        e.insert("XDG_RUNTIME_DIR", runtimeDir());
        e.insert("XDG_DATA_HOME", tmp_.path() + "/xdg");
        return e;
    }
    QString runtimeDir() const {
        QDir(tmp_.path()).mkpath("run");
        QFile::setPermissions(tmp_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return tmp_.path() + "/run";
    }
    QString root() const { return tmp_.path(); }
    // Makes the launcher's folder an installation with its school beside it.
    void makeInstallation(const QByteArray &settings = "[Database]\nPassword=bin\n") const {
        QDir(binDir()).mkpath("Config");
        QDir(binDir()).mkpath("data");
        QFile ini(binDir() + "/Config/user.ini");
        if (ini.open(QIODevice::WriteOnly))
            ini.write(settings);
    }
    // The stand-in's window calls so far: "export pid" lines.
    QStringList calls() const { return orvane::test::fileLines(stubOut() + ".calls"); }

  private:
    QTemporaryDir tmp_;
    QString libDir_;
};

void expectPasswordHidden(const Outcome &r) {
    EXPECT_FALSE(r.out.contains(Password)) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains(Password)) << r.err.toStdString();
}

TEST(Launcher, RefusesClearlyWithStatusOne) {
    LauncherDir dir({});
    LauncherDir stubbed({"Project"});
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(var);
    struct Case {
        const char *name;
        QString program;
        QStringList args;
        QProcessEnvironment env;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"unknown export",
         launcher(),
         {"--open", QStringLiteral("不存在")},
         offscreenEnv(),
         {QStringLiteral("没有窗口或功能 “不存在”"), QStringLiteral("签到")}},
        {"library not beside the launcher",
         dir.program(),
         {"--open", QStringLiteral("签到"), "--appdir", dir.appDir()},
         offscreenEnv(),
         {"Registration", QStringLiteral("缺少模块库")}},
        {"no display, main window",
         launcher(),
         {"--appdir", dir.appDir()},
         noDisplay,
         {"no display", "xvfb-run"}},
        {"no display, one window",
         stubbed.program(),
         {"--open", QStringLiteral("新增项目"), "--appdir", stubbed.appDir()},
         noDisplay,
         {"no display", "xvfb-run"}},
        {"stray argument", launcher(), {"--appdir", dir.appDir(), "extra"}, offscreenEnv(), {"extra"}},
        // A folder that is no school is named with what it lacks, before any window opens.
        {"--appdir without settings or data",
         launcher(),
         {"--appdir", dir.root()},
         offscreenEnv(),
         {dir.root(), "Config/user.ini", "data/", "orvane-init"}},
        {"--appdir without data, one window",
         stubbed.program(),
         {"--open", QStringLiteral("新增项目"), "--appdir", stubbed.appDir() + "/Config"},
         offscreenEnv(),
         {"Config/user.ini", "data/"}},
        {"--appdir that does not exist",
         launcher(),
         {"--appdir", dir.root() + "/none"},
         offscreenEnv(),
         {QStringLiteral("不存在")}},
        {"--appdir that is a file",
         launcher(),
         {"--appdir", dir.appDir() + "/Config/user.ini"},
         offscreenEnv(),
         {QStringLiteral("不是目录")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.program, c.args, c.env);
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_EQ(r.code, 1);
        for (const QString &text : c.expected)
            EXPECT_TRUE(r.err.contains(text)) << "stderr: " << r.err.toStdString();
        expectPasswordHidden(r);
    }
}

TEST(Launcher, CallsTheExportByItsGbkNameWithTheTexts) {
    LauncherDir dir({"Registration", "Project", "Number"});
    const QByteArray db = orvane::toGbk(dir.appDir() + "/data/data.mdb");
    const QByteArray password = orvane::toGbk(Password);

    // Three texts; the export's 1 is status 0.
    Outcome r = run(dir.program(), {"--open", QStringLiteral("签到"), "--appdir", dir.appDir()}, dir.env());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(dir.texts(), (QList<QByteArray>{db, password, orvane::toGbk(dir.appDir())}));
    expectPasswordHidden(r);

    // Two texts; the export's 0 is status 1.
    QFile::remove(dir.stubOut());
    r = run(dir.program(), {"--open", QStringLiteral("新增项目"), "--appdir", dir.appDir() + "/"}, dir.env());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(dir.texts(), (QList<QByteArray>{db, password}));
    expectPasswordHidden(r);

    // A count is printed, not turned into a status, with or without a display.
    QProcessEnvironment noDisplay = dir.env();
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(var);
    for (const QProcessEnvironment &env : {dir.env(), noDisplay}) {
        r = run(dir.program(), {"--open", QStringLiteral("获取试听学员"), "--appdir", dir.appDir()}, env);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed(), "7");
    }

    // Without --appdir: the installation beside the launcher when there is one (its settings
    // file gives the password) ...
    dir.makeInstallation();
    r = run(dir.program(), {"--open", QStringLiteral("签到")}, dir.env());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray bin = orvane::toGbk(dir.binDir());
    EXPECT_EQ(dir.texts(), (QList<QByteArray>{bin + "/data/data.mdb", "bin", bin}));

    // ... else the user's data folder.
    QFile::remove(dir.binDir() + "/Config/user.ini");
    const QString school = dir.root() + "/xdg/orvane";
    QDir().mkpath(school + "/Config");
    QDir().mkpath(school + "/data");
    QFile(school + "/Config/user.ini").open(QIODevice::WriteOnly);
    r = run(dir.program(), {"--open", QStringLiteral("签到")}, dir.env());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray xdg = orvane::toGbk(school);
    EXPECT_EQ(dir.texts(), (QList<QByteArray>{xdg + "/data/data.mdb", QByteArray(), xdg}));
}

TEST(Launcher, ASecondStartOfAWindowBringsTheFirstToTheFront) {
    LauncherDir dir({"Registration"});
    QProcessEnvironment env = dir.env();
    env.insert("ORVANE_STUB_WINDOW", "1");
    const QStringList args{"--open", QStringLiteral("签到"), "--appdir", dir.appDir()};
    const auto startFirst = [&](QProcess &p) {
        p.setProcessEnvironment(env);
        p.start(dir.program(), args);
        return orvane::test::waitUntil([&] { return dir.calls().size() == 1; }, 20000);
    };
    QProcess first;
    ASSERT_TRUE(startFirst(first));

    // The same window of the same school, written another way: raised, not opened again.
    Outcome again =
        run(dir.program(), {"--open", QStringLiteral("签到"), "--appdir", dir.appDir() + "/./"}, env);
    EXPECT_EQ(again.code, 3) << again.err.toStdString();
    EXPECT_EQ(dir.calls().size(), 1);

    // A window whose process was killed does not stand in the way of the next.
    first.kill();
    first.waitForFinished();
    QFile::remove(dir.stubOut() + ".calls");
    QProcess second;
    EXPECT_TRUE(startFirst(second));
    second.kill();
    second.waitForFinished();
}

TEST(Launcher, AHungWindowIsTakenOverAndAnotherSessionGetsNoSecondWindow) {
    LauncherDir dir({"Registration"});
    QTemporaryDir runtimeA, runtimeB;
    QProcessEnvironment env = dir.env();
    env.insert("ORVANE_STUB_WINDOW", "1");
    env.insert("XDG_RUNTIME_DIR", runtimeA.path());
    const QStringList args{"--open", QStringLiteral("签到"), "--appdir", dir.appDir()};
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(dir.program(), args);
    ASSERT_TRUE(orvane::test::waitUntil([&] { return dir.calls().size() == 1; }, 20000));
    // The record of the holder belongs to the school, readable by its owner only.
    EXPECT_EQ(orvane::test::fileMode(dir.appDir() + QStringLiteral("/Config/.window-签到.lock")), 0600u);

    // The same user in another session (another runtime folder) meets the same holder.
    QProcessEnvironment other = env;
    other.insert("XDG_RUNTIME_DIR", runtimeB.path());
    Outcome again = run(dir.program(), args, other);
    EXPECT_EQ(again.code, 3) << again.err.toStdString();
    EXPECT_EQ(dir.calls().size(), 1);

    // The holder hangs: the next start opens a window of its own within the bound and holds it.
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
    QProcess second;
    second.setProcessEnvironment(other);
    second.start(dir.program(), args);
    EXPECT_TRUE(orvane::test::waitUntil([&] { return dir.calls().size() == 2; }, 30000))
        << dir.calls().join(' ').toStdString();
    // Later starts are raised by the new holder.
    again = run(dir.program(), args, env);
    EXPECT_EQ(again.code, 3) << again.err.toStdString();
    EXPECT_EQ(dir.calls().size(), 2);

    // The one taken over, let go on, closes its window: the school's window is the new one.
    ::kill(pid_t(first.processId()), SIGCONT);
    EXPECT_TRUE(first.waitForFinished(30000));
    EXPECT_TRUE(
        QString::fromUtf8(first.readAllStandardError()).contains(QStringLiteral("已被另一次启动接管")));
    EXPECT_EQ(second.state(), QProcess::Running);
    again = run(dir.program(), args, env);
    EXPECT_EQ(again.code, 3) << again.err.toStdString();
    EXPECT_EQ(dir.calls().size(), 2);
    second.kill();
    second.waitForFinished();
}

TEST(Launcher, ACountThatCannotBeReadIsAFailureWithItsReason) {
    // The real Number.so beside the real launcher, on installations where it cannot count.
    QTemporaryDir tmp;
    const QString junk = tmp.path() + "/junk";
    QDir(junk).mkpath("data");
    {
        QFile f(junk + "/data/data.mdb");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    const QString notGbk = tmp.path() + QStringLiteral("/학교😀");
    ASSERT_TRUE(QDir().mkpath(notGbk + "/data"));
    // Both are application directories by their layout, so the count is what fails.
    for (const QString &dir : {junk, notGbk}) {
        ASSERT_TRUE(QDir(dir).mkpath("Config"));
        QFile ini(dir + "/Config/user.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Database]\nPassword=472586\n");
    }
    struct Case {
        const char *name;
        QString appDir;
        QString export_;
        QStringList reason;
    };
    const std::vector<Case> cases{
        {"missing directory", tmp.path() + "/missing", QStringLiteral("获取试听学员"), {"不存在"}},
        {"not a database",
         junk,
         QStringLiteral("获取试听学员"),
         {QStringLiteral("无法读取人数"), QStringLiteral("无法打开或读取数据库")}},
        {"a path GBK cannot hold",
         notGbk,
         QStringLiteral("获取试听学员"),
         {QStringLiteral("GBK 编码无法表示")}},
        // Every module is told the same, before any window could call it a busy database.
        {"a path GBK cannot hold, a window",
         notGbk,
         QStringLiteral("老师管理"),
         {QStringLiteral("GBK 编码无法表示")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(launcher(), {"--open", c.export_, "--appdir", c.appDir}, offscreenEnv());
        EXPECT_EQ(r.status, QProcess::NormalExit);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString(); // no count printed
        for (const QString &text : c.reason)
            EXPECT_TRUE(r.err.contains(text)) << "stderr: " << r.err.toStdString();
    }
}

TEST(Launcher, AppDirRunsThatInstallationWithAllItsSettings) {
    LauncherDir dir({"Registration"});
    dir.makeInstallation();
    const auto programDirSeen = [&] {
        QFile f(dir.stubOut() + ".dir");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(none)");
    };
    struct Row {
        const char *name;
        QStringList args;
        QString inherited; // a program directory in the launcher's environment
        QString seen;
    };
    const std::vector<Row> rows{
        // The desk reads Learning, Greeting, Prompt, Warning(s) and Time under the program
        // directory: with --appdir that is DIR, so a fresh DIR checks students in.
        {"with --appdir", {"--open", QStringLiteral("签到"), "--appdir", dir.appDir()}, {}, dir.appDir()},
        {"without, its own folder", {"--open", QStringLiteral("签到")}, {}, dir.binDir()},
        {"without, nothing inherited counts", {"--open", QStringLiteral("签到")}, dir.appDir(), dir.binDir()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QFile::remove(dir.stubOut() + ".dir");
        QProcessEnvironment env = dir.env();
        if (!r.inherited.isEmpty())
            env.insert("ORVANE_PROGRAM_DIR", r.inherited);
        const Outcome out = run(dir.program(), r.args, env);
        EXPECT_EQ(out.code, 0) << out.err.toStdString();
        EXPECT_EQ(programDirSeen(), r.seen);
    }
}

TEST(Launcher, InstalledFindsLibrariesAndToolsInItsLibraryFolder) {
    LauncherDir dir({"Registration"}, LauncherDir::Installed);
    ASSERT_FALSE(QFile::exists(dir.binDir() + "/Registration.so"));
    Outcome r = run(dir.program(), {"--open", QStringLiteral("签到"), "--appdir", dir.appDir()}, dir.env());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The library reads its settings in the school's folder, not in the package's.
    QFile seen(dir.stubOut() + ".dir");
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(seen.readAll()), dir.appDir());

    // A tool from the menu runs in place of the launcher, in the school's folder, which it
    // also gets as its program directory.
    const QString report = dir.stubOut() + ".tool";
    QFile tool(dir.libDir() + "/Restore");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write(
        "#!/bin/sh\nprintf '%s|%s|%s' \"$PWD\" \"$ORVANE_PROGRAM_DIR\" \"$#\" > \"$ORVANE_TOOL_OUT\"\n");
    tool.close();
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    QProcessEnvironment env = dir.env();
    env.insert("ORVANE_TOOL_OUT", report);
    r = run(dir.program(), {"--appdir", dir.appDir(), "--open", QStringLiteral("数据库还原")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), dir.appDir() + "|" + dir.appDir() + "|0");

    // Import is not there: told by name, nothing started.
    r = run(dir.program(), {"--appdir", dir.appDir(), "--open", QStringLiteral("导入数据库")}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(dir.libDir() + "/Import")) << r.err.toStdString();
}

} // namespace
