#include "import/ImportWindow.h"

#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"
#include "import/TraineeImport.h"

#include "common/ui/RowTableModel.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>

#include <malloc.h>

namespace orvane::import {

namespace {

const QString Legend =
    QStringLiteral("A=编号  B=姓名  C=性别  D=负责老师  E=上课类型  F=推荐学员  G=培训课程  H=联系手机");

const QString CourseLegend =
    QStringLiteral("G列可写: 项目·课程·班次 (多门用“；”分开) 或 <XM>项目<KC>课程<BC>班次, (多门连写)");

WindowSpec importSpec() {
    return {QStringLiteral("导入数据库"),
            {522, 305},
            {
                {ControlKind::RowView, "超级列表框1", {}, {3, 4, 508, 212}},
                {ControlKind::Label, "标签1", Legend, {8, 221, 504, 16}},
                {ControlKind::Button, "按钮1", QStringLiteral("打开"), {20, 244, 64, 24}},
                {ControlKind::Label, "标签2", QStringLiteral("表名:"), {100, 244, 48, 24}},
                {ControlKind::ComboBox, "组合框1", {}, {132, 247, 109, 24}},
                {ControlKind::Label, "标签3", QStringLiteral("导入个数:"), {252, 244, 72, 24}},
                {ControlKind::LineEdit, "编辑框1", QStringLiteral("100"), {308, 244, 40, 24}},
                {ControlKind::Button, "按钮2", QStringLiteral("保存数据库"), {425, 244, 72, 24}},
                // What column G may hold: both forms the import takes (a readable list or the
                // stored markup).
                {ControlKind::Label, "标签4", CourseLegend, {8, 276, 504, 16}},
            }};
}

// The open-file dialog's filter: both kinds of workbook first, then each kind alone.
const QString WorkbookFilter =
    QStringLiteral("EXCEL文件 (*.xlsx *.xls);;EXCEL文件(XLSX) (*.xlsx);;EXCEL文件(XLS) (*.xls)");

} // namespace

ExportTexts importDatabase() {
    const QString dir = programDirectory();
    return {schoolDatabaseFile(dir), SchoolSettings(dir).databasePassword(), dir};
}

ImportWindow::ImportWindow(const ExportTexts &texts) : ModuleWindow(importSpec(), texts) {
    auto *list = control<QTreeView>("超级列表框1");
    list->setAllColumnsShowFocus(true);
    list->setSortingEnabled(false);
    showGridLines(list);
    // A name typed into the box is no sheet: it is never added as an item.
    control<QComboBox>("组合框1")->setInsertPolicy(QComboBox::NoInsert);
    std::vector<ColumnSpec> columns;
    for (int k = 0; k < 10; ++k)
        columns.push_back({columnTitle(k), 50});
    resetList(std::move(columns));
}

Message ImportWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开数据库失败,请检查是否被占用！"), Icon::Exclamation,
            QStringLiteral("警告")};
}

Message ImportWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接到数据库失败！"), Icon::Exclamation, QStringLiteral("警告")};
}

Message ImportWindow::importFailedMessage() {
    return {QStringLiteral("对不起,导入失败,本次没有导入任何数据！"), Icon::Exclamation,
            QStringLiteral("警告")};
}

Message ImportWindow::unreadableMessage() {
    return {QStringLiteral("对不起,无法读取这个文件！它不是可以读取的EXCEL文件,或已经损坏。"),
            Icon::Exclamation, QStringLiteral("警告")};
}

bool ImportWindow::busy() const {
    return const_cast<ImportWindow *>(this)->worker().isBusy();
}

void ImportWindow::setUp() {
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &ImportWindow::openWorkbook);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &ImportWindow::saveRows);
    connect(control<QComboBox>("组合框1"), &QComboBox::activated, this, &ImportWindow::sheetChosen);
}

void ImportWindow::setBusy(bool busy) {
    // While the worker reads or stores, the window shows it and takes no new work.
    if (busy) {
        setCursor(Qt::BusyCursor);
        // A disabled control loses the keyboard focus; it gets it back when the work is done.
        focusedBeforeBusy_ = focusWidget();
    } else {
        unsetCursor();
    }
    for (const char *name : {"按钮1", "按钮2"})
        control<QPushButton>(name)->setEnabled(!busy);
    control<QComboBox>("组合框1")->setEnabled(!busy);
    if (!busy && focusedBeforeBusy_) {
        focusedBeforeBusy_->setFocus();
        focusedBeforeBusy_.clear();
    }
}

void ImportWindow::resetList(std::vector<ColumnSpec> columns) {
    heading_.clear();
    rows_ = attachRowTable(control<QTreeView>("超级列表框1"), std::move(columns));
}

void ImportWindow::openWorkbook() {
    if (busy())
        return;
    const QString path = dialogs().openFile(this, QString(), WorkbookFilter, startFolder());
    if (path.isEmpty() || busy())
        return;
    rememberFolder(path);
    setBusy(true);
    worker().run([this, path] {
        // The workbook opened before goes whatever becomes of this one.
        workbook_ = sheet::openWorkbook(path);
        const bool readable = workbook_ != nullptr;
        const QStringList names = readable ? workbook_->sheetNames() : QStringList();
        worker().post([this, readable, names] {
            setBusy(false);
            if (!readable) {
                // Nothing of the earlier workbook may stay to be stored again.
                forgetWorkbook();
                showMessage(this, unreadableMessage());
                return;
            }
            listSheets(names);
        });
    });
}

QString ImportWindow::startFolder() const {
    // The folder of the last workbook while it is there; else the user's documents.
    const QString last = SchoolSettings(texts().appDir).value(setting::ImportFolder);
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void ImportWindow::rememberFolder(const QString &workbook) {
    const QString folder = QFileInfo(workbook).absolutePath();
    const SchoolSettings settings(texts().appDir);
    // Only a change is written: the file stays as it is after the same folder is used again.
    if (settings.value(setting::ImportFolder) != folder)
        settings.write({settingChange(setting::ImportFolder, folder)});
}

void ImportWindow::forgetWorkbook() {
    sheets_.clear();
    control<QComboBox>("组合框1")->clear();
    std::vector<ColumnSpec> columns;
    for (int k = 0; k < 10; ++k)
        columns.push_back({columnTitle(k), 50});
    resetList(std::move(columns));
}

void ImportWindow::listSheets(const QStringList &names) {
    auto *box = control<QComboBox>("组合框1");
    box->clear();
    sheets_ = listedSheets(names);
    for (const ListedSheet &s : sheets_)
        box->addItem(s.name);
    // The first sheet becomes current; a workbook of one sheet is shown at once (with more, the
    // user picks one: activated is only sent by the user).
    if (box->count() > 0) {
        box->setCurrentIndex(0);
        box->setFocus();
        if (box->count() == 1)
            sheetChosen(0);
    } else
        showMessage(this,
                    QStringLiteral("测试信息：在这个文件中没有发现可读的内容或这是一个无法识别的文件！"),
                    Icon::Information);
}

void ImportWindow::sheetChosen(int item) {
    if (item < 0 || size_t(item) >= sheets_.size())
        return;
    // The running import took the list as it was; a new preview waits until it is done.
    if (busy())
        return;
    if (control<QLineEdit>("编辑框1")->text().isEmpty()) {
        showMessage(this, QStringLiteral("对不起,请输入需要导入名单个数！"), Icon::Information);
        return;
    }
    resetList({});
    previewSheet(sheets_[size_t(item)]);
}

void ImportWindow::previewSheet(const ListedSheet &sheet) {
    const QString tableName = sheet.name + QLatin1Char('$');
    const int n = requestedRows(control<QLineEdit>("编辑框1")->text());
    const int defaultWidth = control<QTreeView>("超级列表框1")->header()->defaultSectionSize();
    setBusy(true);
    worker().run([this, index = sheet.index, n, tableName, defaultWidth] {
        // The first row, then n records.
        std::optional<sheet::SheetRows> rows = workbook_ ? workbook_->readRows(index, n + 1) : std::nullopt;
        if (!rows) {
            worker().post([this] {
                setBusy(false);
                showMessage(this, QStringLiteral("ADO记录集.打开=假"), Icon::None);
            });
            return;
        }
        auto preview = std::make_shared<Preview>(buildPreview(*rows, n));
        rows.reset(); // the sheet's rows are in the preview now
        // Give the sheet's many small blocks back, so the program keeps about what the list shows.
        malloc_trim(0);
        worker().post([this, preview, tableName, defaultWidth] {
            setBusy(false);
            if (preview->columns < 2) {
                showMessage(this, QStringLiteral("在 %1中没有找到有效记录！").arg(tableName),
                            Icon::Information, QStringLiteral("提示信息"));
                return;
            }
            std::vector<ColumnSpec> columns;
            for (int k = 0; k < preview->columns; ++k)
                columns.push_back({columnTitle(k), defaultWidth});
            resetList(std::move(columns));
            heading_ = preview->heading;
            rows_->setRows(std::move(preview->rows));
        });
    });
}

void ImportWindow::saveRows() {
    if (busy())
        return;
    // The worker stores the list as it is now.
    std::vector<QStringList> rows;
    rows.reserve(size_t(rows_->rowCount()));
    // The optional columns headed 课时 and 有效期至 follow A to H in each row.
    const auto [lessons, validUntil] = lessonColumns(heading_);
    for (int i = 0; i < rows_->rowCount(); ++i) {
        QStringList cells;
        for (int k = 0; k < 8; ++k)
            cells << rows_->text(i, k);
        cells << (lessons < 0 ? QString() : rows_->text(i, lessons))
              << (validUntil < 0 ? QString() : rows_->text(i, validUntil));
        rows.push_back(std::move(cells));
    }
    // First what the import would store, for the question; then, on OK, the import, which
    // decides again inside its transaction.
    setBusy(true);
    worker().run([this, rows = std::move(rows)] {
        const std::optional<ImportCounts> planned = planImport(recordSet(), rows);
        const Message failed = planned ? Message{} : failureMessage(importFailedMessage());
        worker().post([this, rows, planned, failed] {
            setBusy(false);
            if (!planned) {
                showMessage(this, failed);
                return;
            }
            if (!askQuestion(this, {questionText(*planned), Icon::Question, QString()}))
                return;
            setBusy(true);
            worker().run([this, rows] {
                const ImportResult r = importRows(database(), recordSet(), rows, now());
                const Message failed = r.stored ? Message{} : failureMessage(importFailedMessage());
                worker().post([this, r, failed] {
                    setBusy(false);
                    if (r.stored)
                        showMessage(this, resultText(r), Icon::Information);
                    else
                        showMessage(this, failed);
                });
            });
        });
    });
}

} // namespace orvane::import
