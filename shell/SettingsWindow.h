#pragma once
// The window "设置": edits the application directory's Config/user.ini as the desk reads it
// (the courses taught now as pairs of project and shift, card length, trial hours, voice and
// its texts, warnings, the desk's name, the management password), after the management
// password. Saving changes only the values that were changed; everything else in the file is
// kept. The catalogues and the students are read on the window's worker. GUI thread.
#include "common/core/SchoolSettings.h"
#include "common/ui/ModuleWindow.h"

#include <QHash>
#include <QStringList>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace orvane {
class Voice;
}

namespace orvane::shell {

// Asks for the management password of the school of appDir (the school's own, as its table
// Setting holds it; the settings file's when the school cannot be read) under title; a wrong
// one is told. True when the entry matches.
bool askManagementPasswordOf(const QString &appDir, const QString &title);

class SettingsWindow : public ModuleWindow {
    Q_OBJECT
  public:
    static WindowSpec form();
    // texts: database path, password and application directory; voice speaks the 试听
    // samples (may be null: silent).
    SettingsWindow(const ExportTexts &texts, Voice *voice);
    ~SettingsWindow() override;

    // Asks for the management password first; a wrong one is refused and the window never
    // opens (0). Otherwise as ModuleWindow::run.
    int run() override;
    // The password check of run(): true when the entry matches [KEY] key.
    bool askManagementPassword();

    // The Learning text the ticked pairs and kept rules make.
    QString learning() const;
    // Saves the changed values; false (with a message shown) when nothing could be saved.
    bool save();
    // The button 更换数据库密码: the management password again, then the new database key
    // (a random one, or one typed twice), then the key of the school's file changed with this
    // window's own connection closed (the change runs on the worker; the window reads the
    // school again afterwards). A school on a server is told where its password changes.
    void changeDatabaseKey();
    // True while a change of the database key runs.
    bool isChangingKey() const { return changingKey_; }
    // The project x shift pairs the current picks admit, as the rule line shows them ("" while
    // they are worked out).
    QString admittedPairsText() const { return pairsText_; }
    // True once the catalogues and students are read and the pairs are shown.
    bool isLoaded() const { return loaded_; }
    // How many students the current picks admit (-1 while counting).
    int admittedCount() const { return admitted_; }

    // The sample name put into the 试听 texts.
    static inline const QString SampleName = QStringLiteral("张三");

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    struct Catalogues {
        QStringList projects;
        QStringList shifts;
        QStringList courseNames; // the course catalogue
        QStringList courses;     // every student's enrolment text
        bool read = false;
    };
    void showCatalogues(const Catalogues &c);
    void picksChanged();
    void speakSample(const QString &key);
    // The pairs of the catalogues that learning admits, as 设置 lists them.
    QString pairsOf(const QString &learning) const;
    static QString describePairs(const QString &learning, const QStringList &projects,
                                 const QStringList &shifts, const QStringList &courses);
    // The application directory's file, with the school's values of its table.
    SchoolSettings settings();

    Voice *voice_;
    QWidget *pairs_ = nullptr;
    QLabel *ruleText_ = nullptr;
    QLabel *admittedText_ = nullptr;
    QList<QCheckBox *> picks_;                    // ticked: their rule is taught now
    QHash<QString, QString> saved_;               // "section/key" -> the value as last read or saved
    QStringList students_;                        // the enrolment texts read at set-up
    QStringList projects_, shifts_, courseNames_; // the catalogues read at set-up
    QString pairsText_;
    bool loaded_ = false;
    bool changingKey_ = false;
    int admitted_ = -1;
    int countGeneration_ = 0;
};

} // namespace orvane::shell
