#include "common/ui/Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace orvane {

namespace {

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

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
        if (box.exec() != QDialog::Accepted)
            return std::nullopt;
        return box.textValue();
    }
    int choose(QWidget *parent, const QString &text, const QString &title, const QStringList &choices) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setObjectName(QStringLiteral("orvaneChoice"));
        QList<QAbstractButton *> buttons;
        for (const QString &c : choices)
            buttons << box.addButton(c, QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        box.exec();
        return int(buttons.indexOf(box.clickedButton()));
    }
    QString openFile(QWidget *parent, const QString &title, const QString &filter) override {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    }
    QString saveFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &suggested) override {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
};

Dialogs *current = nullptr;

} // namespace

Dialogs &dialogs() {
    static QtDialogs qt;
    return current ? *current : qt;
}

void setDialogs(Dialogs *d) { current = d; }

void showMessage(QWidget *parent, const Message &m) { showMessage(parent, m.text, m.icon, m.title); }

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

int askChoice(QWidget *parent, const QString &text, const QStringList &choices, const QString &title) {
    return dialogs().choose(parent, text, title.isEmpty() ? DefaultMessageTitle : title, choices);
}

std::optional<QString> askSecret(QWidget *parent, const QString &prompt, const QString &title) {
    return dialogs().input(parent, prompt, title.isEmpty() ? DefaultInputTitle : title, QString(), true);
}

} // namespace orvane
