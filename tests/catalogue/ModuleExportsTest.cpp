// The built module libraries as a host sees them: loaded with dlopen, exports found by their
// GBK names and nothing else of ours exported, windows driven through real Qt dialogs.
#include "common/core/Gbk.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace orvane;
using namespace orvane::test;

namespace {

// This is the folder holding the built libraries; it is empty when the variable is unset.
QString appDir() {
    return qEnvironmentVariable("ORVANE_APPDIR");
}

// Names are kept as text and turned into GBK bytes before being compared with symbols.
const std::map<QString, QStringList> &exportsByLibrary() {
    static const std::map<QString, QStringList> m{
        {"Registration", {"签到"}},
        {"Students", {"新增学员", "学员列表", "学员提醒"}},
        {"Record", {"签到记录", "签到历史"}},
        {"Stats", {"学员统计", "月份统计"}},
        {"teacher", {"新增老师", "老师管理"}},
        {"Project", {"新增项目", "项目管理"}},
        {"Shift", {"新增班次", "班次管理"}},
        {"Curriculum", {"新增课程", "课程管理"}},
        {"Number", {"获取试听学员"}},
    };
    return m;
}

// Defined dynamic symbols of a shared object, as raw bytes.
std::set<QByteArray> definedSymbols(const QString &path) {
    // nm's POSIX format puts the symbol name first on each line. Lines with fewer than two fields,
    // such as the trailing empty one, are skipped.
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", "--format=posix", path});
    nm.waitForFinished();
    std::set<QByteArray> out;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2)
            out.insert(parts[0]);
    }
    return out;
}

using Export2 = int32_t (*)(const char *, const char *);

// Runs step on the event loop every few milliseconds until it returns true. After 60 s the
// session is abandoned: every window is closed so the export returns and the test fails
// instead of hanging.
void driveUntil(std::function<bool()> step) {
    // This must be called before the blocking export. The export's own event loop fires the timer.
    // The timer deletes itself once the step succeeds or after 60 s.
    auto *timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, step, started] {
        const bool done = step();
        if (!done && started->elapsed() > 60000) {
            ADD_FAILURE() << "scripted session did not finish";
            for (QWidget *w : QApplication::topLevelWidgets())
                w->close();
        }
        if (done || started->elapsed() > 60000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

QWidget *topLevel(const QString &title) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

QMessageBox *visibleMessageBox() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

// Libraries missing from the folder are skipped, but at least three must exist. Set equality means
// no symbol besides the GBK names is exported, and RTLD_NOW makes unresolved references fail at
// load.
TEST(ModuleExports, EachLibraryExportsExactlyItsGbkNames) {
    int found = 0;
    for (const auto &[library, names] : exportsByLibrary()) {
        const QString path = appDir() + "/" + library + ".so";
        if (!QFile::exists(path))
            continue;
        SCOPED_TRACE(library.toStdString());
        ++found;
        std::set<QByteArray> expected;
        for (const QString &n : names)
            expected.insert(toGbk(n));
        EXPECT_EQ(definedSymbols(path), expected);
        void *h = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        for (const QString &n : names)
            EXPECT_NE(dlsym(h, toGbk(n).constData()), nullptr) << n.toStdString();
        dlclose(h);
    }
    EXPECT_GE(found, 3); // the three catalogue libraries at least
    EXPECT_FALSE(QFile::exists(appDir() + "/libProject.so"));
}

TEST(ModuleExports, AddExportRunsAScriptedSessionAgainstARealDatabase) {
    AppDir app;
    void *h = dlopen((appDir() + "/Project.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto add = reinterpret_cast<Export2>(dlsym(h, toGbk("新增项目").constData()));
    ASSERT_NE(add, nullptr);

    QString shownText;
    int stage = 0;
    // Stage 0 fills in and submits the window. Stage 1 records and dismisses the message. Stage 2
    // closes the window, which lets the export call return.
    driveUntil([&] {
        QWidget *window = topLevel("新增项目");
        if (stage == 0 && window) {
            window->findChild<QLineEdit *>("编辑框1")->setText("摄影");
            window->findChild<QPushButton *>("按钮1")->click();
            stage = 1;
        } else if (stage == 1) {
            if (QMessageBox *box = visibleMessageBox()) {
                shownText = box->text() + "|" + box->windowTitle();
                box->button(QMessageBox::Ok)->click();
                stage = 2;
            }
        } else if (stage == 2 && window) {
            window->close();
            return true;
        }
        return false;
    });
    const QByteArray db = toGbk(app.dbPath()), pw = toGbk(app.password());
    EXPECT_EQ(add(db.constData(), pw.constData()), 1);
    EXPECT_EQ(shownText, "恭喜:新增项目成功！|成功");
    EXPECT_EQ(app.queryValue("SELECT \"项目名称\" FROM Project"), "摄影");
    dlclose(h);
}

// A null password is passed. After the warning is dismissed, no management window may remain open.
TEST(ModuleExports, ManagementExportOnAMissingDatabaseShowsItsMessageAndReturnsOne) {
    void *h = dlopen((appDir() + "/Shift.so").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto manage = reinterpret_cast<Export2>(dlsym(h, toGbk("班次管理").constData()));
    ASSERT_NE(manage, nullptr);
    QString shownText;
    driveUntil([&] {
        if (QMessageBox *box = visibleMessageBox()) {
            shownText = box->text() + "|" + box->windowTitle();
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        return false;
    });
    EXPECT_EQ(manage("/nonexistent/data.mdb", nullptr), 1);
    EXPECT_EQ(shownText, "对不起,打开班次数据库失败,请检查是否被占用！|警告");
    EXPECT_EQ(topLevel("班次管理"), nullptr);
    dlclose(h);
}

TEST(ModuleExports, AHostWithoutAnApplicationGetsOneForEachCall) {
    AppDir app;
    QProcess host;
    // A separate host process runs without a Qt application. Its stderr is attached to a non-zero
    // exit.
    host.start(qEnvironmentVariable("BARE_HOST"), {appDir() + "/Project.so", app.dbPath(), app.password()});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // No display: 0. A window that opens, and one whose database is missing: 1 each.
    // Afterwards no application object is left behind.
    EXPECT_EQ(QString::fromUtf8(host.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"0", "1", "1", "1"}));
}
