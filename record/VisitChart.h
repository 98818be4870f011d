#pragma once
// The history's chart: visits per period, one stacked bar per period and one colour per class
// type. Used on the GUI thread.
#include "common/core/VisitLog.h"

#include <QChartView>
#include <QStringList>

class QBarCategoryAxis;
class QStackedBarSeries;
class QValueAxis;

namespace orvane::record {

class VisitChart : public QChartView {
    Q_OBJECT
  public:
    explicit VisitChart(QWidget *parent = nullptr);

    // Shows counts over periods (every period gets its bar, zero or not); byMonth names the
    // axis.
    void setCounts(const QStringList &periods, const VisitCounts &counts, bool byMonth);

    QStringList periods() const { return periods_; }
    // The class types stacked, in the order drawn, and the count of one in one period.
    QStringList classTypes() const;
    int value(const QString &classType, const QString &period) const;

  private:
    QStringList periods_;
    QStackedBarSeries *series_ = nullptr;
    QBarCategoryAxis *axisX_ = nullptr;
    QValueAxis *axisY_ = nullptr;
};

// The name a visit without a class type (an unknown number) is shown under.
inline const QString NoClassType = QStringLiteral("(无)");

} // namespace orvane::record
