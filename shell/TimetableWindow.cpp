/*
 * The timetable editor's window: form() places the controls, and the constructor swaps the
 * week-grid placeholder for a table and wires the buttons and selections. Reads and writes run on
 * the worker: reload scans the catalogues and the timetable, then hands the result to showRead,
 * which refills the drop lists, grid and list; write runs one database change and then reloads, so
 * each add, change or remove ends in a fresh read. busy_ is set when a read or write starts and is
 * cleared only in showRead. The grid and the list both fill the editors, and edited() gathers them
 * into a Session keyed by the list's selection.
 */
#include "shell/TimetableWindow.h"

#include "common/core/CourseRule.h"
#include "common/core/Database.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "shell/SettingsWindow.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace orvane::shell {

namespace {

// The window's title, also given to the password prompt and to every message the window shows.
const QString Title = QStringLiteral("课程表");

// The grid's row of a project and shift.
QString pairName(const QString &project, const QString &shift) {
    // A project "A" and a shift "B" give the row name "A·B".
    return project + QStringLiteral("·") + shift;
}

} // namespace

// Fixed geometry in a 900 by 640 window; the constructor looks the controls up by these names, and
// "周课表" is only a placeholder that a table replaces.
WindowSpec TimetableWindow::form() {
    using K = ControlKind;
    return WindowSpec{
        Title,
        QSize(900, 640),
        {
            {K::Label, "说明",
             QStringLiteral("有课程表时,签到台按正在上的课(开始前“提前”分钟起到结束)决定谁能签到;"
                            "课程表空着时按“设置”里勾选的当前上课。"),
             QRect(10, 6, 880, 20)},
            {K::ListView, "周课表", QString(), QRect(10, 30, 880, 300)},
            {K::ListView, "节次", QString(), QRect(10, 338, 880, 180)},
            {K::Label, "标签项目", QStringLiteral("项目:"), QRect(10, 530, 40, 24)},
            {K::DropList, "项目", QString(), QRect(50, 528, 150, 26)},
            {K::Label, "标签班次", QStringLiteral("班次:"), QRect(210, 530, 40, 24)},
            {K::DropList, "班次", QString(), QRect(250, 528, 150, 26)},
            {K::Label, "标签星期", QStringLiteral("星期:"), QRect(410, 530, 40, 24)},
            {K::DropList, "星期", QString(), QRect(450, 528, 80, 26)},
            {K::Label, "标签开始", QStringLiteral("开始:"), QRect(540, 530, 40, 24)},
            {K::LineEdit, "开始", QString(), QRect(580, 528, 70, 26)},
            {K::Label, "标签结束", QStringLiteral("结束:"), QRect(660, 530, 40, 24)},
            {K::LineEdit, "结束", QString(), QRect(700, 528, 70, 26)},
            {K::Button, "添加", QStringLiteral("添加"), QRect(10, 566, 84, 28)},
            {K::Button, "修改", QStringLiteral("修改"), QRect(104, 566, 84, 28)},
            {K::Button, "删除", QStringLiteral("删除"), QRect(198, 566, 84, 28)},
            {K::Label, "状态", QString(), QRect(300, 568, 490, 24)},
            {K::Button, "关闭", QStringLiteral("关闭"), QRect(806, 566, 84, 28)},
        }};
}

TimetableWindow::TimetableWindow(const ExportTexts &texts) : ModuleWindow(form(), texts) {
    // The week grid: a table of pairs by weekday.
    auto *placeholder = control<QWidget>("周课表");
    // The table takes the placeholder's name and place; the placeholder is deleted only after its
    // geometry has been copied.
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("周课表"));
    grid_->setGeometry(placeholder->geometry());
    delete placeholder;
    // Column d-1 holds weekday d (1 to 7), so cellChosen can take a column as weekday column+1.
    grid_->setColumnCount(7);
    QStringList days;
    for (int d = 1; d <= 7; ++d)
        days << weekdayName(d);
    grid_->setHorizontalHeaderLabels(days);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setWordWrap(true);
    connect(grid_, &QTableWidget::cellClicked, this, &TimetableWindow::cellChosen);

    list_ = control<QTreeWidget>("节次");
    // Each row keeps its session's key in column 0 under Qt::UserRole; cellChosen, sessionChosen
    // and edited() read it from there.
    list_->setHeaderLabels({QStringLiteral("星期"), QStringLiteral("项目"), QStringLiteral("班次"),
                            QStringLiteral("开始"), QStringLiteral("结束")});
    list_->setRootIsDecorated(false);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TimetableWindow::sessionChosen);

    project_ = control<QComboBox>("项目");
    shift_ = control<QComboBox>("班次");
    weekday_ = control<QComboBox>("星期");
    // Item d-1 carries weekday d as data: sessionChosen sets the index weekday-1 and edited()
    // reads the data back, so the two must stay in the same order.
    for (int d = 1; d <= 7; ++d)
        weekday_->addItem(weekdayName(d), d);
    start_ = control<QLineEdit>("开始");
    end_ = control<QLineEdit>("结束");
    start_->setPlaceholderText(QStringLiteral("08:30"));
    end_->setPlaceholderText(QStringLiteral("11:30"));
    status_ = control<QLabel>("状态");
    connect(control<QPushButton>("添加"), &QPushButton::clicked, this, [this] { add(); });
    connect(control<QPushButton>("修改"), &QPushButton::clicked, this, [this] { change(); });
    connect(control<QPushButton>("删除"), &QPushButton::clicked, this, [this] { remove(); });
    connect(control<QPushButton>("关闭"), &QPushButton::clicked, this, &QDialog::reject);
}

TimetableWindow::~TimetableWindow() {
    // The worker is shut down before the window's members go, because every task it queues
    // captures this.
    worker().shutdown();
}

Message TimetableWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开数据库失败,请检查是否被占用！"), Icon::Exclamation, Title};
}

Message TimetableWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Exclamation, Title};
}

int TimetableWindow::run() {
    // A refused password returns 0, and the window is never built up or shown.
    if (!askManagementPasswordOf(texts().appDir, Title))
        return 0;
    return ModuleWindow::run();
}

void TimetableWindow::setUp() {
    reload();
}

void TimetableWindow::reload(const QString &done) {
    // Stays true until showRead runs, so isIdle() is false for the whole read.
    busy_ = true;
    status_->setText(QStringLiteral("正在读取..."));
    worker().run([this, done] {
        Read read;
        RecordSet &rs = recordSet();
        // The && skips the shift scan once the project scan fails; the record set is closed before
        // the timetable is read.
        read.catalogues = scanNames(rs, schema::Project, schema::ProjectName, &read.projects) &&
                          scanNames(rs, schema::Shift, schema::ShiftName, &read.shifts);
        rs.close();
        // An empty optional marks a failed read of the timetable.
        read.sessions = readTimetable(database());
        worker().post([this, read, done] { showRead(read, done); });
    });
}

void TimetableWindow::showRead(const Read &read, const QString &done) {
    busy_ = false;
    // On failure the earlier lists, grid and drop lists stay as they were; only the status says
    // the read failed.
    if (!read.catalogues || !read.sessions) {
        status_->setText(QStringLiteral("对不起,读取项目、班次或课程表失败！"));
        return;
    }
    // The current choices are taken before the drop lists are cleared and are chosen again by text
    // once they are refilled.
    const QString project = project_->currentText(), shift = shift_->currentText();
    projects_ = read.projects;
    shifts_ = read.shifts;
    sessions_ = *read.sessions;
    project_->clear();
    shift_->clear();
    // The drop lists offer only names usableInCourseRule accepts, while projects_ and shifts_ keep
    // every name, and the empty-catalogue check below uses those.
    for (const QString &p : projects_)
        if (usableInCourseRule(p))
            project_->addItem(p);
    for (const QString &s : shifts_)
        if (usableInCourseRule(s))
            shift_->addItem(s);
    if (!project.isEmpty())
        project_->setCurrentText(project);
    if (!shift.isEmpty())
        shift_->setCurrentText(shift);
    fillGrid();
    list_->clear();
    for (const Session &s : sessions_) {
        auto *item =
            new QTreeWidgetItem(QStringList{weekdayName(s.weekday), s.project, s.shift, s.start, s.end});
        item->setData(0, Qt::UserRole, s.key);
        list_->addTopLevelItem(item);
    }
    if (projects_.isEmpty() || shifts_.isEmpty())
        status_->setText(QStringLiteral("还没有项目或班次: 先在启动器里添加项目和班次。"));
    else
        status_->setText(done.isEmpty() ? QStringLiteral("共 %1 节课。").arg(sessions_.size()) : done);
}

// With projects A and B and shift X, the rows are A·X and B·X; a session of a project C that left
// the catalogue adds a third row C·X. Rows follow the drop lists' items, not projects_ or shifts_.
void TimetableWindow::fillGrid() {
    // Rows: every pair of the catalogues, and the pairs of sessions whose names have since
    // left them.
    QStringList rows;
    QList<QPair<QString, QString>> pairs;
    for (int p = 0; p < project_->count(); ++p)
        for (int s = 0; s < shift_->count(); ++s)
            pairs.append({project_->itemText(p), shift_->itemText(s)});
    // contains() is a linear search, so this costs the number of sessions times the number of
    // pairs.
    for (const Session &s : sessions_)
        if (!pairs.contains(QPair<QString, QString>{s.project, s.shift}))
            pairs.append({s.project, s.shift});
    grid_->clearContents();
    grid_->setRowCount(int(pairs.size()));
    for (int r = 0; r < pairs.size(); ++r) {
        rows << pairName(pairs[r].first, pairs[r].second);
        for (int d = 1; d <= 7; ++d) {
            QStringList times;
            for (const Session &s : sessions_)
                if (s.project == pairs[r].first && s.shift == pairs[r].second && s.weekday == d)
                    times << s.start + QStringLiteral("–") + s.end;
            // Each cell lists the start and end of every session of its pair on that weekday, one
            // per line, for example "08:30–11:30".
            auto *cell = new QTableWidgetItem(times.join('\n'));
            // Even an empty cell names its project and shift, so clicking it still chooses the
            // pair and weekday for a new session.
            cell->setData(Qt::UserRole, pairs[r].first);
            cell->setData(Qt::UserRole + 1, pairs[r].second);
            cell->setTextAlignment(Qt::AlignCenter);
            if (!times.isEmpty())
                cell->setBackground(QColor(220, 240, 220));
            grid_->setItem(r, d - 1, cell);
        }
    }
    grid_->setVerticalHeaderLabels(rows);
    // Cells with several sessions span several lines; rows grow to fit them.
    grid_->resizeRowsToContents();
}

// Sets the editors from the clicked cell, then selects the first list row (in list order) whose
// session has the same pair and weekday.
void TimetableWindow::cellChosen(int row, int column) {
    const QTableWidgetItem *cell = grid_->item(row, column);
    if (!cell)
        return;
    project_->setCurrentText(cell->data(Qt::UserRole).toString());
    shift_->setCurrentText(cell->data(Qt::UserRole + 1).toString());
    weekday_->setCurrentIndex(column);
    // The cell's first session is the one a change or removal takes.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const qint64 key = list_->topLevelItem(i)->data(0, Qt::UserRole).toLongLong();
        for (const Session &s : sessions_)
            if (s.key == key && s.project == project_->currentText() && s.shift == shift_->currentText() &&
                s.weekday == column + 1) {
                // Selecting the row fires itemSelectionChanged, so sessionChosen also fills the
                // start and end fields.
                list_->setCurrentItem(list_->topLevelItem(i));
                return;
            }
    }
    // No session there: with no selection edited() gives key 0, so add still works while change
    // and remove ask for a choice; start and end keep their last text.
    list_->clearSelection();
}

// An empty selection returns at once and leaves the editors as they are.
void TimetableWindow::sessionChosen() {
    const QList<QTreeWidgetItem *> chosen = list_->selectedItems();
    if (chosen.isEmpty())
        return;
    const qint64 key = chosen.first()->data(0, Qt::UserRole).toLongLong();
    for (const Session &s : sessions_) {
        if (s.key != key)
            continue;
        project_->setCurrentText(s.project);
        shift_->setCurrentText(s.shift);
        weekday_->setCurrentIndex(s.weekday - 1);
        start_->setText(s.start);
        end_->setText(s.end);
    }
}

// The key is 0 when no list row is selected.
Session TimetableWindow::edited() const {
    Session s;
    s.project = project_->currentText();
    s.shift = shift_->currentText();
    s.weekday = weekday_->currentData().toInt();
    s.start = start_->text().trimmed();
    s.end = end_->text().trimmed();
    // "8:30" is read as "08:30".
    for (QString *t : {&s.start, &s.end})
        if (t->size() == 4 && t->at(1) == u':')
            t->prepend(u'0');
    const QList<QTreeWidgetItem *> chosen = list_->selectedItems();
    if (!chosen.isEmpty())
        s.key = chosen.first()->data(0, Qt::UserRole).toLongLong();
    return s;
}

// deed runs on the worker; on failure the message is posted before a plain reload, whose status
// then shows the count, and on success the reload shows done.
void TimetableWindow::write(std::function<bool(Database &)> deed, const QString &done,
                            const QString &failed) {
    busy_ = true;
    worker().run([this, deed, done, failed] {
        const bool ok = deed(database());
        worker().post([this, ok, failed] {
            if (!ok)
                showMessage(this, failed, Icon::Exclamation, Title);
        });
        if (ok)
            worker().post([this, done] { reload(done); });
        else
            worker().post([this] { reload(); });
    });
}

bool TimetableWindow::add() {
    Session s = edited();
    // A new session never takes the selected row's key, whatever the list shows.
    s.key = 0;
    // Checked before anything starts: a refused session returns false and busy_ stays as it was.
    if (const QString problem = sessionProblem(s); !problem.isEmpty()) {
        showMessage(this, problem, Icon::Exclamation, Title);
        return false;
    }
    write([s](Database &db) mutable { return addSession(db, s); },
          QStringLiteral("已添加: %1 %2").arg(weekdayName(s.weekday), sessionText(s)),
          QStringLiteral("对不起,课程添加失败！"));
    return true;
}

bool TimetableWindow::change() {
    const Session s = edited();
    // Key 0 means no list row is selected.
    if (s.key == 0) {
        showMessage(this, QStringLiteral("请先在下面的列表里选择要修改的课。"), Icon::Information, Title);
        return false;
    }
    if (const QString problem = sessionProblem(s); !problem.isEmpty()) {
        showMessage(this, problem, Icon::Exclamation, Title);
        return false;
    }
    write([s](Database &db) { return changeSession(db, s); },
          QStringLiteral("已修改: %1 %2").arg(weekdayName(s.weekday), sessionText(s)),
          QStringLiteral("对不起,课程修改失败(可能已被别人删除)！"));
    return true;
}

bool TimetableWindow::remove() {
    // Only the selected key is used; the other editors are neither read nor checked.
    const Session s = edited();
    if (s.key == 0) {
        showMessage(this, QStringLiteral("请先在下面的列表里选择要删除的课。"), Icon::Information, Title);
        return false;
    }
    write([key = s.key](Database &db) { return removeSession(db, key); }, QStringLiteral("已删除一节课。"),
          QStringLiteral("对不起,课程删除失败(可能已被别人删除)！"));
    return true;
}

} // namespace orvane::shell
