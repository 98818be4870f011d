#pragma once
// The launcher's main window: the desk's button first, one button per other export grouped
// by library, each captioned with the window it opens, the maintenance group with 设置, the
// number of trial students checked in today, the last backup and, for a new school, its first
// steps. Every
// window opens in a process of its own, so the launcher keeps answering while it is open.
// Created and used on the GUI thread.
#include "common/ui/WorkQueue.h"
#include "shell/ModuleHost.h"

#include <QMainWindow>

class QLabel;
class QPushButton;

namespace orvane::shell {

class ListCounts;
class TrialCountLabel;
class WindowProcesses;

class LauncherWindow : public QMainWindow {
    Q_OBJECT
  public:
    // program: the launcher program that opens each window (this program by default).
    explicit LauncherWindow(ModuleHost &host, QWidget *parent = nullptr, const QString &program = QString());

    // Asks Number.so for today's trial students and shows the count (or why there is none),
    // without waiting for it: the count runs off the GUI thread (see TrialCountLabel).
    void refreshTrialCount();
    // Reads what the school has set up and shows or hides the first-steps line, off the
    // GUI thread.
    void refreshFirstSteps();

    // The first start of the day makes the school's automatic backup (AutoBackup.h), off the
    // GUI thread; then, and at every call, the line of the last backup is read again.
    void runDailyBackup();

    // Opens the window of an export, or 设置, in a process of its own; brings it to the front
    // when it is open already. arguments: more of its command line (WindowProcesses::open).
    void openWindow(const QString &name, const QStringList &arguments = {});
    // Opens 学员提醒 on the list of title.
    void openList(const QString &title);

    WindowProcesses &windows() { return *windows_; }

  private:
    QWidget *buildLibraryGroup(const QString &library);
    QPushButton *windowButton(const ModuleExport &e, QWidget *parent);
    void windowEnded(const QString &name, int status);
    static QString windowCaption(const QString &name);

    ModuleHost &host_;
    QLabel *trialCount_ = nullptr;
    QLabel *firstSteps_ = nullptr;
    bool firstStepsDone_ = false; // every first step taken: the line is not read again
    QLabel *lastBackup_ = nullptr;
    TrialCountLabel *trialCounter_ = nullptr;
    ListCounts *listCounts_ = nullptr; // the lists of students to call, beside the trial count
    WindowProcesses *windows_ = nullptr;
    WorkQueue stepsWorker_{this};
    WorkQueue backupWorker_{this};
};

} // namespace orvane::shell
