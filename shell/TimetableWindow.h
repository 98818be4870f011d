#pragma once
// The window "课程表": the school's week of sessions (table Timetable) as a grid of the real
// project x shift pairs by weekday, with each session's times, and the sessions added,
// changed and removed below it, after the management password. Overlapping sessions are
// allowed; a session ending past midnight is refused with a message. The catalogues and the
// timetable are read and written on the window's worker. GUI thread.
#include "common/core/Timetable.h"
#include "common/ui/ModuleWindow.h"

#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;

namespace orvane::shell {

class TimetableWindow : public ModuleWindow {
    Q_OBJECT
  public:
    static WindowSpec form();
    // texts: database path, password and application directory.
    explicit TimetableWindow(const ExportTexts &texts);
    ~TimetableWindow() override;

    // Asks for the management password first; a wrong one is refused and the window never
    // opens (0). Otherwise as ModuleWindow::run.
    int run() override;

    // The sessions as last read (after a change: as read again).
    const QList<Session> &sessions() const { return sessions_; }
    // True while nothing is being read or written.
    bool isIdle() const { return !busy_; }
    // The session the editors describe.
    Session edited() const;

    // The buttons: store the edited session as a new one, in place of the selected one, or
    // remove the selected one. False when nothing was started (a message says why).
    bool add();
    bool change();
    bool remove();

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    struct Read {
        QStringList projects;
        QStringList shifts;
        std::optional<QList<Session>> sessions;
        bool catalogues = false;
    };
    void reload(const QString &done = QString());
    void showRead(const Read &read, const QString &done);
    void fillGrid();
    void cellChosen(int row, int column);
    void sessionChosen();
    // Runs a write on the worker, then reads again; message is shown when it fails.
    void write(std::function<bool(Database &)> deed, const QString &done, const QString &failed);

    QTableWidget *grid_ = nullptr;
    QTreeWidget *list_ = nullptr;
    QComboBox *project_ = nullptr;
    QComboBox *shift_ = nullptr;
    QComboBox *weekday_ = nullptr;
    QLineEdit *start_ = nullptr;
    QLineEdit *end_ = nullptr;
    QLabel *status_ = nullptr;
    QStringList projects_, shifts_;
    QList<Session> sessions_;
    bool busy_ = false;
};

} // namespace orvane::shell
