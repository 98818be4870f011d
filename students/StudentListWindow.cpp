#include "students/StudentListWindow.h"

#include "common/core/PhotoStore.h"

#include "common/core/Clock.h"
#include "common/core/Enrolment.h"
#include "common/core/LessonPackage.h"
#include "common/core/Paths.h"
#include "common/core/Scan.h"
#include "common/core/Schema.h"
#include "common/sheet/SheetWriter.h"
#include "common/ui/CardPreview.h"
#include "students/StudentFormWindow.h"
#include "students/StudentLessonsWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <memory>

namespace orvane::students {

namespace {

namespace tr = schema::trainee;

const QString Tick = QStringLiteral("√");
// About the characters of a row, to size a batch's buffer once.
constexpr int RowChars = 96;
constexpr int ColumnCount = 15;
// 剩余课时: what is left in the student's valid lesson packages; the one column the list sorts.
constexpr int LessonsColumn = 14;
// The columns a batch holds: the positions are the list's.
constexpr int BatchColumns = ColumnCount - 1;
const QString Male = QStringLiteral("男");
const QString Female = QStringLiteral("女");

const Message ExportFailed{QStringLiteral("文件导出失败！"), Icon::Exclamation, {}};
const Message ActionFailed{QStringLiteral("学员操作失败！"), Icon::Exclamation, {}};
const Message StudentGone{QStringLiteral("对不起,没有找到该学员,可能已被删除！"), Icon::Information, {}};

// The success of an action, naming the student and what became of it.
Message actionDone(const QString &number, const QString &name, const QString &outcome) {
    return {
        QStringLiteral("学员操作成功！学员%1(编号%2)%3。").arg(name, number, outcome), Icon::Information, {}};
}
Message deleteQuestion(const QString &number, const QString &name) {
    return {QStringLiteral("该操作不可逆,是否删除该学员信息？\n学员编号:%1  学员姓名:%2").arg(number, name),
            Icon::Question,
            {}};
}
// What a search found nothing for, named: "学员姓名含有“李”", "上课类型为“正常听课”".
Message notFound(const QString &criterion, const QString &keyword, bool partial) {
    const QString what = keyword.isEmpty() ? QStringLiteral("%1为空").arg(criterion)
                         : partial         ? QStringLiteral("%1含有“%2”").arg(criterion, keyword)
                                           : QStringLiteral("%1为“%2”").arg(criterion, keyword);
    return {QStringLiteral("对不起,没有找到%1的学员！").arg(what), Icon::Information, {}};
}
// Also what a load or search says when the table cannot be read: an unreadable database
// must not look like an empty school or a search without a match.
const Message DatabaseFailed{QStringLiteral("对不起,连接数据库失败！"), Icon::Error, {}};

// The search criteria of 组合框1 and the columns they compare. A number or a name is found by
// any part of it (a whole number first); a class type or a teacher, chosen from their lists,
// by the whole text.
struct Criterion {
    QString text;
    QString column;
    bool partial;
};
const std::array<Criterion, 4> &criteria() {
    static const std::array<Criterion, 4> list{{{QStringLiteral("学员编号"), tr::Number, true},
                                                {QStringLiteral("学员姓名"), tr::Name, true},
                                                {QStringLiteral("上课类型"), tr::ClassType, false},
                                                {QStringLiteral("负责老师"), tr::Teacher, false}}};
    return list;
}

// 报名项目 is wide enough for a course or two as people read them, 联系电话 for a phone number
// with its area code.
std::vector<ColumnSpec> listColumns() {
    return {{QStringLiteral("NO"), 40},        {QStringLiteral("学员编号"), 100},
            {QStringLiteral("学员姓名"), 80},  {QStringLiteral("性别"), 50},
            {QStringLiteral("上课类型"), 70},  {QStringLiteral("报名项目"), 180},
            {QStringLiteral("负责老师"), 70},  {QStringLiteral("推荐学员"), 80},
            {QStringLiteral("联系电话"), 100}, {QStringLiteral("联系手机"), 90},
            {QStringLiteral("联系地址"), 100}, {QStringLiteral("备注信息"), 130},
            {QStringLiteral("毕业"), 40},      {QStringLiteral("结业"), 40},
            {QStringLiteral("剩余课时"), 64}};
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
                {ControlKind::Button, "按钮3", QStringLiteral("打印学员卡"), {620, 2, 88, 24}},
                // Every lesson package of the school with what is left, for the accounts.
                {ControlKind::Button, "按钮4", QStringLiteral("导出课时"), {714, 2, 84, 24}},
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
          phone(rs.columnIndex(tr::Phone)), mobile(rs.columnIndex(tr::Mobile)),
          address(rs.columnIndex(tr::Address)), remarks(rs.columnIndex(tr::Remarks)),
          graduated(rs.columnIndex(tr::Graduated)), completed(rs.columnIndex(tr::Completed)) {}
};

// Adds the row of the current record to the list; its position (column 0) is the list's
// own. enrolment is room the walk reuses from row to row; left, the lessons left per student.
void addRow(RowBatch &batch, const RecordSet &rs, const RowColumns &c, QString &enrolment,
            LessonsLeftList &left) {
    const QString number = rs.readText(c.number);
    batch.addCell(number);
    batch.addCell(rs.readText(c.name));
    batch.addCell(rs.readLogical(c.sex) ? Male : Female);
    batch.addCell(rs.readText(c.classType));
    // The enrolment as people read it; the stored markup stays in the table.
    enrolment.truncate(0);
    appendReadableEnrolment(enrolment, rs.readText(c.courses));
    batch.addCell(enrolment);
    batch.addCell(rs.readText(c.teacher));
    batch.addCell(rs.readText(c.referrer));
    batch.addCell(rs.readText(c.phone));
    batch.addCell(rs.readText(c.mobile));
    batch.addCell(rs.readText(c.address));
    batch.addCell(rs.readText(c.remarks));
    batch.addCell(rs.readLogical(c.graduated) ? Tick : QString());
    batch.addCell(rs.readLogical(c.completed) ? Tick : QString());
    const std::optional<double> held = left.find(number);
    batch.addCell(held ? lessonsText(*held) : QString());
    batch.endRow();
}

// The days of 报名时间 whose students get cards, asked in a window of its own.
class RegisteredRange : public QDialog {
  public:
    explicit RegisteredRange(QWidget *parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("按报名时间打印学员卡"));
        const QDate today = now().date();
        from_ = new QDateEdit(QDate(today.year(), today.month(), 1), this);
        from_->setObjectName(QStringLiteral("从"));
        to_ = new QDateEdit(today, this);
        to_->setObjectName(QStringLiteral("到"));
        for (QDateEdit *e : {from_, to_}) {
            e->setCalendarPopup(true);
            e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        auto *form = new QFormLayout(this);
        form->addRow(
            new QLabel(QStringLiteral("没有选中学员时,打印这段时间内报名的全部学员的学员卡。"), this));
        form->addRow(QStringLiteral("报名时间从:"), from_);
        form->addRow(QStringLiteral("到:"), to_);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    QDate from() const { return from_->date(); }
    QDate to() const { return to_->date(); }

  private:
    QDateEdit *from_;
    QDateEdit *to_;
};

} // namespace

StudentListWindow::StudentListWindow(const ExportTexts &texts) : ModuleWindow(listSpec(), texts) {
    auto *criterion = control<QComboBox>("组合框1");
    for (const Criterion &c : criteria())
        criterion->addItem(c.text);
    criterion->setCurrentIndex(0);

    view_ = control<QTreeView>("超级列表框1");
    model_ = attachRowTable(view_, listColumns());
    model_->setNumberedRows(true);
    fitNumbers(view_, 0);
    // Several students at once get their cards; the menu's actions take the first selected.
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    appendTimer_ = new QTimer(this);
    appendTimer_->setSingleShot(true);
    appendTimer_->setInterval(AppendEveryMs);
    connect(appendTimer_, &QTimer::timeout, this, &StudentListWindow::appendHeld);

    menu_ = new QMenu(QStringLiteral("菜单"), this);
    menu_->setObjectName(QStringLiteral("菜单"));
    QAction *edit = menu_->addAction(QStringLiteral("编辑学员"));
    edit->setObjectName(QStringLiteral("edit"));
    menu_->addSeparator();
    QAction *graduate = menu_->addAction(QStringLiteral("学员毕业"));
    graduate->setObjectName(QStringLiteral("graduate"));
    QAction *complete = menu_->addAction(QStringLiteral("学员结业"));
    complete->setObjectName(QStringLiteral("complete"));
    menu_->addSeparator();
    QAction *remove = menu_->addAction(QStringLiteral("删除学员"));
    remove->setObjectName(QStringLiteral("delete"));
    menu_->addSeparator();
    connect(control<QPushButton>("按钮4"), &QPushButton::clicked, this, &StudentListWindow::exportPackages);
    QAction *lessons = menu_->addAction(QStringLiteral("学员课时"));
    lessons->setObjectName(QStringLiteral("lessons"));
    connect(lessons, &QAction::triggered, this, &StudentListWindow::showLessons);
    // A click on 剩余课时's heading orders the list by it, fewest first, then most first.
    view_->header()->setSectionsClickable(true);
    connect(view_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section != LessonsColumn)
            return;
        lessonsOrder_ = lessonsOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        view_->header()->setSortIndicatorShown(true);
        view_->header()->setSortIndicator(LessonsColumn, lessonsOrder_);
        model_->sortByNumber(LessonsColumn, lessonsOrder_);
    });
    connect(edit, &QAction::triggered, this, &StudentListWindow::edit);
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

Message StudentListWindow::bindFailedMessage() const {
    return DatabaseFailed;
}

void StudentListWindow::setUp() {
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &StudentListWindow::search);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &StudentListWindow::showAll);
    connect(control<QPushButton>("按钮3"), &QPushButton::clicked, this, &StudentListWindow::printCards);
    runOnEnter(control<QComboBox>("组合框2"), control<QPushButton>("按钮1"));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTreeView::customContextMenuRequested, this, &StudentListWindow::popUpMenu);
    showAll();
}

int StudentListWindow::beginLoad() {
    const int load = latestLoad_.load() + 1;
    latestLoad_.store(load);
    return load;
}

void StudentListWindow::showRows(int load, RowBatch rows, std::vector<qint64> keys) {
    if (shownLoad_ == load) {
        keys_.insert(keys_.end(), keys.begin(), keys.end());
        held_.push_back(std::move(rows));
        if (!appendTimer_->isActive())
            appendTimer_->start();
        return;
    }
    // One reset swaps the rows of the last load for these: the view lays the list out and
    // draws it once, never empty in between, and starts again at its top.
    appendTimer_->stop();
    held_.clear();
    shownLoad_ = load;
    keys_ = std::move(keys);
    model_->setRows(std::move(rows));
    view_->scrollToTop();
}

void StudentListWindow::appendHeld() {
    appendTimer_->stop();
    // Several insertions in one turn of the loop are laid out and painted once.
    for (RowBatch &rows : held_)
        model_->appendRows(std::move(rows));
    held_.clear();
}

int StudentListWindow::fill(int load, const QString &column, const QString &key, bool partial) {
    RecordSet &rs = recordSet();
    // One state of the table for the count and every row: students another desk deletes
    // while the list loads are still listed, and a walk ends short only on a read failure.
    ReadTransaction snapshot(rs.database());
    if (!snapshot.active() || !rs.open(selectAllFrom(schema::Trainee), RecordSet::SqlText))
        return FillFailed;
    const RowColumns columns(rs);
    // One read of what is left per student, in the same state of the database as the rows.
    std::optional<LessonsLeftList> left = LessonsLeftList::read(*rs.database(), now().date());
    if (!left)
        return FillFailed;
    const int keyColumn = column.isEmpty() ? -1 : rs.columnIndex(column);
    const QByteArray keyUtf8 = key.toUtf8();
    // The first batch goes when the walk has taken FirstBatchMs (or BatchRows rows), so that a
    // large list shows at once and a small one arrives whole, in one layout of the view.
    QElapsedTimer clock;
    clock.start();
    bool first = true;
    int limit = BatchRows;
    RowBatch batch(BatchColumns);
    batch.reserve(limit, RowChars);
    std::vector<qint64> keys;
    QString enrolment;
    int rowChars = RowChars;
    const auto send = [&] {
        if (batch.isEmpty())
            return;
        // The next batch gets room for rows like these (with a little over), not for the
        // longest rows a school might have: a batch's unused room is a hole in the heap once
        // the list squeezes it.
        const int perRow = int(batch.packedBytes() / batch.rowCount());
        rowChars = std::clamp((perRow + perRow / 8 - BatchColumns) / 2, 8, RowChars);
        auto rows = std::make_shared<RowBatch>(std::move(batch));
        auto rowKeys = std::make_shared<std::vector<qint64>>(std::move(keys));
        batch = RowBatch(BatchColumns);
        batch.reserve(limit, rowChars);
        keys = {};
        worker().post([this, load, rows, rowKeys] {
            if (isCurrent(load))
                showRows(load, std::move(*rows), std::move(*rowKeys));
        });
    };

    rs.moveFirst();
    const int n = rs.recordCount();
    // The first batch's keys become the list's: room for every key of a whole table at once,
    // instead of growing (and copying) them batch by batch.
    if (column.isEmpty())
        keys.reserve(size_t(std::max(n, 0)));
    int listed = 0;
    // One walk of the table in its order, listing the rows taken; false when it ended short.
    const auto walk = [&](const auto &takes) {
        int i = 0;
        for (; i < n && !rs.isEof(); ++i) {
            if (!isCurrent(load))
                return false;
            if (takes()) {
                addRow(batch, rs, columns, enrolment, *left);
                ++listed;
                keys.push_back(rs.rowKey());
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
        // A walk that ends before the record count read only part of the table.
        return i == n;
    };
    bool whole = true;
    if (column.isEmpty()) {
        whole = walk([] { return true; });
    } else if (!partial) {
        whole = walk([&] { return rs.textEquals(keyColumn, keyUtf8); });
    } else {
        // The whole texts first (the student whose number was typed heads the list), then
        // the texts holding the keyword.
        whole = walk([&] { return rs.textEquals(keyColumn, keyUtf8); });
        if (whole && isCurrent(load)) {
            rs.moveFirst();
            whole = walk(
                [&] { return !rs.textEquals(keyColumn, keyUtf8) && rs.textContains(keyColumn, keyUtf8); });
        }
    }
    if (!isCurrent(load)) {
        rs.close();
        return Superseded;
    }
    send();
    rs.close();
    return whole ? listed : FillFailed;
}

void StudentListWindow::showAll() {
    shown_ = Shown{};
    load(shown_, false, 0);
}

void StudentListWindow::search() {
    const QString criterion = control<QComboBox>("组合框1")->currentText();
    Shown shown{false, {}, control<QComboBox>("组合框2")->currentText(), false, criterion};
    for (const Criterion &c : criteria()) {
        if (c.text == criterion) {
            shown.column = c.column;
            // An empty keyword finds the students whose text is empty, as it always did.
            shown.partial = c.partial && !shown.keyword.isEmpty();
        }
    }
    shown_ = shown;
    load(shown_, false, 0);
}

void StudentListWindow::reload(qint64 selectKey) {
    load(shown_, true, selectKey);
}

void StudentListWindow::load(const Shown &shown, bool quiet, qint64 selectKey) {
    const int load = beginLoad();
    worker().run([this, load, shown, quiet, selectKey] {
        if (!isCurrent(load))
            return; // a newer load replaces this one before it began
        // A criterion that names no column matches nothing.
        const int listed = shown.all                ? fill(load, {}, {}, false)
                           : shown.column.isEmpty() ? 0
                                                    : fill(load, shown.column, shown.keyword, shown.partial);
        if (listed == Superseded)
            return;
        const Message readFailed = listed == FillFailed ? failureMessage(DatabaseFailed) : Message{};
        const Message nothing = notFound(shown.criterion, shown.keyword, shown.partial);
        worker().post([this, load, listed, readFailed, nothing, all = shown.all, quiet, selectKey] {
            if (!isCurrent(load))
                return;
            appendHeld(); // every row is in the list before the load is done
            // The rows of the load before this one were freed when its first batch arrived;
            // the heap keeps what they took unless told: a list of a whole large school would
            // otherwise grow the window's memory with each reload.
            if (listed >= TrimAfterRows)
                malloc_trim(0);
            // A load that listed nothing (no match, an empty table, a read that failed before
            // its first row) leaves the list empty.
            if (shownLoad_ != load)
                showRows(load, RowBatch(BatchColumns), {});
            if (listed == FillFailed) {
                showMessage(this, readFailed);
            } else if (listed == 0 && !all && !quiet) {
                showMessage(this, nothing);
            } else if (selectKey != 0) {
                const auto at = std::find(keys_.begin(), keys_.end(), selectKey);
                if (at != keys_.end()) {
                    const QModelIndex index = model_->index(model_->shownRow(int(at - keys_.begin())), 0);
                    view_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
                    view_->setCurrentIndex(index);
                    view_->scrollTo(index);
                }
            }
        });
    });
}

void StudentListWindow::printCards() {
    QStringList numbers;
    for (const QModelIndex &index : view_->selectionModel()->selectedRows()) {
        const QString number = model_->text(index.row(), 1);
        if (!numbers.contains(number))
            numbers << number;
    }
    if (!numbers.isEmpty()) {
        previewCardsOf(
            *this,
            [numbers, appDir = texts().appDir](RecordSet &rs) {
                return cards::readByNumbers(rs, numbers, appDir);
            },
            DatabaseFailed);
        return;
    }
    RegisteredRange range(this);
    if (dialogs().runWindow(range) != QDialog::Accepted)
        return;
    previewCardsOf(
        *this,
        [from = range.from(), to = range.to(), appDir = texts().appDir](RecordSet &rs) {
            return cards::readRegistered(rs, from, to, appDir);
        },
        DatabaseFailed);
}

std::optional<StudentListWindow::Selected> StudentListWindow::selected() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.first().row();
    const int stored = model_->storedRow(row);
    return Selected{model_->text(row, 1), model_->text(row, 2),
                    size_t(stored) < keys_.size() ? keys_[size_t(stored)] : 0};
}

static TextSheet packagesSheet(const QList<LessonPackage> &packages, const QHash<QString, QString> &names,
                               const QDate &today) {
    TextSheet sheet;
    sheet.name = QStringLiteral("学员课时");
    using K = CellKind;
    sheet.columns = {
        {QStringLiteral("序号"), 50, K::Number},   {QStringLiteral("学员编号"), 90, K::Text},
        {QStringLiteral("学员姓名"), 80, K::Text}, {QStringLiteral("项目"), 90, K::Text},
        {QStringLiteral("课程"), 90, K::Text},     {QStringLiteral("班次"), 70, K::Text},
        {QStringLiteral("课时"), 50, K::Number},   {QStringLiteral("已用"), 50, K::Number},
        {QStringLiteral("剩余"), 50, K::Number},   {QStringLiteral("有效期至"), 86, K::DateTime},
        {QStringLiteral("有效"), 40, K::Text},     {QStringLiteral("购买时间"), 130, K::DateTime},
        {QStringLiteral("金额"), 70, K::Number},   {QStringLiteral("备注"), 120, K::Text}};
    for (const LessonPackage &p : packages)
        sheet.rows.push_back({QString::number(p.key), p.number, names.value(p.number), p.project, p.course,
                              p.shift, lessonsText(p.lessons), lessonsText(p.used), lessonsText(p.left()),
                              p.validUntil.isValid() ? p.validUntil.toString(u"yyyy-MM-dd") : QString(),
                              p.validOn(today) ? QStringLiteral("是") : QStringLiteral("过期"),
                              p.bought.isValid() ? storedDateTime(p.bought) : QString(),
                              p.amount ? QString::number(*p.amount, 'f', 2) : QString(), p.remark});
    return sheet;
}

void StudentListWindow::exportPackages() {
    const QString file =
        askSaveFile(this, QStringLiteral("导出课时"), QStringLiteral("Excel 工作簿 (*.xlsx)"),
                    QStringLiteral("学员课时-%1.xlsx").arg(now().date().toString(u"yyyy-MM-dd")),
                    QStringLiteral("xlsx"), {QStringLiteral("xls")});
    if (file.isEmpty())
        return;
    worker().run([this, file] {
        // The packages and the students' names, in one state of the database.
        bool ok = false;
        {
            ReadTransaction snapshot(&database());
            const std::optional<QList<LessonPackage>> packages = readAllPackages(database());
            QHash<QString, QString> names;
            bool read = snapshot.active() && packages &&
                        recordSet().openColumns(schema::Trainee, {tr::Number, tr::Name});
            if (read) {
                recordSet().moveFirst();
                const int n = recordSet().recordCount();
                for (int i = 0; i < n && !recordSet().isEof(); ++i, recordSet().moveNext())
                    names.insert(recordSet().readText(0), recordSet().readText(1));
            }
            recordSet().close();
            ok = read && writeWorkbook(file, packagesSheet(*packages, names, now().date()));
        }
        const Message failed = ok ? Message{} : failureMessage(ExportFailed);
        worker().post([this, ok, failed, file] {
            showMessage(this,
                        ok ? Message{QStringLiteral("导出文件成功！\n%1").arg(QDir::toNativeSeparators(file)),
                                     Icon::Information,
                                     {}}
                           : failed);
        });
    });
}

void StudentListWindow::showLessons() {
    const std::optional<Selected> student = selected();
    if (!student)
        return;
    StudentLessonsWindow lessons(texts(), student->number);
    if (!lessons.initialise())
        return;
    dialogs().runWindow(lessons);
    reload(student->key);
}

void StudentListWindow::popUpMenu(const QPoint &pos) {
    if (!view_->selectionModel()->hasSelection())
        return;
    menu_->popup(view_->viewport()->mapToGlobal(pos));
}

void StudentListWindow::edit() {
    const std::optional<Selected> student = selected();
    if (!student)
        return;
    // The form is filled from the row as it is now, found by its key: of two rows with one
    // number, the selected one.
    worker().run([this, key = student->key] {
        const std::optional<StudentEdit> read = readStudent(recordSet(), key, texts().appDir);
        worker().post([this, read] {
            if (!read) {
                showMessage(this, StudentGone);
                reload();
                return;
            }
            editStudent(*read);
        });
    });
}

void StudentListWindow::editStudent(const StudentEdit &student) {
    StudentFormWindow form(texts(), student);
    if (!form.initialise())
        return;
    form.exec();
    if (form.savedChanges())
        reload(student.key);
}

void StudentListWindow::mark(bool graduate) {
    const std::optional<Selected> student = selected();
    if (!student)
        return;
    worker().run([this, graduate, student = *student] {
        QString name = student.name;
        const StoreResult r =
            updateFirst(recordSet(), schema::Trainee, tr::Number, student.number, [&](RecordSet &rs) {
                name = rs.readText(tr::Name); // the student the action falls on
                rs.writeLogical(tr::Graduated, graduate);
                rs.writeLogical(tr::Completed, !graduate);
            });
        recordSet().close();
        if (r == StoreResult::Stored || r == StoreResult::Failed) {
            const Message m = r == StoreResult::Stored ? actionDone(student.number, name,
                                                                    graduate ? QStringLiteral("已标记为毕业")
                                                                             : QStringLiteral("已标记为结业"))
                                                       : failureMessage(ActionFailed);
            worker().post([this, m] { showMessage(this, m); });
        }
    });
    reload(student->key);
}

void StudentListWindow::remove() {
    // The student is the one selected when the question was asked.
    const std::optional<Selected> student = selected();
    if (!student)
        return;
    if (!askQuestion(this, deleteQuestion(student->number, student->name)))
        return;
    worker().run([this, student = *student] {
        QString name = student.name;
        RecordSet &rs = recordSet();
        StoreResult r = StoreResult::NotFound;
        if (scanFind(rs, schema::Trainee, tr::Number, student.number)) {
            name = rs.readText(tr::Name); // the student the delete falls on
            r = rs.deleteCurrent() && rs.writeBack() == 1 ? StoreResult::Stored : StoreResult::Failed;
        } else if (!rs.isOpen() || rs.lookupFailed()) {
            r = StoreResult::Failed;
        }
        rs.close();
        // The photo goes only with its student: a row that stays keeps its photo. A number
        // that would name a file outside Photos names no photo at all; a missing photo is no
        // error.
        if (r == StoreResult::Stored)
            PhotoStore(rs.database(), texts().appDir).remove(student.number);
        if (r == StoreResult::Stored || r == StoreResult::Failed) {
            const Message m = r == StoreResult::Stored
                                  ? actionDone(student.number, name, QStringLiteral("已删除"))
                                  : failureMessage(ActionFailed);
            worker().post([this, m] { showMessage(this, m); });
        }
    });
    reload();
}

} // namespace orvane::students
