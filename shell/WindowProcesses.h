#pragma once
// The launcher's windows, each in a process of its own ("orvane --appdir DIR --open NAME"),
// so the launcher, the desk and any other window run side by side on the one database. A
// window already open is brought to the front instead of being opened twice. Processes
// still running when the launcher closes keep running. GUI thread.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace orvane::shell {

// Exit status of "orvane --open" when another process already had the window open and was
// asked to bring it to the front.
inline constexpr int RaisedOtherWindowStatus = 3;

// Set in the environment of a window's process: "orvane --open" then writes OpenedLine on
// its standard output once its window is up, so that the launcher can say so.
inline constexpr char TellOpenedVariable[] = "ORVANE_TELL_OPENED";
inline constexpr char OpenedLine[] = "orvane: window open\n";

class WindowProcesses : public QObject {
    Q_OBJECT
  public:
    // program: the launcher's own program file; appDir: the application directory.
    WindowProcesses(const QString &program, const QString &appDir, QObject *parent = nullptr);
    // Running windows are left to run: they belong to the school, not to this window.
    ~WindowProcesses() override;

    enum class Opened { Started, Raised, Failed };
    // Opens the window of name (an export or 设置): raises it when it is open already.
    // arguments: more of the window's command line (--list of 学员提醒), for a new process.
    Opened open(const QString &name, const QStringList &arguments = {});
    // True while the launcher's process for name runs.
    bool isRunning(const QString &name) const;
    // The process id of the launcher's process for name; 0 when none runs.
    qint64 processId(const QString &name) const;

  signals:
    // The window of name is up (its process said so).
    void opened(const QString &name);
    // The process of name ended with that exit status (crashed: -1).
    void finished(const QString &name, int status);

  private:
    QString program_;
    QString appDir_;
    QHash<QString, QProcess *> running_;
};

} // namespace orvane::shell
