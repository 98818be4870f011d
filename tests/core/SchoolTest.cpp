// The school of an application directory as one thing, wherever it is kept: a backup taken and
// restored the same way on both engines, where it lives as a person is shown it, whether there
// is a file to open, the other sessions a restore would cut off, and a server that cannot be
// reached failing each of those deeds with its own outcome.
#include "common/core/School.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Engine.h"
#include "common/core/PhotoStore.h"
#include "common/core/Schema.h"
#include "common/core/ServerEngine.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

class SchoolTest : public ::testing::TestWithParam<Place> {
  protected:
    SchoolTest() : app(GetParam()) {}
    QString names() const { return app.joined("SELECT 编号 || 姓名 FROM Trainee ORDER BY 编号"); }

    AppDir app;
};

INSTANTIATE_TEST_SUITE_P(Engines, SchoolTest, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

TEST_P(SchoolTest, ABackupRestoredPutsTheSchoolBackAsItWas) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
    const School school(app.path());
    const QString backup = app.path() + "/Backup/data-before.bak";
    QString error;
    ASSERT_TRUE(school.backUp(app.password(), backup, &error)) << error.toStdString();
    // A backup is a database file keyed with the school's password, on either engine.
    EXPECT_TRUE(databaseOpensWith(backup, app.password()));

    // An existing file is never written over.
    const QByteArray before = fileBytes(backup);
    error.clear();
    EXPECT_FALSE(school.backUp(app.password(), backup, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(backup), before);

    ASSERT_TRUE(app.exec(
        "UPDATE Trainee SET 姓名 = '改了'; INSERT INTO Trainee (编号, 姓名) VALUES ('1002', '李四')"));
    ASSERT_EQ(names(), "1001改了,1002李四");
    EXPECT_EQ(school.restore(backup, app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(names(), "1001张三");
    // The backup itself is left as it was written.
    EXPECT_EQ(fileBytes(backup), before);
}

// A backup carries the school's photos, wherever it keeps them, and a restore puts them back
// with the rows: a photo changed comes back as it was, one added since goes, one removed
// returns. The copy a restore keeps of the school carries the photos it had. On the file the
// restored database keeps no Photo table: its photos are files again.
TEST_P(SchoolTest, ABackupCarriesThePhotosAndARestorePutsThemBack) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三'), ('1002', '李四')"));
    const School school(app.path());
    const QByteArray red = pngBytes(Qt::red), blue = pngBytes(Qt::blue), green = pngBytes(Qt::green);
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        const PhotoStore photos(&db, app.path());
        ASSERT_TRUE(photos.write("1001", red));
        ASSERT_TRUE(photos.write("1002", blue));
    }
    const QString backup = app.path() + "/Backup/data-photos.bak";
    QString error;
    ASSERT_TRUE(school.backUp(app.password(), backup, &error)) << error.toStdString();
    EXPECT_EQ(checkDatabaseFile(backup, app.password()), DatabaseCheck::Sound);
    EXPECT_EQ(queryValueOn(backup, app.password(), "SELECT group_concat(编号) FROM Photo"), "1001,1002");
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        const PhotoStore photos(&db, app.path());
        ASSERT_TRUE(photos.write("1001", green));
        ASSERT_TRUE(photos.remove("1002"));
        ASSERT_TRUE(photos.write("1003", green));
    }
    const QString kept = app.path() + "/Backup/data-kept.bak";
    ReplaceOptions options;
    options.keepOldAs = kept;
    ASSERT_EQ(school.restore(backup, app.password(), options), ReplaceResult::Replaced);
    {
        Database db;
        ASSERT_TRUE(app.open(db));
        const PhotoStore photos(&db, app.path());
        EXPECT_EQ(photos.numbers(), QStringList({"1001", "1002"}));
        EXPECT_EQ(photos.read("1001"), red);
        EXPECT_EQ(photos.read("1002"), blue);
        if (app.place() == Place::File) {
            EXPECT_EQ(db.connection()->probeTable(schema::Photo), TableProbe::Absent);
        }
    }
    EXPECT_EQ(queryValueOn(kept, app.password(), "SELECT group_concat(编号) FROM Photo"), "1001,1003");
    EXPECT_EQ(checkDatabaseFile(kept, app.password()), DatabaseCheck::Sound);
}

// A backup of a school kept in a file made before backups carried photos (no Photo table)
// restores as it always did: the rows come back, the Photos folder is left as it is.
TEST(SchoolFileBackup, WithoutPhotosRestoresTheRowsAndLeavesThePhotos) {
    AppDir app(Place::File);
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (编号, 姓名) VALUES ('1001', '张三')"));
    const QString backup = app.path() + "/Backup/data-old.bak";
    ASSERT_TRUE(backupDatabase(app.dbPath(), app.password(), backup));
    ASSERT_EQ(queryValueOn(backup, app.password(), "SELECT count(*) FROM sqlite_master WHERE name = 'Photo'"),
              "0");
    const QByteArray red = writePng(app.path() + "/Photos/1001.pzv", Qt::red);
    ASSERT_TRUE(app.exec("UPDATE Trainee SET 姓名 = '改了'"));
    EXPECT_EQ(School(app.path()).restore(backup, app.password()), ReplaceResult::Replaced);
    EXPECT_EQ(app.queryValue("SELECT 姓名 FROM Trainee"), "张三");
    EXPECT_EQ(fileBytes(app.path() + "/Photos/1001.pzv"), red);
}

TEST_P(SchoolTest, TellsWhereItLivesAndWhetherThereIsAFileToOpen) {
    const bool onServer = GetParam() == Place::Server;
    const School school(app.path());
    EXPECT_EQ(school.databaseFile(), app.path() + "/data/data.mdb");
    EXPECT_EQ(School::ofDatabaseFile(app.dbPath()).applicationDirectory(),
              QFileInfo(app.path()).absoluteFilePath());
    EXPECT_EQ(school.onServer(), onServer);
    EXPECT_EQ(school.serverShown(), onServer ? serverLocation(app.server()) : QString());
    if (onServer) {
        EXPECT_FALSE(school.serverShown().contains(testServer().password));
    }
    // A school on a server has no file of its own, and misses none.
    EXPECT_EQ(QFileInfo::exists(school.databaseFile()), !onServer);
    EXPECT_FALSE(school.databaseMissing());
    if (!onServer) {
        ASSERT_TRUE(QFile::remove(school.databaseFile()));
        EXPECT_TRUE(school.databaseMissing());
        EXPECT_TRUE(School::ofDatabaseFile(app.dbPath()).databaseMissing());
    }
}

TEST_P(SchoolTest, CountsTheOtherSessionsARestoreWouldCutOff) {
    const School school(app.path());
    // A connection just closed leaves the server's list of sessions a moment later.
    EXPECT_TRUE(waitUntil([&] { return school.otherSessions() == 0; }));
    Database desk;
    ASSERT_TRUE(app.open(desk));
    // A file's other windows are kept out by its own lock instead: none is counted.
    const int others = GetParam() == Place::Server ? 1 : 0;
    EXPECT_TRUE(waitUntil([&] { return school.otherSessions() == others; }))
        << school.otherSessions().value_or(-2);
}

// A school whose server cannot be reached: nothing to back up, restore or count, each saying so
// its own way; a file is not looked for in its place.
TEST(SchoolOnAServerGone, FailsEachDeed) {
    AppDir app(false, QStringLiteral("secret"));
    app.writeSettings("[Database]\nServer=host=127.0.0.1 port=1 dbname=school user=desk connect_timeout=5\n"
                      "Password=secret\n");
    AppDir other(true, QStringLiteral("secret"));
    const QString backup = other.path() + "/Backup/data-other.bak";
    ASSERT_TRUE(School(other.path()).backUp(QStringLiteral("secret"), backup));

    const School school(app.path());
    EXPECT_TRUE(school.onServer());
    EXPECT_FALSE(school.databaseMissing());
    QString error;
    EXPECT_FALSE(school.backUp(QStringLiteral("secret"), app.path() + "/Backup/data-x.bak", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法连接数据库服务器: "))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/Backup/data-x.bak"));
    EXPECT_EQ(school.otherSessions(), std::nullopt);
    EXPECT_EQ(school.restore(backup, QStringLiteral("secret")), ReplaceResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(school.databaseFile()));
}

} // namespace
