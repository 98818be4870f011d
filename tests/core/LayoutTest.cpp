// The layout version on both engines: a school of the layout before the visit log (no
// CheckinLog, no version recorded) brought up to date at open with its rows kept; a database
// of a later layout refused with both versions named and nothing written; several
// connections upgrading at once take the steps once.
#include "common/core/Layout.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/FileEngine.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "common/core/ServerEngine.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace orvane;
using namespace orvane::test;

namespace {

class LayoutTest : public ::testing::TestWithParam<Place> {
  protected:
    LayoutTest() : app(GetParam()) {}

    // The school as the layout before the visit log left it: its tables and rows, no visit
    // log, no version recorded.
    void makeEarlierLayout() {
        ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
        ASSERT_TRUE(app.exec(GetParam() == Place::File ? "DROP TABLE CheckinLog; PRAGMA user_version = 0"
                                                       : "DROP TABLE CheckinLog; DROP TABLE layoutversion"));
    }
    // Looked at without the open's own upgrade.
    bool hasVisitLog() const {
        auto c = rawConnection();
        return c && c->probeTable(schema::CheckinLog) == TableProbe::Present;
    }
    // A connection of the store's engine without the open's own upgrade.
    std::unique_ptr<Connection> rawConnection() const {
        if (GetParam() == Place::File)
            return FileConnection::open(app.dbPath(), app.password());
        return ServerConnection::open(app.server(), app.password());
    }
    // Everything a later-layout refusal must leave as it was.
    QByteArray state() const {
        if (GetParam() == Place::File) {
            QByteArray all;
            for (const QString &name : QDir(app.path() + "/data").entryList(QDir::Files | QDir::Hidden))
                all += name.toUtf8() + ':' + fileBytes(app.path() + "/data/" + name) + '\n';
            return QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex();
        }
        auto c = rawConnection();
        if (!c)
            return "<no connection>";
        return queryText(*c, "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables "
                             "WHERE schemaname = 'public'")
                   .toUtf8() +
               '|' + queryText(*c, "SELECT string_agg(\"版本\"::text, ',') FROM layoutversion").toUtf8();
    }

    AppDir app;
};

INSTANTIATE_TEST_SUITE_P(Engines, LayoutTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

} // namespace

TEST_P(LayoutTest, AnEarlierLayoutIsBroughtUpToDateAtOpen) {
    ASSERT_NO_FATAL_FAILURE(makeEarlierLayout());
    {
        auto raw = rawConnection();
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->layoutVersion(), 0);
    }
    EXPECT_FALSE(hasVisitLog());
    Database db;
    ASSERT_TRUE(app.open(db)) << db.errorText().toStdString();
    EXPECT_EQ(db.connection()->layoutVersion(), layout::currentVersion());
    EXPECT_TRUE(hasVisitLog());
    EXPECT_EQ(queryText(*db.connection(), "SELECT 姓名 FROM Trainee WHERE 编号 = '1001'"), "张三");
    EXPECT_EQ(queryText(*db.connection(), "SELECT count(*) FROM CheckinLog"), "0");
    // Up to date, the next open takes no step.
    EXPECT_EQ(layout::bringUpToDate(*db.connection()).outcome, layout::Outcome::UpToDate);
}

TEST_P(LayoutTest, ALaterLayoutIsRefusedNamingBothVersionsAndNothingIsWritten) {
    const int later = layout::currentVersion() + 1;
    ASSERT_TRUE(
        app.exec(GetParam() == Place::File
                     ? QStringLiteral("PRAGMA user_version = %1; PRAGMA journal_mode = DELETE").arg(later)
                     : QStringLiteral("UPDATE layoutversion SET \"版本\" = %1").arg(later)));
    const QByteArray before = state();
    ASSERT_TRUE(before.contains(QByteArray::number(later)) || GetParam() == Place::File)
        << before.toStdString();
    Database db;
    EXPECT_FALSE(app.open(db));
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(db.errorText().contains(QStringLiteral("版本 %1").arg(later)))
        << db.errorText().toStdString();
    EXPECT_TRUE(db.errorText().contains(QStringLiteral("版本 %1").arg(layout::currentVersion())))
        << db.errorText().toStdString();
    EXPECT_EQ(state(), before);
}

TEST_P(LayoutTest, ConnectionsUpgradingAtOnceTakeTheStepsOnce) {
    ASSERT_NO_FATAL_FAILURE(makeEarlierLayout());
    constexpr int N = 4;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < N; ++i) {
        connections.push_back(rawConnection());
        ASSERT_TRUE(connections.back());
    }
    std::atomic<int> upgraded{0}, upToDate{0}, other{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto &c : connections)
        threads.emplace_back([&, conn = c.get()] {
            while (!go)
                std::this_thread::yield();
            switch (layout::bringUpToDate(*conn).outcome) {
            case layout::Outcome::Upgraded:
                ++upgraded;
                break;
            case layout::Outcome::UpToDate:
                ++upToDate;
                break;
            default:
                ++other;
            }
        });
    go = true;
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(upgraded, 1);
    EXPECT_EQ(upToDate, N - 1);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(hasVisitLog());
    EXPECT_EQ(app.queryValue("SELECT 姓名 FROM Trainee WHERE 编号 = '1001'"), "张三");
}

// A backup of a later layout is not put in place: every open would refuse it afterwards.
TEST_P(LayoutTest, ARestoreRefusesABackupOfALaterLayout) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
    const QString backup = app.path() + "/Backup/data-later.bak";
    ASSERT_TRUE(School(app.path()).backUp(app.password(), backup));
    {
        auto later = FileConnection::open(backup, app.password());
        ASSERT_TRUE(later);
        ASSERT_TRUE(later->setLayoutVersion(layout::currentVersion() + 1));
    }
    EXPECT_EQ(checkDatabaseFile(backup, app.password()), DatabaseCheck::NotADatabase);
    ASSERT_TRUE(app.exec("UPDATE Trainee SET 姓名 = '改了'"));
    EXPECT_EQ(School(app.path()).restore(backup, app.password()), ReplaceResult::NotADatabase);
    EXPECT_EQ(app.queryValue("SELECT 姓名 FROM Trainee WHERE 编号 = '1001'"), "改了");
}
