#pragma once
// Dialogs for tests: records every box shown and answers from queues instead of waiting for
// a person. Installs itself for its lifetime. GUI thread.
#include "common/ui/Dialogs.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace orvane::test {

struct ShownDialog {
    enum Kind { MessageBox, Question, Input, OpenFile, SaveFile, Progress, Choice, Window, Printer } kind;
    QString text; // a file dialog's filter
    Icon icon = Icon::None;
    QString title;
    QString initial;
    QString filter;      // the filter of a file dialog
    bool masked = false; // an input box whose entry is hidden
};

class ScriptedDialogs : public Dialogs {
  public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void message(QWidget *, const QString &text, Icon icon, const QString &title) override;
    bool question(QWidget *, const QString &text, Icon icon, const QString &title) override;
    std::optional<QString> input(QWidget *, const QString &prompt, const QString &title,
                                 const QString &initial, bool masked = false) override;
    int choose(QWidget *, const QString &text, const QString &title, const QStringList &choices) override;
    // The folder the dialog starts in is recorded as its initial text.
    QString openFile(QWidget *, const QString &title, const QString &filter, const QString &dir) override;
    QString saveFile(QWidget *, const QString &title, const QString &filter,
                     const QString &suggested) override;
    std::unique_ptr<ProgressDialog> progress(QWidget *, const QString &text, const QString &title,
                                             std::function<void()> cancelled) override;
    int runWindow(QDialog &window) override;
    bool choosePrinter(QWidget *, QPrinter &printer) override;

    // Answers, used in order; when a queue is empty: Cancel, nothing, "".
    std::deque<bool> questionAnswers;
    std::deque<std::optional<QString>> inputAnswers;
    std::deque<QString> fileAnswers;
    std::deque<int> choiceAnswers; // the index pressed; -1 (closed) when empty
    // Drives a window of runWindow (recorded with its title) and gives its result; without one
    // the window is closed unseen (Rejected). The window is not shown unless the handler shows it.
    std::function<int(QDialog &)> onWindow;
    // Answers of the print dialog (recorded as Printer), used in order: true prints to the
    // printer as the caller set it up; false (also when empty) cancels.
    std::deque<bool> printerAnswers;

    // A progress dialog presses Cancel once it is told this percentage (or more).
    std::optional<int> cancelProgressAt;
    // Every percentage the progress dialogs were told, and how many are open now.
    std::vector<int> progressValues;
    int openProgress = 0;

    std::vector<ShownDialog> shown;
    // Texts of the message boxes shown so far, in order.
    QStringList messageTexts() const;
};

} // namespace orvane::test
