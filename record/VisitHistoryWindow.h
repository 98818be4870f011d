#pragma once
// The window "签到历史": the visits of a range of days, searched and filtered, newest first,
// with a count line, a chart stacked by class type, one student's visits with totals per month,
// and an export to a workbook. Lives on the GUI thread; every read runs on the window's
// worker, and a load that a newer one supersedes stops and shows nothing more.
#include "common/core/StudentLists.h"
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"
#include "record/VisitHistory.h"

#include <QDate>
#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeView;

namespace orvane::record {

class VisitChart;

class VisitHistoryWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit VisitHistoryWindow(const ExportTexts &texts);
    ~VisitHistoryWindow() override;

    static WindowSpec form();

    RowTableModel *visits() const { return visits_; }
    RowTableModel *studentVisits() const { return studentVisits_; }
    RowTableModel *monthTotalList() const { return monthTotals_; }
    VisitChart *chart() const { return chart_; }
    QString countText() const;
    // True from the start of a load until its last rows, count and chart are shown.
    bool isLoading() const { return loading_; }
    bool isLoadingStudent() const { return loadingStudent_; }
    // The student view's attendance at the timetable ("" when the timetable has none of the
    // student's sessions).
    QLabel *attendanceLabel() const { return attendance_; }
    // Runs on the worker at the start of every load (tests hold a load there).
    void setLoadGate(std::function<void()> gate) { loadGate_ = std::move(gate); }

    // Shows the range and loads it.
    void setRange(const QDate &from, const QDate &to);
    void showStudent(const QString &number);

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void startLoad();
    void exportList();
    // Undoes the selected accepted visit of today, after a question naming the student and the
    // time; the list is read again.
    void undoSelected();
    void showAttendance(const std::optional<lists::Attendance> &a);
    VisitFilter currentFilter() const;

    QDateEdit *from_ = nullptr;
    QDateEdit *to_ = nullptr;
    QComboBox *field_ = nullptr;
    QLineEdit *keyword_ = nullptr;
    QComboBox *result_ = nullptr;
    QComboBox *classType_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *student_ = nullptr;
    QLabel *attendance_ = nullptr; // the share of the student's timetable sessions attended
    QTabWidget *tabs_ = nullptr;
    RowTableModel *visits_ = nullptr;
    RowTableModel *studentVisits_ = nullptr;
    RowTableModel *monthTotals_ = nullptr;
    VisitChart *chart_ = nullptr;
    bool loading_ = false;        // GUI thread only
    bool loadingStudent_ = false; // GUI thread only
    bool settingRange_ = false;   // the pickers are being set together: one load, not two
    // Raised by every new load; a load whose number is no longer current stops.
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> studentGeneration_ = std::make_shared<std::atomic<int>>(0);
    std::function<void()> loadGate_;
};

} // namespace orvane::record
