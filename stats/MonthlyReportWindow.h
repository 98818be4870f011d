#pragma once
// "每月份签到报表": a line chart with one point per month of the current year, from January up
// to the current month, each the number of students who checked in in it (from the visit log
// where it covers the month, else by the latest check-in), with a line under the chart that
// says which months are counted how.
// Counted once by a worker started when the window is created. GUI thread; the count runs on
// the window's work queue and its figures are posted back (dropped once the window has
// closed).
#include "common/ui/ModuleWindow.h"
#include "stats/CheckInCounts.h"

class QCategoryAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace orvane::stats {

class MonthlyReportWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit MonthlyReportWindow(const ExportTexts &texts);

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void showCounts(const MonthlyCounts &c);
    // A chart without figures: while counting, or when the table could not be read.
    void showNoFigures(const QString &note);
    // Makes the chart count points, labelled in order by labels, all of value 0.
    void setPoints(const QStringList &labels);
    void setPoint(int index, double value);

    QLineSeries *line_ = nullptr;
    QCategoryAxis *months_ = nullptr;
    QValueAxis *scale_ = nullptr;
    QLabel *note_ = nullptr;         // how the months are counted
    QLineSeries *lessons_ = nullptr; // 课消 per month
    QValueAxis *lessonScale_ = nullptr;
};

} // namespace orvane::stats
