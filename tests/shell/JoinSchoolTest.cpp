// 加入学校服务器 of the first start: a second application directory joins a school on the
// test server through the form; a refused password is told and the form comes back with what
// was typed; the folder then opens the school on the server. With ORVANE_SHOT_DIR set, the
// form is saved as a picture.
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/Settings.h"
#include "common/school/ServerSetup.h"
#include "shell/JoinSchoolDialog.h"
#include "shell/SchoolFolder.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

QString field(const QString &conninfo, const QString &key) {
    const QRegularExpression re(key + QStringLiteral("=(\\S+)"));
    return re.match(conninfo).captured(1);
}

void fill(QDialog &d, const QString &name, const QString &text) {
    auto *edit = d.findChild<QLineEdit *>(name);
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->setText(text);
}

} // namespace

TEST(JoinSchool, TheFirstStartJoinsASchoolOnTheServerThroughTheForm) {
    ServerDatabase server(false, true);
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    QTemporaryDir tmp;
    QStringList report;
    QString error;
    ASSERT_TRUE(school::initServerSchool(tmp.path() + "/first", server.conninfo(), server.password(), true,
                                         &report, &error))
        << error.toStdString();

    const QString dir = tmp.path() + "/second";
    ScriptedDialogs dialogs;
    dialogs.choiceAnswers = {2}; // 加入学校服务器
    int shown = 0;
    QStringList seenServer;
    dialogs.onWindow = [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("加入学校服务器"));
        auto *password = d.findChild<QLineEdit *>("密码");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        if (shown++ == 0) {
            fill(d, "服务器", field(server.conninfo(), "host") + ":" + field(server.conninfo(), "port"));
            fill(d, "数据库", server.name());
            fill(d, "用户", field(server.conninfo(), "user"));
            fill(d, "密码", "not-the-password");
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            if (const QString shots = qEnvironmentVariable("ORVANE_SHOT_DIR"); !shots.isEmpty())
                d.grab().save(shots + "/join-school-form.png");
            d.hide();
        } else {
            // The form comes back with what was typed.
            seenServer << d.findChild<QLineEdit *>("服务器")->text()
                       << d.findChild<QLineEdit *>("数据库")->text();
            fill(d, "密码", server.password());
        }
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(shell::createSchoolFolder(dir, nullptr));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(seenServer,
              (QStringList{field(server.conninfo(), "host") + ":" + field(server.conninfo(), "port"),
                           server.name()}));
    ASSERT_EQ(dialogs.messageTexts().size(), 1);
    EXPECT_TRUE(dialogs.messageTexts()[0].contains("数据库密码错误"))
        << dialogs.messageTexts()[0].toStdString();
    EXPECT_FALSE(dialogs.messageTexts()[0].contains(server.password()));

    EXPECT_TRUE(missingFromApplicationDirectory(dir).isEmpty());
    EXPECT_EQ(readSetting(settingsFile(dir), "Database", "Password"), server.password());
    const School school(dir);
    EXPECT_TRUE(school.onServer());
    EXPECT_TRUE(school.serverShown().contains("dbname=" + server.name()))
        << school.serverShown().toStdString();
    Database db;
    ASSERT_TRUE(school.open(db)) << db.errorText().toStdString();
    EXPECT_GT(queryText(*db.connection(), "SELECT count(*) FROM Trainee").toInt(), 10);
}

TEST(JoinSchool, TheFormsConnectionStringQuotesWhatNeedsIt) {
    const struct {
        const char *server, *database, *user, *expected;
    } cases[] = {
        {"192.168.1.10", "school", "orvane_desk", "host=192.168.1.10 dbname=school user=orvane_desk"},
        {"192.168.1.10:5433", "school", "desk", "host=192.168.1.10 port=5433 dbname=school user=desk"},
        {"[::1]:5433", "school", "desk", "host=::1 port=5433 dbname=school user=desk"},
        {" pc1 ", "学校 数据", "o'k", "host=pc1 dbname='学校 数据' user='o\\'k'"},
        {"pc1", "", "desk", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server);
        shell::JoinSchoolDialog d;
        fill(d, "服务器", QString::fromUtf8(c.server));
        fill(d, "数据库", QString::fromUtf8(c.database));
        fill(d, "用户", QString::fromUtf8(c.user));
        EXPECT_EQ(d.conninfo(), QString::fromUtf8(c.expected));
    }
}
