#pragma once
// The window "学员签到情况": today's check-ins, listed in full or searched by one field, and
// exported to a workbook. Lives on the GUI thread; a fill reads the whole Trainee table on the
// window's worker and posts its rows in batches; one fill runs at a time, and a press of
// "搜索" or "显示全部" while one runs is ignored. The export runs on the GUI thread. 撤销签到
// undoes the selected student's latest check-in of today on the worker.
#include "common/ui/ModuleWindow.h"
#include "common/ui/RowTableModel.h"

#include <functional>

class QComboBox;
class QTreeView;

namespace orvane::record {

class CheckinListWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit CheckinListWindow(const ExportTexts &texts);
    ~CheckinListWindow() override;

    static WindowSpec form();

    RowTableModel *list() const { return model_; }
    // True from a press that starts a fill until the fill's last rows are shown.
    bool isFilling() const { return filling_; }
    // Runs on the worker at the start of every fill, before the table is read (tests hold a
    // fill there).
    void setFillGate(std::function<void()> gate) { fillGate_ = std::move(gate); }

    // Rows a fill posts to the list at a time.
    static constexpr int BatchRows = 2000;

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    enum class Fill { Search, All };
    void startFill(Fill fill);
    void exportList();
    // Undoes the selected student's latest accepted visit of today, after a question naming
    // the student and the time; the list is filled again.
    void undoCheckIn();

    QComboBox *field_ = nullptr;
    QComboBox *keyword_ = nullptr;
    QTreeView *view_ = nullptr;
    RowTableModel *model_ = nullptr;
    bool filling_ = false; // GUI thread only
    std::function<void()> fillGate_;
};

} // namespace orvane::record
