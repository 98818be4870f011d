// The desk and another window against a server that stops answering, refuses the role a
// right, holds the write lock past the busy wait or refuses the password: a server of this
// program's own (PrivateServer), its processes stopped with SIGSTOP and let go on with SIGCONT.
#include "catalogue/CatalogueAddWindow.h"
#include "catalogue/CatalogueVariant.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DbFailure.h"
#include "common/core/Paths.h"
#include "common/core/ServerEngine.h"
#include "common/voice/Voice.h"
#include "registration/CheckInWindow.h"
#include "tests/support/RecordingVoice.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace orvane;
using namespace orvane::test;

namespace {

// A server that does not answer is given up after this long; the tests allow three times as
// much, for a loaded machine.
constexpr int Bound = ServerConnection::ReplyDeadlineMs;
constexpr int Allowed = 3 * Bound;

const QString Warnings = QStringLiteral("请到前台");

template <class Case>
requires requires(const Case &c) {
    c.name;
}
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

PrivateServer *server = nullptr;
std::atomic<int> serial{0};

// The school's database on the private server, reached as the server's owner role.
class School {
  public:
    explicit School(const QString &socketConninfo) : conninfo_(socketConninfo) {}
    QString name() const {
        const qsizetype at = conninfo_.indexOf(QStringLiteral("dbname=")) + 7;
        return conninfo_.mid(at, conninfo_.indexOf(' ', at) < 0 ? -1 : conninfo_.indexOf(' ', at) - at);
    }
    // The same database over TCP, as a desk PC reaches it.
    QString tcp() const {
        return QString(server->server().tcp)
            .replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + name());
    }
    bool exec(const QString &sql) {
        error.clear();
        const auto c = ServerConnection::open(conninfo_, server->server().password, &error);
        if (c && !c->executeScript(sql.toUtf8()))
            error = c->errorText();
        return c && error.isEmpty();
    }
    // The first value of the first row, as text ("" when the server cannot be asked).
    QString value(const QString &sql) const {
        const auto c = ServerConnection::open(conninfo_, server->server().password);
        return c ? queryText(*c, sql.toUtf8()) : QString();
    }
    QString error;

  private:
    QString conninfo_;
};

class ServerFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = new PrivateServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->ok()) << server->error().toStdString();
        ++serial;
        const QString conninfo = server->newDatabase();
        ASSERT_FALSE(conninfo.isEmpty());
        school = std::make_unique<School>(conninfo);
        ASSERT_TRUE(school->exec(
            QStringLiteral("INSERT INTO Trainee (编号, 姓名, 上课类型, 培训课程) VALUES "
                           "('10000001', '张三', '正常听课', '<XM>项目甲<KC>课程一<BC>班次一,')")))
            << school->error.toStdString();
        setProgramDirectoryOverride(app.path());
        setNowOverride([] { return makeDateTime(2024, 3, 5, 10, 0, 0); });
        useRole(QStringLiteral("orvane"), server->server().password);
    }
    void TearDown() override {
        server->thaw();
        desk.reset();
        setNowOverride({});
        setProgramDirectoryOverride(QString());
    }

    // The school's settings: its server over TCP, as a desk PC reaches it, as role.
    void useRole(const QString &role, const QString &password) {
        QString conninfo = school->tcp();
        conninfo.replace(QStringLiteral("user=orvane"), QStringLiteral("user=") + role);
        password_ = password;
        app.writeSettings(
            QStringLiteral("[Database]\nServer=%1\nPassword=%2\n[Orvane]\nVoice=1\n"
                           "Greeting=$姓名$同学你好\nWarning=1\nWarnings=%3\n[Other]\nMaximum=100\n"
                           "Learning=项目甲$班次一\nTime=2\nRepeat=0\n")
                .arg(conninfo, password, Warnings));
    }
    // A role of the school that may read every table and change nothing.
    QString readOnlyRole() {
        const QString role = QStringLiteral("reader_%1").arg(serial);
        EXPECT_TRUE(school->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'readerpw';"
                                                "GRANT CONNECT ON DATABASE %2 TO %1;"
                                                "GRANT USAGE ON SCHEMA public TO %1;"
                                                "GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1;")
                                     .arg(role, school->name())))
            << school->error.toStdString();
        return role;
    }
    ExportTexts texts(const QString &password) const { return {app.dbPath(), password, app.path()}; }

    bool openDesk(const QString &password) {
        desk = std::make_unique<CheckInWindow>(texts(password), &voice);
        desk->setPause([] {});
        if (!desk->initialise())
            return false;
        desk->show();
        return true;
    }
    QLineEdit *box() const { return desk->control<QLineEdit>("编辑框1"); }
    QString resultLine() const { return desk->control<QLabel>("结果行")->text(); }
    // Types a number and presses Enter, as a reader does; does not wait.
    void scan(const QString &number) {
        box()->setText(number);
        QTest::keyClick(box(), Qt::Key_Return);
    }
    bool waitIdle(int timeoutMs) {
        return waitUntil(
            [this] { return !desk->isBusy() && !desk->statusText().startsWith(QStringLiteral("正在核对")); },
            timeoutMs);
    }
    // Connections to the school other than the asking one: the server has ended the desk's
    // session (and rolled back its transaction) once there are none.
    bool sessionsGone(int timeoutMs = 60000) {
        return waitUntil(
            [this] {
                return school->value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                    "current_database() AND pid <> pg_backend_pid()")) ==
                       QLatin1String("0");
            },
            timeoutMs);
    }
    QString stored(const QString &sql) { return school->value(sql); }

    AppDir app{false};
    std::unique_ptr<School> school;
    QString password_;
    ScriptedDialogs dialogs;
    RecordingVoice voice;
    std::unique_ptr<CheckInWindow> desk;
};

// ---- The engine: a statement or COMMIT sent to a stopped server never stores later ----

struct StopPoint {
    const char *name;
    // Runs the write against a frozen server: freeze() is called at the stop point. True
    // when the engine reported success.
    std::function<bool(ServerConnection &, PrivateServer &)> write;
};

class EngineStop : public ServerFaults, public ::testing::WithParamInterface<StopPoint> {};

const QByteArray InsertVisit = "INSERT INTO CheckinLog (编号, 姓名, 上课类型, 签到时间, 结果, 签到台) VALUES "
                               "('10000001', '张三', '正常听课', "
                               "'2024-03-05 10:00:00', '签到成功', 'A')";

TEST_P(EngineStop, FailsWithinTheBoundAndStoresNothingAfterTheServerGoesOn) {
    QString why;
    auto c = ServerConnection::open(school->tcp(), server->server().password, &why);
    ASSERT_TRUE(c) << why.toStdString();
    QElapsedTimer clock;
    bool ok = true;
    {
        clock.start();
        ok = GetParam().write(*c, *server);
    }
    const qint64 took = clock.elapsed();
    RecordProperty("failed_after_ms", int(took));
    EXPECT_FALSE(ok);
    EXPECT_EQ(c->lastFailure(), DbFailure::Timeout) << c->errorText().toStdString();
    EXPECT_LT(took, Allowed);
    EXPECT_TRUE(c->errorText().contains(QStringLiteral("did not answer")) ||
                c->errorText().contains(QStringLiteral("gave up")))
        << c->errorText().toStdString();
    EXPECT_FALSE(c->inTransaction());
    server->thaw();
    ASSERT_TRUE(sessionsGone());
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM CheckinLog")), "0");
    // The same connection works again once the server answers (after the pause after a drop).
    EXPECT_TRUE(waitUntil([&] { return c->execute(InsertVisit) == 1; }, 30000))
        << c->errorText().toStdString();
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM CheckinLog")), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Points, EngineStop,
    ::testing::Values(StopPoint{"ChangeOutsideATransaction",
                                [](ServerConnection &c, PrivateServer &s) {
                                    s.freeze();
                                    return c.execute(InsertVisit) == 1;
                                }},
                      StopPoint{"BeginOfAWrite",
                                [](ServerConnection &c, PrivateServer &s) {
                                    s.freeze();
                                    if (!c.beginWrite())
                                        return false;
                                    return c.execute(InsertVisit) == 1 && c.commit();
                                }},
                      StopPoint{"StatementInsideTheWrite",
                                [](ServerConnection &c, PrivateServer &s) {
                                    if (!c.beginWrite())
                                        return true; // reported as a failed case below
                                    s.freeze();
                                    const bool inserted = c.execute(InsertVisit) == 1;
                                    return c.commit() && inserted;
                                }},
                      // The COMMIT itself reaches the server only when it goes on: refused.
                      StopPoint{"Commit",
                                [](ServerConnection &c, PrivateServer &s) {
                                    if (!c.beginWrite() || c.execute(InsertVisit) != 1)
                                        return true;
                                    s.freeze();
                                    return c.commit();
                                }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The desk: "服务器无响应" within the bound, nothing stored late ----

struct DeskStop {
    const char *name;
    bool insideWrite; // stopped while the check-in's write transaction runs, else before the lookup
};

class DeskNoAnswer : public ServerFaults, public ::testing::WithParamInterface<DeskStop> {};

TEST_P(DeskNoAnswer, IsToldWithinTheBoundAndNothingIsStoredLater) {
    if (GetParam().insideWrite) {
        // The visit row's insert takes a while, so that the server can be stopped inside it.
        ASSERT_TRUE(
            school->exec(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                                        "$$ BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$;"
                                        "CREATE TRIGGER slow BEFORE INSERT ON CheckinLog FOR EACH ROW "
                                        "EXECUTE FUNCTION slow();")))
            << school->error.toStdString();
    }
    ASSERT_TRUE(openDesk(password_));
    QElapsedTimer clock;
    if (!GetParam().insideWrite) {
        server->freeze();
        clock.start();
        scan(QStringLiteral("10000001"));
    } else {
        scan(QStringLiteral("10000001"));
        ASSERT_TRUE(waitUntil(
            [&] {
                return school->value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                    "wait_event = 'PgSleep'")) == QLatin1String("1");
            },
            20000));
        server->freeze();
        clock.start();
    }
    // A second card while the first check hangs: it waits its turn and gets the same outcome.
    scan(QStringLiteral("10000002"));
    ASSERT_TRUE(
        waitUntil([&] { return desk->statusText().contains(QStringLiteral("服务器无响应")); }, 2 * Allowed))
        << desk->statusText().toStdString();
    const qint64 answered = clock.elapsed();
    EXPECT_LT(answered, Allowed);
    RecordProperty("answered_ms", int(answered));
    ASSERT_TRUE(waitIdle(2 * Allowed)) << desk->statusText().toStdString();
    RecordProperty("both_answered_ms", int(clock.elapsed()));
    EXPECT_EQ(desk->statusText(), QStringLiteral("服务器无响应,编号10000002未核对,请检查网络或服务器。"));
    EXPECT_EQ(resultLine(), QStringLiteral("编号10000002  服务器无响应"));
    EXPECT_EQ(desk->statusColour(), NoAnswerColour);
    // Both scans are listed with the outcome, and both were warned of aloud.
    auto *recent = desk->control<QTreeWidget>("最近签到");
    ASSERT_EQ(recent->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(recent->topLevelItem(i)->text(3), QStringLiteral("服务器无响应"));
    EXPECT_EQ(recent->topLevelItem(1)->text(2), GetParam().insideWrite ? QStringLiteral("张三") : QString());
    EXPECT_EQ(voice.spoken(), (QStringList{Warnings, Warnings}));
    EXPECT_TRUE(dialogs.shown.empty());

    // The server goes on: whatever it had of the check is rolled back, nothing is stored late.
    server->thaw();
    ASSERT_TRUE(sessionsGone());
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM CheckinLog")), "0");
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM Trainee WHERE 本次签到 IS NOT NULL")), "0");

    // The desk connects again for a later scan and checks in as ever.
    if (GetParam().insideWrite) {
        ASSERT_TRUE(school->exec(QStringLiteral("DROP TRIGGER slow ON CheckinLog")));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            scan(QStringLiteral("10000001"));
            return waitIdle(2 * Allowed) && desk->statusText().startsWith(QStringLiteral("签到成功"));
        },
        60000))
        << desk->statusText().toStdString();
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM CheckinLog WHERE 结果 = '签到成功'")), "1");
    EXPECT_EQ(stored(QStringLiteral("SELECT 本次签到 FROM Trainee")), "2024-03-05 10:00:00");
}

INSTANTIATE_TEST_SUITE_P(Points, DeskNoAnswer,
                         ::testing::Values(DeskStop{"BeforeTheLookup", false},
                                           DeskStop{"InsideTheWrite", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Errors by cause, at the desk and in the window that adds a project ----

enum class Cause { Denied, LockWait, NoAnswer, BadPassword };

struct CauseCase {
    const char *name;
    Cause cause;
    const char *deskStatus; // "" when the desk does not open
    const char *deskLine;   // the result line
    const char *catalogue;  // the message of the project window
};

class ByCause : public ServerFaults, public ::testing::WithParamInterface<CauseCase> {
  protected:
    // Puts the cause in place; the returned connection holds the write lock for a lock wait.
    std::unique_ptr<ServerConnection> arrange(Cause cause, QString *password) {
        *password = password_;
        switch (cause) {
        case Cause::Denied: {
            const QString role = readOnlyRole();
            useRole(role, QStringLiteral("readerpw"));
            *password = QStringLiteral("readerpw");
            break;
        }
        case Cause::BadPassword:
            *password = QStringLiteral("not-the-password");
            break;
        case Cause::LockWait: {
            auto holder = ServerConnection::open(school->tcp(), server->server().password);
            EXPECT_TRUE(holder && holder->beginWrite());
            return holder;
        }
        case Cause::NoAnswer:
            break;
        }
        return nullptr;
    }
};

TEST_P(ByCause, TheDeskTellsTheCause) {
    const CauseCase &c = GetParam();
    QString password;
    const auto holder = arrange(c.cause, &password);
    const bool opened = openDesk(password);
    if (!*c.deskStatus) {
        EXPECT_FALSE(opened);
        ASSERT_EQ(dialogs.messageTexts().size(), 1);
        EXPECT_EQ(dialogs.messageTexts().front(),
                  QString::fromUtf8(c.catalogue)
                      .replace(QStringLiteral("项目数据库"), QStringLiteral("Orvane数据库")));
        return;
    }
    ASSERT_TRUE(opened);
    if (c.cause == Cause::NoAnswer)
        server->freeze();
    scan(QStringLiteral("10000001"));
    ASSERT_TRUE(waitIdle(2 * Allowed)) << desk->statusText().toStdString();
    EXPECT_EQ(desk->statusText(), QString::fromUtf8(c.deskStatus));
    EXPECT_EQ(resultLine(), QString::fromUtf8(c.deskLine));
    server->thaw();
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM Trainee WHERE 本次签到 IS NOT NULL")), "0");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_P(ByCause, TheProjectWindowTellsTheCause) {
    const CauseCase &c = GetParam();
    QString password;
    const auto holder = arrange(c.cause, &password);
    catalogue::CatalogueAddWindow window(catalogue::projectVariant(), texts(password));
    if (!window.initialise()) {
        ASSERT_EQ(dialogs.messageTexts().size(), 1);
        EXPECT_EQ(dialogs.messageTexts().front(), QString::fromUtf8(c.catalogue));
        EXPECT_EQ(c.cause, Cause::BadPassword);
        return;
    }
    if (c.cause == Cause::NoAnswer)
        server->freeze();
    window.control<QLineEdit>("编辑框1")->setText(QStringLiteral("项目乙"));
    QTest::mouseClick(window.control<QPushButton>("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messageTexts().isEmpty(); }, 2 * Allowed));
    EXPECT_EQ(dialogs.messageTexts().front(), QString::fromUtf8(c.catalogue));
    server->thaw();
    EXPECT_EQ(stored(QStringLiteral("SELECT count(*) FROM Project")), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ByCause,
    ::testing::Values(
        CauseCase{"PermissionDenied", Cause::Denied,
                  "对不起,张三的签到未能保存:数据库拒绝了此操作(权限不足),请联系管理员！",
                  "张三  未能保存:权限不足",
                  "对不起,项目添加失败！\n数据库拒绝了此操作(权限不足),请联系管理员"},
        CauseCase{"LockWait", Cause::LockWait, "对不起,数据库忙,张三的签到未能保存,请重试！",
                  "张三  数据库忙,请重试", "对不起,项目添加失败！\n数据库忙,请重试"},
        CauseCase{"ServerDoesNotAnswer", Cause::NoAnswer,
                  "服务器无响应,编号10000001未核对,请检查网络或服务器。", "编号10000001  服务器无响应",
                  "对不起,项目添加失败！\n服务器无响应,请检查网络或服务器"},
        CauseCase{"WrongPassword", Cause::BadPassword, "", "",
                  "对不起,打开项目数据库失败,请检查是否被占用！\n数据库密码错误,请检查设置中的数据库密码"}),
    [](const auto &info) { return std::string(info.param.name); });

// A server that refuses connections (none listens on the port) is another cause than one
// that does not answer.
TEST(ServerFailureText, TellsAServerThatCannotBeReachedFromOneThatDoesNotAnswer) {
    Database db;
    EXPECT_FALSE(db.openServer(QStringLiteral("host=127.0.0.1 port=1 dbname=x user=y"), QStringLiteral("p")));
    EXPECT_EQ(db.lastFailure(), DbFailure::Unreachable);
    EXPECT_EQ(failureText(db.lastFailure()), QStringLiteral("无法连接数据库服务器,请检查网络或服务器"));
    EXPECT_EQ(failureText(DbFailure::Timeout), QStringLiteral("服务器无响应,请检查网络或服务器"));
    EXPECT_EQ(failureText(DbFailure::Other), QString());
}

} // namespace
