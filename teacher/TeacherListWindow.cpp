/*
 * Lists Teacher rows in a six-column table, filters them by exact badge number or name, and marks
 * a selected teacher resigned or deletes one from a pop-up menu. Every read and write goes through
 * worker().run on the window's record set, and each result returns to the GUI thread through
 * worker().post, which fills rows_ or shows a message. readTeachers is the single reading path for
 * showing all and for searching: it scans the whole table and numbers the rows it keeps. act()
 * takes the selected row's badge number, asks first, changes the first matching row, then reloads
 * through showAll.
 */
#include "teacher/TeacherListWindow.h"

#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "teacher/TeacherMessages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <functional>
#include <optional>

namespace orvane::teacher {

namespace col = schema::teacher;

namespace {

// The drop list's two texts; search() compares the current text with ByName, so any other text
// searches by number.
const QString ByNumber = QStringLiteral("老师编号");
const QString ByName = QStringLiteral("老师姓名");

WindowSpec listSpec() {
    return {QStringLiteral("老师管理"),
            {553, 339},
            {
                {ControlKind::Label, "标签1", QStringLiteral("搜索条件:"), {4, 8, 64, 16}},
                {ControlKind::DropList, "组合框1", {}, {62, 7, 90, 20}},
                {ControlKind::Label, "标签2", QStringLiteral("关键字:"), {162, 8, 56, 16}},
                {ControlKind::LineEdit, "编辑框1", {}, {208, 6, 184, 24}},
                {ControlKind::Button, "按钮1", QStringLiteral("搜索"), {403, 4, 48, 23}},
                {ControlKind::Button, "按钮2", QStringLiteral("显示全部"), {479, 4, 56, 23}},
                {ControlKind::RowView, "超级列表框1", {}, {1, 32, 543, 272}},
            }};
}

// The list's row for the current record; number is its position counted from 1.
RowTableModel::Row teacherRow(const RecordSet &rs, size_t number) {
    // The NO cell counts kept rows, not table rows: a search that keeps table rows 2 and 5 shows
    // them as 1 and 2.
    return {QString::number(number),
            rs.readText(col::Number),
            rs.readText(col::Name),
            rs.readText(col::Phone),
            rs.readLogical(col::Resigned) ? QStringLiteral("√") : QString(),
            rs.readText(col::About)};
}

// The rows for which keep holds, in table order; nothing when the table could not be read.
std::optional<std::vector<RowTableModel::Row>>
readTeachers(RecordSet &rs, const std::function<bool(const RecordSet &)> &keep) {
    std::vector<RowTableModel::Row> rows;
    // The callback returns true for every row, so the scan covers the whole table; rows collected
    // before a failed scan are dropped with the nullopt.
    const bool read = scanEach(rs, schema::Teacher, [&](RecordSet &r) {
        if (keep(r))
            rows.push_back(teacherRow(r, rows.size() + 1));
        return true;
    });
    // Closed whether or not the scan succeeded, before the result is checked.
    rs.close();
    if (!read)
        return std::nullopt;
    return rows;
}

} // namespace

TeacherListWindow::TeacherListWindow(const ExportTexts &texts) : ModuleWindow(listSpec(), texts) {
    control<QComboBox>("组合框1")->addItems({ByNumber, ByName});
    control<QComboBox>("组合框1")->setCurrentIndex(0);
    auto *view = control<QTreeView>("超级列表框1");
    rows_ = attachRowTable(view, {{QStringLiteral("NO"), 50},
                                  {QStringLiteral("老师编号"), 80},
                                  {QStringLiteral("老师姓名"), 70},
                                  {QStringLiteral("联系电话"), 90},
                                  {QStringLiteral("离职"), 45},
                                  {QStringLiteral("老师简介"), 200}});
    // Header clicks do not sort, so the list stays in the order readTeachers produced.
    view->setSortingEnabled(false);
    showGridLines(view);
    fitNumbers(view, 0);

    menu_ = new QMenu(QStringLiteral("菜单"), this);
    menu_->setObjectName(QStringLiteral("菜单"));
    QAction *edit = menu_->addAction(QStringLiteral("编辑用户"));
    edit->setObjectName(QStringLiteral("edit")); // has no action
    menu_->addSeparator();
    QAction *resign = menu_->addAction(QStringLiteral("用户离职"));
    resign->setObjectName(QStringLiteral("resign"));
    menu_->addSeparator();
    QAction *remove = menu_->addAction(QStringLiteral("删除用户"));
    remove->setObjectName(QStringLiteral("delete"));
    connect(resign, &QAction::triggered, this, [this] { act(Action::Resign); });
    connect(remove, &QAction::triggered, this, [this] { act(Action::Delete); });
}

Message TeacherListWindow::openFailedMessage() const {
    return OpenFailed;
}
Message TeacherListWindow::bindFailedMessage() const {
    return BindFailed;
}

void TeacherListWindow::setUp() {
    auto *view = control<QTreeView>("超级列表框1");
    // A right click emits customContextMenuRequested with a viewport position, which popUpMenu
    // maps to the screen.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QTreeView::customContextMenuRequested, this, &TeacherListWindow::popUpMenu);
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &TeacherListWindow::search);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &TeacherListWindow::showAll);
    runOnEnter(control<QLineEdit>("编辑框1"), control<QPushButton>("按钮1"));
    // The window opens on every teacher, as "显示全部" lists them.
    showAll();
}

void TeacherListWindow::showAll() {
    // May be asked from a worker (the reload after an action): run() is thread-safe and the
    // load queues behind the task that asked for it.
    worker().run([this] {
        const auto rows = readTeachers(recordSet(), [](const RecordSet &) { return true; });
        const Message readFailed = rows ? Message{} : failureMessage(ReadFailed);
        worker().post([this, rows, readFailed] {
            if (!rows) {
                rows_->clear();
                showMessage(this, readFailed);
                return;
            }
            rows_->setRows(*rows);
        });
    });
}

void TeacherListWindow::search() {
    const QString column = control<QComboBox>("组合框1")->currentText() == ByName ? col::Name : col::Number;
    const QString keyword = control<QLineEdit>("编辑框1")->text();
    // An empty keyword is refused on the GUI thread and leaves the current list as it is.
    if (keyword.isEmpty()) {
        showMessage(this, KeywordEmpty);
        return;
    }
    // The old rows go at once, so the list stays empty while the search runs.
    rows_->clear();
    worker().run([this, column, keyword] {
        const auto rows =
            readTeachers(recordSet(), [&](const RecordSet &rs) { return rs.readText(column) == keyword; });
        const Message readFailed = rows ? Message{} : failureMessage(ReadFailed);
        worker().post([this, rows, readFailed] {
            if (!rows) {
                rows_->clear();
                showMessage(this, readFailed);
                return;
            }
            rows_->setRows(*rows);
            // NotFound only for a read that succeeded with no match; a failed read shows
            // ReadFailed instead.
            if (rows->empty())
                showMessage(this, NotFound);
        });
    });
}

int TeacherListWindow::selectedRow() const {
    const QModelIndexList selected = control<QTreeView>("超级列表框1")->selectionModel()->selectedRows();
    // With several rows selected, the first in the selection list is used; -1 means none.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void TeacherListWindow::popUpMenu(const QPoint &pos) {
    // A right click with nothing selected shows no menu; act() checks again, since the selection
    // can change before an entry is chosen.
    if (selectedRow() < 0)
        return;
    auto *view = control<QTreeView>("超级列表框1");
    menu_->popup(view->viewport()->mapToGlobal(pos));
}

void TeacherListWindow::act(Action action) {
    const int row = selectedRow();
    if (row < 0)
        return;
    // The badge number in column 1 finds the teacher: the first row holding it. Taken before
    // the question, since a load finishing while it is open replaces the rows.
    const QString key = rows_->text(row, 1);
    if (!askQuestion(this, ActionQuestion))
        return;
    worker().run([this, action, key] {
        const StoreResult r = action == Action::Resign
                                  ? updateFirst(recordSet(), schema::Teacher, col::Number, key,
                                                [](RecordSet &rs) { rs.writeLogical(col::Resigned, true); })
                                  : deleteFirst(recordSet(), schema::Teacher, col::Number, key);
        recordSet().close();
        // A badge number no longer in the table is reported as ActionUnknown, and the list is not
        // reloaded.
        if (r == StoreResult::NotFound) {
            worker().post([this] { showMessage(this, ActionUnknown); });
            return;
        }
        // Any other result takes the ActionFailed failure message; either way the message is
        // posted before showAll queues the reload.
        const Message m = r == StoreResult::Stored ? ActionDone : failureMessage(ActionFailed);
        worker().post([this, m] { showMessage(this, m); });
        showAll();
    });
}

} // namespace orvane::teacher
