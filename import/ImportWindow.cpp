#include "import/ImportWindow.h"

#include "common/core/Clock.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "import/TraineeImport.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace orvane::import {

namespace {

const QString Legend = QStringLiteral("A=编号  B=姓名  C=性别  D=负责老师  E=上课类型  F=推荐学员  G=培训课程  H=联系手机");

WindowSpec importSpec() {
    return {QStringLiteral("导入数据库"),
            {522, 305},
            {
                {ControlKind::ListView, "超级列表框1", {}, {3, 4, 508, 212}},
                {ControlKind::Label, "标签1", Legend, {8, 221, 504, 16}},
                {ControlKind::Button, "按钮1", QStringLiteral("打开"), {20, 244, 64, 24}},
                {ControlKind::Label, "标签2", QStringLiteral("表名:"), {100, 244, 48, 24}},
                {ControlKind::ComboBox, "组合框1", {}, {132, 247, 109, 24}},
                {ControlKind::Label, "标签3", QStringLiteral("导入个数:"), {252, 244, 72, 24}},
                {ControlKind::LineEdit, "编辑框1", QStringLiteral("100"), {308, 244, 40, 24}},
                {ControlKind::Button, "按钮2", QStringLiteral("保存数据库"), {425, 244, 72, 24}},
            }};
}

// The open-file dialog's filter: the .xls entry, and one for .xlsx.
const QString WorkbookFilter = QStringLiteral("EXCEL文件(XLS) (*.xls);;EXCEL文件(XLSX) (*.xlsx)");

} // namespace

ExportTexts importDatabase() {
    const QString dir = programDirectory();
    return {appendPath(dir, QStringLiteral("/data/data.mdb")),
            readSetting(settingsFile(dir), QStringLiteral("Database"), QStringLiteral("Password")), dir};
}

ImportWindow::ImportWindow(const ExportTexts &texts) : ModuleWindow(importSpec(), texts) {
    auto *list = control<QTreeWidget>("超级列表框1");
    list->setAllColumnsShowFocus(true);
    list->setSortingEnabled(false);
    // Grid lines: the cells of a report list are framed.
    list->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d9d9d9; border-top: none; border-left: none; }"));
    // A name typed into the box is no sheet: it is never added as an item.
    control<QComboBox>("组合框1")->setInsertPolicy(QComboBox::NoInsert);
    list->setColumnCount(10);
    QStringList titles;
    for (int k = 0; k < 10; ++k)
        titles << columnTitle(k);
    list->setHeaderLabels(titles);
    for (int k = 0; k < 10; ++k)
        list->setColumnWidth(k, 50);
}

Message ImportWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开数据库失败,请检查是否被占用！"), Icon::Exclamation, QStringLiteral("警告")};
}

Message ImportWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接到数据库失败！"), Icon::Exclamation, QStringLiteral("警告")};
}

Message ImportWindow::importFailedMessage() {
    return {QStringLiteral("对不起,导入失败,本次没有导入任何数据！"), Icon::Exclamation,
            QStringLiteral("警告")};
}

bool ImportWindow::importing() const { return const_cast<ImportWindow *>(this)->worker().isBusy(); }

void ImportWindow::setUp() {
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &ImportWindow::openWorkbook);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &ImportWindow::saveRows);
    connect(control<QComboBox>("组合框1"), &QComboBox::activated, this, &ImportWindow::sheetChosen);
}

void ImportWindow::openWorkbook() {
    const QString path = dialogs().openFile(this, QString(), WorkbookFilter);
    if (path.isEmpty())
        return;
    workbookPath_ = path;
    // A workbook that cannot be read leaves everything as it was, without a message.
    std::unique_ptr<sheet::Workbook> wb = sheet::openWorkbook(path);
    if (!wb)
        return;
    workbook_ = std::move(wb);
    listSheets();
}

void ImportWindow::listSheets() {
    auto *box = control<QComboBox>("组合框1");
    box->clear();
    sheets_ = listedSheets(workbook_->sheetNames());
    for (const ListedSheet &s : sheets_)
        box->addItem(s.name);
    // The first sheet becomes current without a preview (activated is only sent by the user).
    if (box->count() > 0)
        box->setCurrentIndex(0);
    else
        showMessage(this, QStringLiteral("测试信息：在这个文件中没有发现可读的内容或这是一个无法识别的文件！"),
                    Icon::Information);
}

void ImportWindow::sheetChosen(int item) {
    if (item < 0 || size_t(item) >= sheets_.size() || !workbook_)
        return;
    // The running import took the list as it was; a new preview waits until it is done.
    if (importing())
        return;
    if (control<QLineEdit>("编辑框1")->text().isEmpty()) {
        showMessage(this, QStringLiteral("对不起,请输入需要导入名单个数！"), Icon::Information);
        return;
    }
    auto *list = control<QTreeWidget>("超级列表框1");
    list->clear();
    list->setColumnCount(0);
    previewSheet(sheets_[size_t(item)]);
}

void ImportWindow::previewSheet(const ListedSheet &sheet) {
    auto *list = control<QTreeWidget>("超级列表框1");
    const QString tableName = sheet.name + QLatin1Char('$');
    const int n = requestedRows(control<QLineEdit>("编辑框1")->text());
    // The first row, then n records.
    const std::optional<sheet::SheetRows> rows = workbook_->readRows(sheet.index, n + 1);
    if (!rows) {
        showMessage(this, QStringLiteral("ADO记录集.打开=假"), Icon::None);
        return;
    }
    const Preview p = buildPreview(*rows, n);
    if (p.columns < 2) {
        showMessage(this, QStringLiteral("在 %1中没有找到有效记录！").arg(tableName), Icon::Information,
                    QStringLiteral("提示信息"));
        return;
    }
    list->clear();
    list->setColumnCount(p.columns);
    QStringList titles;
    for (int k = 0; k < p.columns; ++k)
        titles << columnTitle(k);
    list->setHeaderLabels(titles);
    const int defaultWidth = list->header()->defaultSectionSize();
    for (int k = 0; k < p.columns; ++k)
        list->setColumnWidth(k, defaultWidth);
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(p.rows.size()));
    for (const QStringList &row : p.rows)
        items << new QTreeWidgetItem(row);
    list->addTopLevelItems(items);
}

void ImportWindow::saveRows() {
    if (importing())
        return;
    // The worker stores the list as it is now.
    auto *list = control<QTreeWidget>("超级列表框1");
    std::vector<QStringList> rows;
    rows.reserve(size_t(list->topLevelItemCount()));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        QStringList cells;
        for (int k = 0; k < 8; ++k)
            cells << item->text(k);
        rows.push_back(std::move(cells));
    }
    // First what the import would store, for the question; then, on OK, the import, which
    // decides again inside its transaction.
    worker().run([this, rows = std::move(rows)] {
        const std::optional<ImportCounts> planned = planImport(recordSet(), rows);
        worker().post([this, rows, planned] {
            if (!planned) {
                showMessage(this, importFailedMessage());
                return;
            }
            if (!askQuestion(this, {questionText(*planned), Icon::Question, QString()}))
                return;
            worker().run([this, rows] {
                const ImportResult r = importRows(database(), recordSet(), rows, now());
                worker().post([this, r] {
                    if (r.stored)
                        showMessage(this, resultText(r), Icon::Information);
                    else
                        showMessage(this, importFailedMessage());
                });
            });
        });
    });
}

} // namespace orvane::import
