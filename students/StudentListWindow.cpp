#include "students/StudentListWindow.h"

#include "common/core/Paths.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <memory>

namespace orvane::students {

namespace {

namespace tr = schema::trainee;

const QString Tick = QStringLiteral("√");
// About the characters of a row, to size a batch's buffer once.
constexpr int RowChars = 96;
constexpr int ColumnCount = 14;
const QString Male = QStringLiteral("男");
const QString Female = QStringLiteral("女");

const Message ActionDone{QStringLiteral("学员操作成功！"), Icon::Information, {}};
const Message ActionFailed{QStringLiteral("学员操作失败！"), Icon::Exclamation, {}};
const Message DeleteQuestion{QStringLiteral("该操作不可逆,是否删除该学员信息？"), Icon::Question, {}};
const Message NotFound{QStringLiteral("对不起,没有找到相关签到信息！"), Icon::Information, {}};
// Also what a load or search says when the table cannot be read: an unreadable database
// must not look like an empty school or a search without a match.
const Message DatabaseFailed{QStringLiteral("对不起,连接数据库失败！"), Icon::Error, {}};

// The search criteria of 组合框1 and the columns they compare.
struct Criterion {
    QString text;
    QString column;
};
const std::array<Criterion, 4> &criteria() {
    static const std::array<Criterion, 4> list{{{QStringLiteral("学员编号"), tr::Number},
                                                {QStringLiteral("学员姓名"), tr::Name},
                                                {QStringLiteral("上课类型"), tr::ClassType},
                                                {QStringLiteral("负责老师"), tr::Teacher}}};
    return list;
}

std::vector<ColumnSpec> listColumns() {
    return {{QStringLiteral("NO"), 40},        {QStringLiteral("学员编号"), 100}, {QStringLiteral("学员姓名"), 80},
            {QStringLiteral("性别"), 50},      {QStringLiteral("上课类型"), 70},  {QStringLiteral("报名项目"), 100},
            {QStringLiteral("负责老师"), 70},  {QStringLiteral("推荐学员"), 80},  {QStringLiteral("联系电话"), 80},
            {QStringLiteral("联系手机"), 90},  {QStringLiteral("联系地址"), 100}, {QStringLiteral("备注信息"), 130},
            {QStringLiteral("毕业"), 40},      {QStringLiteral("结业"), 40}};
}

WindowSpec listSpec() {
    return {QStringLiteral("学员管理"),
            {806, 432},
            {
                {ControlKind::Label, "标签1", QStringLiteral("搜索条件:"), {7, 6, 72, 16}},
                {ControlKind::DropList, "组合框1", {}, {65, 5, 86, 20}},
                {ControlKind::Label, "标签2", QStringLiteral("关键字:"), {167, 6, 64, 16}},
                {ControlKind::ComboBox, "组合框2", {}, {211, 5, 226, 20}},
                {ControlKind::Button, "按钮1", QStringLiteral("搜索"), {447, 2, 64, 24}},
                {ControlKind::Button, "按钮2", QStringLiteral("显示全部"), {535, 2, 64, 24}},
                {ControlKind::RowView, "超级列表框1", {}, {1, 33, 799, 367}},
            },
            {50, 50}};
}

// The columns of Trainee a row shows, looked up once per load instead of once per value.
struct RowColumns {
    int number, name, sex, classType, courses, teacher, referrer, phone, mobile, address, remarks, graduated,
        completed;
    explicit RowColumns(const RecordSet &rs)
        : number(rs.columnIndex(tr::Number)), name(rs.columnIndex(tr::Name)), sex(rs.columnIndex(tr::Sex)),
          classType(rs.columnIndex(tr::ClassType)), courses(rs.columnIndex(tr::Courses)),
          teacher(rs.columnIndex(tr::Teacher)), referrer(rs.columnIndex(tr::Referrer)),
          phone(rs.columnIndex(tr::Phone)), mobile(rs.columnIndex(tr::Mobile)), address(rs.columnIndex(tr::Address)),
          remarks(rs.columnIndex(tr::Remarks)), graduated(rs.columnIndex(tr::Graduated)),
          completed(rs.columnIndex(tr::Completed)) {}
};

// Adds the row of the current record, at position (counted from 1) in the list.
void addRow(RowBatch &batch, const RecordSet &rs, const RowColumns &c, int position) {
    batch.addCell(QString::number(position));
    batch.addCell(rs.readText(c.number));
    batch.addCell(rs.readText(c.name));
    batch.addCell(rs.readLogical(c.sex) ? Male : Female);
    batch.addCell(rs.readText(c.classType));
    batch.addCell(rs.readText(c.courses));
    batch.addCell(rs.readText(c.teacher));
    batch.addCell(rs.readText(c.referrer));
    batch.addCell(rs.readText(c.phone));
    batch.addCell(rs.readText(c.mobile));
    batch.addCell(rs.readText(c.address));
    batch.addCell(rs.readText(c.remarks));
    batch.addCell(rs.readLogical(c.graduated) ? Tick : QString());
    batch.addCell(rs.readLogical(c.completed) ? Tick : QString());
    batch.endRow();
}

} // namespace

StudentListWindow::StudentListWindow(const ExportTexts &texts) : ModuleWindow(listSpec(), texts) {
    auto *criterion = control<QComboBox>("组合框1");
    for (const Criterion &c : criteria())
        criterion->addItem(c.text);
    criterion->setCurrentIndex(0);

    view_ = control<QTreeView>("超级列表框1");
    model_ = attachRowTable(view_, listColumns());
    fitNumbers(view_, 0);

    menu_ = new QMenu(QStringLiteral("菜单"), this);
    menu_->setObjectName(QStringLiteral("菜单"));
    QAction *edit = menu_->addAction(QStringLiteral("编辑学员"));
    edit->setObjectName(QStringLiteral("edit")); // students' texts are never changed afterwards
    menu_->addSeparator();
    QAction *graduate = menu_->addAction(QStringLiteral("学员毕业"));
    graduate->setObjectName(QStringLiteral("graduate"));
    QAction *complete = menu_->addAction(QStringLiteral("学员结业"));
    complete->setObjectName(QStringLiteral("complete"));
    menu_->addSeparator();
    QAction *remove = menu_->addAction(QStringLiteral("删除学员"));
    remove->setObjectName(QStringLiteral("delete"));
    connect(graduate, &QAction::triggered, this, [this] { mark(true); });
    connect(complete, &QAction::triggered, this, [this] { mark(false); });
    connect(remove, &QAction::triggered, this, &StudentListWindow::remove);
}

StudentListWindow::~StudentListWindow() {
    // A load still walking stops at its next row; it ends while this window's parts exist.
    latestLoad_.store(-1);
    worker().shutdown();
}

void StudentListWindow::done(int r) {
    latestLoad_.store(-1); // closing waits for the worker: a long load need not finish first
    ModuleWindow::done(r);
}

Message StudentListWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开学员报表失败！"), Icon::Exclamation, QStringLiteral("失败")};
}

Message StudentListWindow::bindFailedMessage() const { return DatabaseFailed; }

void StudentListWindow::setUp() {
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &StudentListWindow::search);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, [this] { showAll(true); });
    runOnEnter(control<QComboBox>("组合框2"), control<QPushButton>("按钮1"));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTreeView::customContextMenuRequested, this, &StudentListWindow::popUpMenu);
    showAll(true);
}

int StudentListWindow::beginLoad(bool clearNow) {
    const int load = latestLoad_.load() + 1;
    latestLoad_.store(load);
    if (clearNow)
        model_->clear();
    return load;
}

int StudentListWindow::fill(int load, const QString &column, const QString &key) {
    // Step one of every load: the list starts empty (dropped when a newer load was asked for).
    worker().post([this, load] {
        if (isCurrent(load))
            model_->clear();
    });
    RecordSet &rs = recordSet();
    // One state of the table for the count and every row: students another desk deletes
    // while the list loads are still listed, and a walk ends short only on a read failure.
    ReadTransaction snapshot(rs.database());
    if (!snapshot.active() || !rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText))
        return FillFailed;
    const RowColumns columns(rs);
    const int keyColumn = column.isEmpty() ? -1 : rs.columnIndex(column);
    const QByteArray keyUtf8 = key.toUtf8();
    // The first batch goes when the walk has taken FirstBatchMs (or BatchRows rows), so that a
    // large list shows at once and a small one arrives whole, in one layout of the view.
    QElapsedTimer clock;
    clock.start();
    bool first = true;
    int limit = BatchRows;
    RowBatch batch(ColumnCount);
    batch.reserve(limit, RowChars);
    const auto send = [&] {
        if (batch.isEmpty())
            return;
        auto rows = std::make_shared<RowBatch>(std::move(batch));
        batch = RowBatch(ColumnCount);
        batch.reserve(limit, RowChars);
        worker().post([this, load, rows] {
            if (isCurrent(load))
                model_->appendRows(std::move(*rows));
        });
    };

    rs.moveFirst();
    const int n = rs.recordCount();
    int listed = 0;
    int i = 0;
    for (; i < n && !rs.isEof(); ++i) {
        if (!isCurrent(load)) {
            rs.close();
            return Superseded;
        }
        if (column.isEmpty() || rs.textEquals(keyColumn, keyUtf8)) {
            addRow(batch, rs, columns, ++listed);
            const int rows = batch.rowCount();
            if (rows >= limit || (first && rows % 64 == 0 && clock.elapsed() >= FirstBatchMs)) {
                // Later batches grow: each one costs the view a layout of the whole list.
                if (!first)
                    limit = std::min(limit * 2, MaxBatchRows);
                first = false;
                send();
            }
        }
        rs.moveNext();
    }
    send();
    rs.close();
    // A walk that ends before the record count read only part of the table.
    return i < n ? FillFailed : listed;
}

void StudentListWindow::showAll(bool clearNow) {
    const int load = beginLoad(clearNow);
    worker().run([this, load] {
        if (!isCurrent(load))
            return; // a newer load replaces this one before it began
        if (fill(load, {}, {}) == FillFailed) {
            worker().post([this, load] {
                if (isCurrent(load))
                    showMessage(this, DatabaseFailed);
            });
        }
    });
}

void StudentListWindow::search() {
    const QString criterion = control<QComboBox>("组合框1")->currentText();
    const QString keyword = control<QComboBox>("组合框2")->currentText();
    QString column;
    for (const Criterion &c : criteria()) {
        if (c.text == criterion)
            column = c.column;
    }
    const int load = beginLoad(true);
    worker().run([this, load, column, keyword] {
        if (!isCurrent(load))
            return;
        // A criterion that names no column matches nothing.
        const int listed = column.isEmpty() ? 0 : fill(load, column, keyword);
        if (listed == Superseded || listed > 0)
            return;
        const Message m = listed == FillFailed ? DatabaseFailed : NotFound;
        worker().post([this, load, m] {
            if (isCurrent(load))
                showMessage(this, m);
        });
    });
}

std::optional<QString> StudentListWindow::selectedNumber() const {
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return std::nullopt;
    return model_->text(selected.first().row(), 1);
}

void StudentListWindow::popUpMenu(const QPoint &pos) {
    if (!view_->selectionModel()->hasSelection())
        return;
    menu_->popup(view_->viewport()->mapToGlobal(pos));
}

void StudentListWindow::mark(bool graduate) {
    const std::optional<QString> number = selectedNumber();
    if (!number)
        return;
    worker().run([this, graduate, number = *number] {
        const StoreResult r =
            updateFirst(recordSet(), schema::Trainee, tr::Number, number, [graduate](RecordSet &rs) {
                rs.writeLogical(tr::Graduated, graduate);
                rs.writeLogical(tr::Completed, !graduate);
            });
        recordSet().close();
        if (r == StoreResult::Stored || r == StoreResult::Failed) {
            const Message m = r == StoreResult::Stored ? ActionDone : ActionFailed;
            worker().post([this, m] { showMessage(this, m); });
        }
    });
    showAll(false);
}

void StudentListWindow::remove() {
    // The student is the one selected when the question was asked.
    const std::optional<QString> number = selectedNumber();
    if (!number)
        return;
    if (!askQuestion(this, DeleteQuestion))
        return;
    worker().run([this, number = *number] {
        const StoreResult r = deleteFirst(recordSet(), schema::Trainee, tr::Number, number);
        recordSet().close();
        if (r == StoreResult::Stored) {
            // The photo goes only with its student: a row that stays keeps its photo. A number
            // that would name a file outside Photos names no photo at all; a missing file is
            // no error.
            const QString photo = photoFile(texts().appDir, number);
            if (!photo.isEmpty())
                QFile::remove(photo);
        }
        if (r == StoreResult::Stored || r == StoreResult::Failed) {
            const Message m = r == StoreResult::Stored ? ActionDone : ActionFailed;
            worker().post([this, m] { showMessage(this, m); });
        }
    });
    showAll(false);
}

} // namespace orvane::students
