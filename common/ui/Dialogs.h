#pragma once
// Every message box, question, input box and file dialog of the system goes through this
// interface, so that tests can put in a scripted one. Used on the GUI thread only.
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace orvane {

enum class Icon { None, Information, Exclamation, Question, Error };

// A message as the system shows it: text, icon and title ("" = the box's default title).
struct Message {
    QString text;
    Icon icon = Icon::Information;
    QString title;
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
    // File dialogs: the chosen path, "" when cancelled.
    virtual QString openFile(QWidget *parent, const QString &title, const QString &filter) = 0;
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &filter,
                             const QString &suggested) = 0;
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
// A choice among buttons (see Dialogs::choose); a missing title becomes the default title.
int askChoice(QWidget *parent, const QString &text, const QStringList &choices, const QString &title = QString());
// A masked input box for a password, without initial text.
std::optional<QString> askSecret(QWidget *parent, const QString &prompt, const QString &title);

} // namespace orvane
