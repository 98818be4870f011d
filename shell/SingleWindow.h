#pragma once
// One window of a kind per school: the process that opens a window (an export of a module
// library, or the launcher's own 设置) first claims it. Both names come from the school
// alone, never from the user's session (XDG_RUNTIME_DIR), so every start on the same school
// meets the same holder:
//   - the holder record Config/.window-<window>.lock in the application directory (0600),
//     naming the holding process, its account and the local socket it listens on;
//   - that socket, Config/.window-<window>.<pid>.sock beside it (an abstract socket named from
//     the canonical directory when that path is too long for a socket).
// The record is changed only under an flock of it, held for a moment, never while a window
// is open, so a holder that hangs cannot keep it. A later start asks the holder over its
// socket to bring its window to the front and waits for its answer; a holder that does not
// answer within the bound (hung, stopped) is taken over: the new process records itself and
// opens its own window. The process taken over, should it ever go on, finds another process
// in the record within a second and is told (superseded), and the launcher closes its
// windows: the school's window is the new one. A holder of another account is never taken
// over (its process cannot be asked): the start opens a window without claiming. A school
// whose Config folder cannot be written has no record: each start opens its window. GUI
// thread.
#include <QLocalServer>
#include <QObject>
#include <QTimer>

namespace orvane::shell {

class SingleWindow : public QObject {
    Q_OBJECT
  public:
    // How long a holder is given to answer before it is taken over.
    static constexpr int AnswerTimeoutMs = 3000;
    // How often a holder looks whether another process took the window over.
    static constexpr int WatchIntervalMs = 1000;

    SingleWindow(const QString &appDir, const QString &window, QObject *parent = nullptr);
    ~SingleWindow() override;

    // True when this process is to open the window: it holds it now (also after taking it
    // over from a holder that did not answer within answerMs), or none can be held. False
    // when the holder answered and brought its window to the front.
    bool claim(int answerMs = AnswerTimeoutMs);
    // The last claim took the window over from a holder that did not answer.
    bool tookOver() const { return tookOver_; }
    // This process holds the window in the record.
    bool holds() const { return holding_; }

    // Asks the process that holds the window to bring it to the front; false when none
    // answered within timeoutMs (none holds it, or it hangs).
    static bool askToRaise(const QString &appDir, const QString &window, int timeoutMs);

    // The holder record of a window of the school at appDir.
    static QString recordPath(const QString &appDir, const QString &window);

  signals:
    // Another process asked for the window.
    void raiseRequested();
    // Another process took the window over while this one did not answer.
    void superseded();

  private:
    bool becomeHolder(int fd);
    void watch();

    QString appDir_;
    QString window_;
    QString record_;
    QString socket_; // the name this process listens on, once it holds the window
    QLocalServer server_;
    QTimer watch_;
    bool holding_ = false;
    bool tookOver_ = false;
};

// Brings every visible top-level window of this process to the front (the module's window
// and any message box over it), restoring a minimised one.
void raiseTopLevelWindows();

} // namespace orvane::shell
