#pragma once
// What the two statistics windows share: their messages, the chart view that stands in a
// form control (object name = form name), the Chinese fonts of everything a chart draws, a
// vertical scale that counts people, and the note a chart shows in place of figures it does
// not have yet. GUI thread.
#include "common/ui/Dialogs.h"

#include <QColor>
#include <QString>

class QChart;
class QChartView;
class QValueAxis;
class QWidget;

namespace orvane::stats {

inline const Message OpenFailed{QStringLiteral("对不起,打开数据库文件失败！"), Icon::Exclamation, {}};
inline const Message BindFailed{QStringLiteral("连接数据库文件失败！"), Icon::Exclamation, {}};
// The table could not be read: the charts stay empty instead of counting nobody.
inline const Message ReadFailed{QStringLiteral("对不起,读取学员签到数据失败！"), Icon::Exclamation, {}};

// The notes a chart shows over its empty plot.
inline const QString CountingNote = QStringLiteral("统计中…");
inline const QString ReadFailedNote = QStringLiteral("读取失败");
inline const QString NobodyTodayNote = QStringLiteral("今天还没有学员签到");

// The unit of every count the charts show.
inline const QString PeopleUnit = QStringLiteral("人");

inline const QColor Red{255, 0, 0};
inline const QColor Green{0, 255, 0};
inline const QColor Blue{0, 0, 255};
inline const QColor Magenta{255, 0, 255};

// A chart view named formName, holding an empty chart with the given title ("" for none).
QChartView *makeChartView(QWidget *parent, const char *formName, const QString &title);

// Gives the chart's title, legend and every axis the font family of the window (a CJK font),
// so that the Chinese captions are drawn in it.
void useWindowFont(QChart *chart, const QWidget *window);

// A vertical scale from 0 to maximum people, titled "人", with whole-number ticks.
QValueAxis *makePeopleAxis();
// Sets the scale to 0 ... maximum with at most steps steps. The step and the range are changed
// in the order that never asks the axis for more than a few ticks in between (a scale of a
// million people with the step of a scale of a hundred would build ten thousand of them).
// A label that finds less height than a line of text beside its tick is drawn as "...": a
// short chart takes fewer steps.
void setScaleMaximum(QValueAxis *axis, int maximum, int steps = 10);

// The text that labels a value on a chart: "3人".
QString peopleText(double value);

// A line of text in the middle of the chart's plot (nothing when text is empty); the chart
// keeps one note, which follows the plot when it moves.
void setChartNote(QChart *chart, const QString &text);
QString chartNote(const QChart *chart);

} // namespace orvane::stats
