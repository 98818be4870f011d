#pragma once
// The launcher's "今日试听学员": asks Number.so for today's trial students and shows the
// count in its label, when asked and every minute. The export opens no window, so it runs
// on a worker thread and the launcher never waits for the database. GUI thread.
#include "common/ui/WorkQueue.h"
#include "shell/ModuleHost.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;

namespace orvane::shell {

class TrialCountLabel : public QObject {
    Q_OBJECT
  public:
    static constexpr int RefreshIntervalMs = 60 * 1000;
    // What the label shows when the count could not be taken; its tool tip says why.
    static inline const QString FailedText = QStringLiteral("无法读取");

    TrialCountLabel(ModuleHost &host, QLabel *label, QObject *parent = nullptr);

    // Starts a count; asked while one runs, one more follows it.
    void refresh();
    // True while a count is running or queued.
    bool isCounting() const { return worker_.isBusy(); }

  private:
    void showFailure(const QString &reason);

    ModuleHost &host_;
    QPointer<QLabel> label_;
    QString toolTip_; // the label's own, shown again with a count
    QTimer timer_;
    bool again_ = false;
    WorkQueue worker_{this}; // last: waits for a running count before the rest goes
};

} // namespace orvane::shell
