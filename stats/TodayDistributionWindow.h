#pragma once
// "当天签到详情分布图": today's check-ins by class type as a pie chart and as a bar chart on two
// tabs, counted once by a worker started when the window is created. GUI thread; the count
// runs on the window's work queue and its figures are posted back (dropped once the window
// has closed).
#include "common/ui/ModuleWindow.h"
#include "stats/CheckInCounts.h"

class QBarSeries;
class QChart;
class QPieSeries;
class QValueAxis;

namespace orvane::stats {

class TodayDistributionWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit TodayDistributionWindow(const ExportTexts &texts);

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void showCounts(const TodayCounts &c);
    // Charts without figures: while counting, or when the table could not be read.
    void showNoFigures(const QString &note);
    void keepLegend();
    void setSlice(int index, double value);
    void setBar(int index, double value);

    QChart *pieChart_ = nullptr;
    QChart *barChart_ = nullptr;
    QPieSeries *pie_ = nullptr;
    QPieSeries *emptyPie_ = nullptr; // drawn in place of the pie when nobody checked in
    QBarSeries *bars_ = nullptr;
    QValueAxis *barScale_ = nullptr;
};

} // namespace orvane::stats
