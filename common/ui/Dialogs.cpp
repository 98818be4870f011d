#include "common/ui/Dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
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
    QString openFile(QWidget *parent, const QString &title, const QString &filter) override {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    }
    QString saveFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &suggested) override {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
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

bool confirmReplace(QWidget *parent, const QString &path) {
    // A folder of that name is no file to replace: the write fails and says so.
    const QFileInfo file(path);
    if ((!file.exists() && !file.isSymLink()) || file.isDir())
        return true;
    return askQuestion(parent, {QStringLiteral("文件“%1”已存在,是否替换？").arg(file.fileName()), Icon::Question, {}});
}

std::optional<QString> askSecret(QWidget *parent, const QString &prompt, const QString &title) {
    return dialogs().input(parent, prompt, title.isEmpty() ? DefaultInputTitle : title, QString(), true);
}

} // namespace orvane
