/*
 * The window listing students whose latest check-in falls on today. A fill runs on the worker: it
 * scans Trainee, posts matching rows to the GUI thread in batches of BatchRows, then posts the
 * last batch and a final step that clears filling_ and reports any read failure or empty search.
 * While a fill runs, filling_ blocks new fills and undos. Undoing a check-in goes back and forth
 * between threads: the worker finds today's visit, the GUI thread asks for confirmation, the
 * worker undoes it, and the GUI thread refills the list.
 */
#include "record/CheckinListWindow.h"

#include "common/core/Clock.h"
#include "common/core/LessonPackage.h"
#include "common/core/Scan.h"
#include "record/CheckinList.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeView>

namespace orvane::record {

namespace {

const QString Trainee = QStringLiteral("Trainee");
const QString LatestCheckIn = QStringLiteral("本次签到");
const QString SheetName = QStringLiteral("签到学员");

const Message NothingFound{QStringLiteral("对不起,没有找到相关签到信息！"), Icon::Information, {}};
// The export's success names the file written, with its whole path, and any cells cut.
Message exported(const QString &path, int cut) {
    return {QStringLiteral("导出文件成功！\n%1")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
                cutCellsNote(cut),
            Icon::Information,
            {}};
}
const Message ExportFailed{QStringLiteral("文件导出失败！"), Icon::Exclamation, {}};
const Message SelectFirst{QStringLiteral("请先选择要撤销签到的学员！"), Icon::Information, {}};
const Message NoVisitToday{QStringLiteral("该学员今天没有可以撤销的签到。"), Icon::Information, {}};
const Message UndoFailed{QStringLiteral("撤销签到失败！"), Icon::Exclamation, {}};

} // namespace

WindowSpec CheckinListWindow::form() {
    using K = ControlKind;
    return WindowSpec{QStringLiteral("学员签到情况"),
                      QSize(736, 424),
                      {
                          {K::Label, "标签1", QStringLiteral("搜索条件:"), QRect(8, 8, 72, 16)},
                          {K::DropList, "组合框1", QString(), QRect(66, 6, 86, 20)},
                          {K::Label, "标签2", QStringLiteral("关键字:"), QRect(168, 8, 64, 16)},
                          {K::ComboBox, "组合框2", QString(), QRect(212, 7, 226, 20)},
                          {K::Button, "按钮1", QStringLiteral("搜索"), QRect(448, 4, 64, 24)},
                          {K::Button, "按钮2", QStringLiteral("显示全部"), QRect(536, 4, 64, 24)},
                          {K::Button, "按钮3", QStringLiteral("导出表格"), QRect(659, 4, 64, 24)},
                          {K::Button, "按钮4", QStringLiteral("撤销签到"), QRect(603, 4, 54, 24)},
                          {K::RowView, "超级列表框1", QString(), QRect(2, 35, 726, 352)},
                      }};
}

CheckinListWindow::CheckinListWindow(const ExportTexts &texts) : ModuleWindow(form(), texts) {
    // The window may be resized; the list follows its size (resizeEvent).
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    field_ = control<QComboBox>("组合框1");
    for (const SearchField &f : searchFields())
        field_->addItem(f.item);
    field_->setCurrentIndex(0);
    keyword_ = control<QComboBox>("组合框2");

    view_ = control<QTreeView>("超级列表框1");
    model_ = attachRowTable(view_, checkinColumns());
    view_->setAllColumnsShowFocus(true);
    view_->header()->setSectionsClickable(false); // the list is never sorted
    showGridLines(view_);
    // Column 0 holds the NO position numbers.
    fitNumbers(view_, 0);

    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, [this] { startFill(Fill::Search); });
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, [this] { startFill(Fill::All); });
    connect(control<QPushButton>("按钮3"), &QPushButton::clicked, this, &CheckinListWindow::exportList);
    connect(control<QPushButton>("按钮4"), &QPushButton::clicked, this, &CheckinListWindow::undoCheckIn);
    runOnEnter(keyword_, control<QPushButton>("按钮1"));
}

CheckinListWindow::~CheckinListWindow() {
    // A running fill posts to this window's list: let it end before the list goes.
    worker().shutdown();
}

Message CheckinListWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开学员报表失败！"), Icon::Exclamation, QStringLiteral("失败")};
}

Message CheckinListWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Error, {}};
}

void CheckinListWindow::setUp() {
    // The window opens on today's students, as "显示全部" lists them.
    model_->clear();
    startFill(Fill::All);
}

void CheckinListWindow::resizeEvent(QResizeEvent *event) {
    ModuleWindow::resizeEvent(event);
    const QSize client = event->size();
    // Worked example: a 736×424 client area gives a 730×384 list, with a 3 px side margin, 35 px
    // for the controls above and 5 px below; tiny sizes clamp to 0.
    view_->setGeometry(3, 35, std::max(0, client.width() - 6), std::max(0, client.height() - 40));
}

void CheckinListWindow::startFill(Fill fill) {
    if (filling_)
        return; // the running fill owns the record set; this press does nothing
    filling_ = true;
    model_->clear();

    // The search field and keyword as they stand at the press.
    const bool search = fill == Fill::Search;
    QString column;
    for (const SearchField &f : searchFields()) {
        // With no match the column stays empty, and a search then lists nothing.
        if (f.item == field_->currentText())
            column = f.column;
    }
    // The field and keyword are copied here, so the worker never reads the widgets.
    const QString keyword = keyword_->currentText();

    // fillGate_ is copied into the task and, when set, runs before the scan starts.
    worker().run([this, search, column, keyword, gate = fillGate_] {
        if (gate)
            gate();
        // One time is taken for the whole scan, so every row is compared with the same day even if
        // midnight passes during the fill.
        const QDateTime at = now();
        const WorkQueue &q = worker();
        std::vector<RowTableModel::Row> batch;
        int added = 0;
        const bool read = scanEach(recordSet(), Trainee, [&](RecordSet &rs) {
            const QDateTime checkIn = rs.readDateTime(LatestCheckIn);
            if (!checkedInToday(checkIn, at))
                return true;
            if (search && (column.isEmpty() || rs.readText(column) != keyword))
                return true;
            // added numbers the rows from 1 in scan order and also tells the final step whether
            // the search found anything.
            batch.push_back(checkinRow(++added, rs, checkIn, at));
            if (batch.size() >= static_cast<size_t>(BatchRows)) {
                // The batch is moved into the post and then cleared, which puts it back in a known
                // empty state for the next rows.
                q.post([this, rows = std::move(batch)]() mutable { model_->appendRows(std::move(rows)); });
                batch.clear();
            }
            return true;
        });
        // The record set is closed on the worker thread once the scan is done.
        recordSet().close();
        // The remaining rows, possibly none, are posted before the final step.
        q.post([this, rows = std::move(batch)]() mutable { model_->appendRows(std::move(rows)); });
        const Message readFailed = read ? Message{} : failureMessage(bindFailedMessage());
        // The nothing-found message applies only to a search; an empty "显示全部" list shows no
        // message.
        q.post([this, read, readFailed, nothing = search && added == 0] {
            // The flag is cleared on the GUI thread, where startFill and undoCheckIn test it.
            filling_ = false;
            // A table that cannot be read is told as such, never as "nothing found".
            if (!read)
                showMessage(this, readFailed);
            else if (nothing)
                showMessage(this, NothingFound);
        });
    });
}

void CheckinListWindow::exportList() {
    // Named after the day, so that the exports of several days sit side by side.
    const QString suggested = QStringLiteral("签到记录-%1.xlsx").arg(now().date().toString(u"yyyy-MM-dd"));
    // The file is written under the name its content has; an existing file of that name is
    // replaced only when the user says so.
    const QString file = askExportFile(this, suggested);
    if (file.isEmpty())
        return; // cancelled
    int cut = 0;
    showMessage(this, exportCheckinList(*model_, file, SheetName, &cut) ? exported(file, cut) : ExportFailed);
}

void CheckinListWindow::undoCheckIn() {
    const QModelIndex current = view_->currentIndex();
    // During a fill the press is ignored without a message; outside a fill, an unselected list
    // asks for a selection.
    if (filling_ || !current.isValid()) {
        if (!filling_)
            showMessage(this, SelectFirst);
        return;
    }
    // Column 1 of the model holds 学员编号.
    const QString number = model_->index(current.row(), 1).data().toString();
    worker().run([this, number] {
        std::optional<Visit> visit;
        // read tells a failed read apart from a student with no visit today that can be undone, so
        // each case gets its own message.
        const bool read = latestAcceptedVisit(database(), number, now().date(), visit);
        const Message failed = read ? Message{} : failureMessage(UndoFailed);
        worker().post([this, read, failed, visit] {
            if (!read)
                return showMessage(this, failed);
            if (!visit)
                return showMessage(this, NoVisitToday);
            if (!askQuestion(this, Message{undoQuestion(*visit), Icon::Question, {}}))
                return;
            // Only the visit's key goes back to the worker for the undo.
            worker().run([this, key = visit->key] {
                const QString problem = undoVisit(database(), key, now().date());
                worker().post([this, problem] {
                    if (!problem.isEmpty())
                        return showMessage(this, Message{problem, Icon::Exclamation, {}});
                    // After a successful undo the list is refilled with all of today's students,
                    // so the undone check-in no longer appears.
                    startFill(Fill::All);
                });
            });
        });
    });
}

} // namespace orvane::record
