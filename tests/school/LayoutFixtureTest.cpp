// Schools made by the orvane-init of earlier versions of this project (tests/core/fixtures,
// keyed with 472586), one for each layout shipped: opened on the file, and copied up to a
// server as orvane-migrate does, each is brought up to the current layout with every row kept.
#include "common/core/Database.h"
#include "common/core/FileEngine.h"
#include "common/core/Layout.h"
#include "common/core/Schema.h"
#include "common/core/School.h"
#include "common/school/ServerSetup.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct Fixture {
    const char *file;
    bool hasVisitLog; // whether that version's layout had the visit log
};

// The layouts this project shipped before recording a version.
const Fixture Fixtures[] = {
    {"layout-0-before-visitlog.mdb", false},
    {"layout-1-visitlog-unversioned.mdb", true},
};

const QString Key = QStringLiteral("472586");
// What the school holds, the same text on either engine.
QString contents(Connection &c) {
    QStringList parts;
    for (const char *sql : {"SELECT count(*) FROM Trainee", "SELECT count(*) FROM Teacher",
                            "SELECT count(*) FROM Curriculum", "SELECT count(*) FROM Project",
                            "SELECT min(编号 || 姓名) FROM Trainee", "SELECT max(编号 || 姓名) FROM Trainee"})
        parts << queryText(c, sql);
    return parts.join('/');
}

class LayoutFixtureTest : public ::testing::TestWithParam<std::tuple<Fixture, Place>> {
  protected:
    // A school of the fixture's own: a file application directory holding a copy of it.
    void SetUp() override {
        const QString source = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../core/fixtures/") + fixture().file;
        ASSERT_TRUE(QFile::exists(source)) << source.toStdString();
        ASSERT_TRUE(QFile::copy(source, app.dbPath()));
        ASSERT_TRUE(QFile::setPermissions(app.dbPath(), QFile::ReadOwner | QFile::WriteOwner));
        // The settings file alone: the test support's writer also opens the school (to set its
        // table of settings), which would bring the fixture up to date before it is looked at.
        QFile settings(app.path() + QStringLiteral("/Config/user.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QStringLiteral("[Database]\nPassword=%1\n").arg(Key).toLatin1());
        settings.close();
        // As that version left it, looked at without the open's upgrade.
        auto raw = FileConnection::open(app.dbPath(), Key);
        ASSERT_TRUE(raw);
        ASSERT_EQ(raw->layoutVersion(), 0);
        ASSERT_EQ(raw->probeTable(schema::CheckinLog),
                  fixture().hasVisitLog ? TableProbe::Present : TableProbe::Absent);
        counts = contents(*raw);
        visits =
            fixture().hasVisitLog ? queryText(*raw, "SELECT count(*) FROM CheckinLog") : QStringLiteral("0");
        ASSERT_FALSE(counts.startsWith("0/")) << "the fixture holds no students";
    }
    const Fixture &fixture() const { return std::get<0>(GetParam()); }

    AppDir app{false, Key};
    QString counts, visits;
};

std::string fixtureName(const ::testing::TestParamInfo<std::tuple<Fixture, Place>> &info) {
    std::string name = std::get<0>(info.param).file;
    name = name.substr(0, name.find('.'));
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name + "_" + placeName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Shipped, LayoutFixtureTest,
                         ::testing::Combine(::testing::ValuesIn(Fixtures), ::testing::ValuesIn(BothPlaces)),
                         fixtureName);

} // namespace

TEST_P(LayoutFixtureTest, IsBroughtUpToDateWithEveryRowKept) {
    std::unique_ptr<ServerDatabase> server;
    if (std::get<1>(GetParam()) == Place::Server) {
        server = std::make_unique<ServerDatabase>(false);
        ASSERT_TRUE(server->ok()) << server->error().toStdString();
        QStringList report;
        QString error;
        ASSERT_TRUE(
            school::moveSchoolToServer(app.path(), server->conninfo(), server->password(), &report, &error))
            << error.toStdString();
        ASSERT_TRUE(School(app.path()).onServer());
    }
    Database db;
    ASSERT_TRUE(School(app.path()).open(db)) << db.errorText().toStdString();
    ASSERT_EQ(placeOf(db), std::get<1>(GetParam()));
    Connection &c = *db.connection();
    EXPECT_EQ(c.layoutVersion(), layout::currentVersion());
    EXPECT_EQ(c.probeTable(schema::CheckinLog), TableProbe::Present);
    EXPECT_EQ(contents(c), counts);
    EXPECT_EQ(queryText(c, "SELECT count(*) FROM CheckinLog"), visits);
    // The visit log takes a check-in like one made by this version.
    EXPECT_EQ(c.execute("INSERT INTO CheckinLog (编号, 签到时间) VALUES ('fixture', '2026-12-13 09:00:00')"),
              1);
    EXPECT_EQ(layout::bringUpToDate(c).outcome, layout::Outcome::UpToDate);
}
