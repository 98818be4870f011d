#include "stats/TodayDistributionWindow.h"

#include "common/core/Clock.h"
#include "stats/StatsCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>
#include <QTabWidget>
#include <QValueAxis>

namespace orvane::stats {

namespace {

const WindowSpec &todaySpec() {
    static const WindowSpec spec{QStringLiteral("当天签到详情分布图"),
                                 {523, 406},
                                 {{ControlKind::TabControl, "高级选择夹1", {}, {0, 0, 512, 376}}}};
    return spec;
}

const QString RegularName = QStringLiteral("正常听课");
const QString OtherName = QStringLiteral("免费试听");

} // namespace

TodayDistributionWindow::TodayDistributionWindow(const ExportTexts &texts) : ModuleWindow(todaySpec(), texts) {
    auto *tabs = control<QTabWidget>("高级选择夹1");

    // The pie: slice 0 the regular students, slice 1 everybody else.
    QChartView *pieView = makeChartView(tabs, "饼形图控件1", QStringLiteral("学员签到情况"));
    pie_ = new QPieSeries;
    pie_->append(RegularName, 0)->setBrush(Blue);
    pie_->append(OtherName, 0)->setBrush(Green);
    pie_->setPieSize(0.6);
    pieView->chart()->addSeries(pie_);
    for (QPieSlice *slice : pie_->slices()) {
        slice->setLabelColor(Qt::black);
        slice->setLabelArmLengthFactor(0.12);
    }

    // The bars: one group without a label, three series side by side.
    QChartView *barView = makeChartView(tabs, "柱状图控件1", QStringLiteral("学员基本概况"));
    bars_ = new QBarSeries;
    const std::pair<QString, QColor> sets[] = {
        {QStringLiteral("总签到"), Red}, {RegularName, Blue}, {OtherName, Magenta}};
    for (const auto &[name, colour] : sets) {
        auto *set = new QBarSet(name);
        set->setColor(colour);
        set->setBorderColor(colour.darker(130));
        set->setLabelColor(Qt::black);
        set->append(0);
        bars_->append(set);
    }
    bars_->setLabelsVisible(true);
    bars_->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars_->setLabelsFormat(QStringLiteral("@value") + PeopleUnit);
    QChart *barChart = barView->chart();
    barChart->addSeries(bars_);
    auto *group = new QBarCategoryAxis;
    group->append(QStringLiteral("")); // a group without a label
    barChart->addAxis(group, Qt::AlignBottom);
    bars_->attachAxis(group);
    barScale_ = makePeopleAxis();
    barChart->addAxis(barScale_, Qt::AlignLeft);
    bars_->attachAxis(barScale_);

    tabs->addTab(pieView, QStringLiteral("圆形统计"));
    tabs->setTabToolTip(0, QStringLiteral("直观明了"));
    tabs->addTab(barView, QStringLiteral("柱形统计"));
    tabs->setTabToolTip(1, QStringLiteral("仔细 了然"));
    useWindowFont(pieView->chart(), this);
    useWindowFont(barChart, this);
    for (QPieSlice *slice : pie_->slices())
        slice->setLabelFont(barChart->legend()->font());
    bars_->setLabelsPrecision(10);

    // What the charts show until the count has been made.
    setSlice(0, 100);
    setSlice(1, 10);
    setScaleMaximum(barScale_, 100);
    setBar(0, 0);
    setBar(1, 10);
    setBar(2, 0);
}

Message TodayDistributionWindow::openFailedMessage() const { return OpenFailed; }
Message TodayDistributionWindow::bindFailedMessage() const { return BindFailed; }

void TodayDistributionWindow::setUp() {
    worker().run([this] {
        const std::optional<TodayCounts> counts = countToday(recordSet(), now().date());
        recordSet().close();
        worker().post([this, counts] {
            if (counts)
                showCounts(*counts);
            else
                showMessage(this, ReadFailed);
        });
    });
}

void TodayDistributionWindow::showCounts(const TodayCounts &c) {
    setSlice(0, c.regular);
    setSlice(1, c.other);
    setScaleMaximum(barScale_, c.students);
    setBar(0, c.all);
    setBar(1, c.regular);
    setBar(2, c.other);
}

void TodayDistributionWindow::setSlice(int index, double value) {
    QPieSlice *slice = pie_->slices().at(index);
    slice->setValue(value);
    // The slice carries its count; an empty slice has nothing to point at and shows its
    // count in the legend only.
    slice->setLabel((index == 0 ? RegularName : OtherName) + QLatin1Char(' ') + peopleText(value));
    slice->setLabelVisible(value > 0);
}

void TodayDistributionWindow::setBar(int index, double value) { bars_->barSets().at(index)->replace(0, value); }

} // namespace orvane::stats
