#pragma once
// The window "学员管理": every student of Trainee in a list with a search on one of four
// columns, and a pop-up menu that graduates, completes or deletes the selected student.
// Threading: controls, questions and messages on the GUI thread; every load, search and
// action runs on the window's work queue, one after the other, and a load's rows reach the
// list in batches posted back to the GUI thread.
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"

#include <atomic>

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

    // Rows are built on the worker and posted in batches: the first after FirstBatchMs of
    // walking (at most BatchRows rows), so that the list shows at once, then batches that
    // double from BatchRows up to MaxBatchRows.
    static constexpr int FirstBatchMs = 15;
    static constexpr int BatchRows = 4000;
    static constexpr int MaxBatchRows = 32000;

protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

private:
    // Lists every student. clearNow empties the list at once (a click, the opening); after an
    // action the reload empties it when it starts.
    void showAll(bool clearNow);
    void search();
    // Graduate (true) or complete (false) the selected student.
    void mark(bool graduate);
    void remove();
    void popUpMenu(const QPoint &pos);
    // 学员编号 of the selected row; nothing when no row is selected.
    std::optional<QString> selectedNumber() const;

    // Starts a load: a newer one makes the older one stop and drops what it still posts.
    int beginLoad(bool clearNow);
    // On the worker: lists the students whose column equals key exactly (every student when
    // column is empty), numbered from 1, in batches. The number listed, or one of these:
    static constexpr int FillFailed = -1; // the table could not be read (whole)
    static constexpr int Superseded = -2; // a newer load was asked for; the rest is dropped
    int fill(int load, const QString &column, const QString &key);
    bool isCurrent(int load) const { return latestLoad_.load() == load; }

    QTreeView *view_ = nullptr;
    RowTableModel *model_ = nullptr;
    QMenu *menu_ = nullptr;
    std::atomic<int> latestLoad_{0};
};

} // namespace orvane::students
