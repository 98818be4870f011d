#pragma once
// The window "添加学员": registers one new student in Trainee with the enrolled courses
// (picked from the three catalogues), a photo file and a responsible teacher. Opened on a
// student of the list it is "修改学员", filled from that row, and its save changes that row.
// GUI thread;
// every load and every save runs on the window's work queue, one after the other, so they
// never share the record set and a second save of the same number finds the first.
#include "common/ui/ModuleWindow.h"
#include "students/StudentFormState.h"
#include "students/StudentSave.h"

#include <QByteArray>
#include <QTime>

class QLabel;
class QListWidget;

namespace orvane::students {

class StudentFormWindow : public ModuleWindow {
    Q_OBJECT
  public:
    // Without edit: "添加学员", with the library's enrolment list. With edit: "修改学员" on that
    // student, with an enrolment list of its own.
    explicit StudentFormWindow(const ExportTexts &texts, std::optional<StudentEdit> edit = std::nullopt);

    bool isEditing() const { return edit_.has_value(); }
    // True once a save of this window changed the student it edits.
    bool savedChanges() const { return savedChanges_; }
    // The enrolment list the picker adds to and the save stores.
    QList<EnrolmentEntry> &enrolments() { return state_->enrolments; }

    // The bytes of the picture in 图片框1: what a save writes as the photo file.
    QByteArray picture() const { return picture_; }
    // The built-in placeholder picture (a 300 x 300 JPEG).
    static QByteArray placeholderPicture();
    // The filter of the photo's open-file dialog.
    static QString photoFilter();

    // The window's events, also reachable for tests.
    void save();
    void reset();
    void addEntry();
    void refreshProjects();
    void viewCourses();
    void choosePhoto();
    void pickTeacher();
    // 打印学员卡: the card of the student this window saved last (or edits).
    void printCard();
    // The number whose card 打印学员卡 prints; "" before the first save of a new student.
    QString cardNumber() const { return cardNumber_; }

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void fill(const StudentRow &row);
    StudentRow rowOfControls() const;
    void saveEdit(const StudentRow &row);
    void loadTeachers();
    void loadCatalogue(const QString &table, const QString &column, QListWidget *list);
    void projectSelected();
    void courseSelected();
    void shiftSelected();
    void showPicture();
    // Shows the courses added so far under the form (标签18).
    void showChosenCourses();
    void cardSaved(const QString &number);

    QListWidget *projects_;
    QListWidget *courses_;
    QListWidget *shifts_;
    QLabel *choice_;
    QLabel *photo_;
    QByteArray picture_;
    // The time of day the edited student's 报名时间 had: a save joins it to the chosen date.
    QTime openedAt_;
    // The file last confirmed in the open-file dialog.
    QString photoPath_;
    // The student being edited, as last read or saved.
    std::optional<StudentEdit> edit_;
    StudentFormState ownState_;
    StudentFormState *state_;
    bool pictureChosen_ = false;
    bool savedChanges_ = false;
    QString cardNumber_;
};

} // namespace orvane::students
