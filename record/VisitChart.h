#pragma once
// The history's chart: accepted visits per period, one stacked bar per period and one colour
// per class type; on request the refused scans under their own names and the unknown numbers
// as "未知编号". Used on the GUI thread.
#include "common/core/VisitLog.h"

#include <QChartView>
#include <QStringList>

class QCategoryAxis;
class QStackedBarSeries;
class QValueAxis;

namespace orvane::record {

class VisitChart : public QChartView {
    Q_OBJECT
  public:
    explicit VisitChart(QWidget *parent = nullptr);

    // Shows counts over periods (every period gets its bar, zero or not); byMonth names the
    // axis; withRefusals adds the scans that were not check-ins.
    void setCounts(const QStringList &periods, const VisitOutcomeCounts &counts, bool byMonth,
                   bool withRefusals);
    // The same counts with or without the refused scans.
    void showRefusals(bool withRefusals);

    QStringList periods() const { return periods_; }
    // The series stacked, in the order drawn, and the count of one in one period.
    QStringList classTypes() const;
    int value(const QString &series, const QString &period) const;
    // The labels under the bars, by the bar they stand under (a bar without one is absent).
    QMap<int, QString> periodLabels() const;

  private:
    void rebuild();

    QStringList periods_;
    VisitOutcomeCounts counts_;
    bool byMonth_ = false;
    bool withRefusals_ = false;
    QStackedBarSeries *series_ = nullptr;
    QCategoryAxis *axisX_ = nullptr;
    QValueAxis *axisY_ = nullptr;
};

// The series of accepted visits of students without a class type, and of unknown numbers.
inline const QString NoClassType = QStringLiteral("未填上课类型");
inline const QString UnknownNumbers = QStringLiteral("未知编号");
// Added to a refusal's name when a class type has the same one.
inline const QString RefusedMark = QStringLiteral("(未成功)");

} // namespace orvane::record
