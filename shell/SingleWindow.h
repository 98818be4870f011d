#pragma once
// One window of a kind per application directory: the process that opens a window (an export
// of a module library, or the launcher's own 设置) first claims it. The claim is a lock file
// held while the process lives, and a local socket on which a later process asks the holder
// to bring its window to the front. Both live in the user's runtime folder, readable by the
// user only, under a name made from the directory and the window. GUI thread.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

namespace orvane::shell {

class SingleWindow : public QObject {
    Q_OBJECT
  public:
    SingleWindow(const QString &appDir, const QString &window, QObject *parent = nullptr);
    ~SingleWindow() override;

    // True when this process holds the window now (it is to open it); false when another
    // process does.
    bool claim();

    // Asks the process that holds the window to bring it to the front; false when none
    // answered within timeoutMs (none holds it, or it is still starting).
    static bool askToRaise(const QString &appDir, const QString &window, int timeoutMs);

    // The common name of the lock file (".lock") and the socket (".sock"), without ending.
    static QString baseName(const QString &appDir, const QString &window);

  signals:
    // Another process asked for the window.
    void raiseRequested();

  private:
    QString base_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// Brings every visible top-level window of this process to the front (the module's window
// and any message box over it), restoring a minimised one.
void raiseTopLevelWindows();

} // namespace orvane::shell
