#pragma once
// The window "新增老师" that adds one teacher at a time to Teacher, refusing a badge number
// the table already holds. GUI thread; the check and the write run on the window's work
// queue, so two quick clicks add one after the other and the second finds the first.
#include "common/ui/ModuleWindow.h"

namespace orvane::teacher {

class TeacherAddWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit TeacherAddWindow(const ExportTexts &texts);

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void add();
};

} // namespace orvane::teacher
