/*
 * Asks for the server, database, user and password of a school kept on a server, and retries the
 * join until it succeeds or is cancelled. The constructor builds the four fields from one table.
 * conninfo splits a host:port and quotes each value through conninfoValue. joinSchoolServer runs
 * the form, hands its conninfo and password to joinServerSchool, and on a refusal shows
 * refusalText with the tool's error. It then shows the same form again, so the typed values are
 * kept.
 */
#include "shell/JoinSchoolDialog.h"

#include "common/school/ServerSetup.h"
#include "common/ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace orvane::shell {

JoinSchoolDialog::JoinSchoolDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("加入学校服务器"));
    setObjectName(QStringLiteral("加入学校服务器"));
    auto *form = new QFormLayout(this);
    auto *intro = new QLabel(QStringLiteral("这台电脑作为学校的又一个签到台, 使用学校服务器上的数据。\n"
                                            "服务器、数据库、用户和密码请向学校的管理员询问。"),
                             this);
    intro->setWordWrap(true);
    form->addRow(intro);
    // The fields, by the names tests and tools find them by.
    const struct {
        const char *label;
        const char *name;
        QLineEdit **field;
        const char *hint;
    } fields[] = {
        {"服务器:", "服务器", &server_, "192.168.1.10 或 192.168.1.10:5432"},
        {"数据库:", "数据库", &database_, "school"},
        {"用户:", "用户", &user_, "orvane_desk"},
        {"密码:", "密码", &password_, ""},
    };
    for (const auto &f : fields) {
        *f.field = new QLineEdit(this);
        (*f.field)->setObjectName(QString::fromUtf8(f.name));
        (*f.field)->setPlaceholderText(QString::fromUtf8(f.hint));
        form->addRow(QString::fromUtf8(f.label), *f.field);
    }
    // Masked after the loop, which is where the field is created.
    password_->setEchoMode(QLineEdit::Password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("加入"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("加入"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Ok accepts only once server, database and user are filled; the password may be empty.
        if (conninfo().isEmpty())
            showMessage(this, QStringLiteral("请填写服务器、数据库和用户。"), Icon::Information,
                        windowTitle());
        else
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(420, sizeHint().height());
}

QString conninfoValue(const QString &value) {
    // Values of letters, digits and . _ / : - go unquoted. Any other value is quoted: "my school"
    // gives 'my school', and o'k gives 'o\'k'.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/:\\-]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString quoted = value;
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString JoinSchoolDialog::conninfo() const {
    QString host = server_->text().trimmed();
    const QString database = database_->text().trimmed(), user = user_->text().trimmed();
    if (host.isEmpty() || database.isEmpty() || user.isEmpty())
        return QString();
    QString port;
    // host:port; an address in brackets ([::1]:5432) or a bare IPv6 address keeps its colons.
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]+\\]|[^:\\[\\]]+):([0-9]+)$"));
    if (const QRegularExpressionMatch m = withPort.match(host); m.hasMatch()) {
        host = m.captured(1);
        port = m.captured(2);
        // The brackets go from the host: "[::1]" becomes "::1", which then passes conninfoValue
        // unquoted.
        if (host.startsWith(QLatin1Char('[')))
            host = host.mid(1, host.size() - 2);
    }
    QString text = QStringLiteral("host=%1").arg(conninfoValue(host));
    if (!port.isEmpty())
        text += QStringLiteral(" port=%1").arg(port);
    return text + QStringLiteral(" dbname=%1 user=%2").arg(conninfoValue(database), conninfoValue(user));
}

QString JoinSchoolDialog::password() const {
    return password_->text();
}

namespace {

QString refusalText(school::JoinRefusal refusal) {
    using school::JoinRefusal;
    switch (refusal) {
    case JoinRefusal::CannotConnect:
        return QStringLiteral("无法连接数据库服务器,请检查服务器地址、数据库名称和网络。");
    case JoinRefusal::WrongPassword:
        return QStringLiteral("数据库密码错误,请检查用户和密码。");
    case JoinRefusal::NoSchool:
        return QStringLiteral("这个数据库里没有学校的数据表,请检查数据库名称。");
    case JoinRefusal::MissingRights:
        return QStringLiteral("这个用户不能读写学校的数据表,请学校的管理员在服务器上运行下面的语句:");
    case JoinRefusal::HoldsAFile:
        return QStringLiteral("这个目录里已经有一个学校的数据库文件。");
    // Bad arguments, a general failure and None share the plain sentence after the switch.
    case JoinRefusal::BadArguments:
    case JoinRefusal::Failed:
    case JoinRefusal::None:
        break;
    }
    return QStringLiteral("无法加入学校服务器。");
}

} // namespace

bool joinSchoolServer(const QString &appDir, QWidget *parent) {
    JoinSchoolDialog form(parent);
    // Only a cancel or a successful join leaves the loop.
    for (;;) {
        if (dialogs().runWindow(form) != QDialog::Accepted)
            return false;
        QStringList report;
        QString error;
        school::JoinRefusal refusal = school::JoinRefusal::None;
        if (school::joinServerSchool(appDir, form.conninfo(), form.password(), &report, &error, &refusal))
            return true;
        // The tools' own reason under the sentence for the person; it never holds the password.
        showMessage(parent, QStringLiteral("对不起,%1\n\n%2").arg(refusalText(refusal), error),
                    Icon::Exclamation, QStringLiteral("加入学校服务器"));
    }
}

} // namespace orvane::shell
