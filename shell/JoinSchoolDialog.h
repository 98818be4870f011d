#pragma once
// 加入学校服务器: the first start's way to make this computer another desk of a school kept
// on a server. A form for the server, the database, the user and the password (masked); the
// join itself (joinServerSchool) refuses with its own reason and leaves nothing behind, and
// the form then comes back with what was typed. GUI thread.
#include <QDialog>
#include <QString>

class QLineEdit;

namespace orvane::shell {

class JoinSchoolDialog : public QDialog {
  public:
    explicit JoinSchoolDialog(QWidget *parent = nullptr);

    // The libpq connection string of the fields (without the password): "host=… port=…
    // dbname=… user=…", a server typed as host:port giving both; "" while one is empty.
    QString conninfo() const;
    QString password() const;

  private:
    QLineEdit *server_ = nullptr;
    QLineEdit *database_ = nullptr;
    QLineEdit *user_ = nullptr;
    QLineEdit *password_ = nullptr;
};

// A value of a libpq connection string: as it is when plain, else in single quotes with "'"
// and "\" escaped.
QString conninfoValue(const QString &value);

// Shows the form until appDir joins the school on the server it names or the form is
// cancelled; each refusal is told and the form comes back. True when appDir joined.
bool joinSchoolServer(const QString &appDir, QWidget *parent);

} // namespace orvane::shell
