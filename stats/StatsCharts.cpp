#include "stats/StatsCharts.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QValueAxis>

namespace orvane::stats {

namespace {

QFont fontOf(const QWidget *window, int pixelSize, bool bold = false) {
    QFont f(window->font().family());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The distance between two ticks of a scale up to maximum: 1, 2 or 5 times a power of ten,
// so that there are at most ten steps and every tick is a whole number of people.
double tickStep(int maximum) {
    double step = 1;
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (maximum / (step * m) <= 10)
                return step * m;
        }
        step *= 10;
    }
}

} // namespace

QChartView *makeChartView(QWidget *parent, const char *formName, const QString &title) {
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The controls are small: the plot takes what the frame around it would.
    chart->setMargins(QMargins(6, 6, 6, 6));
    chart->setBackgroundRoundness(0);
    auto *view = new QChartView(chart, parent);
    view->setObjectName(QString::fromUtf8(formName));
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

void useWindowFont(QChart *chart, const QWidget *window) {
    chart->setTitleFont(fontOf(window, 16, true));
    chart->legend()->setFont(fontOf(window, 12));
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsFont(fontOf(window, 12));
        axis->setTitleFont(fontOf(window, 12, true));
    }
}

QValueAxis *makePeopleAxis() {
    auto *axis = new QValueAxis;
    axis->setTitleText(PeopleUnit);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setMinorTickCount(0);
    return axis;
}

void setScaleMaximum(QValueAxis *axis, int maximum) {
    axis->setRange(0, maximum);
    axis->setTickInterval(tickStep(maximum));
}

QString peopleText(double value) { return QString::number(value, 'f', 0) + PeopleUnit; }

} // namespace orvane::stats
