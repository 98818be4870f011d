/*
 * Implements every Dialogs call without a person. Each call appends a ShownDialog to shown, then
 * takes its answer from the front of the matching queue, with a fixed answer when that queue is
 * empty. The object installs itself with setDialogs() in its constructor and removes itself in its
 * destructor. So the dialogs asked for by the code under test come here only while the object
 * lives.
 */
#include "tests/support/ScriptedDialogs.h"

#include <QDialog>

namespace orvane::test {

ScriptedDialogs::ScriptedDialogs() {
    setDialogs(this);
}
ScriptedDialogs::~ScriptedDialogs() {
    setDialogs(nullptr);
}

void ScriptedDialogs::message(QWidget *, const QString &text, Icon icon, const QString &title) {
    shown.push_back({ShownDialog::MessageBox, text, icon, title, {}, {}});
}

bool ScriptedDialogs::question(QWidget *, const QString &text, Icon icon, const QString &title) {
    shown.push_back({ShownDialog::Question, text, icon, title, {}, {}});
    // An empty queue answers false, as Cancel would.
    if (questionAnswers.empty())
        return false;
    const bool a = questionAnswers.front();
    questionAnswers.pop_front();
    return a;
}

std::optional<QString> ScriptedDialogs::input(QWidget *, const QString &prompt, const QString &title,
                                              const QString &initial, bool masked) {
    shown.push_back({ShownDialog::Input, prompt, Icon::None, title, initial, {}, masked});
    if (inputAnswers.empty())
        return std::nullopt;
    // A queued nullopt stands for a cancelled box, just like an empty queue. A queued empty string
    // is returned as an empty answer.
    const bool answered = inputAnswers.front().has_value();
    const QString text = inputAnswers.front().value_or(QString());
    inputAnswers.pop_front();
    if (!answered)
        return std::nullopt;
    return text;
}

int ScriptedDialogs::choose(QWidget *, const QString &text, const QString &title,
                            const QStringList &choices) {
    // The choices are kept where a file dialog keeps its filter.
    shown.push_back({ShownDialog::Choice, text, Icon::Question, title, {}, choices.join('|')});
    if (choiceAnswers.empty())
        return -1;
    const int a = choiceAnswers.front();
    choiceAnswers.pop_front();
    return a;
}

QString ScriptedDialogs::openFile(QWidget *, const QString &title, const QString &filter,
                                  const QString &dir) {
    shown.push_back({ShownDialog::OpenFile, {}, Icon::None, title, dir, filter});
    if (fileAnswers.empty())
        return {};
    const QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

QString ScriptedDialogs::saveFile(QWidget *, const QString &title, const QString &filter,
                                  const QString &suggested) {
    shown.push_back({ShownDialog::SaveFile, {}, Icon::None, title, suggested, filter});
    // openFile and saveFile take from the same fileAnswers queue, so the answers are used in the
    // order the two dialogs are asked for.
    if (fileAnswers.empty())
        return {};
    const QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

namespace {
class ScriptedProgress final : public ProgressDialog {
  public:
    ScriptedProgress(ScriptedDialogs &owner, std::function<void()> cancelled)
        : owner_(owner), cancelled_(std::move(cancelled)) {
        // Counts itself into owner_.openProgress until it is destroyed, so the ScriptedDialogs
        // must outlive every progress dialog it returned.
        ++owner_.openProgress;
    }
    ~ScriptedProgress() override { --owner_.openProgress; }
    void setValue(int percent) override {
        owner_.progressValues.push_back(percent);
        // Fires cancelled_ at most once. With cancelProgressAt 50 and the values 10, 50, 80, all
        // three are recorded and the callback runs at 50 only.
        if (owner_.cancelProgressAt && percent >= *owner_.cancelProgressAt && cancelled_) {
            // It is cleared before the call, so a setValue made from inside the callback cannot
            // run it again.
            auto fn = std::move(cancelled_);
            cancelled_ = nullptr;
            fn();
        }
    }

  private:
    ScriptedDialogs &owner_;
    std::function<void()> cancelled_;
};
} // namespace

std::unique_ptr<ProgressDialog> ScriptedDialogs::progress(QWidget *, const QString &text,
                                                          const QString &title,
                                                          std::function<void()> cancelled) {
    shown.push_back({ShownDialog::Progress, text, Icon::None, title, {}, {}});
    // The returned dialog keeps a reference to this object together with the cancel callback.
    return std::make_unique<ScriptedProgress>(*this, std::move(cancelled));
}

QStringList ScriptedDialogs::messageTexts() const {
    // Only message boxes count; the texts of questions and other boxes are left out.
    QStringList out;
    for (const ShownDialog &d : shown)
        if (d.kind == ShownDialog::MessageBox)
            out << d.text;
    return out;
}

int ScriptedDialogs::runWindow(QDialog &window) {
    shown.push_back({ShownDialog::Window, {}, Icon::None, window.windowTitle(), {}, {}});
    if (!onWindow)
        return QDialog::Rejected;
    return onWindow(window);
}

bool ScriptedDialogs::choosePrinter(QWidget *, QPrinter &) {
    shown.push_back({ShownDialog::Printer, {}, Icon::None, {}, {}, {}});
    if (printerAnswers.empty())
        return false;
    const bool a = printerAnswers.front();
    printerAnswers.pop_front();
    return a;
}

} // namespace orvane::test
