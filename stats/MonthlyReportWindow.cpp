#include "stats/MonthlyReportWindow.h"

#include "common/core/Clock.h"
#include "stats/StatsCharts.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace orvane::stats {

namespace {

// About the width of the plot, under which the month names stand.
constexpr int MonthAxisWidth = 480;
// The steps of the vertical scale: the plot is short (less so with the month names upright),
// and every step's label needs a line of text's height beside it.
constexpr int ScaleSteps = 5;

const WindowSpec &monthlySpec() {
    // Under the chart, the line that says how the months are counted.
    static const WindowSpec spec{
        QStringLiteral("每月份签到报表"), {563, 358}, {{ControlKind::Label, "标签1", {}, {6, 332, 552, 20}}}};
    return spec;
}

} // namespace

MonthlyReportWindow::MonthlyReportWindow(const ExportTexts &texts) : ModuleWindow(monthlySpec(), texts) {
    QChartView *view = makeChartView(this, "曲线图控件1", QString());
    view->setGeometry(0, 0, 560, 328);
    QChart *chart = view->chart();

    line_ = new QLineSeries;
    line_->setName(QStringLiteral("听课人数"));
    QPen pen(Magenta);
    pen.setWidth(2);
    line_->setPen(pen);
    line_->setColor(Magenta);
    line_->setPointsVisible(true); // a single month is a point, not a line
    line_->setMarkerSize(3.5);     // the radius of a point's dot: its label sits just above it
    line_->setPointLabelsVisible(true);
    line_->setPointLabelsFormat(QStringLiteral("@yPoint") + PeopleUnit);
    line_->setPointLabelsColor(Qt::black);
    line_->setPointLabelsClipping(false);
    chart->addSeries(line_);

    // One category per point, its label under the point.
    months_ = new QCategoryAxis;
    months_->setTitleText(QStringLiteral("月份"));
    months_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    months_->setStartValue(-0.5);
    chart->addAxis(months_, Qt::AlignBottom);
    line_->attachAxis(months_);
    scale_ = makePeopleAxis();
    chart->addAxis(scale_, Qt::AlignLeft);
    line_->attachAxis(scale_);
    useWindowFont(chart, this);
    line_->setPointLabelsFont(chart->legend()->font());

    note_ = control<QLabel>("标签1");

    // 课消: the lessons the months' visits consumed.
    lessons_ = new QLineSeries;
    lessons_->setName(QStringLiteral("课消(课时)"));
    QPen lessonPen(QColor(0, 120, 200));
    lessonPen.setWidth(2);
    lessonPen.setStyle(Qt::DashLine);
    lessons_->setPen(lessonPen);
    lessons_->setPointsVisible(true);
    lessons_->setMarkerSize(3.5);
    lessons_->setPointLabelsVisible(true);
    lessons_->setPointLabelsFormat(QStringLiteral("@yPoint课时"));
    lessons_->setPointLabelsColor(QColor(0, 120, 200));
    lessons_->setPointLabelsClipping(false);
    lessons_->setPointLabelsFont(chart->legend()->font());
    chart->addSeries(lessons_);
    lessons_->attachAxis(months_);
    lessonScale_ = makePeopleAxis();
    lessonScale_->setTitleText(QStringLiteral("课时"));
    chart->addAxis(lessonScale_, Qt::AlignRight);
    lessons_->attachAxis(lessonScale_);

    // Until the count has been made the chart shows no figures, only that it is counting.
    showNoFigures(CountingNote);
}

void MonthlyReportWindow::showNoFigures(const QString &note) {
    setPoints({});
    lessons_->clear();
    lessons_->setVisible(false);
    lessonScale_->setVisible(false);
    line_->setVisible(false);
    scale_->setVisible(false);
    setChartNote(line_->chart(), note);
}

Message MonthlyReportWindow::openFailedMessage() const {
    return OpenFailed;
}
Message MonthlyReportWindow::bindFailedMessage() const {
    return BindFailed;
}

void MonthlyReportWindow::setUp() {
    worker().run([this] {
        const std::optional<MonthlyCounts> counts = countMonthly(database(), now().date());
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

void MonthlyReportWindow::showCounts(const MonthlyCounts &c) {
    QStringList labels;
    for (int i = 1; i <= c.months; ++i)
        labels << monthLabel(i);
    setPoints(labels);
    setScaleMaximum(scale_, c.students, ScaleSteps);
    for (int i = 0; i < c.months; ++i)
        setPoint(i, c.perMonth[size_t(i)]);
    line_->setVisible(true);
    scale_->setVisible(true);
    setChartNote(line_->chart(), QString());
    note_->setText(monthlySourceNote(c));
    // What the months consumed of the students' lessons, on a scale of its own at the right.
    QList<QPointF> lessons;
    double most = 0;
    for (int i = 0; i < c.months; ++i) {
        lessons << QPointF(i, c.lessons[size_t(i)]);
        most = std::max(most, c.lessons[size_t(i)]);
    }
    lessons_->replace(lessons);
    setScaleMaximum(lessonScale_, int(std::ceil(most)), ScaleSteps);
    lessons_->setVisible(true);
    lessonScale_->setVisible(true);
    note_->setToolTip(monthlyLessonsNote(c));
}

void MonthlyReportWindow::setPoints(const QStringList &labels) {
    for (const QString &old : months_->categoriesLabels())
        months_->remove(old);
    QList<QPointF> points;
    for (int i = 0; i < labels.size(); ++i) {
        months_->append(labels[i], i);
        points << QPointF(i, 0);
    }
    months_->setRange(-0.5, std::max<qsizetype>(labels.size(), 1) - 0.5);
    // When the month names no longer fit side by side under the plot, they stand upright.
    const QFontMetrics metrics(months_->labelsFont());
    int widest = 0;
    for (const QString &label : labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // (The axis gives each name the plot's width over one more than their number.)
    months_->setLabelsAngle(widest + 10 > MonthAxisWidth / (labels.size() + 1) ? -90 : 0);
    line_->replace(points);
}

void MonthlyReportWindow::setPoint(int index, double value) {
    line_->replace(index, QPointF(index, value));
}

} // namespace orvane::stats
