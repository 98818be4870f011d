/*
 * Builds the parts of the visit history that need no widget: the column lists, the dates of the
 * quick ranges, the cells of list rows, the count line, a load's rows and tally, the month totals
 * and the chart's periods. VisitListLoad is fed one visit at a time while a read runs. Its add
 * numbers the row, counts the visit and reports a full batch. takeBatch hands that batch over and
 * leaves an empty one, and tally works out the refused scans from what is left over. chartByMonth
 * and chartPeriods both test against MaxChartDays, so the periods and the choice of day or month
 * always agree.
 */
#include "record/VisitHistory.h"

#include "common/core/LessonPackage.h"
#include "common/core/Schema.h"

#include <map>

namespace orvane::record {

// A visit that used no lessons gets an empty cell. Any other value, including a negative change
// from a correction, is turned into text by lessonsText.
QString visitLessons(const Visit &v) {
    return v.lessons == 0 ? QString() : lessonsText(v.lessons);
}

// A function-local static is built once, on the first call, and the same vector is returned by
// reference from then on. That first build is thread-safe in C++11 and later.
const std::vector<ColumnSpec> &visitColumns() {
    static const std::vector<ColumnSpec> columns{
        {QStringLiteral("NO"), 50},        {QStringLiteral("签到时间"), 140},
        {QStringLiteral("学员编号"), 100}, {QStringLiteral("学员姓名"), 80},
        {QStringLiteral("上课类型"), 80},  {QStringLiteral("结果"), 100},
        {QStringLiteral("签到台"), 120},   {QStringLiteral("课时"), 50},
    };
    return columns;
}

const std::vector<ColumnSpec> &studentVisitColumns() {
    static const std::vector<ColumnSpec> columns{
        {QStringLiteral("NO"), 50},    {QStringLiteral("签到时间"), 140}, {QStringLiteral("上课类型"), 80},
        {QStringLiteral("结果"), 100}, {QStringLiteral("签到台"), 120},   {QStringLiteral("课时"), 50},
    };
    return columns;
}

const std::vector<ColumnSpec> &monthTotalColumns() {
    static const std::vector<ColumnSpec> columns{
        {QStringLiteral("月份"), 80}, {QStringLiteral("签到成功"), 70}, {QStringLiteral("全部"), 60}};
    return columns;
}

std::pair<QDate, QDate> quickRange(QuickRange range, const QDate &today) {
    switch (range) {
    case QuickRange::Today:
        return {today, today};
    case QuickRange::ThisWeek: {
        // dayOfWeek runs from 1 for Monday to 7 for Sunday. A Thursday (4) therefore moves back 3
        // days, and a Monday stays where it is.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        return {monday, monday.addDays(6)};
    }
    case QuickRange::ThisMonth: {
        const QDate first(today.year(), today.month(), 1);
        // The last day is the first of the next month less one day, so the range ends on the 28th,
        // 29th, 30th or 31st as the month has.
        return {first, first.addMonths(1).addDays(-1)};
    }
    case QuickRange::LastMonth: {
        // Stepping back one month from the first of January lands on the first of December of the
        // year before.
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        return {first, first.addMonths(1).addDays(-1)};
    }
    }
    // This is reached only with a value outside the four enumerators. It gives a range of today
    // alone.
    return {today, today};
}

void addVisitRow(RowBatch &batch, int position, const Visit &v) {
    batch.addCell(QString::number(position));
    batch.addCell(v.time);
    batch.addCell(v.number);
    batch.addCell(v.name);
    batch.addCell(v.classType);
    batch.addCell(v.result);
    batch.addCell(v.desk);
    batch.addCell(visitLessons(v));
    batch.endRow();
}

void addStudentVisitRow(RowBatch &batch, int position, const Visit &v) {
    batch.addCell(QString::number(position));
    batch.addCell(v.time);
    batch.addCell(v.classType);
    batch.addCell(v.result);
    batch.addCell(v.desk);
    batch.addCell(visitLessons(v));
    batch.endRow();
}

QString countLine(const ScanTally &t) {
    return QStringLiteral("共 %1 次扫描: 签到成功 %2 次 (%3 名学员), 未成功 %4 次, 未知编号 %5 次")
        .arg(t.scans())
        .arg(t.accepted)
        .arg(t.students)
        .arg(t.refused)
        .arg(t.unknown);
}

VisitListLoad::VisitListLoad() : batch_(int(visitColumns().size())) {}

bool VisitListLoad::add(const Visit &v) {
    // The position is the running count after incrementing, so rows are numbered 1, 2, 3, ... in
    // the order the read delivers them.
    addVisitRow(batch_, ++visits_, v);
    if (v.result == schema::visit::Accepted) {
        ++accepted_;
        students_.insert(v.number);
    } else if (v.result == schema::visit::NoRecord) {
        ++unknown_;
    } else if (v.result == schema::visit::Undone || v.result == schema::visit::PackageChanged ||
               v.result == schema::visit::PackageRemoved) {
        ++notScans_; // listed, but no scan of its own any longer (or never one)
    }
    // This returns true once the batch holds 2000 rows. It keeps returning true until the caller
    // takes the batch, so the caller must take it right away.
    return batch_.rowCount() >= BatchRows;
}

ScanTally VisitListLoad::tally() const {
    // Refused scans are every listed visit that is not accepted, not an unknown number and not an
    // undone visit or correction. For example, 10 visits with 5 accepted, 1 unknown and 1 undone
    // give 3 refused and 7 scans.
    return {accepted_, int(students_.size()), visits_ - accepted_ - unknown_ - notScans_, unknown_};
}

RowBatch VisitListLoad::takeBatch() {
    // The filled batch is moved out and replaced with an empty one of the same width, so add can
    // go on straight after the batch is taken.
    RowBatch full = std::move(batch_);
    batch_ = RowBatch(int(visitColumns().size()));
    return full;
}

std::vector<MonthTotal> monthTotals(const std::vector<Visit> &visits) {
    // With std::greater, the "YYYY-MM" keys run in descending order, and as text they sort like
    // the months they name, so the newest month comes first.
    std::map<QString, MonthTotal, std::greater<>> months;
    for (const Visit &v : visits) {
        // The month is the first seven characters of the visit's time, so this relies on the time
        // starting with "yyyy-MM".
        MonthTotal &m = months[v.time.left(7)];
        m.month = v.time.left(7);
        ++m.all;
        if (v.result == schema::visit::Accepted)
            ++m.accepted;
    }
    std::vector<MonthTotal> out;
    out.reserve(months.size());
    for (auto &[month, total] : months)
        out.push_back(total);
    return out;
}

bool chartByMonth(const QDate &from, const QDate &to) {
    // The + 1 counts both end days. A range of 62 days is shown by day, and a range of 63 days is
    // shown by month.
    return from.daysTo(to) + 1 > MaxChartDays;
}

QStringList chartPeriods(const QDate &from, const QDate &to) {
    QStringList periods;
    // For an invalid or reversed range the list is empty, so the chart gets no bars at all.
    if (!from.isValid() || !to.isValid() || to < from)
        return periods;
    if (chartByMonth(from, to)) {
        // Counting starts at the first of from's month, so a month that falls only partly inside
        // the range still gets its own bar.
        for (QDate m(from.year(), from.month(), 1); m <= to; m = m.addMonths(1))
            periods << m.toString(QStringLiteral("yyyy-MM"));
    } else {
        for (QDate d = from; d <= to; d = d.addDays(1))
            periods << d.toString(QStringLiteral("yyyy-MM-dd"));
    }
    return periods;
}

} // namespace orvane::record
