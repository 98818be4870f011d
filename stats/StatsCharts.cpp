#include "stats/StatsCharts.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QValueAxis>

#include <algorithm>

namespace orvane::stats {

namespace {

QFont fontOf(const QWidget *window, int pixelSize, bool bold = false) {
    QFont f(window->font().family());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The distance between two ticks of a scale up to maximum: 1, 2 or 5 times a power of ten,
// so that there are at most steps steps and every tick is a whole number of people.
double tickStep(int maximum, int steps) {
    double step = 1;
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (maximum / (step * m) <= steps)
                return step * m;
        }
        step *= 10;
    }
}

// Marks the note among the chart's own items.
constexpr int NoteKey = 0;
const QString NoteMark = QStringLiteral("chartNote");

QGraphicsSimpleTextItem *noteItem(const QChart *chart) {
    for (QGraphicsItem *item : chart->childItems()) {
        if (item->data(NoteKey).toString() == NoteMark)
            return static_cast<QGraphicsSimpleTextItem *>(item);
    }
    return nullptr;
}

void centreIn(QGraphicsSimpleTextItem *note, const QRectF &plot) {
    const QRectF box = note->boundingRect();
    note->setPos(plot.center() - QPointF(box.width() / 2, box.height() / 2));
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
    axis->setTickInterval(1);
    axis->setRange(0, 10);
    return axis;
}

void setScaleMaximum(QValueAxis *axis, int maximum, int steps) {
    const double step = tickStep(maximum, std::max(steps, 1));
    if (step >= axis->tickInterval()) {
        // A larger step first: the old, smaller range then has fewer ticks, not more.
        axis->setTickInterval(step);
        axis->setRange(0, maximum);
    } else {
        axis->setRange(0, maximum);
        axis->setTickInterval(step);
    }
}

QString peopleText(double value) {
    return QString::number(value, 'f', 0) + PeopleUnit;
}

void setChartNote(QChart *chart, const QString &text) {
    QGraphicsSimpleTextItem *note = noteItem(chart);
    if (!note) {
        note = new QGraphicsSimpleTextItem(chart);
        note->setData(NoteKey, NoteMark);
        note->setZValue(100); // above the series
        QFont f = chart->titleFont();
        f.setBold(false);
        note->setFont(f);
        QObject::connect(chart, &QChart::plotAreaChanged, chart,
                         [note](const QRectF &plot) { centreIn(note, plot); });
    }
    note->setText(text);
    note->setVisible(!text.isEmpty());
    centreIn(note, chart->plotArea());
}

QString chartNote(const QChart *chart) {
    const QGraphicsSimpleTextItem *note = noteItem(chart);
    return note && note->isVisible() ? note->text() : QString();
}

} // namespace orvane::stats
