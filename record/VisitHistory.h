#pragma once
// The history of visits: its list columns, the ranges of its quick buttons, the rows it shows,
// a student's totals per month and the periods of its chart. Thread-safe functions.
#include "common/core/VisitLog.h"
#include "common/ui/RowTableModel.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace orvane::record {

// The visit list's columns, also the exported sheet's.
const std::vector<ColumnSpec> &visitColumns();
// A student's visits and a student's totals per month.
const std::vector<ColumnSpec> &studentVisitColumns();
const std::vector<ColumnSpec> &monthTotalColumns();

// The ranges of the quick buttons, for the day today: 今天, 本周 (Monday to Sunday), 本月,
// 上月 (each from its first to its last day).
enum class QuickRange { Today, ThisWeek, ThisMonth, LastMonth };
std::pair<QDate, QDate> quickRange(QuickRange range, const QDate &today);

// The lessons a visit consumed as the lists show them: "" for none, "1", "0.5"; a correction's
// change of lessons with its sign.
QString visitLessons(const Visit &v);
// The cells of a visit's row in the list (position counted from 1) and in a student's list.
void addVisitRow(RowBatch &batch, int position, const Visit &v);
void addStudentVisitRow(RowBatch &batch, int position, const Visit &v);

// What the count line tells of the scans listed: the accepted check-ins and the students
// they were, the refused scans and the unknown numbers.
struct ScanTally {
    int accepted = 0;
    int students = 0;
    int refused = 0;
    int unknown = 0;
    int scans() const { return accepted + refused + unknown; }
};
// "共 9 次扫描: 签到成功 5 次 (4 名学员), 未成功 3 次, 未知编号 1 次".
QString countLine(const ScanTally &t);

// The list of a load as it is read: rows numbered from 1 in batches for the model, and the
// scans tallied (a student is one with an accepted check-in; an unknown number is a scan; an
// undone visit and a correction of lessons are listed but not tallied).
class VisitListLoad {
  public:
    VisitListLoad();
    // Adds the visit's row; true when the batch is full and should be shown.
    bool add(const Visit &v);
    RowBatch takeBatch();
    int visits() const { return visits_; }
    ScanTally tally() const;

    static constexpr int BatchRows = 2000;

  private:
    RowBatch batch_;
    int visits_ = 0;
    int accepted_ = 0;
    int unknown_ = 0;
    int notScans_ = 0; // undone visits and the lessons' corrections
    QSet<QString> students_;
};

// A student's visits per month, newest month first: the month ("YYYY-MM"), the accepted
// check-ins and every scan of the month.
struct MonthTotal {
    QString month;
    int accepted = 0;
    int all = 0;
};
std::vector<MonthTotal> monthTotals(const std::vector<Visit> &visits);

// The chart's periods over a range: every day ("YYYY-MM-DD"), or every month ("YYYY-MM")
// when the range is longer than MaxChartDays days.
constexpr int MaxChartDays = 62;
bool chartByMonth(const QDate &from, const QDate &to);
QStringList chartPeriods(const QDate &from, const QDate &to);

} // namespace orvane::record
