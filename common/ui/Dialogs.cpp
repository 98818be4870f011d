/*
 * Carries out the Dialogs interface with Qt's own boxes and gives modules the calls they use.
 * dialogs() returns the set put in by setDialogs, or else one static QtDialogs, so every helper
 * below goes through whichever is in use. The helpers fill in default titles, and askSaveFile
 * chains the save dialog, fileNameWithSuffix and confirmReplace. QtProgress is a window-modal
 * dialog whose cancel runs the caller's callback once and keeps the dialog up until its owner
 * destroys it.
 */
#include "common/ui/Dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvane {

namespace {

// Icon::None, and any value not listed, gives a box without an icon.
QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A plain dialog rather than QProgressDialog, whose setValue runs a nested event loop when
// it is modal: a value posted by a worker must never run the window's other events inside it.
class QtProgress final : public ProgressDialog {
  public:
    QtProgress(QWidget *parent, const QString &text, const QString &title, std::function<void()> cancelled)
        : box_(parent), cancelled_(std::move(cancelled)) {
        box_.setObjectName(QStringLiteral("orvaneProgress"));
        box_.setWindowTitle(title);
        // Window-modal and shown rather than executed: input to parent is blocked, but no nested
        // event loop runs, so the caller's events keep going.
        box_.setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(&box_);
        auto *label = new QLabel(text, &box_);
        bar_ = new QProgressBar(&box_);
        bar_->setRange(0, 100);
        bar_->setValue(0);
        bar_->setMinimumWidth(260);
        auto *buttons = new QDialogButtonBox(&box_);
        QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        // Only a deliberate press cancels: Enter, meant for a box that has just closed, does not.
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
        layout->addWidget(label);
        layout->addWidget(bar_);
        layout->addWidget(buttons);
        // Cancel, Escape and the close button all end up here; the dialog stays open until
        // the work has stopped and its owner destroys it.
        QObject::connect(&box_, &QDialog::rejected, &box_, [this, cancel] {
            // QDialog::reject has just hidden the dialog, so it is shown again with its cancel
            // button disabled. The callback is moved out and emptied before it runs, so a second
            // rejection, even one made from inside fn, finds nothing to call; a moved-from
            // std::function is not reliably empty, hence the explicit nullptr.
            cancel->setEnabled(false);
            box_.show();
            if (cancelled_) {
                auto fn = std::move(cancelled_);
                cancelled_ = nullptr;
                fn();
            }
        });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &box_, &QDialog::reject);
        box_.show();
    }
    // Out-of-range percentages are clamped: 130 shows 100 and -5 shows 0.
    void setValue(int percent) override { bar_->setValue(std::clamp(percent, 0, 100)); }

  private:
    QDialog box_;
    QProgressBar *bar_ = nullptr;
    std::function<void()> cancelled_;
};

class QtDialogs final : public Dialogs {
  public:
    void message(QWidget *parent, const QString &text, Icon icon, const QString &title) override {
        QMessageBox box(qtIcon(icon), title, text, QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("orvaneMessage"));
        box.exec();
    }
    bool question(QWidget *parent, const QString &text, Icon icon, const QString &title) override {
        QMessageBox box(qtIcon(icon), title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
        box.setObjectName(QStringLiteral("orvaneQuestion"));
        // Only Ok gives true; any other result, Cancel included, gives false.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        return box.exec() == QMessageBox::Ok;
    }
    std::optional<QString> input(QWidget *parent, const QString &prompt, const QString &title,
                                 const QString &initial, bool masked) override {
        QInputDialog box(parent);
        box.setObjectName(QStringLiteral("orvaneInput"));
        if (masked)
            box.setTextEchoMode(QLineEdit::Password);
        box.setWindowTitle(title);
        box.setLabelText(prompt);
        box.setTextValue(initial);
        box.setOkButtonText(QStringLiteral("确定"));
        box.setCancelButtonText(QStringLiteral("取消"));
        // An accepted box returns its text even when that text is empty; only a rejected one gives
        // nullopt, so callers can tell an empty entry from cancelling.
        if (box.exec() != QDialog::Accepted)
            return std::nullopt;
        return box.textValue();
    }
    int choose(QWidget *parent, const QString &text, const QString &title,
               const QStringList &choices) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("orvaneChoice"));
        // buttons follows choices in order, so a button's index is its choice's index. The Cancel
        // button is not in the list, so pressing it, or ending the box without pressing a choice,
        // gives -1, as does an empty choices list.
        QList<QAbstractButton *> buttons;
        for (const QString &c : choices)
            buttons << box.addButton(c, QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.exec();
        return int(buttons.indexOf(box.clickedButton()));
    }
    QString openFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &dir) override {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    }
    QString saveFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &suggested) override {
        // Overwriting is not confirmed here: askSaveFile asks through confirmReplace about the
        // name after its suffix is fixed, which may differ from the one typed.
        return QFileDialog::getSaveFileName(parent, title, suggested, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    std::unique_ptr<ProgressDialog> progress(QWidget *parent, const QString &text, const QString &title,
                                             std::function<void()> cancelled) override {
        return std::make_unique<QtProgress>(parent, text, title, std::move(cancelled));
    }
    int runWindow(QDialog &window) override { return window.exec(); }
    bool choosePrinter(QWidget *parent, QPrinter &printer) override {
        // The dialog writes the user's choices straight into printer, so the caller prints with it
        // after Accepted.
        QPrintDialog box(&printer, parent);
        box.setObjectName(QStringLiteral("orvanePrint"));
        return box.exec() == QDialog::Accepted;
    }
};

// Not owned; null means the static QtDialogs in dialogs() is used.
Dialogs *current = nullptr;

} // namespace

Dialogs &dialogs() {
    static QtDialogs qt;
    return current ? *current : qt;
}

void setDialogs(Dialogs *d) {
    current = d;
}

void showMessage(QWidget *parent, const Message &m) {
    showMessage(parent, m.text, m.icon, m.title);
}

void showMessage(QWidget *parent, const QString &text, Icon icon, const QString &title) {
    dialogs().message(parent, text, icon, title.isEmpty() ? DefaultMessageTitle : title);
}

bool askQuestion(QWidget *parent, const Message &m) {
    return dialogs().question(parent, m.text, m.icon, m.title.isEmpty() ? DefaultMessageTitle : m.title);
}

std::optional<QString> askInput(QWidget *parent, const QString &prompt, const QString &title,
                                const QString &initial) {
    return dialogs().input(parent, prompt, title.isEmpty() ? DefaultInputTitle : title, initial);
}

bool confirmReplace(QWidget *parent, const QString &path) {
    // A folder of that name is no file to replace: the write fails and says so.
    const QFileInfo file(path);
    // exists() follows a link, so a link that points nowhere is caught by isSymLink and still
    // asked about; a path with nothing at it goes ahead without asking.
    if ((!file.exists() && !file.isSymLink()) || file.isDir())
        return true;
    return askQuestion(
        parent, {QStringLiteral("文件“%1”已存在,是否替换？").arg(file.fileName()), Icon::Question, {}});
}

// Checked in order: the suffix itself, then each replaced suffix in list order, then appending.
// With suffix "xlsx" and replaced {"xls"}: "book.xls" becomes "book.xlsx", "签到.2026.12" becomes
// "签到.2026.12.xlsx", "book." becomes "book.xlsx", and "" stays "", so a cancelled dialog stays
// cancelled.
QString fileNameWithSuffix(const QString &chosen, const QString &suffix, const QStringList &replaced) {
    if (chosen.isEmpty())
        return chosen;
    const QString dotted = QLatin1Char('.') + suffix;
    if (chosen.endsWith(dotted, Qt::CaseInsensitive)) {
        // "BOOK.XLSX" is written as typed: the suffix is there, only its case differs.
        return chosen;
    }
    for (const QString &old : replaced) {
        const QString oldDotted = QLatin1Char('.') + old;
        if (chosen.endsWith(oldDotted, Qt::CaseInsensitive))
            return chosen.left(chosen.size() - oldDotted.size()) + dotted;
    }
    // A name ending in "." is given the suffix after that dot.
    return chosen.endsWith(QLatin1Char('.')) ? chosen + suffix : chosen + dotted;
}

QString askSaveFile(QWidget *parent, const QString &title, const QString &filter, const QString &suggested,
                    const QString &suffix, const QStringList &replaced) {
    const QString chosen = dialogs().saveFile(parent, title, filter, suggested);
    if (chosen.isEmpty())
        return {}; // cancelled
    const QString file = fileNameWithSuffix(chosen, suffix, replaced);
    // Declining to replace gives "" just as cancelling does, so callers write nothing in either
    // case.
    return confirmReplace(parent, file) ? file : QString();
}

int askChoice(QWidget *parent, const QString &text, const QStringList &choices, const QString &title) {
    return dialogs().choose(parent, text, title.isEmpty() ? DefaultMessageTitle : title, choices);
}

std::optional<QString> askSecret(QWidget *parent, const QString &prompt, const QString &title) {
    return dialogs().input(parent, prompt, title.isEmpty() ? DefaultInputTitle : title, QString(), true);
}

std::unique_ptr<ProgressDialog> showProgress(QWidget *parent, const QString &text, const QString &title,
                                             std::function<void()> cancelled) {
    return dialogs().progress(parent, text, title.isEmpty() ? DefaultMessageTitle : title,
                              std::move(cancelled));
}

} // namespace orvane
