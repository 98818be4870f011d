#pragma once
// The window "学员提醒": the lists of students to call (StudentLists.h), one tab each, each
// sortable by any column, exported to a workbook or printed as a table with the school's name,
// the list's title, the date and page numbers. Lives on the GUI thread; the lists are read on
// the window's worker, from one state of the school.
#include "common/core/StudentLists.h"
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"

#include <QSortFilterProxyModel>
#include <vector>

class QPrinter;
class QTabWidget;
class QTreeView;

namespace orvane::students {

// Orders a list's rows by a column: numbers by value, other texts as texts.
class ListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    ListSortModel(QList<bool> numberColumns, QObject *parent);

  protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

  private:
    QList<bool> numbers_;
};

class ReminderWindow : public ModuleWindow {
    Q_OBJECT
  public:
    // openOn: the title of the list shown first (the first list when no list has it).
    explicit ReminderWindow(const ExportTexts &texts, const QString &openOn = QString());
    ~ReminderWindow() override;

    static WindowSpec form();

    // The list of each tab, in the tabs' order.
    struct Tab {
        const lists::StudentList *list = nullptr;
        RowTableModel *rows = nullptr;
        ListSortModel *sorted = nullptr;
        QTreeView *view = nullptr;
    };
    const std::vector<Tab> &tabs() const { return tabs_; }
    // The tab shown now.
    const Tab &currentTab() const;
    void showList(const QString &title);
    // True from the start of a load until its last rows are shown.
    bool isLoading() const { return loading_; }
    // Reads every list again.
    void reload();

    // Paints the shown list, in its shown order, on printer (the preview's pages, a PDF).
    void printTo(QPrinter *printer);

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void exportShown();
    void printShown();
    void showCount();

    QTabWidget *tabWidget_ = nullptr;
    std::vector<Tab> tabs_;
    QString schoolName_; // read with the lists, for printing
    QDate readOn_;       // the day the lists were read, for printing
    bool loading_ = false;
    QString openOn_;
};

} // namespace orvane::students
