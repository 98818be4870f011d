#include "record/VisitChart.h"

#include "common/core/Schema.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>

namespace orvane::record {

namespace {

namespace vl = schema::visit;

// Every how many bars a period is named: at most about sixteen names under the plot, so that
// each has room for "12/31" or "2024-12" side by side.
int labelStep(int bars, bool byMonth) {
    if (byMonth)
        return bars <= 12 ? 1 : bars <= 24 ? 2 : (bars + 11) / 12;
    return bars <= 16 ? 1 : bars <= 31 ? 2 : bars <= 62 ? 5 : (bars + 15) / 16;
}

} // namespace

VisitChart::VisitChart(QWidget *parent) : QChartView(parent) {
    auto *c = new QChart;
    c->setAnimationOptions(QChart::NoAnimation);
    c->legend()->setAlignment(Qt::AlignBottom);
    c->setMargins(QMargins(6, 6, 6, 6));
    c->setBackgroundRoundness(0);
    series_ = new QStackedBarSeries;
    series_->setBarWidth(0.7);
    c->addSeries(series_);
    // The bars stand at 0, 1, 2, ...; the names sit under the bars they belong to.
    axisX_ = new QCategoryAxis;
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX_->setGridLineVisible(false);
    axisY_ = new QValueAxis;
    axisY_->setLabelFormat(QStringLiteral("%d"));
    c->addAxis(axisX_, Qt::AlignBottom);
    c->addAxis(axisY_, Qt::AlignLeft);
    series_->attachAxis(axisX_);
    series_->attachAxis(axisY_);
    setChart(c);
    setRenderHint(QPainter::Antialiasing);
}

void VisitChart::setCounts(const QStringList &periods, const VisitOutcomeCounts &counts, bool byMonth,
                           bool withRefusals) {
    periods_ = periods;
    counts_ = counts;
    byMonth_ = byMonth;
    withRefusals_ = withRefusals;
    rebuild();
}

void VisitChart::showRefusals(bool withRefusals) {
    if (withRefusals == withRefusals_)
        return;
    withRefusals_ = withRefusals;
    rebuild();
}

void VisitChart::rebuild() {
    // The series a visit counts in: an accepted one under its class type; a refused one under
    // its outcome; an unknown number as such.
    QStringList accepted, refused;
    bool unknown = false;
    for (const auto &[period, perOutcome] : counts_)
        for (const auto &[key, n] : perOutcome) {
            const auto &[type, result] = key;
            if (result == vl::Accepted) {
                const QString name = type.isEmpty() ? NoClassType : type;
                if (!accepted.contains(name))
                    accepted << name;
            } else if (result == vl::NoRecord) {
                unknown = true;
            } else if (!refused.contains(result)) {
                refused << result;
            }
        }
    std::sort(accepted.begin(), accepted.end());
    std::sort(refused.begin(), refused.end());
    const auto seriesOf = [&](const QString &type, const QString &result) -> QString {
        if (result == vl::Accepted)
            return type.isEmpty() ? NoClassType : type;
        if (!withRefusals_)
            return QString();
        if (result == vl::NoRecord)
            return UnknownNumbers;
        return accepted.contains(result) ? result + RefusedMark : result;
    };
    QStringList names = accepted;
    if (withRefusals_) {
        for (const QString &r : refused)
            names << (accepted.contains(r) ? r + RefusedMark : r);
        if (unknown)
            names << UnknownNumbers;
    }

    std::vector<std::vector<int>> values(size_t(names.size()), std::vector<int>(size_t(periods_.size()), 0));
    for (int i = 0; i < periods_.size(); ++i) {
        const auto p = counts_.find(periods_[i]);
        if (p == counts_.end())
            continue;
        for (const auto &[key, n] : p->second) {
            const int s = int(names.indexOf(seriesOf(key.first, key.second)));
            if (s >= 0)
                values[size_t(s)][size_t(i)] += n;
        }
    }
    series_->clear();
    std::vector<int> totals(size_t(periods_.size()), 0);
    for (int s = 0; s < names.size(); ++s) {
        auto *set = new QBarSet(names[s]);
        for (int i = 0; i < periods_.size(); ++i) {
            set->append(values[size_t(s)][size_t(i)]);
            totals[size_t(i)] += values[size_t(s)][size_t(i)];
        }
        series_->append(set);
    }
    const int highest = totals.empty() ? 0 : *std::max_element(totals.begin(), totals.end());

    // Days are named by the day of the month, with the month where a name is the first or the
    // first of its month ("3/1", "3", "5", ...); the pickers show the year. Past sixteen bars
    // every second, past thirty-one every fifth bar is named, so the names stay whole.
    for (const QString &old : axisX_->categoriesLabels())
        axisX_->remove(old);
    const int step = labelStep(int(periods_.size()), byMonth_);
    QString lastMonth;
    for (int i = 0; i < periods_.size(); i += step) {
        const QString &p = periods_[i];
        QString label;
        if (byMonth_) {
            label = p;
        } else {
            const QString month = p.left(7);
            label = month != lastMonth
                        ? QStringLiteral("%1/%2").arg(p.mid(5, 2).toInt()).arg(p.mid(8, 2).toInt())
                        : QString::number(p.mid(8, 2).toInt());
            lastMonth = month;
        }
        axisX_->append(label, i);
    }
    axisX_->setStartValue(-0.5);
    axisX_->setRange(-0.5, std::max<qsizetype>(periods_.size(), 1) - 0.5);
    axisX_->setTitleText(byMonth_ ? QStringLiteral("月份") : QStringLiteral("日期"));
    // The unit in the title above the plot: a title beside the scale's labels of one digit was
    // cut to "...".
    chart()->setTitle(byMonth_ ? QStringLiteral("每月签到次数") : QStringLiteral("每日签到次数"));
    axisY_->setRange(0, std::max(1, highest));
    axisY_->applyNiceNumbers();
}

QStringList VisitChart::classTypes() const {
    QStringList out;
    for (QBarSet *set : series_->barSets())
        out << set->label();
    return out;
}

int VisitChart::value(const QString &series, const QString &period) const {
    const int i = int(periods_.indexOf(period));
    for (QBarSet *set : series_->barSets())
        if (set->label() == series && i >= 0)
            return int(set->at(i));
    return 0;
}

QMap<int, QString> VisitChart::periodLabels() const {
    QMap<int, QString> out;
    for (const QString &label : axisX_->categoriesLabels())
        out.insert(int(axisX_->endValue(label)), label);
    return out;
}

} // namespace orvane::record
