#pragma once
// The window "欲加入老师": the teacher names to choose the responsible teacher from. A double
// click on a name chooses it and closes the window. GUI thread.
#include <QDialog>
#include <QStringList>

namespace orvane::students {

class TeacherPickerWindow : public QDialog {
    Q_OBJECT
  public:
    TeacherPickerWindow(const QStringList &teachers, QWidget *parent = nullptr);

    // The name double-clicked, "" when the window was closed otherwise.
    QString chosen() const { return chosen_; }

  private:
    QString chosen_;
};

} // namespace orvane::students
