#include "record/VisitChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace orvane::record {

VisitChart::VisitChart(QWidget *parent) : QChartView(parent) {
    auto *c = new QChart;
    c->setAnimationOptions(QChart::NoAnimation);
    c->legend()->setAlignment(Qt::AlignBottom);
    c->setMargins(QMargins(6, 6, 6, 6));
    c->setBackgroundRoundness(0);
    series_ = new QStackedBarSeries;
    c->addSeries(series_);
    axisX_ = new QBarCategoryAxis;
    axisY_ = new QValueAxis;
    axisY_->setLabelFormat(QStringLiteral("%d"));
    axisY_->setTitleText(QStringLiteral("次"));
    c->addAxis(axisX_, Qt::AlignBottom);
    c->addAxis(axisY_, Qt::AlignLeft);
    series_->attachAxis(axisX_);
    series_->attachAxis(axisY_);
    setChart(c);
    setRenderHint(QPainter::Antialiasing);
}

void VisitChart::setCounts(const QStringList &periods, const VisitCounts &counts, bool byMonth) {
    periods_ = periods;
    series_->clear();
    QStringList types;
    for (const auto &[period, perType] : counts)
        for (const auto &[type, n] : perType)
            if (!types.contains(type))
                types << type;
    std::sort(types.begin(), types.end());
    int highest = 0;
    std::vector<int> totals(size_t(periods.size()), 0);
    for (const QString &type : types) {
        auto *set = new QBarSet(type.isEmpty() ? NoClassType : type);
        for (int i = 0; i < periods.size(); ++i) {
            int n = 0;
            if (const auto p = counts.find(periods[i]); p != counts.end())
                if (const auto t = p->second.find(type); t != p->second.end())
                    n = t->second;
            set->append(n);
            totals[size_t(i)] += n;
        }
        series_->append(set);
    }
    for (int t : totals)
        highest = std::max(highest, t);
    // Up to 62 bars of days: the day of the month, with the month at the first bar and at
    // each month's first day ("3/1", "2", "3", ...); the pickers show the year.
    QStringList labels;
    for (int i = 0; i < periods.size(); ++i) {
        const QString &p = periods[i];
        if (byMonth)
            labels << p;
        else if (i == 0 || p.endsWith(QLatin1String("-01")))
            labels << QStringLiteral("%1/%2").arg(p.mid(5, 2).toInt()).arg(p.mid(8, 2).toInt());
        else
            labels << QString::number(p.mid(8, 2).toInt());
    }
    axisX_->clear();
    axisX_->append(labels);
    axisX_->setTitleText(byMonth ? QStringLiteral("月份") : QStringLiteral("日期"));
    axisY_->setRange(0, std::max(1, highest));
    axisY_->applyNiceNumbers();
}

QStringList VisitChart::classTypes() const {
    QStringList out;
    for (QBarSet *set : series_->barSets())
        out << set->label();
    return out;
}

int VisitChart::value(const QString &classType, const QString &period) const {
    const int i = periods_.indexOf(period);
    for (QBarSet *set : series_->barSets())
        if (set->label() == classType && i >= 0)
            return int(set->at(i));
    return 0;
}

} // namespace orvane::record
