#pragma once
// The window "导入数据库": opens a workbook, lists its sheets, previews one in the list and
// stores the list's rows as new students. Reading the workbook, each preview and the import
// run on the window's worker, one at a time, with a busy cursor and the controls disabled
// meanwhile; while any of them runs, another press of "打开" or "保存数据库" and a new preview
// are ignored, so the list an import took stays what is stored. The workbook object lives on
// the worker: only the worker's tasks touch it.
#include "common/sheet/Workbook.h"
#include "common/ui/ModuleWindow.h"
#include "import/SheetPreview.h"

#include <QPointer>
#include <memory>

namespace orvane {
class RowTableModel;
}

namespace orvane::import {

// The application directory's database and its password: programDirectory()
// + "/data/data.mdb" and [Database] Password of Config/user.ini.
ExportTexts importDatabase();

class ImportWindow : public ModuleWindow {
    Q_OBJECT
  public:
    explicit ImportWindow(const ExportTexts &texts);

    // Shown when the import stored nothing: the database refused a row, the commit or the
    // write lock.
    static Message importFailedMessage();
    // Shown when the chosen file cannot be read as a workbook; the window then holds nothing
    // of the workbook opened before.
    static Message unreadableMessage();

    // True while the worker reads a workbook, previews a sheet or imports.
    bool busy() const;
    // The rows of the preview list.
    const RowTableModel *rows() const { return rows_; }

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void openWorkbook();
    void listSheets(const QStringList &names);
    void forgetWorkbook();
    // The folder the open dialog starts in, and the one to start in next time (this PC's
    // settings).
    QString startFolder() const;
    void rememberFolder(const QString &workbook);
    void sheetChosen(int item);
    void previewSheet(const ListedSheet &sheet);
    void saveRows();
    // The list with these columns and no rows.
    void resetList(std::vector<ColumnSpec> columns);
    void setBusy(bool busy);

    // Only touched by the worker's tasks.
    std::unique_ptr<sheet::Workbook> workbook_;
    std::vector<ListedSheet> sheets_;
    RowTableModel *rows_ = nullptr;
    QStringList heading_; // the previewed sheet's heading row, when it has one
    // The control that had the keyboard focus when the window became busy.
    QPointer<QWidget> focusedBeforeBusy_;
};

} // namespace orvane::import
