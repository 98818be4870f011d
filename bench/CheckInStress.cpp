// Two desks checking the same students in at once, as fast as they can, on one database:
// counts the check-ins each desk reported as recorded against the check-ins the database
// actually stored (an update trigger logs every change of 本次签到). A desk that greets a
// visit it did not store shows up as lost.
//   checkin_stress [students] [rounds]     (defaults 100 and 5)
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/NewDatabase.h"
#include "common/core/Paths.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"
#include "registration/CheckIn.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace orvane;

namespace {

const QString Password = QStringLiteral("472586");

struct DeskCount {
    std::map<CheckInOutcome, int> outcomes;
};

} // namespace

int main(int argc, char **argv) {
    const int students = argc > 1 ? std::atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Config");
    QDir(dir.path()).mkpath("data");
    QDir(dir.path()).mkpath("Photos");
    const QString db = dir.path() + "/data/data.mdb";
    {
        NewDatabase nd;
        if (!nd.create(db, Password))
            return 1;
        for (int i = 0; i < students; ++i) {
            namespace t = schema::trainee;
            nd.insert(schema::Trainee, {{t::Number, QStringLiteral("S%1").arg(i, 6, 10, QChar('0'))},
                                        {t::Name, QStringLiteral("学员%1").arg(i)},
                                        {t::ClassType, schema::RegularClass},
                                        {t::Courses, QStringLiteral("<XM>电脑<KC>办公<BC>上午班,")}});
        }
        sqlite3_exec(nd.handle(),
                     "CREATE TABLE visits (number TEXT, at TEXT);"
                     "CREATE TRIGGER logged AFTER UPDATE OF 本次签到 ON Trainee "
                     "BEGIN INSERT INTO visits VALUES (new.编号, new.本次签到); END;",
                     nullptr, nullptr, nullptr);
        if (!nd.finish())
            return 1;
    }
    QFile ini(dir.path() + "/Config/user.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[Other]\r\nRepeat=0\r\nLearning=\xb5\xe7\xc4\xd4$\xc9\xcf\xce\xe7\xb0\xe0\r\n"); // 电脑$上午班
                                                                                                // in GBK
    ini.close();
    setProgramDirectoryOverride(dir.path());
    // Every visit gets its own second, so no update writes the value it read.
    std::atomic<qint64> tick{0};
    setNowOverride([&] { return makeDateTime(2026, 1, 1).addSecs(tick.fetch_add(1)); });

    // Both desks are open before either starts checking, as desks are all day.
    std::vector<DeskCount> counts(2);
    std::vector<std::unique_ptr<Database>> conns;
    std::vector<std::unique_ptr<RecordSet>> sets;
    for (int d = 0; d < 2; ++d) {
        conns.push_back(std::make_unique<Database>());
        sets.push_back(std::make_unique<RecordSet>());
        if (!conns[d]->open(db, Password) || !sets[d]->bind(conns[d].get())) {
            std::fprintf(stderr, "desk %d: the database does not open\n", d + 1);
            return 1;
        }
    }
    std::vector<std::thread> desks;
    for (int d = 0; d < 2; ++d) {
        desks.emplace_back([&, d] {
            CheckIn check(*sets[d], dir.path(), nullptr);
            check.setPause({});
            for (int r = 0; r < rounds; ++r)
                for (int i = 0; i < students; ++i)
                    ++counts[d].outcomes[check.run(QStringLiteral("S%1").arg(i, 6, 10, QChar('0'))).outcome];
        });
    }
    for (std::thread &t : desks)
        t.join();

    Database conn;
    conn.open(db, Password);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(conn.handle(), "SELECT count(*) FROM visits", -1, &st, nullptr);
    const int stored = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);

    int accepted = 0, notStored = 0, failedLookups = 0, other = 0;
    for (const DeskCount &c : counts)
        for (const auto &[outcome, n] : c.outcomes) {
            if (outcome == CheckInOutcome::Accepted)
                accepted += n;
            else if (outcome == CheckInOutcome::NotStored)
                notStored += n;
            else if (outcome == CheckInOutcome::LookupFailed)
                failedLookups += n;
            else
                other += n;
        }
    // The clock is read once per decision: the decisions beyond one per check were made again
    // on a row another desk had changed.
    std::printf(
        "checks %d, accepted %d, stored %d, lost %d (%.2f%%), decided again %lld, told not stored %d, "
        "failed lookups %d, other %d\n",
        2 * students * rounds, accepted, stored, accepted - stored,
        accepted ? 100.0 * (accepted - stored) / accepted : 0.0,
        static_cast<long long>(tick.load()) - accepted - notStored, notStored, failedLookups, other);
    return accepted == stored ? 0 : 2;
}
