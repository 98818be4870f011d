#pragma once
// The window "学员课时": one student's lesson packages with what was bought, used and is left
// and until when each is valid; 续费 adds a package for one of the student's enrolments, and
// 更正 and 删除 change or remove the selected one after the management password, each logged
// with the desk's name and the time. Threading: controls, questions and messages on the GUI
// thread; every read and write on the window's work queue.
#include "common/core/Enrolment.h"
#include "common/core/LessonPackage.h"
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"

#include <QList>

class QTreeView;

namespace orvane::students {

class StudentLessonsWindow : public ModuleWindow {
    Q_OBJECT
  public:
    StudentLessonsWindow(const ExportTexts &texts, const QString &number);
    ~StudentLessonsWindow() override;

    RowTableModel *packagesList() const { return model_; }
    // The packages listed, in list order (GUI thread).
    const QList<LessonPackage> &packages() const { return packages_; }
    // True while a read or write runs.
    bool isBusy() const { return busy_; }

    // 续费: a package for the chosen enrolment from the fields.
    void renew();
    // 更正: the selected package takes the fields' values, after the management password.
    void correct();
    // 删除: the selected package is removed, after the password and a question.
    void remove();

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void reload();
    // The fields show the selected package.
    void showSelected();
    // The package the fields describe (enrolment, lessons, used, validity, amount, remark),
    // or a message saying what is wrong with them.
    std::optional<LessonPackage> fromFields(bool withUsed);
    bool passwordGiven();
    // Runs the write on the worker; then says done or failed and reads the list again.
    void store(std::function<bool(Database &)> write, const QString &done);

    QString number_;
    QString name_;
    QList<EnrolmentEntry> enrolments_;
    QString managementKey_; // the school's, read with the packages
    QList<LessonPackage> packages_;
    QTreeView *view_ = nullptr;
    RowTableModel *model_ = nullptr;
    bool busy_ = false;
};

} // namespace orvane::students
