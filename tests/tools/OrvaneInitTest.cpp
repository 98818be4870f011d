// orvane-init, run as the built program into temporary directories.
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Enrolment.h"
#include "common/core/RecordSet.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/core/Settings.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

using namespace orvane;

namespace {

struct InitRun {
    int exitCode = -1;
    QString err;
};

InitRun runInit(const QStringList &args) {
    QProcess p;
    p.start(qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init", args);
    InitRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QByteArray digest(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

int rowCount(Database &db, const QString &table) {
    RecordSet rs;
    rs.bind(&db);
    return rs.open(selectAllFrom(table), RecordSet::SqlText) ? rs.recordCount() : -1;
}

} // namespace

TEST(OrvaneInit, DemoDirectoryHoldsAKeyedDatabaseSettingsAndPhotos) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school/app"; // parents are created too
    ASSERT_EQ(runInit({dir, "--demo"}).exitCode, 0);
    for (const char *sub : {"Config", "data", "Photos", "Backup"})
        EXPECT_TRUE(QFileInfo(dir + '/' + sub).isDir()) << sub;

    // The settings file is GBK: its Chinese bytes are not UTF-8, and the reader gets them back.
    const QString ini = dir + "/Config/user.ini";
    QFile iniFile(ini);
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QByteArray iniBytes = iniFile.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(iniBytes));
    EXPECT_TRUE(utf8.hasError());
    EXPECT_EQ(readSetting(ini, "Orvane", "Greeting"), QStringLiteral("$姓名$同学你好,欢迎来上课"));
    const QList<QPair<QString, QString>> keys = {
        {"Orvane", "Voice"},    {"Orvane", "Greeting"},  {"Orvane", "Prompt"},  {"Orvane", "Warning"},
        {"Orvane", "Warnings"}, {"Other", "Maximum"},    {"Other", "Learning"}, {"Other", "Time"},
        {"KEY", "key"},         {"Database", "Password"}};
    for (const auto &[section, key] : keys)
        EXPECT_FALSE(readSetting(ini, section, key).isEmpty())
            << section.toStdString() << '/' << key.toStdString();
    EXPECT_TRUE(readSetting(ini, "Orvane", "Prompt").contains(QStringLiteral("$姓名$")));
    EXPECT_TRUE(readSetting(ini, "Orvane", "Warnings").contains(QStringLiteral("$姓名$")));
    EXPECT_EQ(readSettingNumber(ini, "Other", "Maximum"), 8);
    // The school's own random key (see NewSchoolsHaveKeysOfTheirOwn).
    const QString password = readSetting(ini, "Database", "Password");
    EXPECT_EQ(password.size(), 32);

    // Only the password opens the database.
    const QString dbPath = dir + "/data/data.mdb";
    Database db;
    EXPECT_FALSE(db.open(dbPath, ""));
    EXPECT_FALSE(db.open(dbPath, "wrong"));
    ASSERT_TRUE(db.open(dbPath, password));

    EXPECT_EQ(rowCount(db, schema::Project), 3);
    EXPECT_EQ(rowCount(db, schema::Shift), 4);
    EXPECT_GE(rowCount(db, schema::Curriculum), 5);

    RecordSet rs;
    rs.bind(&db);
    int teachers = 0, resigned = 0;
    scanEach(rs, schema::Teacher, [&](RecordSet &r) {
        ++teachers;
        resigned += r.readLogical(schema::teacher::Resigned);
        return true;
    });
    EXPECT_GE(teachers, 3);
    EXPECT_EQ(resigned, 1);

    // Every student has an 8-character number and enrolments out of the catalogues; regular
    // students whose enrolment meets a rule of Learning exist, so the desk accepts some.
    QSet<QString> projects, courses, shifts;
    scanEach(rs, schema::Project,
             [&](RecordSet &r) { return projects.insert(r.readText(schema::ProjectName)), true; });
    scanEach(rs, schema::Curriculum,
             [&](RecordSet &r) { return courses.insert(r.readText(schema::CourseName)), true; });
    scanEach(rs, schema::Shift,
             [&](RecordSet &r) { return shifts.insert(r.readText(schema::ShiftName)), true; });
    QList<QStringList> rules;
    for (const QString &rule : readSetting(ini, "Other", "Learning").split('|'))
        rules << rule.split('$');

    int students = 0, withPhoto = 0, accepted = 0;
    QMap<QString, int> classTypes;
    scanEach(rs, schema::Trainee, [&](RecordSet &r) {
        ++students;
        const QString number = r.readText(schema::trainee::Number);
        EXPECT_EQ(number.size(), 8) << number.toStdString();
        const QString type = r.readText(schema::trainee::ClassType);
        ++classTypes[type];
        const QString text = r.readText(schema::trainee::Courses);
        const QList<EnrolmentEntry> entries = readEnrolmentText(text);
        EXPECT_TRUE(entries.size() >= 1 && entries.size() <= 3) << text.toStdString();
        bool matches = false;
        for (const EnrolmentEntry &e : entries) {
            EXPECT_TRUE(projects.contains(e.project) && courses.contains(e.course) &&
                        shifts.contains(e.shift))
                << text.toStdString();
            for (const QStringList &rule : rules)
                matches = matches || (rule.size() == 2 && entryText(e).contains(rule[0]) &&
                                      entryText(e).contains(rule[1]));
        }
        accepted += matches && type == schema::RegularClass;
        if (QFile::exists(dir + "/Photos/" + number + ".pzv")) {
            ++withPhoto;
            EXPECT_FALSE(QImage(dir + "/Photos/" + number + ".pzv").isNull()) << number.toStdString();
        }
        return true;
    });
    EXPECT_GE(students, 30);
    EXPECT_GT(classTypes.value(schema::RegularClass), students / 2);
    EXPECT_GE(classTypes.value(schema::FreeTrial), 2);
    EXPECT_GE(classTypes.value(schema::OnlineEnrolment), 1);
    EXPECT_EQ(classTypes.size(), 3);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(withPhoto, students - 2);

    // Weeks of visits, every outcome among them, and each student's stored check-ins are
    // accepted visits of the log (the history agrees with the desk's two timestamps).
    int visits = 0;
    QSet<QString> results, acceptedVisits, days;
    scanEach(rs, schema::CheckinLog, [&](RecordSet &r) {
        ++visits;
        const QString result = r.readText(schema::visit::Result);
        results.insert(result);
        days.insert(r.readText(schema::visit::Time).left(10));
        if (result == schema::visit::Accepted)
            acceptedVisits.insert(r.readText(schema::visit::Number) + r.readText(schema::visit::Time));
        return true;
    });
    EXPECT_GT(visits, students);
    EXPECT_GE(days.size(), 14);
    EXPECT_EQ(results, (QSet<QString>{"签到成功", "网上报名", "无课程", "无记录"}));
    scanEach(rs, schema::Trainee, [&](RecordSet &r) {
        for (const QString &column : {schema::trainee::LastCheckIn, schema::trainee::ThisCheckIn}) {
            const QDateTime t = r.readDateTime(column);
            if (!isNeverSet(t.date())) {
                EXPECT_TRUE(acceptedVisits.contains(r.readText(schema::trainee::Number) + storedDateTime(t)));
            }
        }
        return true;
    });
}

TEST(OrvaneInit, ABlankSchoolTeachesNothingYetAndKeepsItsSettingsPrivate) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    ASSERT_EQ(runInit({dir}).exitCode, 0);
    const QString ini = dir + "/Config/user.ini";
    // No course rule until the school picks its own: the demo's would match none of its names.
    EXPECT_EQ(readSetting(ini, "Other", "Learning"), QString());
    EXPECT_EQ(readSetting(ini, "Other", "Maximum"), "8");
    // The file holds the database password.
    EXPECT_EQ(test::fileMode(ini), 0600u);
    Database db;
    ASSERT_TRUE(db.open(dir + "/data/data.mdb", readSetting(ini, "Database", "Password")));
    for (const QString &table :
         {schema::Project, schema::Shift, schema::Curriculum, schema::Teacher, schema::Trainee})
        EXPECT_EQ(rowCount(db, table), 0) << table.toStdString();
}

TEST(OrvaneInit, RefusesAnExistingDatabaseAndLeavesItAlone) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/app";
    ASSERT_EQ(runInit({dir}).exitCode, 0);
    {
        Database db;
        ASSERT_TRUE(
            db.open(dir + "/data/data.mdb", readSetting(dir + "/Config/user.ini", "Database", "Password")));
        for (const QString &t :
             {schema::Trainee, schema::Teacher, schema::Project, schema::Shift, schema::Curriculum})
            EXPECT_EQ(rowCount(db, t), 0) << t.toStdString();
    }
    EXPECT_TRUE(QDir(dir + "/Photos").isEmpty());

    const QByteArray dbBefore = digest(dir + "/data/data.mdb");
    const QByteArray iniBefore = digest(dir + "/Config/user.ini");
    const InitRun again = runInit({dir, "--demo"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("data.mdb")) << again.err.toStdString();
    EXPECT_EQ(digest(dir + "/data/data.mdb"), dbBefore);
    EXPECT_EQ(digest(dir + "/Config/user.ini"), iniBefore);
    EXPECT_TRUE(QDir(dir + "/Photos").isEmpty());
    EXPECT_EQ(QDir(dir + "/data").entryList(QDir::Files), QStringList{"data.mdb"});
}

TEST(OrvaneInit, UsageErrorsExitWithTwo) {
    EXPECT_EQ(runInit({}).exitCode, 2);
    EXPECT_EQ(runInit({"--demo"}).exitCode, 2);
    EXPECT_EQ(runInit({"a", "b"}).exitCode, 2);
}

// Both tools' command lines: help on standard output with 0, a command line they do not take
// with their usage on standard error and 2, and neither makes or asks for anything then.
TEST(OrvaneInit, BothToolsAnswerTheirCommandLinesAsTheUsageSays) {
    struct Case {
        const char *tool;
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {
        {"orvane-init", {"-h"}, 0},
        {"orvane-init", {"--help"}, 0},
        {"orvane-init", {"school", "--demo", "-h"}, 0},
        {"orvane-init", {"school", "--bogus"}, 2},
        {"orvane-init", {"school", "--server"}, 2},
        {"orvane-init", {"school", "--desk-role"}, 2},
        {"orvane-init", {"-"}, 2},
        {"orvane-init", {"--set-key"}, 2},
        {"orvane-init", {"school", "--set-key"}, 2},
        {"orvane-init", {"--set-key", "school", "other"}, 2},
        {"orvane-init", {"--set-key", "school", "--demo"}, 2},
        {"orvane-migrate", {}, 2},
        {"orvane-migrate", {"-h"}, 0},
        {"orvane-migrate", {"school"}, 2},
        {"orvane-migrate", {"--to-file"}, 2},
        {"orvane-migrate", {"school", "other", "--to-file"}, 2},
        {"orvane-migrate", {"-", "--to-file"}, 2},
        {"orvane-migrate", {"school", "--to-server"}, 2},
        {"orvane-migrate", {"school", "--to-file", "--to-server", "dbname=x"}, 2},
        {"orvane-migrate", {"school", "--to-server", "dbname=x", "--to-server", "dbname=y"}, 2},
        {"orvane-migrate", {"school", "--to-server", "dbname=x", "--desk-role", "a", "--desk-role", "b"}, 2},
        {"orvane-migrate", {"school", "--to-file", "--desk-role", "a"}, 2},
        {"orvane-migrate", {"school", "--to-file", "--bogus"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((QString(c.tool) + ' ' + c.args.join(' ')).toStdString());
        QTemporaryDir cwd;
        QProcess p;
        p.setWorkingDirectory(cwd.path());
        p.start(qEnvironmentVariable("ORVANE_APPDIR") + '/' + c.tool, c.args);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QString usage = QStringLiteral("usage: ") + c.tool + ' ';
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE((c.exitCode == 0 ? out : err).startsWith(usage))
            << out.toStdString() << err.toStdString();
        EXPECT_TRUE((c.exitCode == 0 ? err : out).isEmpty());
        EXPECT_TRUE(QDir(cwd.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

// The database logs ahead, and a new one is never paired with log files that a database which
// is gone left beside its name: they are removed before the new file takes the name.
TEST(OrvaneInit, ANewDatabaseLogsAheadAndNeverMeetsAStaleLog) {
    const QStringList staleSets[] = {{}, {"-wal", "-shm"}, {"-wal"}, {"-journal"}};
    for (const QStringList &stale : staleSets) {
        SCOPED_TRACE(stale.join(' ').toStdString());
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/app";
        const QString db = dir + "/data/data.mdb";
        ASSERT_TRUE(QDir().mkpath(dir + "/data"));
        for (const QString &suffix : stale) {
            QFile f(db + suffix);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Not a valid log; a real one of another file would be replayed into the new one.
            f.write(QByteArray(4096, '\x5a'));
        }
        const InitRun run = runInit({dir, "--demo"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QDir(dir + "/data").entryList(QDir::Files), QStringList{"data.mdb"});
        Database d;
        ASSERT_TRUE(d.open(db, readSetting(dir + "/Config/user.ini", "Database", "Password")));
        EXPECT_EQ(d.journalMode(), "wal");
        EXPECT_GT(rowCount(d, schema::Trainee), 0);
    }
}

// Every new school, blank or the demo, gets a database key of its own: 128 random bits as 32
// hexadecimal digits, standing in the GBK settings file exactly as the readers give it back,
// and the only key its file opens with. The key that all schools once shared opens none.
TEST(OrvaneInit, NewSchoolsHaveKeysOfTheirOwn) {
    QTemporaryDir tmp;
    QStringList keys;
    for (const QStringList &extra : {QStringList{}, QStringList{}, QStringList{"--demo"}}) {
        const QString dir = tmp.path() + QStringLiteral("/school%1").arg(keys.size());
        const InitRun run = runInit(QStringList{dir} + extra);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QString ini = dir + "/Config/user.ini";
        const QString key = readSetting(ini, "Database", "Password");
        SCOPED_TRACE(key.toStdString());
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        EXPECT_TRUE(hex.match(key).hasMatch());
        // As it stands in the file, byte for byte: the reader changed nothing.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("\nPassword=" + key.toLatin1() + "\n"));
        EXPECT_FALSE(run.err.contains(key)) << "a key is never printed";
        Database db;
        EXPECT_TRUE(db.open(dir + "/data/data.mdb", key));
        EXPECT_FALSE(db.open(dir + "/data/data.mdb", "472586"));
        EXPECT_FALSE(db.open(dir + "/data/data.mdb", ""));
        keys << key;
    }
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
}

// A school made before keeps its key: orvane-init on a directory whose settings file exists
// keys the new database with that file's [Database] Password and leaves the file as it was.
TEST(OrvaneInit, AnExistingSettingsFileKeepsItsKey) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/app";
    ASSERT_TRUE(QDir().mkpath(dir + "/Config"));
    const QByteArray settings = "[Database]\r\nPassword=472586\r\n[KEY]\r\nkey=1\r\n";
    {
        QFile f(dir + "/Config/user.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(settings);
    }
    const InitRun run = runInit({dir});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(test::fileBytes(dir + "/Config/user.ini"), settings);
    Database db;
    EXPECT_TRUE(db.open(dir + "/data/data.mdb", "472586"));
}

// A new school is its owner's only, the directory itself included, whatever the umask; run
// again on a school made before (0755 folders, 0644 files), orvane-init narrows it: its
// folders and the files in them, never what a link there leads to nor anything else.
TEST(OrvaneInit, ASchoolIsItsOwnersOnlyNewOrNarrowed) {
    struct Umask {
        mode_t old = ::umask(0); // inherited by orvane-init
        ~Umask() { ::umask(old); }
    } openUmask;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/school";
    ASSERT_EQ(runInit({dir, "--demo"}).exitCode, 0);
    const QStringList folders{dir, dir + "/Config", dir + "/data", dir + "/Photos", dir + "/Backup"};
    QStringList files{dir + "/Config/user.ini", dir + "/data/data.mdb"};
    for (const QString &photo : QDir(dir + "/Photos").entryList({"*.pzv"}, QDir::Files))
        files << dir + "/Photos/" + photo;
    ASSERT_GT(files.size(), 5);
    auto expectModes = [&](const char *when, unsigned dirMode) {
        SCOPED_TRACE(when);
        EXPECT_EQ(test::fileMode(dir), dirMode);
        for (const QString &f : folders.mid(1))
            EXPECT_EQ(test::fileMode(f), 0700u) << f.toStdString();
        for (const QString &f : files)
            EXPECT_EQ(test::fileMode(f), 0600u) << f.toStdString();
    };
    expectModes("new", 0700u);

    // A school made before: everything readable by everyone, a backup, the database's logs,
    // and a photo that is a link to a file elsewhere.
    const QString outside = tmp.path() + "/elsewhere.png";
    for (const QString &extra :
         {dir + "/Backup/data1.bak", dir + "/data/data.mdb-wal", dir + "/data/data.mdb-shm", outside}) {
        QFile f(extra);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    files << dir + "/Backup/data1.bak" << dir + "/data/data.mdb-wal" << dir + "/data/data.mdb-shm";
    ASSERT_TRUE(QFile::link(outside, dir + "/Photos/linked.pzv"));
    for (const QString &f : folders)
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0755), 0);
    for (const QString &f : files + QStringList{outside})
        ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0644), 0);
    const QByteArray dbBefore = digest(dir + "/data/data.mdb");

    const InitRun again = runInit({dir});
    EXPECT_EQ(again.exitCode, 1) << "an existing database is never replaced";
    expectModes("narrowed", 0755u);
    EXPECT_EQ(test::fileMode(outside), 0644u);
    EXPECT_TRUE(QFileInfo(dir + "/Photos/linked.pzv").isSymLink());
    EXPECT_EQ(digest(dir + "/data/data.mdb"), dbBefore);
}

namespace {

// Every path under root with its kind, sorted: what a run left behind.
QStringList treeOf(const QString &root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QDir(root).relativeFilePath(info.filePath()) + (info.isSymLink() ? "@"
                                                                   : info.isDir()   ? "/"
                                                                                    : "");
    }
    entries.sort();
    return entries;
}

void writeFile(const QString &path, const QByteArray &bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// A run that is refused, or fails half way, leaves the folder exactly as it found it: what
// can refuse is asked before anything is made, and what a later failure made is removed
// (never what was there before).
TEST(OrvaneInit, ARefusedOrFailedRunLeavesNothingBehind) {
    struct Case {
        const char *name;
        std::function<void(const QString &root)> setUp;
        QString dir;      // under the root
        QString refusal;  // in the message
        int fileLimitKiB; // > 0: the run may write no larger file (a failure after the folders are made)
    };
    const QList<Case> cases = {
        {"an existing database", [](const QString &r) { writeFile(r + "/app/data/data.mdb", "mine"); }, "app",
         "already exists", 0},
        {"a database name that is a dangling link",
         [](const QString &r) {
             QDir().mkpath(r + "/app/data");
             QFile::link(r + "/nowhere", r + "/app/data/data.mdb");
         },
         "app", "already exists", 0},
        {"Config is a file", [](const QString &r) { writeFile(r + "/app/Config"); }, "app", "is in the way",
         0},
        {"Backup is a file, nothing else there yet", [](const QString &r) { writeFile(r + "/app/Backup"); },
         "app", "is in the way", 0},
        {"the settings file is a folder", [](const QString &r) { QDir().mkpath(r + "/app/Config/user.ini"); },
         "app", "settings file", 0},
        {"a leftover log that cannot be removed",
         [](const QString &r) { QDir().mkpath(r + "/app/data/data.mdb-wal"); }, "app", "cannot be removed",
         0},
        {"the directory is a file", [](const QString &r) { writeFile(r + "/app"); }, "app", "is not a folder",
         0},
        {"the directory lies under a file", [](const QString &r) { writeFile(r + "/file"); }, "file/app",
         "cannot create", 0},
        {"the database cannot be written after the folders were made", [](const QString &) {}, "new/app",
         "nothing was changed", 8},
        {"the same in a folder that holds other things",
         [](const QString &r) {
             writeFile(r + "/app/Photos/A1.pzv", "a photo of before");
             writeFile(r + "/app/notes.txt");
         },
         "app", "nothing was changed", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        c.setUp(tmp.path());
        const QStringList before = treeOf(tmp.path());
        const QString dir = tmp.path() + '/' + c.dir;
        InitRun run;
        if (c.fileLimitKiB > 0) {
            // An ignored SIGXFSZ turns the limit into a failed write, as a full disk would.
            QProcess p;
            p.start("/bin/sh",
                    {"-c",
                     QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(c.fileLimitKiB),
                     qEnvironmentVariable("ORVANE_APPDIR") + "/orvane-init", dir, "--demo"});
            ASSERT_TRUE(p.waitForFinished(60000));
            run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            run.err = QString::fromLocal8Bit(p.readAllStandardError());
        } else {
            run = runInit({dir, "--demo"});
        }
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.refusal)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("nothing was changed")) << run.err.toStdString();
        EXPECT_EQ(treeOf(tmp.path()), before);
    }
}
