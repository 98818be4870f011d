// The school's files are its owner's only on every path that writes them, whatever the
// umask; and what writers killed part way left beside them goes once the writer is gone,
// never while it writes.
#include "common/core/SchoolFiles.h"
#include "common/core/AtomicFile.h"
#include "common/core/Database.h"
#include "common/core/DatabaseFile.h"
#include "common/core/NewDatabase.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/SettingsWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Runs with the given umask, then puts the old one back.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

bool writeFile(const QString &path, const QByteArray &bytes = "data") {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Sets path's change time seconds into the past (the link itself for a link).
bool age(const QString &path, int seconds) {
    const time_t then = ::time(nullptr) - seconds;
    const struct timeval times[2] = {{then, 0}, {then, 0}};
    return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
}

// A process id that is surely gone: a child that ended and was reaped.
qint64 deadPid() {
    QProcess p;
    p.start("true", {});
    if (!p.waitForStarted())
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

} // namespace

// Every path that writes a file of the school, under a umask that would leave it readable
// by everyone (and one that asks for nothing): files 0600, folders 0700.
TEST(SchoolFiles, EveryWritePathMakesOwnerOnlyFilesWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022)}) {
        SCOPED_TRACE(mask);
        Umask umask(mask);
        QTemporaryDir tmp;
        const QString app = tmp.path() + "/school";
        const QString live = app + "/data/data.mdb";
        // Folders made by the code (orvane-init makes the directory first, then its folders).
        for (const char *sub : {"", "/Config", "/data", "/Photos", "/Backup"})
            ASSERT_TRUE(makeOwnerOnlyFolder(app + sub));
        ASSERT_TRUE(createDatabase(live, "pw"));
        EXPECT_EQ(fileMode(live), 0600u) << "new database";
        {
            // A connection that writes leaves its log and shared memory beside the file.
            Database db;
            ASSERT_TRUE(db.open(live, "pw"));
            ASSERT_EQ(db.connection()->execute("INSERT INTO Trainee (\"编号\") VALUES ('1')"), 1);
            ASSERT_TRUE(QFileInfo::exists(live + "-wal"));
            EXPECT_EQ(fileMode(live + "-wal"), 0600u);
            EXPECT_EQ(fileMode(live + "-shm"), 0600u);
        }
        ASSERT_TRUE(PhotoStore::inFolder(app).write("10000001", pngBytes(Qt::red)));
        const QString backup = app + "/Backup/data1.bak";
        ASSERT_TRUE(backupDatabase(live, "pw", backup));
        ASSERT_TRUE(writeSettings(app + "/Config/user.ini", {{"Database", "Password", "pw"}}));
        const QString restored = app + "/data2/data.mdb";
        ASSERT_TRUE(makeOwnerOnlyFolder(app + "/data2"));
        ASSERT_EQ(replaceDatabaseFile(restored, backup, "pw", {}), ReplaceResult::Replaced);
        ReplaceOptions keep;
        keep.keepOldAs = app + "/Backup/data-kept.bak";
        ASSERT_EQ(replaceDatabaseFile(live, backup, "pw", keep), ReplaceResult::Replaced);

        const struct {
            const char *what;
            QString path;
            unsigned mode;
        } cases[] = {
            {"application directory", app, 0700},
            {"Config", app + "/Config", 0700},
            {"data", app + "/data", 0700},
            {"Photos", app + "/Photos", 0700},
            {"Backup", app + "/Backup", 0700},
            {"photo", app + "/Photos/10000001.pzv", 0600},
            {"backup", backup, 0600},
            {"old database kept by a restore", app + "/Backup/data-kept.bak", 0600},
            {"restored database", restored, 0600},
            {"settings", app + "/Config/user.ini", 0600},
        };
        for (const auto &c : cases)
            EXPECT_EQ(fileMode(c.path), c.mode) << c.what;
    }
}

// A folder of the school that is a link (backups kept on another disk) is used, and what it
// leads to is never narrowed; a file in a folder's place is no folder.
TEST(SchoolFiles, OwnerOnlyFolderNeverNarrowsWhatALinkLeadsTo) {
    QTemporaryDir tmp;
    const QString outside = tmp.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(outside, tmp.path() + "/Photos"));
    EXPECT_TRUE(makeOwnerOnlyFolder(tmp.path() + "/Photos"));
    EXPECT_EQ(fileMode(outside), 0755u);
    ASSERT_TRUE(QFile::link(tmp.path() + "/nowhere", tmp.path() + "/data"));
    EXPECT_FALSE(makeOwnerOnlyFolder(tmp.path() + "/data"));
    ASSERT_TRUE(writeFile(tmp.path() + "/Config"));
    EXPECT_FALSE(makeOwnerOnlyFolder(tmp.path() + "/Config"));
    // An existing folder of the school is narrowed.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/Backup"));
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path() + "/Backup").constData(), 0755), 0);
    EXPECT_TRUE(makeOwnerOnlyFolder(tmp.path() + "/Backup"));
    EXPECT_EQ(fileMode(tmp.path() + "/Backup"), 0700u);
}

// Narrowing an existing school: its folders and the files in them, and nothing a link in
// them leads to, nor anything outside them.
TEST(SchoolFiles, NarrowingASchoolTouchesOnlyItsOwnFoldersAndFiles) {
    QTemporaryDir tmp;
    const QString app = tmp.path() + "/school";
    const QString outside = tmp.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(outside + "/folder"));
    ASSERT_TRUE(writeFile(outside + "/photo.png"));
    for (const char *sub : {"/Config", "/data", "/Photos", "/Backup", "/Photos/sub"})
        ASSERT_TRUE(QDir().mkpath(app + sub));
    const QStringList files{"/Config/user.ini",   "/data/data.mdb", "/data/data.mdb-wal",
                            "/data/data.mdb-shm", "/Photos/1.pzv",  "/Backup/data1.bak",
                            "/Photos/sub/2.pzv",  "/readme.txt"};
    for (const QString &f : files)
        ASSERT_TRUE(writeFile(app + f));
    ASSERT_TRUE(QFile::link(outside + "/photo.png", app + "/Photos/3.pzv"));
    ASSERT_TRUE(QFile::link(outside + "/folder", app + "/Photos/linked"));
    auto widen = [](const QString &path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); };
    for (const QString &p : {app, app + "/Config", app + "/data", app + "/Photos", app + "/Backup",
                             app + "/Photos/sub", outside, outside + "/folder"})
        widen(p, 0755);
    for (const QString &f : files)
        widen(app + f, 0644);
    widen(app + "/Backup/data1.bak", 0755);
    widen(outside + "/photo.png", 0644);

    QStringList narrowed;
    QString error;
    ASSERT_TRUE(narrowSchoolAccess(app, &narrowed, &error)) << error.toStdString();
    const struct {
        QString path;
        unsigned mode;
    } expected[] = {
        {app + "/Config", 0700},
        {app + "/data", 0700},
        {app + "/Photos", 0700},
        {app + "/Backup", 0700},
        {app + "/Config/user.ini", 0600},
        {app + "/data/data.mdb", 0600},
        {app + "/data/data.mdb-wal", 0600},
        {app + "/data/data.mdb-shm", 0600},
        {app + "/Photos/1.pzv", 0600},
        {app + "/Backup/data1.bak", 0600},
        // Not the school's own: the directory it lies in, what lies deeper or elsewhere.
        {app, 0755},
        {app + "/readme.txt", 0644},
        {app + "/Photos/sub", 0755},
        {app + "/Photos/sub/2.pzv", 0644},
        {outside + "/photo.png", 0644},
        {outside + "/folder", 0755},
    };
    for (const auto &e : expected)
        EXPECT_EQ(fileMode(e.path), e.mode) << e.path.toStdString();
    EXPECT_EQ(narrowed.size(), 10) << narrowed.join(' ').toStdString();
    narrowed.clear();
    ASSERT_TRUE(narrowSchoolAccess(app, &narrowed, &error));
    EXPECT_TRUE(narrowed.isEmpty()) << "a second run finds nothing to narrow";

    // Backups kept on another disk through a link: used as they are, never narrowed.
    ASSERT_TRUE(QDir(app + "/Backup").removeRecursively());
    ASSERT_TRUE(writeFile(outside + "/folder/data2.bak"));
    widen(outside + "/folder/data2.bak", 0644);
    ASSERT_TRUE(QFile::link(outside + "/folder", app + "/Backup"));
    ASSERT_TRUE(narrowSchoolAccess(app, &narrowed, &error)) << error.toStdString();
    EXPECT_TRUE(narrowed.isEmpty());
    EXPECT_EQ(fileMode(outside + "/folder"), 0755u);
    EXPECT_EQ(fileMode(outside + "/folder/data2.bak"), 0644u);
}

// The leftovers of a writer that is gone go at the next start; those of a writer still
// running, the school's own files and anything that is not a leftover's name stay.
TEST(SchoolFiles, LeftoversOfDeadWritersGoAndThoseOfLiveOnesStay) {
    AppDir app;
    const QString d = app.path();
    QProcess alive;
    alive.start("sleep", {"600"});
    ASSERT_TRUE(alive.waitForStarted());
    const QString live = QString::number(alive.processId());
    const qint64 gone = deadPid();
    ASSERT_GT(gone, 0);
    const QString dead = QString::number(gone);
    QTemporaryDir outside;
    ASSERT_TRUE(writeFile(outside.path() + "/kept.pzv"));

    struct Entry {
        QString path;
        bool folder;
        bool goes;
        int ageSeconds = 0;
    };
    const std::vector<Entry> entries{
        // Settings written whole: the temporary file holds the database password.
        {"/Config/.user.ini.tmp-" + dead + "-aB3xYz", false, true},
        {"/Config/.user.ini.tmp-" + live + "-aB3xYz", false, false},
        {"/Config/.user.ini.Qw3rTy", false, true, 2 * 3600}, // an earlier version's, without a pid
        {"/Config/.user.ini.Qw3rTz", false, false, 60},
        {"/Config/user.ini", false, false},
        // Photos written whole, and the staging folder of a copy.
        {"/Photos/.10000001.pzv.tmp-" + dead + "-000000", false, true},
        {"/Photos/.10000001.pzv.tmp-" + live + "-000000", false, false},
        {"/Photos/.10000002.pzv.A1b2C3", false, true, 2 * 3600},
        {"/Photos/.incoming-" + dead + "-abcdef", true, true},
        {"/Photos/.incoming-" + live + "-abcdef", true, false},
        {"/Photos/.incoming-ghijkl", true, true, 2 * 3600},
        {"/Photos/.incoming-mnopqr", true, false, 60},
        {"/Photos/10000001.pzv", false, false},
        {"/Photos/.hidden.pzv", false, false},
        {"/Photos/x.restore-" + dead + ".pzv", false, false},
        // A restore's copy, a database being built, a copy from the server.
        {"/data/data.mdb.restore-" + dead, false, true},
        {"/data/data.mdb.restore-" + live, false, false},
        {"/data/data.mdb.new-" + dead, false, true},
        {"/data/data.mdb.new-" + dead + "-journal", false, true},
        {"/data/data.mdb.from-server-" + dead, false, true},
        {"/data/data.mdb.from-server-" + dead + "-wal", false, true},
        {"/data/data.mdb.from-server-" + dead + ".new-" + dead, false, true},
        {"/data/data.mdb.from-server-" + live, false, false},
        {"/data/data.mdb.rekey-" + dead, false, true},
        // The old file of a key change is never removed on its name alone: it may be the only
        // file the recorded key opens (settled by the test below).
        {"/data/data.mdb.rekey-old-" + dead, false, false},
        {"/data/data.mdb.rekey-" + live, false, false},
        {"/data/data.mdb.from-server-" + dead + "-photos-AbCdEf", true, true},
        {"/data/data.mdb.from-server-" + live + "-photos-AbCdEf", true, false},
        {"/data/data.mdb.from-server", false, true, 2 * 3600},
        {"/data/data.mdb.from-server-photos-AbCdEf", true, true, 2 * 3600},
        {"/data/data.mdb.from-server-photos-AbCdEg", true, false, 60},
        {"/data/data.mdb-wal", false, false},
        {"/data/data.mdb.before-server", false, false},
        {"/data/data.mdb.restore-x", false, false},
        // Backups being written.
        {"/Backup/data20240101-000000.bak.partial-" + dead, false, true},
        {"/Backup/data20240101-000000.bak.partial-" + dead + "-journal", false, true},
        {"/Backup/data20240101-000000.bak.partial-" + live, false, false},
        {"/Backup/data20240101-000000.bak", false, false},
    };
    for (const Entry &e : entries) {
        const QString path = d + e.path;
        if (e.folder) {
            ASSERT_TRUE(QDir().mkpath(path + "/Photos"));
            ASSERT_TRUE(writeFile(path + "/Photos/1.pzv"));
            // A link inside a removed folder goes as a link: what it leads to stays.
            ASSERT_TRUE(QFile::link(outside.path(), path + "/Photos/out"));
        } else if (!QFileInfo::exists(path)) {
            ASSERT_TRUE(writeFile(path)) << e.path.toStdString();
        }
        if (e.ageSeconds) {
            ASSERT_TRUE(age(path, e.ageSeconds));
        }
    }
    // A leftover's name on a link: the link goes, never what it leads to.
    ASSERT_TRUE(QFile::link(outside.path() + "/kept.pzv", d + "/Photos/.9.pzv.tmp-" + dead + "-linked"));

    const QStringList removed = removeDeadLeftovers(d);
    for (const Entry &e : entries) {
        const QString path = d + e.path;
        EXPECT_EQ(QFileInfo::exists(path), !e.goes) << e.path.toStdString();
        EXPECT_EQ(removed.contains(path), e.goes) << e.path.toStdString();
    }
    EXPECT_FALSE(QFileInfo(d + "/Photos/.9.pzv.tmp-" + dead + "-linked").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/kept.pzv"));
    alive.kill();
    alive.waitForFinished();
    // Once its writer is gone, a live writer's leftover goes too.
    EXPECT_TRUE(removeDeadLeftovers(d).contains(d + "/data/data.mdb.restore-" + live));
}

// A key change killed part way keeps the file under the recorded key as data.mdb.rekey-old-<pid>.
// Killed after the file under the new key took its place but before that key was recorded,
// the old file is the only one the school can open: it goes back in place. Killed after the
// key was recorded, it is a stale copy and goes. While another window has the file open,
// nothing is settled.
TEST(SchoolFiles, AKeyChangeKilledPartWayIsSettledByTheRecordedKey) {
    for (const bool keyRecorded : {false, true}) {
        SCOPED_TRACE(keyRecorded ? "the new key recorded" : "the new key lost");
        AppDir app;
        ASSERT_TRUE(
            writeSettings(app.path() + "/Config/user.ini", {{"Database", "Password", app.password()}}));
        const QString live = app.path() + "/data/data.mdb";
        const QString old = live + ".rekey-old-" + QString::number(deadPid());
        ASSERT_TRUE(QFile::copy(live, old));
        ASSERT_TRUE(changeFileKey(live, app.password(), "新钥匙"));
        if (keyRecorded) {
            ASSERT_TRUE(writeSettings(app.path() + "/Config/user.ini", {{"Database", "Password", "新钥匙"}}));
        }
        const QString recorded = keyRecorded ? QStringLiteral("新钥匙") : app.password();
        {
            DatabaseFileLock window = DatabaseFileLock::shared(live, 1000);
            ASSERT_TRUE(window.held());
            EXPECT_TRUE(removeDeadLeftovers(app.path()).isEmpty());
            EXPECT_TRUE(QFileInfo::exists(old));
        }
        const QStringList settled = removeDeadLeftovers(app.path());
        EXPECT_EQ(settled, QStringList{keyRecorded ? old : live});
        EXPECT_FALSE(QFileInfo::exists(old));
        EXPECT_TRUE(databaseOpensWith(live, recorded));
    }
}

// Whole-file writes name their temporary file with the writer's process id, so a write
// killed part way is found again.
TEST(SchoolFiles, TemporaryNamesCarryTheWritersProcessId) {
    const QString name = QFileInfo(atomicWriteTemplate("/school/Config/user.ini")).fileName();
    EXPECT_EQ(name, QStringLiteral(".user.ini.tmp-%1-XXXXXX").arg(::getpid()));
}
