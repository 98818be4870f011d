// The launcher's "今日试听学员" label, counting through the real Number.so: a count that could
// not be taken shows as such, never as a number.
#include "shell/TrialCountLabel.h"
#include "common/core/Clock.h"
#include "shell/ModuleHost.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::shell;
using namespace orvane::test;

namespace {

// The label after one count of the installation in appDir.
QLabel *countOnce(const QString &appDir, std::unique_ptr<ModuleHost> &host,
                  std::unique_ptr<TrialCountLabel> &count) {
    static QLabel label;
    label.setText(QStringLiteral("—"));
    label.setToolTip(QStringLiteral("Number.so → 获取试听学员"));
    host = std::make_unique<ModuleHost>(qEnvironmentVariable("ORVANE_APPDIR"), appDir);
    count = std::make_unique<TrialCountLabel>(*host, &label);
    count->refresh();
    EXPECT_TRUE(waitUntil([&] { return !count->isCounting() && label.text() != QStringLiteral("—"); }));
    return &label;
}

} // namespace

TEST(TrialCountLabel, ShowsTheCountOrThatItCouldNotBeRead) {
    AppDir school;
    school.writeSettings("[Database]\nPassword=" + school.password() + "\n");
    const QString today = todayAwayFromMidnight();
    ASSERT_TRUE(
        school.exec("INSERT INTO Trainee (\"编号\", \"上课类型\", \"本次签到\") VALUES ('1', '免费试听', '" +
                    today + " 00:00:01'), ('2', '免费试听', '" + today + " 00:00:02')"));
    AppDir wrongPassword;
    wrongPassword.writeSettings("[Database]\nPassword=wrong\n");
    // On a server: the count is the server's, and a refused role is told as the server's.
    AppDir server(Place::Server);
    ASSERT_TRUE(
        server.exec("INSERT INTO Trainee (\"编号\", \"上课类型\", \"本次签到\") VALUES ('1', '免费试听', '" +
                    today + " 00:00:01')"));
    AppDir serverRefuses(Place::Server);
    serverRefuses.writeSettings("[Database]\nPassword=not-the-role-s\n");
    struct Case {
        const char *name;
        QString appDir;
        QString text;
        QString reason; // in the tool tip
    };
    const std::vector<Case> cases{
        {"counted", school.path(), "2", "获取试听学员"},
        // After a good count, the failures: the earlier count must not show as today's.
        {"missing directory", school.path() + "/missing", TrialCountLabel::FailedText,
         QStringLiteral("不存在")},
        {"database does not open", wrongPassword.path(), TrialCountLabel::FailedText,
         QStringLiteral("无法打开或读取数据库")},
        {"counted again", school.path(), "2", "获取试听学员"},
        {"counted on the server", server.path(), "1", "获取试听学员"},
        {"server refuses the role", serverRefuses.path(), TrialCountLabel::FailedText,
         QStringLiteral("学校的数据库服务器 (") + serverRefuses.server() + ")"},
    };
    std::unique_ptr<ModuleHost> host;
    std::unique_ptr<TrialCountLabel> count;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        count.reset();
        const QLabel *label = countOnce(c.appDir, host, count);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_TRUE(label->toolTip().contains(c.reason)) << label->toolTip().toStdString();
        EXPECT_FALSE(label->toolTip().contains("not-the-role-s"));
    }
}
