#pragma once
// The launcher's main window: one button per export, grouped by library, and the number of
// trial students checked in today. Created and used on the GUI thread.
#include "shell/ModuleHost.h"

#include <QMainWindow>

class QLabel;

namespace orvane::shell {

class TrialCount;

class LauncherWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit LauncherWindow(ModuleHost &host, QWidget *parent = nullptr);

    // Asks Number.so for today's trial students and shows the count (or why there is none),
    // without waiting for it: the count runs off the GUI thread (see TrialCount).
    void refreshTrialCount();

  private:
    void open(const ModuleExport &e);
    QWidget *buildLibraryGroup(const QString &library);

    ModuleHost &host_;
    QLabel *trialCount_ = nullptr;
    TrialCount *trialCounter_ = nullptr;
    // An export's window runs its own modal loop inside open(); this keeps a second call
    // (a queued click) from starting underneath it.
    bool busy_ = false;
};

} // namespace orvane::shell
