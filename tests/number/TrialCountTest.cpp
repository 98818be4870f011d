// Today's trial-student count: the rule (exact class types, today's date of the latest
// check-in) with a fixed clock, the count kept across failed calls, and Number.so as hosts
// load it, never showing a window.
#include "number/TrialCount.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/Gbk.h"
#include "tests/support/TestSupport.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

#include <cerrno>

using namespace orvane;
using namespace orvane::number;
using namespace orvane::test;

namespace {

struct Student {
    QString classType;
    QString checkIn; // "" = never checked in (NULL)
};

void insert(const AppDir &app, const std::vector<Student> &rows) {
    int n = 0;
    for (const Student &s : rows) {
        const QString checkIn = s.checkIn.isEmpty() ? QStringLiteral("NULL") : "'" + s.checkIn + "'";
        ASSERT_TRUE(app.exec(
            QString("INSERT INTO Trainee (\"编号\", \"上课类型\", \"本次签到\") VALUES ('%1', '%2', %3)")
                .arg(++n)
                .arg(s.classType, checkIn)));
    }
}

class FixedClock {
  public:
    explicit FixedClock(const QDateTime &t) {
        setNowOverride([t] { return t; });
    }
    ~FixedClock() { setNowOverride({}); }
};

using Export2 = int32_t (*)(const char *, const char *);

bool hasIndex(const AppDir &app) {
    return app.queryValue(
               "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'Trainee_type_checkin'") ==
           "1";
}

} // namespace

class TrialCountOnEngine : public ::testing::TestWithParam<Place> {};

INSTANTIATE_TEST_SUITE_P(Engines, TrialCountOnEngine, ::testing::ValuesIn(BothPlaces),
                         [](const auto &info) { return placeName(info.param); });

// The school as the launcher names it: data/data.mdb, or the server its settings name.
TEST_P(TrialCountOnEngine, CountsExactTypesCheckedInToday) {
    const FixedClock clock(makeDateTime(2026, 12, 13, 9, 30));
    struct Case {
        const char *name;
        std::vector<Student> students;
        int expected;
    };
    const std::vector<Case> cases{
        {"empty table", {}, 0},
        {"no trial or online student", {{"正常听课", "2026-12-13 08:00:00"}, {"", "2026-12-13 08:00:00"}}, 0},
        {"yesterday 23:59 not, today 00:00 yes",
         {{"免费试听", "2026-12-12 23:59:59"}, {"免费试听", "2026-12-13 00:00:00"}},
         1},
        {"later today and tomorrow",
         {{"免费试听", "2026-12-13 23:59:59"}, {"免费试听", "2026-12-14 00:00:00"}},
         1},
        {"online enrolment counts too",
         {{"网上报名", "2026-12-13 10:00:00"}, {"免费试听", "2026-12-13 07:00:00"}},
         2},
        {"a trailing or leading blank, or a part, is another type",
         {{"免费试听 ", "2026-12-13 08:00:00"},
          {" 网上报名", "2026-12-13 08:00:00"},
          {"免费", "2026-12-13 08:00:00"}},
         0},
        {"never checked in", {{"免费试听", ""}, {"网上报名", ""}}, 0},
        {"a year ago today", {{"免费试听", "2025-12-13 09:30:00"}}, 0},
        {"an unreadable date", {{"免费试听", "not a date"}}, 0},
        // Texts that begin with today's date but do not read as a date-time of today, and a
        // date without a time, which reads as today at 00:00.
        {"today's date followed by other text",
         {{"免费试听", "2026-12-13T08:00:00"},
          {"免费试听", "2026-12-13 8:00:00"},
          {"免费试听", "2026-12-139"},
          {"网上报名", "2026-12-13 24:00:00"},
          {"免费试听", "2026-12-13"}},
         1},
    };
    // A plain file: this is about the rule, and a keyed open costs a key derivation.
    const bool onFile = GetParam() == Place::File;
    const auto app =
        onFile ? std::make_unique<AppDir>(true, QString()) : std::make_unique<AppDir>(GetParam());
    // As created, the count reads through its index; on a file without it (and another
    // connection open, so that the count does not add it) it reads the table: the same counts.
    for (const bool indexed : onFile ? std::vector<bool>{true, false} : std::vector<bool>{true}) {
        SCOPED_TRACE(indexed ? "with the index" : "without the index");
        Database other;
        if (!indexed) {
            ASSERT_TRUE(app->exec("DROP INDEX Trainee_type_checkin"));
            ASSERT_TRUE(other.open(app->dbPath(), app->password()));
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(app->exec("DELETE FROM Trainee"));
            insert(*app, c.students);
            EXPECT_EQ(countTrialStudentsToday(app->dbPath(), app->password()),
                      std::optional<int>(c.expected));
        }
        if (onFile) {
            EXPECT_EQ(hasIndex(*app), indexed);
        }
    }
    // On the zero date, the day a never-set date-time reads as, the never checked in count.
    ASSERT_TRUE(app->exec("DELETE FROM Trainee"));
    insert(*app, {{"免费试听", ""}, {"网上报名", "1899-12-30 00:00:00"}, {"正常听课", ""}});
    const FixedClock zeroDay(zeroDateTime());
    EXPECT_EQ(countTrialStudentsToday(app->dbPath(), app->password()), std::optional<int>(2));
}

// A file made before the index gains it at a count while no other connection has it open, and
// only when the write lock is free; until then the count reads the table, with the same result.
TEST(TrialCount, AddsItsIndexToAnOlderFileWhenNobodyElseHasItOpen) {
    const FixedClock clock(makeDateTime(2026, 12, 13, 9, 30));
    AppDir app(true, QString());
    insert(app, {{"免费试听", "2026-12-13 08:00:00"},
                 {"网上报名", "2026-12-12 08:05:00"},
                 {"正常听课", "2026-12-13 08:00:00"}});
    ASSERT_TRUE(app.exec("DROP INDEX Trainee_type_checkin"));
    {
        Database desk; // another window of the school has the file open
        ASSERT_TRUE(desk.open(app.dbPath(), app.password()));
        EXPECT_EQ(countTrialStudentsToday(app.dbPath(), app.password()), std::optional<int>(1));
        EXPECT_FALSE(hasIndex(app));
    }
    {
        // A program outside the school's (no shared lock on the file) holds the write lock.
        sqlite3 *writer = nullptr;
        ASSERT_EQ(sqlite3_open(app.dbPath().toUtf8().constData(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(countTrialStudentsToday(app.dbPath(), app.password()), std::optional<int>(1));
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        EXPECT_FALSE(hasIndex(app));
    }
    EXPECT_EQ(countTrialStudentsToday(app.dbPath(), app.password()), std::optional<int>(1));
    EXPECT_TRUE(hasIndex(app));
    EXPECT_EQ(countTrialStudentsToday(app.dbPath(), app.password()), std::optional<int>(1));
}

// A school whose server cannot be reached is told as a database that could not be opened, not
// as a missing file (there is no file to miss).
TEST(TrialCount, AServerThatCannotBeReachedIsAFailedOpen) {
    AppDir app(Place::Server, false);
    const QByteArray db = toGbk(app.dbPath()), pw = toGbk(app.password());
    TrialCounter counter;
    EXPECT_EQ(counter.ask(db.constData(), pw.constData()).error, EIO);
}

TEST(TrialCount, KeepsTheLastCountWhenACallFails) {
    const FixedClock clock(makeDateTime(2026, 12, 13, 9, 30));
    AppDir app;
    insert(app, {{"免费试听", "2026-12-13 08:00:00"}, {"网上报名", "2026-12-13 08:05:00"}});
    const QByteArray db = toGbk(app.dbPath()), pw = toGbk(app.password());

    TrialCounter fresh;
    EXPECT_EQ(fresh.query("/nonexistent/data.mdb", pw.constData()), 0); // no success yet
    EXPECT_EQ(fresh.query(nullptr, nullptr), 0);

    TrialCounter counter;
    struct Call {
        const char *name;
        const char *db;
        const char *password;
        int expected;
    };
    AppDir emptyDir(false);
    const QByteArray notADatabase = toGbk(emptyDir.path() + "/Config");
    const std::vector<Call> calls{
        {"first", db.constData(), pw.constData(), 2},
        {"again, unchanged", db.constData(), pw.constData(), 2},
        {"missing file", "/nonexistent/data.mdb", pw.constData(), 2},
        {"wrong password", db.constData(), "wrong", 2},
        {"a directory", notADatabase.constData(), pw.constData(), 2},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(counter.query(c.db, c.password), c.expected);
    }
    ASSERT_TRUE(app.exec("UPDATE Trainee SET \"本次签到\" = '2026-12-12 08:00:00'"));
    EXPECT_EQ(counter.query(db.constData(), pw.constData()), 0); // a success overwrites it
    EXPECT_EQ(counter.lastCount(), 0);
    // The table gone: the count is kept, not read as 0.
    insert(app, {{"免费试听", "2026-12-13 08:00:00"}});
    EXPECT_EQ(counter.query(db.constData(), pw.constData()), 1);
    ASSERT_TRUE(app.exec("ALTER TABLE Trainee RENAME TO Gone"));
    EXPECT_EQ(counter.query(db.constData(), pw.constData()), 1);
}

// Records every widget shown anywhere in the application.
class ShowSpy : public QObject {
  public:
    ShowSpy() { qApp->installEventFilter(this); }
    ~ShowSpy() override { qApp->removeEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show && o->isWidgetType())
            ++shown;
        return false;
    }
};

TEST(NumberLibrary, AQtHostOnAnyThreadSeesNoWindow) {
    const QString today = todayAwayFromMidnight();
    AppDir app;
    insert(app, {{"免费试听", today + " 00:00:00"},
                 {"免费试听", today + " 12:00:00"},
                 {"正常听课", today + " 08:00:00"}});
    void *h = dlopen((qEnvironmentVariable("ORVANE_APPDIR") + "/Number.so").toUtf8().constData(),
                     RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto count = reinterpret_cast<Export2>(dlsym(h, toGbk("获取试听学员").constData()));
    ASSERT_NE(count, nullptr);
    const QByteArray db = toGbk(app.dbPath()), pw = toGbk(app.password());

    ShowSpy spy;
    EXPECT_EQ(count(db.constData(), pw.constData()), 2);
    int fromWorker = -1;
    std::thread worker([&] { fromWorker = count(db.constData(), pw.constData()); });
    worker.join();
    EXPECT_EQ(fromWorker, 2);
    EXPECT_EQ(count("/nonexistent/data.mdb", pw.constData()), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.shown, 0);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    // Between calls the library keeps nothing open: a restore can replace the file.
    const QString backup = app.path() + "/data/backup.bak";
    ASSERT_TRUE(backupDatabase(app.dbPath(), app.password(), backup));
    EXPECT_EQ(replaceDatabaseFile(app.dbPath(), backup, app.password()), ReplaceResult::Replaced);
    dlclose(h);
}

TEST(NumberLibrary, APlainCHostWithoutQtOrDisplay) {
    const QString today = todayAwayFromMidnight();
    AppDir app;
    insert(app, {{"网上报名", today + " 09:00:00"}, {"免费试听", today + " 10:00:00"}, {"免费试听", ""}});
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(var);
    host.setProcessEnvironment(env);
    host.start(qEnvironmentVariable("NUMBER_C_HOST"),
               {qEnvironmentVariable("ORVANE_APPDIR") + "/Number.so", app.dbPath(), app.password()});
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    // 5: the library brought Qt Widgets or Qt Gui into the host.
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    // Twice the count, the count kept through a missing file and a wrong password, again.
    EXPECT_EQ(QString::fromUtf8(host.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              (QStringList{"2", "2", "2", "2", "2"}));
}
