#pragma once
// The window "导入数据库": opens a workbook, lists its sheets, previews one in the list and
// stores the list's rows as new students. The workbook is read on the GUI thread; the
// import runs on the window's worker, one at a time: while it runs, another press of
// "保存数据库" and a new preview are ignored, so the list it took stays what is stored.
#include "common/sheet/Workbook.h"
#include "common/ui/ModuleWindow.h"
#include "import/SheetPreview.h"

#include <memory>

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

    // True while an import runs.
    bool importing() const;

protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

private:
    void openWorkbook();
    void listSheets();
    void sheetChosen(int item);
    void previewSheet(const ListedSheet &sheet);
    void saveRows();

    std::unique_ptr<sheet::Workbook> workbook_;
    QString workbookPath_;
    std::vector<ListedSheet> sheets_;
};

} // namespace orvane::import
