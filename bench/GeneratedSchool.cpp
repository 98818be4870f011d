/*
 * Builds encrypted SQLite schools of n made-up students for the benchmarks and opens them with the
 * fixed Password. A school is built once per size and its path is cached. Plain schools go to the
 * ORVANE_BENCH_SCHOOLS folder when that is set, and otherwise to a temporary folder owned by the
 * object. The random draws are seeded by the size, so a given size always gives the same rows.
 * When lastStudentCourses is given, the last student gets those courses and the regular class
 * type, and such schools are never kept in the shared folder.
 */
#include "bench/GeneratedSchool.h"

#include "common/core/NewDatabase.h"

#include "common/core/Database.h"
#include "common/core/RecordSet.h"
#include "common/core/Schema.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <vector>

namespace orvane::bench {

namespace {

// Draws a uniform index in [0, size).
QString pick(QRandomGenerator &rng, const QStringList &list) {
    return list[int(rng.bounded(qsizetype(list.size())))];
}

// Column positions in Trainee that the generator fills specially.
constexpr int SexColumn = 2;
// Indexes into the texts of build(), counted from 0; the SQL parameter is one more, so the class
// type is ?5.
constexpr int ClassTypeColumn = 4;
// This column and the next hold the two check-in times, bound as NULL when empty.
constexpr int FirstCheckInColumn = 12;

// The names students are drawn from.
const QStringList &surnames() {
    // The split is on single spaces, so two-character surnames such as 欧阳 stay one entry.
    static const QStringList list = QString("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 "
                                            "郑 梁 谢 宋 唐 许 韩 冯 邓 曹 彭 曾 萧 田 董 欧阳 司马")
                                        .split(' ');
    return list;
}
const QStringList &givenNames() {
    static const QStringList list =
        QString("伟 芳 娜 秀英 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀兰 霞 "
                "平 刚 桂英 建华 文 华 金凤 晓东 雅琴 国庆 志强 海燕 俊杰 子涵 梓轩")
            .split(' ');
    return list;
}

QString name(QRandomGenerator &rng) {
    return pick(rng, surnames()) + pick(rng, givenNames());
}

// The seconds are added to midnight: secs 9*3600+90 gives "... 09:01:30". The callers' ranges keep
// the time inside the day, at most 17:00 or 20:00.
QString dateText(const QDate &day, int secs) {
    return QDateTime(day, QTime(0, 0).addSecs(secs), Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

GeneratedSchool::GeneratedSchool(const QList<EnrolmentEntry> &lastStudentCourses)
    : lastStudentCourses_(lastStudentCourses), dir_(QDir::tempPath() + "/orvane-bench-XXXXXX") {}

// Example: 42 gives "XY000042"; the width is a minimum, so larger numbers grow longer rather than
// being cut.
QString GeneratedSchool::studentNumber(int i) {
    return QStringLiteral("XY%1").arg(i, 6, 10, QLatin1Char('0'));
}

QString GeneratedSchool::path(int n) {
    if (auto it = paths_.find(n); it != paths_.end())
        return it->second;
    // A school of a million students takes minutes to build: with ORVANE_BENCH_SCHOOLS set,
    // the plain schools are kept in that folder and used again by later runs.
    const QString keep = qEnvironmentVariable("ORVANE_BENCH_SCHOOLS");
    if (!keep.isEmpty() && lastStudentCourses_.isEmpty() && QDir().mkpath(keep)) {
        const QString p = keep + QStringLiteral("/school-%1.mdb").arg(n);
        // The build goes to a ".part" name and is renamed only when it is complete, so an
        // interrupted build is never taken as a finished school by a later run.
        if (!QFile::exists(p)) {
            const QString part = p + QStringLiteral(".part");
            if (!build(part, n) || !QFile::rename(part, p))
                return QString();
        }
        return paths_[n] = p;
    }
    const QString p = dir_.path() + QStringLiteral("/school-%1.mdb").arg(n);
    // A failure returns an empty path and is not cached, so the next call tries again.
    if (!dir_.isValid() || !build(p, n))
        return QString();
    return paths_[n] = p;
}

bool GeneratedSchool::openRecordSet(benchmark::State &state, const QString &path, Database &db,
                                    RecordSet &rs) {
    if (path.isEmpty() || !db.open(path, Password)) {
        state.SkipWithError("database not available");
        return false;
    }
    rs.bind(&db);
    return true;
}

// The file is opened read-write without creating it, and the key is set after the open. On failure
// the handle sqlite may still have allocated is closed.
sqlite3 *GeneratedSchool::openConnection(const QString &path) {
    sqlite3 *db = nullptr;
    if (path.isEmpty() ||
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    const QByteArray key = Password.toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    return db;
}

bool GeneratedSchool::build(const QString &path, int n) const {
    static const QStringList teachers = {"李明华", "王静怡", "赵国庆", "孙雅琴", "周建平"};
    static const QStringList classTypes = {schema::RegularClass, schema::RegularClass, schema::RegularClass,
                                           schema::FreeTrial, schema::OnlineEnrolment};
    static const QStringList projects = {"电脑培训", "英语", "会计", "日语", "美术"};
    static const QStringList courses = {"办公软件", "平面设计",   "网页制作", "英语口语", "商务英语",
                                        "初级会计", "会计电算化", "日语入门", "素描"};
    static const QStringList shifts = {"上午班", "下午班", "晚班", "周末班"};
    static const QStringList streets = {"中关村大街", "学院路", "海淀南路", "人民路", "解放路", "建设路"};

    QFile::remove(path);
    NewDatabase file;
    // Each later step runs only while ok holds, and the loop stops at the first failed insert.
    bool ok = file.create(path, Password);
    sqlite3 *db = file.handle();
    sqlite3_stmt *st = nullptr;
    // There are 16 parameters: the 14 texts below, then 毕业 and 结业.
    ok = ok &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO Trainee VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                            "?13, ?14, ?15, ?16)",
                            -1, &st, nullptr) == SQLITE_OK;
    // The draws are made in one fixed order from a seed of the school size, so that a size gives
    // the same school in every run.
    QRandomGenerator rng(20240501u + quint32(n));
    const QDate base(2023, 1, 1);
    for (int i = 0; ok && i < n; ++i) {
        QList<EnrolmentEntry> entries;
        // Each student gets 1 to 3 course entries.
        for (int e = 0, m = 1 + int(rng.bounded(3)); e < m; ++e)
            entries.append({pick(rng, projects), pick(rng, courses), pick(rng, shifts)});
        // The entries are drawn even when they are replaced, so this student's remaining draws
        // come out as in the plain school.
        const bool tailored = i == n - 1 && !lastStudentCourses_.isEmpty();
        if (tailored)
            entries = lastStudentCourses_;
        // Enrolment falls on one of the 700 days from 2023-01-01, and 3 students in 4 have
        // check-in times.
        const QDate enrolled = base.addDays(rng.bounded(700));
        const bool checkedIn = rng.bounded(4) != 0;
        // The braced list is evaluated left to right, which fixes the draw order. The mobile
        // number is "13" followed by 100000000..999999998, always 11 digits. The first check-in
        // falls 0–59 days after enrolment and the second 60–119 days after.
        QStringList texts = {
            studentNumber(i),
            name(rng),
            QString(), // 性别, drawn below
            pick(rng, teachers),
            pick(rng, classTypes),
            rng.bounded(5) == 0 ? name(rng) : QString(),
            QStringLiteral("010-%1").arg(62550000 + rng.bounded(9999)),
            QStringLiteral("13%1").arg(qint64(100000000) + rng.bounded(899999999)),
            QStringLiteral("北京市海淀区%1%2号").arg(pick(rng, streets)).arg(1 + rng.bounded(300)),
            rng.bounded(3) == 0 ? QStringLiteral("周末有空,希望调班") : QString(),
            buildEnrolmentText(entries),
            dateText(enrolled, 9 * 3600 + int(rng.bounded(28800))),
            checkedIn ? dateText(enrolled.addDays(rng.bounded(60)), 8 * 3600 + int(rng.bounded(43200)))
                      : QString(),
            checkedIn ? dateText(enrolled.addDays(60 + rng.bounded(60)), 8 * 3600 + int(rng.bounded(43200)))
                      : QString(),
        };
        // A tailored student is made regular after the draw, so the draw still happens.
        if (tailored)
            texts[ClassTypeColumn] = schema::RegularClass;
        std::vector<QByteArray> utf8;
        utf8.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            utf8.push_back(t.toUtf8());
        for (int c = 0; c < int(utf8.size()); ++c) {
            const QByteArray &text = utf8[size_t(c)];
            // Sex is drawn here, after all the texts, as 0 or 1.
            if (c == SexColumn)
                sqlite3_bind_int(st, c + 1, int(rng.bounded(2)));
            else if (c >= FirstCheckInColumn && text.isEmpty()) // never checked in
                sqlite3_bind_null(st, c + 1);
            else
                sqlite3_bind_text(st, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        // 毕业 and 结业.
        sqlite3_bind_int(st, 15, rng.bounded(10) == 0 ? 1 : 0);
        // Each of these is 1 in about 10 students.
        sqlite3_bind_int(st, 16, rng.bounded(10) == 0 ? 1 : 0);
        ok = sqlite3_step(st) == SQLITE_DONE;
        // Resetting the statement keeps the bindings, but every parameter is bound again on the
        // next pass.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return ok && file.finish();
}

} // namespace orvane::bench
