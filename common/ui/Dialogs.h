#pragma once
// Every message box, question, input box and file dialog of the system goes through this
// interface, so that tests can put in a scripted one. Used on the GUI thread only.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

namespace orvane {

enum class Icon { None, Information, Exclamation, Question, Error };

// A message as the system shows it: text, icon and title ("" = the box's default title).
struct Message {
    QString text;
    Icon icon = Icon::Information;
    QString title;
};

// A progress dialog while work runs off the window's thread: a percentage and a cancel
// button. It shows until the object is destroyed.
class ProgressDialog {
  public:
    virtual ~ProgressDialog() = default;
    virtual void setValue(int percent) = 0;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A message box with an OK button.
    virtual void message(QWidget *parent, const QString &text, Icon icon, const QString &title) = 0;
    // A question with OK and Cancel: true only when OK is pressed.
    virtual bool question(QWidget *parent, const QString &text, Icon icon, const QString &title) = 0;
    // An input box: the entered text, or nothing when cancelled. A masked box shows the
    // entry as dots (a password).
    virtual std::optional<QString> input(QWidget *parent, const QString &prompt, const QString &title,
                                         const QString &initial, bool masked = false) = 0;
    // A choice among a few buttons: the index of the one pressed, -1 when the box was closed.
    virtual int choose(QWidget *parent, const QString &text, const QString &title,
                       const QStringList &choices) = 0;
    // File dialogs: the chosen path, "" when cancelled. The open dialog starts in folder dir
    // ("": the process's working folder). The save dialog asks nothing about an existing file:
    // the caller asks about the name it will really write (confirmReplace).
    virtual QString openFile(QWidget *parent, const QString &title, const QString &filter,
                             const QString &dir) = 0;
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &filter,
                             const QString &suggested) = 0;
    // A progress dialog over parent that blocks input to it but not its events; cancelled
    // runs (once) when the user cancels. The caller stops the work and destroys the dialog.
    virtual std::unique_ptr<ProgressDialog>
    progress(QWidget *parent, const QString &text, const QString &title, std::function<void()> cancelled) = 0;
    // A modal window of the system's own (a print preview, a choice of dates), shown and run
    // until it closes: its result (QDialog::Accepted or Rejected).
    virtual int runWindow(QDialog &window) = 0;
    // The print dialog: true when the user chose a printer (set in printer) and pressed print.
    virtual bool choosePrinter(QWidget *parent, QPrinter &printer) = 0;
};

// The dialogs in use: Qt's, unless a test put in its own.
Dialogs &dialogs();
// Puts in other dialogs (not owned); nullptr restores Qt's.
void setDialogs(Dialogs *d);

inline const QString DefaultMessageTitle = QStringLiteral("信息：");
inline const QString DefaultInputTitle = QStringLiteral("请输入：");

// The calls modules make: a missing title becomes the default title.
void showMessage(QWidget *parent, const Message &m);
void showMessage(QWidget *parent, const QString &text, Icon icon, const QString &title = QString());
bool askQuestion(QWidget *parent, const Message &m);
std::optional<QString> askInput(QWidget *parent, const QString &prompt, const QString &title,
                                const QString &initial = QString());
// When a file exists at path, asks whether to replace it: true when there is none or OK was
// pressed.
bool confirmReplace(QWidget *parent, const QString &path);
// The name a file of one kind is written under, whatever name was chosen for it: a name that
// does not end in "." + suffix (in any case) gets it appended, so a dot inside the name
// ("签到记录-2026.12.13") is no suffix; a name ending in one of the replaced suffixes (an older
// name of the same kind, "xls" for "xlsx") has that one changed into it. Suffixes without the dot.
QString fileNameWithSuffix(const QString &chosen, const QString &suffix, const QStringList &replaced = {});
// The save dialog of every export: the chosen name given its suffix as above, and a file of
// that name replaced only when the user says so (confirmReplace names the file written).
// "" when the dialog was cancelled or the file is not to be replaced.
QString askSaveFile(QWidget *parent, const QString &title, const QString &filter, const QString &suggested,
                    const QString &suffix, const QStringList &replaced = {});
// A choice among buttons (see Dialogs::choose); a missing title becomes the default title.
int askChoice(QWidget *parent, const QString &text, const QStringList &choices,
              const QString &title = QString());
// A masked input box for a password, without initial text.
std::optional<QString> askSecret(QWidget *parent, const QString &prompt, const QString &title);
// A progress dialog; a missing title becomes the default message title.
std::unique_ptr<ProgressDialog> showProgress(QWidget *parent, const QString &text, const QString &title,
                                             std::function<void()> cancelled);

} // namespace orvane
