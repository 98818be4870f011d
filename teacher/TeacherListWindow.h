#pragma once
// The window "老师管理": the teachers in a list, a search by badge number or name, and a
// pop-up menu that marks a teacher resigned or deletes one. GUI thread for the controls, the
// menu and the question; every database step (show all, search, resign, delete, the reload
// after an action) runs on the window's work queue in the order asked, so none of them
// shares the record set with another.
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"

class QMenu;

namespace orvane::teacher {

class TeacherListWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit TeacherListWindow(const ExportTexts &texts);

    QMenu *menu() const { return menu_; }
    RowTableModel *rows() const { return rows_; }

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    enum class Action { Resign, Delete };

    void showAll();
    void search();
    void popUpMenu(const QPoint &pos);
    int selectedRow() const;
    void act(Action action);

    QMenu *menu_ = nullptr;
    RowTableModel *rows_ = nullptr;
};

} // namespace orvane::teacher
