#pragma once
// The launcher's maintenance group: the settings window 设置, a consistent backup of the live
// database into Backup, and the programs Restore and Import started from the program folder.
// GUI thread.
#include <QDateTime>
#include <QGroupBox>
#include <QHash>

class QPushButton;

namespace orvane::shell {

// Backs up the database of appDir (keyed with password; the school's server when its settings
// name one, written as the same kind of file) as Backup/data<stamp>.bak, a new
// file (a second backup within the same second gets "-2", "-3", ... after the stamp).
// Leftovers of backups killed part way are removed first; what was written is checked whole
// (writeCheckedBackup). Returns the file written, or ""
// with *error set.
QString makeBackup(const QString &appDir, const QString &password, const QDateTime &t, QString *error);

class MaintenancePanel : public QGroupBox {
    Q_OBJECT
  public:
    MaintenancePanel(const QString &programDir, const QString &appDir, QWidget *parent = nullptr);

    // Runs the backup as the button does; the message tells where it went.
    void backUp();
    // Starts a program of the program folder on the application directory; false when it
    // could not be started.
    bool startProgram(const QString &name);

  signals:
    void status(const QString &text);
    // The 设置 button: the launcher opens that window.
    void openWindow(const QString &name);

  private:
    QPushButton *programButton(const QString &name, const QString &caption);

    QHash<QString, QString> captions_; // program name -> its window's caption
    QString programDir_;
    QString appDir_;
};

} // namespace orvane::shell
