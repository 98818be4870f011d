// The data store on both engines (the file and the server): empty values, exact lookups,
// opening, writes, optimistic locking and two writing processes on one database.
#include "common/core/RecordSet.h"
#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "tests/support/TestSupport.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failure output for the Qt values compared below.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QDateTime &t, std::ostream *os) {
    *os << t.toString("yyyy-MM-dd HH:mm:ss").toStdString();
}
QT_END_NAMESPACE

using namespace orvane;
using test::Place;
namespace tr = orvane::schema::trainee;

namespace {

// A school on one engine, opened as the windows open it.
class StoreTest : public ::testing::Test {
  protected:
    explicit StoreTest(Place engine) : app(engine) {}
    void SetUp() override {
        ASSERT_TRUE(app.open(db));
        ASSERT_TRUE(rs.bind(&db));
    }
    bool onServer() const { return app.place() == Place::Server; }

    // Adds a student row through the record set; true when write back stored it.
    bool addStudent(RecordSet &set, const QString &number, const QString &name) {
        if (!set.isOpen() && !set.open("select * from Trainee", RecordSet::SqlText))
            return false;
        return set.addNew() && set.writeText(tr::Number, number) && set.writeText(tr::Name, name) &&
               set.writeBack() == 1;
    }

    // Walks the open record set as the scan pattern does, without opening it again.
    static QStringList walk(RecordSet &set, const QString &column) {
        QStringList out;
        set.moveFirst();
        const int n = set.recordCount();
        for (int i = 0; i < n && !set.isEof(); ++i) {
            out << set.readText(column);
            set.moveNext();
        }
        return out;
    }

    QString stored(const QString &sql) const { return app.queryValue(sql); }
    // Every row's value of an expression, in the order the rows were added.
    QString storedRows(const QString &expression, const QString &separator = ",") const {
        return app.joined("SELECT " + expression + " FROM Trainee ORDER BY rowid", separator);
    }

    test::AppDir app;
    Database db;
    RecordSet rs;
};

class RecordSetTest : public StoreTest, public ::testing::WithParamInterface<Place> {
  protected:
    RecordSetTest() : StoreTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(Engines, RecordSetTest, ::testing::ValuesIn(test::BothPlaces),
                         [](const auto &info) { return test::placeName(info.param); });

// What only the file has: values of any kind in any column, paths and the file's own locks.
class FileRecordSetTest : public StoreTest {
  protected:
    FileRecordSetTest() : StoreTest(Place::File) {}
};

// What only the server has: connection strings, passwords and connections that go away.
class ServerRecordSetTest : public StoreTest {
  protected:
    ServerRecordSetTest() : StoreTest(Place::Server) {}
};

// Sets TZ for the scope of a test; local-time conversions follow it at once.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char *tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    QByteArray old_;
    bool had_;
};

TEST_F(FileRecordSetTest, StoredValuesReadAsTheirKindWithEmptyValuesForNullAndJunk) {
    // A file whose columns declare no defaults, so that every kind can hold a null, and whose
    // date column keeps numbers as numbers.
    ASSERT_TRUE(app.exec("DROP TABLE Trainee; CREATE TABLE Trainee(\"编号\" TEXT, \"备注\" TEXT, "
                         "\"毕业\" INTEGER, \"本次签到\")"));
    struct Case {
        const char *name;
        const char *sql;
        QString text;
        bool logical;
        QDateTime date;
    };
    const QDateTime zero = makeDateTime(1899, 12, 30);
    const Case cases[] = {
        {"null", "NULL", "", false, zero},
        {"emptyText", "''", "", false, zero},
        {"junkText", "'abc'", "abc", false, zero},
        {"integer", "45000", "45000", true, zero},
        {"real", "45000.25", "45000.25", true, zero},
        {"zero", "0", "0", false, zero},
        {"blob", "x'00ff'", "", false, zero},
        {"impossibleDate", "'2024-02-30 10:00:00'", "2024-02-30 10:00:00", false, zero},
        {"dateTime", "'2024-03-05 08:09:10'", "2024-03-05 08:09:10", false,
         makeDateTime(2024, 3, 5, 8, 9, 10)},
        {"dateOnly", "'2024-03-05'", "2024-03-05", false, makeDateTime(2024, 3, 5)},
        {"zeroDate", "'1899-12-30 00:00:00'", "1899-12-30 00:00:00", false, zero},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(app.exec(QString("INSERT INTO Trainee VALUES('%1', %2, %2, %2)").arg(c.name, c.sql)));

    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_EQ(rs.recordCount(), int(std::size(cases)));
    ASSERT_TRUE(rs.moveFirst());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(rs.isEof());
        EXPECT_EQ(rs.readText(tr::Number), c.name);
        EXPECT_EQ(rs.readText(tr::Remarks), c.text);
        EXPECT_EQ(rs.readLogical(tr::Graduated), c.logical);
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), c.date);
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn).time(), c.date.time());
        rs.moveNext();
    }
    EXPECT_TRUE(rs.isEof());
}

TEST_P(RecordSetTest, NewRowLeavesUnwrittenColumnsAtTheirEmptyValues) {
    ASSERT_TRUE(addStudent(rs, "S1", "张三"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.moveFirst());
    EXPECT_EQ(rs.readText(tr::Remarks), "");
    EXPECT_FALSE(rs.readLogical(tr::Sex));
    EXPECT_FALSE(rs.readLogical(tr::Graduated));
    EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), zeroDateTime());
    EXPECT_EQ(rs.readDateTime(tr::LastCheckIn).date().year(), 1899);
}

TEST_P(RecordSetTest, ReadsWithoutCurrentRowGiveEmptyValues) {
    ASSERT_TRUE(app.exec(
        "INSERT INTO Trainee(\"编号\", \"性别\", \"本次签到\") VALUES('S1', 1, '2024-01-02 03:04:05')"));
    const auto expectEmpty = [&](const char *where) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(rs.isEof());
        EXPECT_EQ(rs.readText(tr::Number), "");
        EXPECT_FALSE(rs.readLogical(tr::Sex));
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), zeroDateTime());
    };
    expectEmpty("not open");
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    expectEmpty("before move first");
    ASSERT_TRUE(rs.moveFirst());
    EXPECT_EQ(rs.readText(tr::Number), "S1");
    EXPECT_TRUE(rs.readLogical(tr::Sex));
    EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), makeDateTime(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(rs.readText("没有的列"), "");
    EXPECT_FALSE(rs.moveNext());
    expectEmpty("past the end");
    EXPECT_FALSE(rs.moveNext());
    rs.close();
    expectEmpty("closed");
}

TEST_P(RecordSetTest, EmptyTableFindsNothing) {
    ASSERT_TRUE(rs.open("select * from Teacher", RecordSet::SqlText));
    EXPECT_EQ(rs.recordCount(), 0);
    EXPECT_FALSE(rs.moveFirst());
    EXPECT_TRUE(rs.isEof());
    EXPECT_FALSE(rs.findFirst(schema::teacher::Number, ""));
    EXPECT_FALSE(scanFind(rs, schema::Teacher, schema::teacher::Number, "T1"));
    EXPECT_TRUE(rs.isOpen());
    int visits = 0;
    EXPECT_TRUE(scanEach(rs, schema::Teacher, [&](RecordSet &) { return ++visits > 0; }));
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(updateFirst(rs, schema::Teacher, schema::teacher::Number, "T1", [](RecordSet &) {}),
              StoreResult::NotFound);
    EXPECT_EQ(deleteFirst(rs, schema::Teacher, schema::teacher::Number, "T1"), StoreResult::NotFound);
}

TEST_P(RecordSetTest, LookupsCompareExactlyAndFindTheFirstRowInInsertionOrder) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee(\"编号\", \"姓名\") VALUES"
                         "('A001', 'first'), ('a001', 'lower'), ('A001 ', 'blank'), ('学员01', 'chinese'), "
                         "('A001', 'second'), (NULL, 'null'), ('学员01', 'chinese2')"));
    ASSERT_TRUE(app.exec("UPDATE Trainee SET \"性别\" = 1 WHERE \"姓名\" = 'second'"));
    const struct {
        const char *name;
        QString key;
        QString found; // 姓名 of the first match, "" when none
        QString column = tr::Number;
    } cases[] = {
        {"exact", "A001", "first"},
        {"caseDiffers", "a001", "lower"},
        {"trailingBlank", "A001 ", "blank"},
        {"leadingBlank", " A001", ""},
        {"prefix", "A00", ""},
        {"fullWidth", "Ａ001", ""},
        {"chinese", "学员01", "chinese"},
        {"nullReadsAsEmpty", "", "null"},
        // A logical, stored as an integer: only its own digits find it; any other text is a
        // miss, never a failed lookup.
        {"logical", "1", "second", tr::Sex},
        {"logicalZero", "0", "first", tr::Sex},
        {"logicalNotANumber", "abc", "", tr::Sex},
        {"logicalEmpty", "", "", tr::Sex},
        {"logicalLeadingZero", "01", "", tr::Sex},
        {"logicalBlank", " 1", "", tr::Sex},
        {"logicalDecimal", "1.0", "", tr::Sex},
        {"logicalOutOfRange", "99999999999", "", tr::Sex},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The engine's lookup, the scan helper and a scan in code all agree.
        ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
        EXPECT_EQ(rs.findFirst(c.column, c.key), !c.found.isEmpty());
        EXPECT_FALSE(rs.lookupFailed());
        EXPECT_EQ(rs.readText(tr::Name), c.found);
        EXPECT_EQ(scanFind(rs, schema::Trainee, c.column, c.key), !c.found.isEmpty());
        EXPECT_EQ(rs.readText(tr::Name), c.found);
        QString inCode;
        scanEach(rs, schema::Trainee, [&](RecordSet &r) {
            if (!r.textEquals(r.columnIndex(c.column), c.key))
                return true;
            inCode = r.readText(tr::Name);
            return false;
        });
        EXPECT_EQ(inCode, c.found);
    }
    // The walk goes on from a found row in insertion order.
    ASSERT_TRUE(scanFind(rs, schema::Trainee, tr::Number, "学员01"));
    ASSERT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.readText(tr::Name), "second");
}

TEST_F(FileRecordSetTest, OpenFailsQuietlyAndNeverCreatesOrChangesAFile) {
    const QString dir = app.path() + "/data";
    const QString plain = dir + "/plain.mdb";
    ASSERT_TRUE(test::createDatabase(plain, ""));
    const QString junk = dir + "/junk.mdb";
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(8192, '\0');
        QRandomGenerator rng(7);
        for (char &b : bytes)
            b = char(rng.bounded(256));
        f.write(bytes);
    }
    const QString empty = dir + "/empty.mdb";
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto contents = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const struct {
        const char *name;
        QString path;
        QString password;
    } cases[] = {
        {"missingFile", dir + "/missing.mdb", "472586"},
        {"missingFileNoPassword", dir + "/missing.mdb", ""},
        {"wrongPassword", app.dbPath(), "472587"},
        {"emptyPasswordOnEncrypted", app.dbPath(), ""},
        {"passwordOnPlainFile", plain, "472586"},
        {"notADatabase", junk, "472586"},
        {"notADatabaseNoPassword", junk, ""},
        {"emptyFile", empty, "472586"},
        {"emptyFileNoPassword", empty, ""},
        {"directory", dir, "472586"},
        {"emptyPath", "", ""},
    };
    const QByteArray before = contents(app.dbPath());
    const QByteArray junkBefore = contents(junk);
    const QStringList filesBefore = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Database other;
        ASSERT_TRUE(other.open(app.dbPath(), app.password()));
        QElapsedTimer timer;
        timer.start();
        // Opening again closes the open connection first, also when the new open fails.
        EXPECT_FALSE(other.open(c.path, c.password));
        // A failure never waits for a busy database.
        EXPECT_LT(timer.elapsed(), Database::BusyTimeoutMs);
        EXPECT_FALSE(other.isOpen());
        RecordSet set;
        set.bind(&other);
        EXPECT_FALSE(set.open("select * from Trainee", RecordSet::SqlText));
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    EXPECT_EQ(contents(app.dbPath()), before);
    EXPECT_EQ(contents(junk), junkBefore);

    Database plainDb;
    EXPECT_TRUE(plainDb.open(plain, ""));
}

TEST_P(RecordSetTest, OpensOnlyTheDocumentedSources) {
    const struct {
        QString source;
        int mode;
        bool ok;
    } cases[] = {
        {"select * from Trainee", 1, true},
        {"select * from Teacher", 1, true},
        {"select * from Project", 1, true},
        {"select * from Shift", 1, true},
        {"select * from Curriculum", 1, true},
        {"Trainee", 2, true},
        {"Curriculum", 2, true},
        {"Trainee", 1, false},
        {"select * from Trainee", 2, false},
        {"select * from Trainee", 3, false},
        {"select * from Trainee", 0, false},
        {"Trainee", 3, false},
        {"select * from Students", 1, false},
        {"Students", 2, false},
        {"select * from sqlite_master", 1, false},
        {"sqlite_master", 2, false},
        {"select 编号 from Trainee", 1, false},
        {"select * from Trainee where 1", 1, false},
        {"select * from Trainee order by 编号", 1, false},
        {"select * from Trainee; drop table Teacher", 1, false},
        {"select * from Trainee;drop table Teacher", 1, false},
        {"Trainee; drop table Teacher", 2, false},
        {"Trainee\"; drop table Teacher; --", 2, false},
        {"select * from \"Trainee\"", 1, false},
        {"", 1, false},
        {"", 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.source + " / " + QString::number(c.mode)));
        EXPECT_EQ(rs.open(c.source, c.mode), c.ok);
        EXPECT_EQ(rs.isOpen(), c.ok);
    }
    EXPECT_EQ(stored("SELECT count(*) FROM Teacher"), "0");

    RecordSet unbound;
    EXPECT_FALSE(unbound.bind(nullptr));
    EXPECT_FALSE(unbound.open("select * from Trainee", RecordSet::SqlText));
    Database closed;
    RecordSet onClosed;
    EXPECT_TRUE(onClosed.bind(&closed));
    EXPECT_FALSE(onClosed.open("select * from Trainee", RecordSet::SqlText));
}

TEST_P(RecordSetTest, AddedRowsAreStoredWholeAndKeepInsertionOrder) {
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.addNew());
    EXPECT_TRUE(rs.writeText(tr::Number, "S2"));
    EXPECT_TRUE(rs.writeText(tr::Name, "李四"));
    EXPECT_TRUE(rs.writeLogical(tr::Sex, true));
    EXPECT_TRUE(rs.writeDateTime(tr::Enrolled, makeDateTime(2024, 1, 2, 3, 4, 5)));
    EXPECT_TRUE(rs.writeText(tr::Courses, QString("<XM>项目<KC>课程<BC>班次,").repeated(40)));
    EXPECT_FALSE(rs.writeText("没有的列", "x"));
    ASSERT_EQ(rs.writeBack(), 1);
    // The new row is current.
    EXPECT_EQ(rs.readText(tr::Name), "李四");
    EXPECT_EQ(rs.recordCount(), 1);
    ASSERT_TRUE(addStudent(rs, "S1", "张三"));
    ASSERT_TRUE(addStudent(rs, "S3", "王五"));

    EXPECT_EQ(stored("SELECT \"报名时间\" FROM Trainee WHERE \"编号\" = 'S2'"), "2024-01-02 03:04:05");
    EXPECT_EQ(stored("SELECT \"性别\" FROM Trainee WHERE \"编号\" = 'S2'"), "1");
    EXPECT_EQ(stored("SELECT length(\"培训课程\") FROM Trainee WHERE \"编号\" = 'S2'"), "760");
    ASSERT_TRUE(rs.open("Trainee", RecordSet::TableName));
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S2", "S1", "S3"}));
}

TEST_P(RecordSetTest, RowsAddedThroughTheRecordSetJoinItsWalk) {
    ASSERT_TRUE(addStudent(rs, "S1", "张三"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    // A row another connection adds after the open is not part of this record set.
    ASSERT_TRUE(app.exec("INSERT INTO Trainee(\"编号\") VALUES('other')"));
    ASSERT_TRUE(addStudent(rs, "S2", "李四"));
    ASSERT_TRUE(addStudent(rs, "S3", "王五"));
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S1", "S2", "S3"}));
    EXPECT_TRUE(rs.findFirst(tr::Number, "S3"));
    EXPECT_FALSE(rs.findFirst(tr::Number, "other"));
    // The added rows can be changed and deleted like the others.
    ASSERT_TRUE(rs.findFirst(tr::Number, "S2"));
    ASSERT_TRUE(rs.writeText(tr::Name, "李四四"));
    EXPECT_EQ(rs.writeBack(), 1);
    ASSERT_TRUE(rs.deleteCurrent());
    EXPECT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S1", "S3"}));
}

// A row's key finds that row again, of two rows that are alike in every column.
TEST_P(RecordSetTest, KeysFindTheirOwnRow) {
    for (const char *n : {"S1", "S1", "S2"})
        ASSERT_TRUE(addStudent(rs, n, "同名"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    EXPECT_EQ(rs.rowKey(), 0); // before move first
    rs.moveFirst();
    const qint64 first = rs.rowKey();
    rs.moveNext();
    const qint64 second = rs.rowKey();
    ASSERT_NE(first, second);
    ASSERT_TRUE(addStudent(rs, "S3", "新"));
    const qint64 added = rs.rowKey();

    ASSERT_TRUE(rs.findKey(second));
    EXPECT_EQ(rs.rowKey(), second);
    ASSERT_TRUE(rs.writeText(tr::Name, "第二个"));
    EXPECT_EQ(rs.writeBack(), 1);
    EXPECT_EQ(storedRows("姓名", "|"), "同名|第二个|同名|新");
    // The walk goes on from the row found.
    ASSERT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.readText(tr::Number), "S2");
    EXPECT_TRUE(rs.findKey(added));
    EXPECT_EQ(rs.readText(tr::Number), "S3");

    // Gone, never there, or outside the record set: not found, and no current row.
    ASSERT_TRUE(app.exec(QString("DELETE FROM Trainee WHERE rowid = %1").arg(first)));
    ASSERT_TRUE(app.exec("INSERT INTO Trainee(\"编号\") VALUES('other')"));
    const qint64 other = app.queryValue("SELECT max(rowid) FROM Trainee").toLongLong();
    for (qint64 key : {first, qint64(0), qint64(-1), other, qint64(999)}) {
        EXPECT_FALSE(rs.findKey(key)) << key;
        EXPECT_TRUE(rs.isEof());
        EXPECT_FALSE(rs.lookupFailed());
    }
}

TEST_P(RecordSetTest, OtherConnectionsInsertsStayOutsideTheCount) {
    for (const char *n : {"S1", "S2", "S3"})
        ASSERT_TRUE(addStudent(rs, n, "x"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(app.exec("INSERT INTO Trainee(\"编号\") VALUES('S4'), ('S5')"));
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S1", "S2", "S3"}));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    EXPECT_EQ(rs.recordCount(), 5);
}

// The rows are counted at the first ask: what the record set itself added and deleted before
// and after it counts as it did, rows another connection added stay outside, and an add that
// was rolled back is neither counted nor walked.
TEST_P(RecordSetTest, CountTakenWhenFirstAskedAgreesWithTheWalk) {
    for (const char *n : {"S1", "S2", "S3"})
        ASSERT_TRUE(addStudent(rs, n, "x"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.findFirst(tr::Number, "S2"));
    ASSERT_TRUE(rs.deleteCurrent());
    ASSERT_TRUE(app.exec("INSERT INTO Trainee(\"编号\") VALUES('other')"));
    ASSERT_TRUE(addStudent(rs, "S4", "x"));
    {
        WriteTransaction undone(&db);
        ASSERT_TRUE(undone.active());
        ASSERT_TRUE(addStudent(rs, "S5", "x"));
        undone.rollback();
    }
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S1", "S3", "S4"}));
    // Counted now: later adds and deletes keep the count.
    ASSERT_TRUE(addStudent(rs, "S6", "x"));
    ASSERT_TRUE(rs.findFirst(tr::Number, "S1"));
    ASSERT_TRUE(rs.deleteCurrent());
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S3", "S4", "S6"}));
}

TEST_P(RecordSetTest, WalkCrossesBlocksAndSkipsRowsDeletedElsewhereAsItsCountDoes) {
    ASSERT_TRUE(app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                         "INSERT INTO Trainee(\"编号\") SELECT 'N' || i FROM n"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(app.exec("DELETE FROM Trainee WHERE \"编号\" IN ('N1', 'N300', 'N1000')"));
    const QStringList numbers = walk(rs, tr::Number);
    EXPECT_EQ(rs.recordCount(), 997);
    ASSERT_EQ(numbers.size(), 997);
    EXPECT_EQ(numbers.front(), "N2");
    EXPECT_EQ(numbers[297], "N299");
    EXPECT_EQ(numbers[298], "N301");
    EXPECT_EQ(numbers.back(), "N999");
}

TEST_P(RecordSetTest, AWalkInOneReadTransactionSeesNoneOfWhatOthersDeleteMeanwhile) {
    ASSERT_TRUE(app.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                         "INSERT INTO Trainee(\"编号\") SELECT 'N' || i FROM n"));
    // Another desk deletes rows ahead of the walk, in blocks it has not read yet: the walk
    // still visits every row it counted, and the scan reports a whole read.
    Database other;
    ASSERT_TRUE(app.open(other));
    QStringList seen;
    EXPECT_TRUE(scanEach(rs, schema::Trainee, [&](RecordSet &r) {
        seen << r.readText(tr::Number);
        if (seen.size() == 10) {
            EXPECT_EQ(other.connection()->execute("DELETE FROM Trainee WHERE rowid > 500"), 500);
        }
        return true;
    }));
    ASSERT_EQ(seen.size(), 1000);
    EXPECT_EQ(seen.back(), "N1000");
    // The deletion was stored; the next walk sees it.
    EXPECT_TRUE(scanEach(rs, schema::Trainee, [](RecordSet &) { return true; }));
    EXPECT_EQ(rs.recordCount(), 500);
}

TEST_P(RecordSetTest, CloseAndReopenDiscardPendingChanges) {
    ASSERT_TRUE(addStudent(rs, "S1", "张三"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.moveFirst());
    ASSERT_TRUE(rs.writeText(tr::Name, "changed"));
    rs.close();
    EXPECT_EQ(rs.writeBack(), 0);
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.addNew());
    ASSERT_TRUE(rs.writeText(tr::Number, "S2"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    EXPECT_EQ(rs.writeBack(), 0);
    EXPECT_EQ(storedRows("\"编号\" || ':' || \"姓名\""), "S1:张三");
}

TEST_P(RecordSetTest, WritesNeedACurrentRow) {
    ASSERT_TRUE(addStudent(rs, "S1", "张三"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    const auto expectRefused = [&](const char *where) {
        SCOPED_TRACE(where);
        EXPECT_FALSE(rs.writeText(tr::Name, "x"));
        EXPECT_FALSE(rs.writeLogical(tr::Sex, true));
        EXPECT_FALSE(rs.writeDateTime(tr::ThisCheckIn, makeDateTime(2024, 1, 1)));
        EXPECT_EQ(rs.writeBack(), 0);
        EXPECT_FALSE(rs.deleteCurrent());
    };
    expectRefused("before move first");
    rs.moveFirst();
    rs.moveNext();
    expectRefused("past the end");
    // A current row without changes stores nothing and succeeds.
    rs.moveFirst();
    EXPECT_EQ(rs.writeBack(), 1);
    EXPECT_EQ(stored("SELECT \"姓名\" FROM Trainee"), "张三");
}

TEST_P(RecordSetTest, RepeatedWriteBacksOfOneRowCompareWithWhatWasStored) {
    ASSERT_TRUE(addStudent(rs, "S1", "张三"));
    ASSERT_TRUE(addStudent(rs, "S2", "李四"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.findFirst(tr::Number, "S1"));
    // Another connection changing a different row does not disturb this one.
    ASSERT_TRUE(app.exec("UPDATE Trainee SET \"姓名\" = 'elsewhere' WHERE \"编号\" = 'S2'"));
    const QDateTime first = makeDateTime(2024, 5, 6, 7, 8, 9);
    ASSERT_TRUE(rs.writeDateTime(tr::ThisCheckIn, first));
    ASSERT_EQ(rs.writeBack(), 1);
    EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), first);
    // The check-in update: the previous check-in moves to 上次签到.
    ASSERT_TRUE(rs.writeDateTime(tr::LastCheckIn, rs.readDateTime(tr::ThisCheckIn)));
    ASSERT_TRUE(rs.writeDateTime(tr::ThisCheckIn, makeDateTime(2024, 5, 7, 10, 0, 0)));
    ASSERT_EQ(rs.writeBack(), 1);
    EXPECT_EQ(stored("SELECT \"上次签到\" || '|' || \"本次签到\" FROM Trainee WHERE \"编号\" = 'S1'"),
              "2024-05-06 07:08:09|2024-05-07 10:00:00");
    ASSERT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.readText(tr::Name), "elsewhere");
}

TEST_P(RecordSetTest, DateTimesAreStoredAndReadAsTheirClockTimeInEveryTimeZone) {
    // 02:30 on this day does not exist in Berlin's local time; the stored text is still a
    // valid wall-clock time of the school and reads back unchanged.
    const ScopedTimeZone tz("Europe/Berlin");
    const QDateTime times[] = {makeDateTime(2021, 3, 28, 2, 30, 0), makeDateTime(2021, 10, 31, 2, 30, 0),
                               makeDateTime(2024, 12, 31, 23, 59, 59)};
    for (const QDateTime &t : times)
        ASSERT_TRUE(addStudent(rs, t.toString("yyyy-MM-dd HH:mm:ss"), "x"));
    ASSERT_TRUE(app.exec("UPDATE Trainee SET \"本次签到\" = \"编号\""));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.moveFirst());
    for (const QDateTime &t : times) {
        SCOPED_TRACE(qPrintable(t.toString(Qt::ISODate)));
        EXPECT_EQ(rs.readDateTime(tr::ThisCheckIn), t);
        ASSERT_TRUE(rs.writeDateTime(tr::LastCheckIn, t));
        ASSERT_EQ(rs.writeBack(), 1);
        EXPECT_EQ(rs.readDateTime(tr::LastCheckIn), t);
        rs.moveNext();
    }
    EXPECT_EQ(stored("SELECT count(*) FROM Trainee WHERE \"上次签到\" = \"本次签到\""), "3");
}

TEST_P(RecordSetTest, DeleteCurrentStoresTheDeletionAndTheWalkGoesOn) {
    for (const char *n : {"S1", "S2", "S3"})
        ASSERT_TRUE(addStudent(rs, n, "x"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    ASSERT_TRUE(rs.findFirst(tr::Number, "S2"));
    ASSERT_TRUE(rs.deleteCurrent());
    EXPECT_EQ(rs.writeBack(), 1);
    EXPECT_EQ(rs.readText(tr::Number), "");
    EXPECT_FALSE(rs.deleteCurrent());
    EXPECT_EQ(rs.recordCount(), 2);
    ASSERT_TRUE(rs.moveNext());
    EXPECT_EQ(rs.readText(tr::Number), "S3");
    EXPECT_EQ(walk(rs, tr::Number), QStringList({"S1", "S3"}));
    EXPECT_EQ(storedRows("\"编号\""), "S1,S3");
}

// Two connections on one file: B changes or deletes the row after A read it; whatever A then
// tries fails, and B's result stays.
TEST_P(RecordSetTest, WriteBackNeverOverwritesARowChangedSinceItWasRead) {
    enum Action { Update, Delete };
    const struct {
        const char *name;
        Action byB;
        Action byA;
    } cases[] = {
        {"updateThenUpdate", Update, Update},
        {"updateThenDelete", Update, Delete},
        {"deleteThenUpdate", Delete, Update},
        {"deleteThenDelete", Delete, Delete},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app.exec("DELETE FROM Trainee; INSERT INTO Trainee(\"编号\", \"姓名\") VALUES('S1', "
                             "'orig'), ('S2', 'two')"));
        Database a, b;
        ASSERT_TRUE(app.open(a));
        ASSERT_TRUE(app.open(b));
        RecordSet ra, rb;
        ra.bind(&a);
        rb.bind(&b);
        ASSERT_TRUE(ra.open("select * from Trainee", RecordSet::SqlText));
        ASSERT_TRUE(ra.moveFirst());
        ASSERT_EQ(ra.recordCount(), 2);
        ASSERT_TRUE(rb.open("select * from Trainee", RecordSet::SqlText));
        ASSERT_TRUE(rb.moveFirst());
        if (c.byB == Update) {
            ASSERT_TRUE(rb.writeText(tr::Name, "by B"));
            ASSERT_EQ(rb.writeBack(), 1);
        } else {
            ASSERT_TRUE(rb.deleteCurrent());
            ASSERT_EQ(rb.writeBack(), 1);
        }
        if (c.byA == Update) {
            ASSERT_TRUE(ra.writeText(tr::Name, "by A"));
            EXPECT_EQ(ra.writeBack(), 0);
        } else {
            EXPECT_FALSE(ra.deleteCurrent());
            // The delete pattern's final write back reports the failed delete.
            EXPECT_EQ(ra.writeBack(), 0);
            EXPECT_EQ(ra.recordCount(), 2);
        }
        EXPECT_EQ(storedRows("\"编号\" || ':' || \"姓名\""), c.byB == Update ? "S1:by B,S2:two" : "S2:two");
        // The rest of A's record set is unaffected.
        ASSERT_TRUE(ra.moveNext());
        ASSERT_TRUE(ra.writeText(tr::Name, "two by A"));
        EXPECT_EQ(ra.writeBack(), 1);
    }
}

TEST_P(RecordSetTest, ScanHelpersReportStoredDuplicateNotFoundAndFailed) {
    const auto fill = [](const QString &name) {
        return [name](RecordSet &r) { r.writeText(tr::Name, name); };
    };
    const auto key = [](const QString &number) {
        return [number](RecordSet &r) { r.writeText(tr::Number, number); };
    };
    EXPECT_EQ(insertUnique(rs, schema::Trainee, tr::Number, "S1",
                           [&](RecordSet &r) {
                               key("S1")(r);
                               fill("张三")(r);
                           }),
              StoreResult::Stored);
    EXPECT_EQ(insertUnique(rs, schema::Trainee, tr::Number, "S1", key("S1")), StoreResult::Duplicate);
    EXPECT_EQ(insertUnique(rs, schema::Trainee, tr::Number, "s1", key("s1")), StoreResult::Stored);
    EXPECT_EQ(updateFirst(rs, schema::Trainee, tr::Number, "S1", fill("张三丰")), StoreResult::Stored);
    EXPECT_EQ(updateFirst(rs, schema::Trainee, tr::Number, "S9", fill("x")), StoreResult::NotFound);
    EXPECT_EQ(storedRows("\"编号\" || ':' || coalesce(\"姓名\", '')"), "S1:张三丰,s1:");

    // Another connection changes the row between the scan and the write back.
    EXPECT_EQ(updateFirst(rs, schema::Trainee, tr::Number, "S1",
                          [&](RecordSet &r) {
                              app.exec("UPDATE Trainee SET \"姓名\" = 'elsewhere' WHERE \"编号\" = 'S1'");
                              r.writeText(tr::Name, "mine");
                          }),
              StoreResult::Failed);
    EXPECT_EQ(stored("SELECT \"姓名\" FROM Trainee WHERE \"编号\" = 'S1'"), "elsewhere");

    // The engine refuses the deletion: the delete pattern reports a failure.
    ASSERT_TRUE(app.refuse("DELETE", schema::Trainee));
    EXPECT_EQ(deleteFirst(rs, schema::Trainee, tr::Number, "S1"), StoreResult::Failed);
    EXPECT_EQ(stored("SELECT count(*) FROM Trainee"), "2");
    ASSERT_TRUE(app.allow("DELETE", schema::Trainee));
    EXPECT_EQ(deleteFirst(rs, schema::Trainee, tr::Number, "S9"), StoreResult::NotFound);
    EXPECT_EQ(deleteFirst(rs, schema::Trainee, tr::Number, "S1"), StoreResult::Stored);
    EXPECT_EQ(storedRows("\"编号\""), "s1");

    // The engine refuses the insert.
    ASSERT_TRUE(app.refuse("INSERT", schema::Trainee));
    EXPECT_EQ(insertUnique(rs, schema::Trainee, tr::Number, "S2", key("S2")), StoreResult::Failed);
    RecordSet unbound;
    EXPECT_EQ(insertUnique(unbound, schema::Trainee, tr::Number, "S3", key("S3")), StoreResult::Failed);
    EXPECT_EQ(updateFirst(unbound, schema::Trainee, tr::Number, "s1", fill("x")), StoreResult::Failed);
    EXPECT_EQ(deleteFirst(unbound, schema::Trainee, tr::Number, "s1"), StoreResult::Failed);
}

// One writing process: inserts its own students and updates them and one shared row; every
// write that reported success is logged as "I number", "U number name" or "S name".
int runWriter(const test::AppDir &app, const QString &tag, int rows, const QString &logPath) {
    Database db;
    if (!app.open(db))
        return 2;
    // Syncing to disk guards against power loss, not against the other writer; without it
    // the test takes seconds instead of minutes.
    if (db.handle())
        sqlite3_exec(db.handle(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    RecordSet rs;
    rs.bind(&db);
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly))
        return 3;
    for (int i = 0; i < rows; ++i) {
        const QString number = tag + QString::number(i);
        const StoreResult added = insertUnique(rs, schema::Trainee, tr::Number, number, [&](RecordSet &r) {
            r.writeText(tr::Number, number);
            r.writeText(tr::Name, "v0");
        });
        if (added == StoreResult::Stored)
            log.write(("I " + number + "\n").toUtf8());
        if (i > 0) {
            const QString previous = tag + QString::number(i - 1);
            const QString name = "v" + QString::number(i);
            if (updateFirst(rs, schema::Trainee, tr::Number, previous,
                            [&](RecordSet &r) { r.writeText(tr::Name, name); }) == StoreResult::Stored)
                log.write(("U " + previous + " " + name + "\n").toUtf8());
        }
        const QString shared = tag + "-" + QString::number(i);
        if (updateFirst(rs, schema::Trainee, tr::Number, "shared",
                        [&](RecordSet &r) { r.writeText(tr::Name, shared); }) == StoreResult::Stored)
            log.write(("S " + shared + "\n").toUtf8());
    }
    log.close();
    return 0;
}

TEST_P(RecordSetTest, TwoWritingProcessesNeverCorruptTheFile) {
    constexpr int Rows = 200;
    ASSERT_TRUE(addStudent(rs, "shared", "start"));
    rs.close();
    // No connection of this process may be open across fork().
    db.close();
    const QStringList tags{"P", "Q"};
    QList<pid_t> children;
    for (const QString &tag : tags) {
        const QString logPath = app.path() + "/writer-" + tag + ".log";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(runWriter(app, tag, Rows, logPath));
        children << pid;
    }
    QDeadlineTimer deadline(60000);
    for (pid_t pid : children) {
        int status = -1;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    if (!onServer()) {
        EXPECT_EQ(stored("PRAGMA integrity_check"), "ok");
    }
    QMap<QString, QString> names; // 编号 → 姓名 of every row now stored
    ASSERT_TRUE(app.open(db));
    ASSERT_TRUE(scanEach(rs, schema::Trainee, [&](RecordSet &r) {
        EXPECT_FALSE(names.contains(r.readText(tr::Number))) << qPrintable(r.readText(tr::Number));
        names.insert(r.readText(tr::Number), r.readText(tr::Name));
        return true;
    }));
    int inserted = 0;
    QSet<QString> sharedNames{"start"};
    for (const QString &tag : tags) {
        SCOPED_TRACE(qPrintable(tag));
        QFile log(app.path() + "/writer-" + tag + ".log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        QMap<QString, QString> lastName;
        int ownInserts = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(line).split(' ');
            if (f[0] == "I") {
                ++ownInserts;
                lastName.insert(f[1], "v0");
            } else if (f[0] == "U") {
                lastName.insert(f[1], f[2]);
            } else if (f[0] == "S") {
                sharedNames.insert(f[1]);
            }
        }
        // Busy waits make the writers take turns; they do not make them fail.
        EXPECT_GT(ownInserts, Rows / 2);
        inserted += ownInserts;
        for (auto it = lastName.cbegin(); it != lastName.cend(); ++it)
            EXPECT_EQ(names.value(it.key(), "<missing>"), it.value()) << qPrintable(it.key());
    }
    EXPECT_EQ(names.size(), inserted + 1);
    EXPECT_TRUE(sharedNames.contains(names.value("shared")));
}

} // namespace

TEST_F(FileRecordSetTest, ALookupTheEngineCannotAnswerIsAFailureNotAMiss) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"编号\") VALUES ('S1')"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    EXPECT_FALSE(rs.findFirst(tr::Number, "S2"));
    EXPECT_FALSE(rs.lookupFailed());

    // Another process holds every lock of the log's index past the busy wait. A writer alone
    // no longer stops readers (the file logs ahead); a reader cannot start without a read mark.
    int release[2];
    int ready[2];
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(ready), 0);
    const QByteArray shm = QFile::encodeName(app.dbPath() + "-shm");
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);
        close(ready[0]);
        const int fd = ::open(shm.constData(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 120; // the write, checkpoint, recovery and read-mark locks
        lock.l_len = 8;
        const char ok = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(release[0], &c, 1); // until the test closes its end
        _exit(0);
    }
    close(release[0]);
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(rs.findFirst(tr::Number, "S1"));
    EXPECT_TRUE(rs.lookupFailed());
    close(release[1]);
    waitpid(holder, nullptr, 0);

    EXPECT_TRUE(rs.findFirst(tr::Number, "S1"));
    EXPECT_FALSE(rs.lookupFailed());
    EXPECT_FALSE(rs.findFirst("no such column", "S1"));
    EXPECT_TRUE(rs.lookupFailed());
}

// Every table shows the layout's columns, in its order, and nothing else: the server's row key
// stays hidden.
TEST_P(RecordSetTest, EveryTableShowsTheColumnsOfTheLayout) {
    for (const schema::TableDef &t : schema::layout()) {
        SCOPED_TRACE(qPrintable(t.name));
        QStringList names;
        for (const schema::ColumnDef &c : t.columns)
            names << c.name;
        ASSERT_TRUE(rs.open(selectAllFrom(t.name), RecordSet::SqlText));
        EXPECT_EQ(rs.columnNames(), names);
        EXPECT_EQ(rs.columnIndex(QString::fromLatin1(schema::ServerRowKey)), -1);
    }
}

TEST_F(ServerRecordSetTest, OpenFailsQuietlyAndTellsWhyWithoutThePassword) {
    const QString server = app.server();
    const QString password = app.password();
    QString unusedPort = server;
    unusedPort.replace(QRegularExpression("port=\\d+"), "port=1");
    const struct {
        const char *name;
        QString conninfo;
        QString password;
    } cases[] = {
        {"wrongPassword", server, "wrong-" + password},
        {"noPassword", server, ""},
        {"missingDatabase",
         QString(server).replace(QRegularExpression("dbname=\\S+"), "dbname=no_such_school"), password},
        {"nothingListening", unusedPort, password},
        {"notAConnectionString", "host=", password},
        {"onlyBlanks", "  ", password},
        // A password in the connection string gives way to [Database] Password.
        {"passwordInTheStringIsNotTheOneUsed", server + " password=" + password, "wrong"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Database other;
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(other.openServer(c.conninfo, c.password));
        EXPECT_LT(timer.elapsed(), Database::BusyTimeoutMs);
        EXPECT_FALSE(other.isOpen());
        EXPECT_FALSE(other.errorText().isEmpty());
        EXPECT_FALSE(other.errorText().contains(password));
        RecordSet set;
        set.bind(&other);
        EXPECT_FALSE(set.open("select * from Trainee", RecordSet::SqlText));
    }
    Database other;
    EXPECT_TRUE(other.openServer(server + " password=wrong", password));
}

// A connection the server ended (a restart, a broken network) is a failure, never a miss, and
// never a stored write; the next statement outside a transaction connects again.
TEST_F(ServerRecordSetTest, AConnectionTheServerEndedFailsThenConnectsAgain) {
    ASSERT_TRUE(app.exec("INSERT INTO Trainee (\"编号\") VALUES ('S1')"));
    ASSERT_TRUE(rs.open("select * from Trainee", RecordSet::SqlText));
    const QString pid = test::queryValueOn(db, "SELECT pg_backend_pid()");
    const auto endConnection = [&] {
        Database admin;
        ASSERT_TRUE(app.open(admin));
        EXPECT_EQ(test::queryValueOn(admin, "SELECT pg_terminate_backend(" + pid + ")"), "1");
    };
    endConnection();
    EXPECT_FALSE(rs.findFirst(tr::Number, "S1"));
    EXPECT_TRUE(rs.lookupFailed());
    EXPECT_TRUE(rs.findFirst(tr::Number, "S1"));
    EXPECT_FALSE(rs.lookupFailed());

    // Ended inside a write transaction: the commit fails and the write is not stored.
    {
        WriteTransaction transaction(&db);
        ASSERT_TRUE(transaction.active());
        ASSERT_TRUE(rs.writeText(tr::Name, "lost"));
        ASSERT_EQ(rs.writeBack(), 1);
        const QString pidNow = test::queryValueOn(db, "SELECT pg_backend_pid()");
        Database admin;
        ASSERT_TRUE(app.open(admin));
        EXPECT_EQ(test::queryValueOn(admin, "SELECT pg_terminate_backend(" + pidNow + ")"), "1");
        EXPECT_FALSE(transaction.commit());
    }
    EXPECT_EQ(stored("SELECT coalesce(\"姓名\", '') FROM Trainee"), "");
    EXPECT_EQ(insertUnique(rs, schema::Trainee, tr::Number, "S2",
                           [](RecordSet &r) { r.writeText(tr::Number, "S2"); }),
              StoreResult::Stored);
}

// A table loaded in one go is one the server has no statistics of yet. The desk's lookup of a
// number in row order must still read the number's stretch of its index: a plan that walks the
// table in key order and filters would read every row before the last student's.
TEST_F(ServerRecordSetTest, ALookupInRowOrderReadsTheIndexOnATableWithoutStatistics) {
    ASSERT_TRUE(app.exec("ALTER TABLE Trainee SET (autovacuum_enabled = false)"));
    ASSERT_TRUE(app.exec(
        "INSERT INTO Trainee (\"编号\", \"姓名\") SELECT 'S' || g, 'n' FROM generate_series(1, 20000) g"));
    Database admin;
    ASSERT_TRUE(app.open(admin));
    EXPECT_EQ(test::queryValueOn(admin, "SELECT coalesce(last_analyze, last_autoanalyze)::text IS NULL FROM "
                                        "pg_stat_user_tables WHERE relname = 'trainee'"),
              "1");
    const QString plan =
        app.joined("EXPLAIN (COSTS OFF) SELECT rowid FROM Trainee WHERE (\"编号\" = 'S19999') "
                   "AND rowid <= 20000 ORDER BY rowid LIMIT 1",
                   "\n");
    EXPECT_TRUE(plan.contains("trainee_number")) << qPrintable(plan);
    EXPECT_FALSE(plan.contains("Filter")) << qPrintable(plan);
    EXPECT_FALSE(plan.contains("Sort")) << qPrintable(plan);
}
