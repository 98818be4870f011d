#pragma once
// The window that lists a catalogue's names and renames or deletes one through its pop-up
// menu. GUI thread for the list, menu and questions; every database step (the count for a
// question, load, rename, delete) runs on the window's work queue in the order asked, each
// change followed by a reload.
#include "catalogue/CatalogueVariant.h"
#include "common/ui/ModuleWindow.h"

class QMenu;

namespace orvane::catalogue {

class CatalogueManageWindow : public ModuleWindow {
    Q_OBJECT
  public:
    CatalogueManageWindow(const CatalogueVariant &variant, const ExportTexts &texts);

    QMenu *menu() const { return menu_; }

  protected:
    Message openFailedMessage() const override { return v_.manageOpenFailed; }
    Message bindFailedMessage() const override { return v_.manageBindFailed; }
    void setUp() override;

  private:
    void load();
    void popUpMenu(const QPoint &pos);
    QString selectedName() const;
    // Renames the selected name, in the students' enrolment and the course rule as well,
    // after a question that says how many students that touches.
    void rename();
    // Deletes the selected name after a question that says how many students still use it.
    void remove();

    const CatalogueVariant &v_;
    QMenu *menu_ = nullptr;
};

} // namespace orvane::catalogue
