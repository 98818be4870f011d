#pragma once
// The window "学员管理": every student of Trainee in a list with a search on one of four
// columns, a pop-up menu that edits, graduates, completes or deletes the selected student, and
// the student cards of the selected students (or of those registered in a range of days).
// After an action the list shows again what it showed: the search result, or every student.
// Threading: controls, questions and messages on the GUI thread; every load, search and
// action runs on the window's work queue, one after the other, and a load's rows reach the
// list in batches posted back to the GUI thread. The list keeps showing the rows of the last
// load until the first batch of the next one replaces them all at once: it is never drawn
// empty between two loads.
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"

#include "students/StudentSave.h"

#include <atomic>
#include <optional>
#include <vector>

class QMenu;
class QTreeView;

namespace orvane::students {

class StudentListWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit StudentListWindow(const ExportTexts &texts);
    ~StudentListWindow() override;

    void done(int r) override;

    QMenu *menu() const { return menu_; }
    RowTableModel *rows() const { return model_; }
    // The key of each listed row (its row in Trainee), in list order.
    const std::vector<qint64> &keys() const { return keys_; }

    // Rows are built on the worker and posted in batches: the first after FirstBatchMs of
    // walking (at most BatchRows rows), so that the list shows at once, then batches that
    // double from BatchRows up to MaxBatchRows.
    static constexpr int FirstBatchMs = 15;
    static constexpr int BatchRows = 4000;
    static constexpr int MaxBatchRows = 32000;
    // Rows that arrive after the first batch are added to the list at most this often: each
    // addition costs the view a layout of the whole list and a paint, and rows beyond the
    // screen need not show the moment they are read (the scroll bar grows in steps).
    static constexpr int AppendEveryMs = 400;
    // A load of at least this many rows hands the heap's free memory back to the system.
    static constexpr int TrimAfterRows = 100000;

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    // What the list shows: every student, or those whose column equals the keyword.
    struct Shown {
        bool all = true;
        QString column; // the searched column; "" when the criterion names none
        QString keyword;
        bool partial = false; // any part of the text matches
        QString criterion;    // as 组合框1 named it, for the message of no match
    };
    // Lists every student.
    void showAll();
    void search();
    // Lists what the list showed before an action again, selecting the row with selectKey.
    void reload(qint64 selectKey = 0);
    // Starts the load of shown; quiet leaves out the not-found message.
    void load(const Shown &shown, bool quiet, qint64 selectKey);
    // The first rows of load replace what the list shows; later ones are added at its end.
    void showRows(int load, RowBatch rows, std::vector<qint64> keys);
    // Adds the rows held back since the last addition to the list.
    void appendHeld();
    // Opens "修改学员" on the selected student, read afresh by its key.
    void edit();
    void editStudent(const StudentEdit &student);
    // Graduate (true) or complete (false) the selected student.
    void mark(bool graduate);
    void remove();
    // "学员课时": the selected student's lesson packages, in a window of their own.
    void showLessons();
    // "导出课时": every lesson package of the school, with what is left, into a workbook.
    void exportPackages();
    void popUpMenu(const QPoint &pos);
    // The cards of the selected students, or, with none selected, of those registered in a
    // range of days asked for.
    void printCards();
    // The selected row: 学员编号, 学员姓名 and key; nothing when no row is selected.
    struct Selected {
        QString number;
        QString name;
        qint64 key = 0;
    };
    std::optional<Selected> selected() const;

    // Starts a load: a newer one makes the older one stop and drops what it still posts.
    int beginLoad();
    // On the worker: lists the students whose column equals key exactly (every student when
    // column is empty) or, partial, those whose column holds key (the exact ones first),
    // numbered from 1, in batches. The number listed, or one of these:
    static constexpr int FillFailed = -1; // the table could not be read (whole)
    static constexpr int Superseded = -2; // a newer load was asked for; the rest is dropped
    int fill(int load, const QString &column, const QString &key, bool partial);
    bool isCurrent(int load) const { return latestLoad_.load() == load; }

    QTreeView *view_ = nullptr;
    RowTableModel *model_ = nullptr;
    QMenu *menu_ = nullptr;
    std::atomic<int> latestLoad_{0};
    int shownLoad_ = 0; // the load whose rows the list shows (GUI thread)
    std::vector<qint64> keys_;
    // Batches of the shown load not yet in the list, added by appendTimer_ or at the load's end.
    std::vector<RowBatch> held_;
    QTimer *appendTimer_ = nullptr;
    Shown shown_;
    Qt::SortOrder lessonsOrder_ = Qt::DescendingOrder; // the next click sorts ascending
};

} // namespace orvane::students
