#pragma once
// The launcher's counts of the lists of students to call ("今日未到 N", "长期未到 N"), beside
// today's trial students: one button each, which opens 学员提醒 on that list. Counted off the
// GUI thread, when asked (with the trial count) and every minute. GUI thread.
#include "common/ui/WorkQueue.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QPushButton;
class QWidget;

namespace orvane::shell {

class ListCounts : public QObject {
    Q_OBJECT
  public:
    static constexpr int RefreshIntervalMs = 60 * 1000;
    // The lists counted on the launcher, in the order shown.
    static const QStringList &counted();

    // Makes a button per counted list on parent (each named after its list).
    ListCounts(const QString &appDir, QWidget *parent);

    const QList<QPushButton *> &buttons() const { return buttons_; }
    // Starts a count of every list; asked while one runs, one more follows it.
    void refresh();
    bool isCounting() const { return worker_.isBusy(); }

  signals:
    // The button of the list of title was pressed.
    void openList(const QString &title);

  private:
    QString appDir_;
    QList<QPushButton *> buttons_;
    QTimer timer_;
    bool again_ = false;
    WorkQueue worker_{this}; // last: waits for a running count before the rest goes
};

} // namespace orvane::shell
