// Copying a whole school between the engines: rows with their keys and photos byte for byte,
// there and back; the server's keys moved on past the copied ones; a target holding rows
// refused (or replaced when asked); a failure or cancel midway leaving the target as it was;
// a server stopped midway, either side, failing the copy.
#include "common/core/SchoolCopy.h"
#include "common/core/Database.h"
#include "common/core/Paths.h"
#include "common/core/PhotoStore.h"
#include "common/core/SafeFile.h"
#include "common/core/Schema.h"
#include "tests/support/TestServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// Every row of every table of the layout, keys included, as text.
QString dump(const AppDir &app) {
    QString all;
    for (const schema::TableDef &t : schema::layout()) {
        QStringList cols;
        if (schema::keyColumnOf(t.name).isEmpty())
            cols << "rowid";
        for (const schema::ColumnDef &c : t.columns)
            cols << "coalesce(CAST(" + schema::quotedName(c.name) + " AS text), '<null>')";
        all +=
            t.name + ": " +
            app.joined(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(cols.join(" || '|' || "), t.name),
                       "\n") +
            "\n";
    }
    return all;
}

void fillSchool(const AppDir &app) {
    ASSERT_TRUE(app.exec(
        "INSERT INTO Trainee (rowid, 编号, 姓名, 性别, 上课类型, 报名时间, 毕业) VALUES "
        "(3, '1001', '张三', 1, '正常听课', '2026-01-02 08:00:00', 0), "
        "(7, '1002', '李四', 0, '免费试听', NULL, 1);"
        "INSERT INTO Teacher (老师编号, 老师姓名, 离职) VALUES ('T1', '王老师', 0);"
        "INSERT INTO Project (项目名称) VALUES ('钢琴'); INSERT INTO Shift (班次名称) VALUES ('早班');"
        "INSERT INTO Curriculum (课程名称) VALUES ('初级');"
        "INSERT INTO CheckinLog (序号, 编号, 姓名, 签到时间, 结果) VALUES "
        "(5, '1001', '张三', '2026-01-03 09:00:00', '签到成功');"
        "INSERT INTO Timetable (序号, 项目, 班次, 星期, 开始, 结束) VALUES (4, '钢琴', '早班', 6, '08:30', "
        "'11:30');"
        "INSERT INTO Setting (名称, 值) VALUES ('Learning', '钢琴$早班');"
        "INSERT INTO Package (序号, 编号, 项目, 课时, 已用, 有效期至, 金额) VALUES (9, '1001', '钢琴', 48, "
        "2.5, "
        "'2026-06-30', 3600.5)"));
}

TEST(SchoolCopyTest, FileToServerAndBackKeepsRowsKeysAndPhotos) {
    AppDir file(true, QString());
    fillSchool(file);
    const QByteArray photo1 = QByteArray("\x00\x01\xff photo", 9) + QByteArray(70000, 'x');
    const QByteArray photo2 = "small";
    Database src;
    ASSERT_TRUE(file.open(src));
    ASSERT_TRUE(PhotoStore::inFolder(file.path()).write("1001", photo1));
    ASSERT_TRUE(PhotoStore::inFolder(file.path()).write("1002", photo2));

    AppDir server(Place::Server);
    Database dst;
    ASSERT_TRUE(server.open(dst));
    const PhotoStore from = PhotoStore::inFolder(file.path()), to(&dst, server.path());
    ASSERT_TRUE(to.inDatabase());
    QStringList seen;
    SchoolCopyOptions options;
    options.progress = [&](const QString &table, qint64 done, qint64 total) {
        if (done == total)
            seen << QStringLiteral("%1=%2").arg(table).arg(total);
        return true;
    };
    const SchoolCopyResult there = copySchool(src, &from, dst, &to, options);
    ASSERT_TRUE(there.ok) << there.error.toStdString();
    EXPECT_EQ(
        seen.join(' '),
        "Trainee=2 Teacher=1 Project=1 Shift=1 Curriculum=1 CheckinLog=1 Timetable=1 Setting=1 Package=1 "
        "Photo=2");
    EXPECT_EQ(there.photos, 2);
    EXPECT_EQ(dump(server), dump(file));
    EXPECT_EQ(to.read("1001"), photo1);
    // The statistics taken after the copy are those of the school's tables alone (the catalogs
    // shared by every database keep those of the cluster's making).
    EXPECT_EQ(
        server.queryValue(
            "SELECT string_agg(s.relname, ',' ORDER BY s.relname) FROM pg_stat_all_tables s "
            "JOIN pg_class c ON c.oid = s.relid WHERE s.last_analyze IS NOT NULL AND NOT c.relisshared"),
        "checkinlog,curriculum,package,photo,project,setting,shift,teacher,timetable,trainee");
    // The server's keys go on after the copied ones.
    ASSERT_TRUE(server.exec(
        "INSERT INTO Trainee (编号) VALUES ('1003'); INSERT INTO CheckinLog (编号) VALUES ('1003')"));
    EXPECT_EQ(server.queryValue("SELECT rowid FROM Trainee WHERE 编号 = '1003'"), "8");
    EXPECT_EQ(server.queryValue("SELECT 序号 FROM CheckinLog WHERE 编号 = '1003'"), "6");

    // And back into an empty file of a new school, photos into its folder.
    AppDir back(true, QString());
    Database dst2;
    ASSERT_TRUE(back.open(dst2));
    const PhotoStore toFolder = PhotoStore::inFolder(back.path());
    const SchoolCopyResult again = copySchool(dst, &to, dst2, &toFolder);
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(dump(back), dump(server));
    EXPECT_EQ(fileBytes(photoFile(back.path(), "1001")), photo1);
    EXPECT_EQ(fileBytes(photoFile(back.path(), "1002")), photo2);
    EXPECT_EQ(QDir(back.path() + "/Photos")
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              2)
        << "no staging folder is left behind";
}

TEST(SchoolCopyTest, TargetHoldingRowsIsRefusedUnlessReplaced) {
    AppDir file(true, QString());
    fillSchool(file);
    AppDir server(Place::Server);
    ASSERT_TRUE(server.exec("INSERT INTO Trainee (编号) VALUES ('9999')"));
    Database src, dst;
    ASSERT_TRUE(file.open(src));
    ASSERT_TRUE(server.open(dst));
    const SchoolCopyResult refused = copySchool(src, nullptr, dst, nullptr);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains("Trainee")) << refused.error.toStdString();
    EXPECT_EQ(server.joined("SELECT 编号 FROM Trainee"), "9999");

    SchoolCopyOptions replace;
    replace.replace = true;
    const SchoolCopyResult replaced = copySchool(src, nullptr, dst, nullptr, replace);
    ASSERT_TRUE(replaced.ok) << replaced.error.toStdString();
    EXPECT_EQ(server.joined("SELECT 编号 FROM Trainee ORDER BY rowid"), "1001,1002");
}

// A copy that fails or is cancelled after rows (and photos) were written leaves no trace.
TEST(SchoolCopyTest, FailureMidwayLeavesTheTargetAsItWas) {
    AppDir server(Place::Server);
    fillSchool(server);
    Database src;
    ASSERT_TRUE(server.open(src));
    const PhotoStore from(&src, server.path());
    ASSERT_TRUE(from.write("1001", "one"));
    ASSERT_TRUE(from.write("1002", "two"));

    struct Case {
        const char *name;
        bool cancel; // else a photo of the source cannot be read
    };
    for (const Case c : {Case{"cancelled", true}, Case{"photo unreadable", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.cancel) {
            ASSERT_TRUE(server.exec("INSERT INTO Photo (编号, 照片) VALUES ('1003', NULL)"));
        }
        AppDir file(true, QString());
        Database dst;
        ASSERT_TRUE(file.open(dst));
        const PhotoStore to = PhotoStore::inFolder(file.path());
        SchoolCopyOptions options;
        // Cancelled once every table and both photos are written, before the commit.
        options.progress = [&](const QString &table, qint64 done, qint64) {
            return !(c.cancel && table == schema::Photo && done == 2);
        };
        const SchoolCopyResult r = copySchool(src, &from, dst, &to, options);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cancelled, c.cancel);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(file.queryValue("SELECT count(*) FROM Trainee"), "0");
        EXPECT_EQ(file.queryValue("SELECT count(*) FROM CheckinLog"), "0");
        EXPECT_TRUE(QDir(file.path() + "/Photos")
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}

// Every row of every table of the layout with its key, in key order, and every photo, as text.
QString contents(Database &db, const PhotoStore &photos) {
    return test::schoolContents(db, &photos);
}

void fillServer(Database &db, int photos) {
    ASSERT_TRUE(db.connection()->executeScript(
        "INSERT INTO Trainee (编号, 姓名, 上课类型) VALUES ('S1', '服务器甲', '正常听课'), ('S2', "
        "'服务器乙', '免费试听');"
        "INSERT INTO Teacher (老师姓名) VALUES ('服务器老师'); INSERT INTO Project (项目名称) VALUES "
        "('书法');"
        "INSERT INTO Shift (班次名称) VALUES ('晚班'); INSERT INTO Curriculum (课程名称) VALUES ('高级');"
        "INSERT INTO CheckinLog (编号, 签到时间, 结果) VALUES ('S1', '2026-12-01 08:00:00', '签到成功'), "
        "('S2', '2026-12-01 09:00:00', '试听时间已到'), ('S9', '2026-12-02 10:00:00', '无记录')"))
        << db.connection()->errorText().toStdString();
    const PhotoStore store(&db, QString());
    for (int i = 1; i <= photos; ++i)
        ASSERT_TRUE(store.write(QStringLiteral("S%1").arg(i),
                                "photo " + QByteArray::number(i) + QByteArray(3000, 'p')));
}

// A server that stops while a copy reads from it (a move back to a file, a backup) or writes
// to it (a restore), at each point of the copy: the copy fails and says why, and the target is
// as it was. A look for a table or for the photos that fails is never read as "none there".
TEST(SchoolCopyTest, ServerStoppedMidwayFailsTheCopyAndLeavesTheTarget) {
    PrivateServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString conninfo = server.newDatabase();
    ASSERT_FALSE(conninfo.isEmpty());
    const QString password = server.server().password;
    QString serverBefore;
    {
        Database db;
        ASSERT_TRUE(db.openServer(conninfo, password)) << db.errorText().toStdString();
        fillServer(db, 2);
        serverBefore = contents(db, PhotoStore(&db, QString()));
        ASSERT_TRUE(serverBefore.contains("服务器甲") && serverBefore.contains("S2="));
    }
    // The school of a file that a restore would load into the server.
    AppDir file(true, QString());
    fillSchool(file);
    ASSERT_TRUE(PhotoStore::inFolder(file.path()).write("1001", "file photo"));

    struct Case {
        const char *name;
        bool toServer;        // the server is the target (else the source)
        const QString &table; // where the server stops
        bool atEnd;           // once the table is done (else once its rows or photo numbers are read)
    } cases[] = {
        {"from the server, Trainee read: the look for Teacher fails", false, schema::Trainee, false},
        {"from the server, Curriculum done: the look for the visit log fails", false, schema::Curriculum,
         true},
        {"from the server, CheckinLog done: the listing of the photos fails", false, schema::CheckinLog,
         true},
        {"from the server, Photo begun: reading a photo fails", false, schema::Photo, false},
        {"to the server, Trainee begun: writing its rows fails", true, schema::Trainee, false},
        {"to the server, CheckinLog begun: writing its rows fails", true, schema::CheckinLog, false},
        {"to the server, Photo begun: writing a photo fails", true, schema::Photo, false},
        {"to the server, Photo done: the commit fails", true, schema::Photo, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Database onServer;
        ASSERT_TRUE(onServer.openServer(conninfo, password)) << onServer.errorText().toStdString();
        const PhotoStore serverPhotos(&onServer, QString());
        AppDir fresh(true, QString()); // the target file of a copy from the server
        Database onFile;
        ASSERT_TRUE(c.toServer ? file.open(onFile) : fresh.open(onFile));
        const PhotoStore filePhotos = PhotoStore::inFolder(c.toServer ? file.path() : fresh.path());
        bool halted = false;
        SchoolCopyOptions options;
        options.replace = c.toServer;
        options.progress = [&](const QString &table, qint64 done, qint64 total) {
            if (!halted && table == c.table && done == (c.atEnd ? total : 0))
                halted = server.halt();
            return true;
        };
        const SchoolCopyResult r = c.toServer
                                       ? copySchool(onFile, &filePhotos, onServer, &serverPhotos, options)
                                       : copySchool(onServer, &serverPhotos, onFile, &filePhotos, options);
        ASSERT_TRUE(halted);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.rows.isEmpty());
        EXPECT_EQ(r.photos, 0);
        ASSERT_TRUE(server.resume()) << server.error().toStdString();
        if (c.toServer) {
            Database again;
            ASSERT_TRUE(again.openServer(conninfo, password)) << again.errorText().toStdString();
            EXPECT_EQ(contents(again, PhotoStore(&again, QString())), serverBefore);
        } else {
            for (const schema::TableDef &t : schema::layout())
                EXPECT_EQ(fresh.queryValue("SELECT count(*) FROM " + t.name), "0") << t.name.toStdString();
            EXPECT_TRUE(QDir(fresh.path() + "/Photos")
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                            .isEmpty());
        }
    }
    // The same copies with the server running go through, so the points above were reached
    // with a copy that would have succeeded.
    Database onServer;
    ASSERT_TRUE(onServer.openServer(conninfo, password));
    AppDir fresh(true, QString());
    Database onFile;
    ASSERT_TRUE(fresh.open(onFile));
    const PhotoStore serverPhotos(&onServer, QString()), filePhotos = PhotoStore::inFolder(fresh.path());
    const SchoolCopyResult whole = copySchool(onServer, &serverPhotos, onFile, &filePhotos);
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(whole.photos, 2);
    EXPECT_EQ(contents(onFile, filePhotos), serverBefore);
}

} // namespace
