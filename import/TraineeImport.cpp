/*
 * Stores preview rows as new Trainee students. planImport and importRows classify rows with the
 * same storedNumbers and fateOf: an empty number fails, a number already stored or seen earlier is
 * skipped, and any other row is stored, after which its number joins the set. importRows does its
 * work inside one WriteTransaction. For each stored row it writes the text columns, the gender
 * flag and the enrolment time, and then may add a lesson package. A failed write or package rolls
 * back everything.
 */
#include "import/TraineeImport.h"

#include "common/core/Database.h"
#include "common/core/Enrolment.h"
#include "common/core/LessonPackage.h"
#include "common/core/Schema.h"

#include <QRegularExpression>
#include <QSet>

namespace orvane::import {

namespace {
// Indexed by sheet column A to H; C has no text column because it is written as the logical 性别.
const QString TextColumns[] = {
    QStringLiteral("编号"),     QStringLiteral("姓名"),     QString(),
    QStringLiteral("负责老师"), QStringLiteral("上课类型"), QStringLiteral("推荐学员"),
    QStringLiteral("培训课程"), QStringLiteral("联系手机")};
// The order in which a new row's texts are written: A, B, D, E, F, G, H (C is the logical).
const int TextOrder[] = {0, 1, 3, 4, 5, 6, 7};
// Column G's text goes through enrolmentFromSheet before it is stored and before the package reads
// it.
constexpr int CoursesColumn = 6;

// Every 编号 stored in Trainee; nothing when the table cannot be read whole.
std::optional<QSet<QString>> storedNumbers(RecordSet &rs) {
    // Only the number column is opened, since that is all the duplicate test needs.
    if (!rs.openColumns(schema::Trainee, {schema::trainee::Number}))
        return std::nullopt;
    QSet<QString> numbers;
    rs.moveFirst();
    const int n = rs.recordCount();
    numbers.reserve(n);
    int i = 0;
    // The loop stops at recordCount or at EOF, whichever comes first; ending early means the set
    // is incomplete and could let a duplicate through, so nullopt is returned.
    for (; i < n && !rs.isEof(); ++i, rs.moveNext())
        numbers.insert(rs.readText(0));
    rs.close();
    if (i < n)
        return std::nullopt;
    return numbers;
}

enum class RowFate { Store, Skip, Fail };

// What becomes of a row, given the numbers stored so far (which a stored row joins).
RowFate fateOf(const QStringList &row, QSet<QString> &numbers) {
    const QString number = row.value(0);
    if (number.isEmpty())
        return RowFate::Fail;
    if (numbers.contains(number))
        return RowFate::Skip;
    // Adding the number here makes a later row with the same number come out as Skip.
    numbers.insert(number);
    return RowFate::Store;
}

// Bumps exactly one of the three counters, so stored + skipped + failed always equals the number
// of rows seen.
void count(ImportCounts &c, RowFate fate) {
    (fate == RowFate::Store ? c.stored : fate == RowFate::Skip ? c.skipped : c.failed)++;
}
} // namespace

std::pair<int, int> lessonColumns(const QStringList &heading) {
    std::pair<int, int> at{-1, -1};
    for (int k = 0; k < heading.size(); ++k) {
        QString h = heading[k];
        // All whitespace is removed, so a heading typed as "课 时" still matches.
        h.remove(QRegularExpression(QStringLiteral("\\s")));
        // Only the first column with each heading is kept.
        if (h == QStringLiteral("课时") && at.first < 0)
            at.first = k;
        else if (h == QStringLiteral("有效期至") && at.second < 0)
            at.second = k;
    }
    return at;
}

QDate sheetDay(const QString &text) {
    // "2024/6/30 08:00" gives 2024-06-30; digits that form no real date, such as month 13, give an
    // invalid QDate.
    static const QRegularExpression day(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(\\s.*)?$"));
    const QRegularExpressionMatch m = day.match(text.trimmed());
    return m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                        : QDate();
}

std::optional<ImportCounts> planImport(RecordSet &rs, const std::vector<QStringList> &rows) {
    std::optional<QSet<QString>> numbers = storedNumbers(rs);
    if (!numbers)
        return std::nullopt;
    ImportCounts c;
    for (const QStringList &row : rows)
        count(c, fateOf(row, *numbers));
    return c;
}

ImportResult importRows(Database &db, RecordSet &rs, const std::vector<QStringList> &rows,
                        const QDateTime &enrolled) {
    ImportResult r;
    // The row count is set first, so even a failed import reports how many rows were offered.
    r.rows = int(rows.size());
    // The numbers are read inside the transaction: no other desk adds one before the rows go in.
    WriteTransaction tx(&db);
    std::optional<QSet<QString>> numbers;
    // Order matters: the transaction starts first, then the numbers are read (storedNumbers closes
    // rs), then rs is reopened on the whole table for appending.
    if (!tx.active() || !(numbers = storedNumbers(rs)) ||
        !rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText)) {
        rs.close();
        return r;
    }
    ImportCounts c;
    for (const QStringList &row : rows) {
        const RowFate fate = fateOf(row, *numbers);
        count(c, fate);
        if (fate != RowFate::Store)
            continue;
        rs.addNew();
        for (int k : TextOrder)
            rs.writeText(TextColumns[k],
                         k == CoursesColumn ? enrolmentFromSheet(row.value(k)) : row.value(k));
        rs.writeDateTime(QStringLiteral("报名时间"), enrolled);
        // Any value other than exactly "女" counts as true, including empty and "男".
        rs.writeLogical(QStringLiteral("性别"), row.value(2) != QStringLiteral("女"));
        // Only a result of exactly 1 counts as written.
        bool written = rs.writeBack() == 1;
        // The lessons bought, for the row's first enrolment.
        const std::optional<double> lessons = parseLessons(row.value(LessonsCell));
        const QList<EnrolmentEntry> enrolment =
            readEnrolmentText(enrolmentFromSheet(row.value(CoursesColumn)));
        // A package is added only if the row was written, its lessons cell parses, and its first
        // enrolment names a project.
        if (written && lessons && !enrolment.isEmpty() && !enrolment[0].project.isEmpty()) {
            LessonPackage p;
            p.number = row.value(0);
            p.project = enrolment[0].project;
            p.course = enrolment[0].course;
            p.shift = enrolment[0].shift;
            p.lessons = *lessons;
            p.validUntil = sheetDay(row.value(ValidUntilCell));
            p.bought = enrolled;
            // A failed package counts as a failed row, so it also rolls back the whole import.
            written = addPackage(db, p);
        }
        if (!written) {
            // Never half a sheet: the rows written so far go too.
            tx.rollback();
            rs.close();
            return r;
        }
    }
    // The counts are kept only when the commit succeeds; otherwise the result reports nothing
    // stored.
    r.stored = tx.commit();
    rs.close();
    if (r.stored)
        r.counts = c;
    return r;
}

QString questionText(const ImportCounts &planned) {
    return QStringLiteral("本次将导入%1条,跳过重复%2条,无编号%3条。本次操作不能逆，是否继续执行？")
        .arg(planned.stored)
        .arg(planned.skipped)
        .arg(planned.failed);
}

QString resultText(const ImportResult &r) {
    return QStringLiteral("成功导入数:%1条,跳过重复:%2条,失败数:%3条")
        .arg(r.counts.stored)
        .arg(r.counts.skipped)
        .arg(r.counts.failed);
}

} // namespace orvane::import
