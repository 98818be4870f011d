#include "stats/TodayDistributionWindow.h"

#include "common/core/Clock.h"
#include "stats/StatsCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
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

TodayDistributionWindow::TodayDistributionWindow(const ExportTexts &texts)
    : ModuleWindow(todaySpec(), texts) {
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
    // A day without check-ins has nothing to divide: an empty circle stands in for the pie
    // (a pie of two zero slices would be drawn as one solid slice).
    emptyPie_ = new QPieSeries;
    QPieSlice *empty = emptyPie_->append(QString(), 1);
    empty->setBrush(QColor(232, 232, 232));
    empty->setPen(Qt::NoPen); // no seam from the centre to the edge
    emptyPie_->setPieSize(0.6);
    pieView->chart()->addSeries(emptyPie_);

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

    // Until the count has been made the charts show no figures, only that they are counting.
    pieChart_ = pieView->chart();
    barChart_ = barChart;
    showNoFigures(CountingNote);
}

void TodayDistributionWindow::showNoFigures(const QString &note) {
    pie_->setVisible(false);
    emptyPie_->setVisible(false);
    bars_->setVisible(false);
    barScale_->setVisible(false);
    for (QPieSlice *slice : pie_->slices())
        slice->setLabel(slice == pie_->slices().constFirst() ? RegularName : OtherName);
    setChartNote(pieChart_, note);
    setChartNote(barChart_, note);
    keepLegend();
}

void TodayDistributionWindow::keepLegend() {
    // A legend marker follows its series' visibility: the two slices keep theirs (their names,
    // with the counts once known) and the empty circle never has one.
    QLegend *legend = pieChart_->legend();
    for (QLegendMarker *marker : legend->markers(pie_))
        marker->setVisible(true);
    for (QLegendMarker *marker : legend->markers(emptyPie_))
        marker->setVisible(false);
}

Message TodayDistributionWindow::openFailedMessage() const {
    return OpenFailed;
}
Message TodayDistributionWindow::bindFailedMessage() const {
    return BindFailed;
}

void TodayDistributionWindow::setUp() {
    worker().run([this] {
        const std::optional<TodayCounts> counts = countToday(database(), now().date());
        const Message readFailed = counts ? Message{} : failureMessage(ReadFailed);
        worker().post([this, counts, readFailed] {
            if (counts)
                showCounts(*counts);
            else {
                showNoFigures(ReadFailedNote);
                showMessage(this, readFailed);
            }
        });
    });
}

void TodayDistributionWindow::showCounts(const TodayCounts &c) {
    setSlice(0, c.regular);
    setSlice(1, c.other);
    const bool nobody = c.all == 0;
    pie_->setVisible(!nobody);
    emptyPie_->setVisible(nobody);
    setChartNote(pieChart_, nobody ? NobodyTodayNote : QString());
    keepLegend();
    setScaleMaximum(barScale_, c.students);
    setBar(0, c.all);
    setBar(1, c.regular);
    setBar(2, c.other);
    bars_->setVisible(true);
    barScale_->setVisible(true);
    setChartNote(barChart_, QString());
}

void TodayDistributionWindow::setSlice(int index, double value) {
    QPieSlice *slice = pie_->slices().at(index);
    slice->setValue(value);
    // The slice carries its count; an empty slice has nothing to point at and shows its
    // count in the legend only.
    slice->setLabel((index == 0 ? RegularName : OtherName) + QLatin1Char(' ') + peopleText(value));
    slice->setLabelVisible(value > 0);
}

void TodayDistributionWindow::setBar(int index, double value) {
    bars_->barSets().at(index)->replace(0, value);
}

} // namespace orvane::stats
