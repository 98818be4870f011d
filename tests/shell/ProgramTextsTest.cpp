// Qt's own texts in every program of the system: the launcher (whose windows, its own and the
// modules' it opens, all run in processes of the launcher), Restore, Import, and a module
// library in a host without an application object, each run as built with an English locale. What a standard
// OK button reads in the process is printed by the program itself (ORVANE_PRINT_QT_OK) once its texts are in.
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace orvane::test;

namespace {

QString appBin(const QString &name) {
    return qEnvironmentVariable("ORVANE_APPDIR") + '/' + name;
}

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome run(const QString &program, const QStringList &args, const QString &schoolDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A computer set to English: Qt would speak English unless the program says otherwise.
    env.insert("LANG", "C.UTF-8");
    env.insert("LANGUAGE", "en");
    env.remove("LC_ALL");
    env.insert("ORVANE_PRINT_QT_OK", "1");
    env.insert("ORVANE_PROGRAM_DIR", schoolDir);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(schoolDir);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(ProgramTexts, EveryProgramsStandardButtonReadsChinese) {
    AppDir school;
    school.writeSettings(QStringLiteral("[Database]\nPassword=%1\n").arg(school.password()));
    struct Case {
        const char *name;
        QString program;
        QStringList args;
        QString out; // standard output, whole
    };
    const QString dir = school.path();
    const QList<Case> cases = {
        {"the launcher's window", appBin("orvane"), {"--appdir", dir}, QStringLiteral("确定\n")},
        {"Restore", appBin("Restore"), {}, QStringLiteral("确定\n")},
        {"Import", appBin("Import"), {}, QStringLiteral("确定\n")},
        // The host's first call has no display ("0"); the second makes the application object.
        {"a module in a host without Qt's application object",
         qEnvironmentVariable("BARE_HOST"),
         {appBin("Project.so"), school.dbPath(), school.password()},
         QStringLiteral("0\n确定\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.program, c.args, dir);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << r.err.toStdString();
    }
}
