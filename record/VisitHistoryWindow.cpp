/*
 * Shows the visits in a date range, filtered by number or name, result and class type, as a list
 * and as a chart per day or per month. A double-clicked row opens one student's visits with month
 * totals and attendance, and the window also exports the list and undoes a check-in of today.
 * setUp and every change of range or filter call startLoad. startLoad raises a shared generation
 * counter and reads on the worker, and anything an older load posts is dropped, so only the latest
 * request shows. The student page works the same way with its own counter. The destructor raises
 * both counters and shuts the worker down, so no posted task reaches a window that is being
 * destroyed.
 */
#include "record/VisitHistoryWindow.h"

#include "common/core/Clock.h"
#include "common/core/LessonPackage.h"
#include "common/core/Schema.h"
#include "record/CheckinList.h"
#include "record/VisitChart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace orvane::record {

namespace {

const QString AnyItem = QStringLiteral("全部");
const QString NumberItem = QStringLiteral("学员编号");
const QString NameItem = QStringLiteral("学员姓名");
const QString SheetName = QStringLiteral("签到历史");

const Message ReadFailed{QStringLiteral("对不起,读取签到历史失败！"), Icon::Exclamation, {}};
// The export's success names the file written, with its whole path, and any cells cut.
Message exported(const QString &path, int cut) {
    // The file is named by its absolute path, with the platform's separators, followed by
    // cutCellsNote's text for the cells cut.
    return {QStringLiteral("导出文件成功！\n%1")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
                cutCellsNote(cut),
            Icon::Information,
            {}};
}
const Message ExportFailed{QStringLiteral("文件导出失败！"), Icon::Exclamation, {}};
const Message SelectVisit{QStringLiteral("请先选择今天一条签到成功的记录！"), Icon::Information, {}};
const Message UndoFailed{QStringLiteral("撤销签到失败！"), Icon::Exclamation, {}};

// The filters' choices: "全部" and then each value.
QStringList withAny(const QStringList &values) {
    // "全部" always comes first, so a new drop list starts on "全部" and unlessAny turns that choice
    // into an empty string.
    return QStringList{AnyItem} + values;
}
QString unlessAny(const QString &item) {
    return item == AnyItem ? QString() : item;
}

} // namespace

// The control names here are the keys that control<T>() looks up in the constructor. The rects of
// 超级列表框1, 标签7, 标签8, 超级列表框2 and 超级列表框3 are in the coordinates of their tab page, not of the window.
WindowSpec VisitHistoryWindow::form() {
    using K = ControlKind;
    return WindowSpec{
        QStringLiteral("签到历史"),
        QSize(860, 580),
        {
            {K::Label, "标签1", QStringLiteral("日期:"), QRect(8, 10, 40, 16)},
            {K::DatePicker, "日期框1", QString(), QRect(50, 6, 110, 24)},
            {K::Label, "标签2", QStringLiteral("至"), QRect(166, 10, 16, 16)},
            {K::DatePicker, "日期框2", QString(), QRect(184, 6, 110, 24)},
            {K::Button, "按钮1", QStringLiteral("今天"), QRect(304, 6, 56, 24)},
            {K::Button, "按钮2", QStringLiteral("本周"), QRect(364, 6, 56, 24)},
            {K::Button, "按钮3", QStringLiteral("本月"), QRect(424, 6, 56, 24)},
            {K::Button, "按钮4", QStringLiteral("上月"), QRect(484, 6, 56, 24)},
            {K::Label, "标签3", QStringLiteral("搜索:"), QRect(8, 42, 40, 16)},
            {K::DropList, "组合框1", QString(), QRect(50, 38, 86, 24)},
            {K::LineEdit, "编辑框1", QString(), QRect(140, 38, 154, 24)},
            {K::Label, "标签4", QStringLiteral("结果:"), QRect(304, 42, 40, 16)},
            {K::DropList, "组合框2", QString(), QRect(344, 38, 110, 24)},
            {K::Label, "标签5", QStringLiteral("上课类型:"), QRect(464, 42, 64, 16)},
            {K::DropList, "组合框3", QString(), QRect(530, 38, 96, 24)},
            {K::Button, "按钮5", QStringLiteral("查询"), QRect(640, 38, 64, 24)},
            {K::Button, "按钮6", QStringLiteral("导出表格"), QRect(716, 38, 80, 24)},
            {K::Button, "按钮7", QStringLiteral("撤销签到"), QRect(716, 6, 80, 24)},
            {K::Label, "标签6", QString(), QRect(8, 70, 600, 18)},
            {K::CheckBox, "选择框1", QStringLiteral("图表含未成功和未知编号"), QRect(640, 68, 210, 22)},
            {K::TabControl, "选择夹1", QString(), QRect(4, 94, 852, 482)},
            {K::RowView, "超级列表框1", QString(), QRect(0, 0, 846, 452)},
            {K::Label, "标签7", QString(), QRect(6, 6, 500, 18)},
            {K::Label, "标签8", QString(), QRect(510, 6, 330, 18)},
            {K::RowView, "超级列表框2", QString(), QRect(6, 28, 560, 418)},
            {K::RowView, "超级列表框3", QString(), QRect(574, 28, 266, 418)},
        }};
}

VisitHistoryWindow::VisitHistoryWindow(const ExportTexts &texts) : ModuleWindow(form(), texts) {
    from_ = control<QDateEdit>("日期框1");
    to_ = control<QDateEdit>("日期框2");
    field_ = control<QComboBox>("组合框1");
    // currentFilter tests only for NameItem, so any other choice searches by number.
    field_->addItems({NumberItem, NameItem});
    keyword_ = control<QLineEdit>("编辑框1");
    result_ = control<QComboBox>("组合框2");
    result_->addItems(withAny(schema::visit::Results));
    classType_ = control<QComboBox>("组合框3");
    classType_->addItems(withAny({schema::RegularClass, schema::FreeTrial, schema::OnlineEnrolment}));
    count_ = control<QLabel>("标签6");
    student_ = control<QLabel>("标签7");

    // The pages of the tab control: the list, the chart, one student's visits.
    tabs_ = control<QTabWidget>("选择夹1");
    auto *list = control<QTreeView>("超级列表框1");
    // The list's columns come from visitColumns, so column 1 is the time, column 2 the number and
    // column 5 the result. undoSelected and the double-click handler read the cells by these
    // positions.
    visits_ = attachRowTable(list, visitColumns());
    list->header()->setSectionsClickable(false); // newest first, never re-sorted
    showGridLines(list);
    tabs_->addTab(list, QStringLiteral("签到列表"));
    chart_ = new VisitChart;
    chart_->setObjectName(QStringLiteral("图表控件1"));
    tabs_->addTab(chart_, QStringLiteral("图表"));
    auto *studentPage = new QWidget;
    auto *studentList = control<QTreeView>("超级列表框2");
    auto *monthList = control<QTreeView>("超级列表框3");
    studentVisits_ = attachRowTable(studentList, studentVisitColumns());
    monthTotals_ = attachRowTable(monthList, monthTotalColumns());
    attendance_ = control<QLabel>("标签8");
    for (QWidget *w : std::initializer_list<QWidget *>{student_, attendance_, studentList, monthList}) {
        // The rects from form() are already in page coordinates. Each one is kept, and set again
        // once the widget has been moved onto the student page.
        const QRect place = w->geometry();
        w->setParent(studentPage);
        w->setGeometry(place);
    }
    showGridLines(studentList);
    showGridLines(monthList);
    tabs_->addTab(studentPage, QStringLiteral("学员记录"));

    const QDate today = now().date();
    // The dates are set before the dateChanged connections below exist, so they start no load. The
    // first load comes from setUp.
    from_->setDate(today);
    to_->setDate(today);

    const std::pair<const char *, QuickRange> quick[] = {{"按钮1", QuickRange::Today},
                                                         {"按钮2", QuickRange::ThisWeek},
                                                         {"按钮3", QuickRange::ThisMonth},
                                                         {"按钮4", QuickRange::LastMonth}};
    for (const auto &[button, range] : quick)
        connect(control<QPushButton>(button), &QPushButton::clicked, this, [this, range = range] {
            const auto [from, to] = quickRange(range, now().date());
            setRange(from, to);
        });
    // While setRange changes both pickers, each dateChanged is skipped, so one quick button starts
    // one load instead of two.
    const auto reload = [this] {
        if (!settingRange_)
            startLoad();
    };
    connect(from_, &QDateEdit::dateChanged, this, reload);
    connect(to_, &QDateEdit::dateChanged, this, reload);
    connect(result_, &QComboBox::currentIndexChanged, this, reload);
    connect(classType_, &QComboBox::currentIndexChanged, this, reload);
    connect(keyword_, &QLineEdit::returnPressed, this, reload);
    connect(control<QPushButton>("按钮5"), &QPushButton::clicked, this, reload);
    connect(control<QPushButton>("按钮6"), &QPushButton::clicked, this, &VisitHistoryWindow::exportList);
    connect(control<QPushButton>("按钮7"), &QPushButton::clicked, this, &VisitHistoryWindow::undoSelected);
    // The chart shows the accepted visits; the refused and unknown scans on request, from the
    // counts it already has.
    connect(control<QCheckBox>("选择框1"), &QCheckBox::toggled, chart_, &VisitChart::showRefusals);
    connect(list, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            showStudent(visits_->text(index.row(), 2));
    });
}

void VisitHistoryWindow::undoSelected() {
    const QModelIndex current = control<QTreeView>("超级列表框1")->currentIndex();
    const QDate today = now().date();
    const QString time = current.isValid() ? visits_->text(current.row(), 1) : QString();
    const QString number = current.isValid() ? visits_->text(current.row(), 2) : QString();
    // The undo is refused when no row is selected, when the row is not an accepted check-in, or
    // when its time does not begin with today's date. During a load the rows may be cleared or
    // only partly shown, so the press is ignored without a message.
    if (loading_ || !current.isValid() || visits_->text(current.row(), 5) != schema::visit::Accepted ||
        !time.startsWith(today.toString(u"yyyy-MM-dd"))) {
        if (!loading_)
            showMessage(this, SelectVisit);
        return;
    }
    // The row's text is not enough to undo with. The worker reads the student's accepted visits of
    // today again and keeps the first one whose time matches, to obtain its key.
    worker().run([this, number, time, today] {
        // The row's visit: the student's accepted one at its time.
        std::optional<Visit> visit;
        VisitFilter f;
        f.from = f.to = today;
        f.number = number;
        f.result = schema::visit::Accepted;
        const bool read = readVisits(database(), f, {}, [&](const Visit &v) {
                              if (v.time == time && !visit)
                                  visit = v;
                          }) == ReadResult::Done;
        // failureMessage is called on the worker, and only the finished Message is posted to the
        // GUI thread.
        const Message failed = read ? Message{} : failureMessage(UndoFailed);
        worker().post([this, read, failed, visit, today] {
            // A read that succeeded but found no matching visit, for example because it was undone
            // elsewhere in the meantime, gets the same "select a visit" message as a bad
            // selection.
            if (!read || !visit)
                return showMessage(this, read ? SelectVisit : failed);
            // The question is asked on the GUI thread between the two worker tasks. Declining it
            // ends the undo with nothing changed.
            if (!askQuestion(this, Message{undoQuestion(*visit), Icon::Question, {}}))
                return;
            worker().run([this, key = visit->key, today] {
                // undoVisit returns an empty text on success. Any other text is shown as the
                // failure, and the list is reloaded only when the undo succeeded.
                const QString problem = undoVisit(database(), key, today);
                worker().post([this, problem] {
                    if (!problem.isEmpty())
                        return showMessage(this, Message{problem, Icon::Exclamation, {}});
                    startLoad();
                });
            });
        });
    });
}

VisitHistoryWindow::~VisitHistoryWindow() {
    // Stop what runs, then let the worker end before the lists go.
    ++*generation_;
    ++*studentGeneration_;
    worker().shutdown();
}

Message VisitHistoryWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开学员报表失败！"), Icon::Exclamation, QStringLiteral("失败")};
}

Message VisitHistoryWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Error, {}};
}

void VisitHistoryWindow::setUp() {
    startLoad();
}

QString VisitHistoryWindow::countText() const {
    return count_->text();
}

void VisitHistoryWindow::setRange(const QDate &from, const QDate &to) {
    // The flag stays set across both setDate calls, so the reload connected to dateChanged does
    // nothing. Exactly one startLoad follows, even when the dates did not change.
    settingRange_ = true;
    from_->setDate(from);
    to_->setDate(to);
    settingRange_ = false;
    startLoad();
}

VisitFilter VisitHistoryWindow::currentFilter() const {
    VisitFilter f;
    f.from = from_->date();
    f.to = to_->date();
    // The keyword is compared whole, as typed: an empty one searches nothing.
    const QString keyword = keyword_->text();
    if (!keyword.isEmpty())
        (field_->currentText() == NameItem ? f.name : f.number) = keyword;
    // A choice of "全部" becomes an empty string for both the result and the class type.
    f.result = unlessAny(result_->currentText());
    f.classType = unlessAny(classType_->currentText());
    return f;
}

void VisitHistoryWindow::startLoad() {
    // generation_ is shared with the worker tasks through gen. Each task compares gen->load()
    // against mine, and a newer startLoad or the destructor makes that comparison fail, which
    // stops the read and drops what it posts.
    const int mine = ++*generation_;
    loading_ = true;
    // The export writes what is shown: only a whole load.
    control<QPushButton>("按钮6")->setEnabled(false);
    // The list is emptied at once, and the batches that follow are appended to it.
    visits_->clear();
    count_->setText(QStringLiteral("正在读取…"));
    const VisitFilter filter = currentFilter();
    // The chart's periods are worked out on the GUI thread from the same filter the worker reads
    // with, so the bars match the counts.
    const bool byMonth = chartByMonth(filter.from, filter.to);
    const QStringList periods = chartPeriods(filter.from, filter.to);

    // loadGate_ is copied into the task when the load starts, so a later setLoadGate does not
    // affect a load already under way.
    worker().run([this, filter, byMonth, periods, mine, gen = generation_, gate = loadGate_] {
        const StopCheck stop = [gen, mine] { return gen->load() != mine; };
        // Everything this load posts is dropped once a newer load started.
        const auto post = [this, gen, mine](std::function<void()> fn) {
            worker().post([gen, mine, fn = std::move(fn)] {
                if (gen->load() == mine)
                    fn();
            });
        };
        if (gate)
            gate();
        // A newer load that started while this one waited at the gate ends this one before it
        // reads anything.
        if (stop())
            return;
        VisitListLoad list;
        ReadResult read = ReadResult::Done;
        // A reversed range reads nothing and read stays Done. The rest of the task still runs, so
        // loading_ is cleared and the count line shows zero.
        if (filter.from <= filter.to) {
            read = readVisits(database(), filter, stop, [&](const Visit &v) {
                if (list.add(v))
                    post([this, rows = list.takeBatch()]() mutable { visits_->appendRows(std::move(rows)); });
            });
        }
        VisitOutcomeCounts counts;
        if (read == ReadResult::Done && filter.from <= filter.to)
            read = countVisitOutcomes(database(), filter, byMonth, stop, counts);
        // A stopped load posts nothing more. The newer load that stopped it clears loading_ and
        // enables the export itself.
        if (read == ReadResult::Stopped)
            return;
        // The rest of the rows, fewer than 2000 and possibly none, are posted here.
        post([this, rows = list.takeBatch()]() mutable { visits_->appendRows(std::move(rows)); });
        const Message readFailed = read == ReadResult::Failed ? failureMessage(ReadFailed) : Message{};
        // The final post re-enables the export, hands the counts to the chart with the check box's
        // state at that moment, and shows the count line.
        post([this, read, readFailed, tally = list.tally(), periods, counts, byMonth] {
            loading_ = false;
            control<QPushButton>("按钮6")->setEnabled(true);
            chart_->setCounts(periods, counts, byMonth, control<QCheckBox>("选择框1")->isChecked());
            count_->setText(countLine(tally));
            // A log that cannot be read is told as such, never as no visits.
            if (read == ReadResult::Failed)
                showMessage(this, readFailed);
        });
    });
}

void VisitHistoryWindow::showStudent(const QString &number) {
    // A separate counter means a list load and a student load never cancel each other. A second
    // double-click does cancel the first.
    const int mine = ++*studentGeneration_;
    loadingStudent_ = true;
    studentVisits_->clear();
    monthTotals_->clear();
    student_->setText(QStringLiteral("正在读取…"));
    attendance_->clear();
    // Index 2 is the third page added in the constructor, 学员记录.
    tabs_->setCurrentIndex(2);
    worker().run([this, number, mine, gen = studentGeneration_] {
        const StopCheck stop = [gen, mine] { return gen->load() != mine; };
        std::vector<Visit> all;
        const ReadResult read =
            readStudentVisits(database(), number, stop, [&](const Visit &v) { all.push_back(v); });
        // A stopped read posts nothing, and the newer student load fills the page.
        if (read == ReadResult::Stopped)
            return;
        RowBatch rows(int(studentVisitColumns().size()));
        int position = 0;
        QString name;
        for (const Visit &v : all) {
            addStudentVisitRow(rows, ++position, v);
            // The name is taken from the first visit that has one. If none has, who below shows
            // the number alone.
            if (name.isEmpty())
                name = v.name;
        }
        RowBatch months(int(monthTotalColumns().size()));
        for (const MonthTotal &m : monthTotals(all))
            months.addRow({m.month, QString::number(m.accepted), QString::number(m.all)});
        const int accepted = int(std::count_if(
            all.begin(), all.end(), [](const Visit &v) { return v.result == schema::visit::Accepted; }));
        const Message readFailed = read == ReadResult::Failed ? failureMessage(ReadFailed) : Message{};
        // The share of the student's timetable sessions attended, when the timetable has any.
        QList<QDateTime> acceptedAt;
        for (const Visit &v : all)
            if (v.result == schema::visit::Accepted)
                acceptedAt << readStoredDateTime(v.time.toUtf8().constData(), int(v.time.toUtf8().size()));
        // Attendance is worked out only after a complete read. Otherwise nullopt clears the label
        // and its colour.
        const std::optional<lists::Attendance> attendance =
            read == ReadResult::Done
                ? lists::studentAttendance(database(), texts().appDir, number, acceptedAt, now())
                : std::nullopt;
        worker().post([this, gen, mine, read, readFailed, rows = std::move(rows), months = std::move(months),
                       number, name, accepted, attendance, total = int(all.size())]() mutable {
            // This stale check is written out here instead of using a post helper. A result from
            // an older student load is dropped before it touches the page.
            if (gen->load() != mine)
                return;
            loadingStudent_ = false;
            studentVisits_->setRows(std::move(rows));
            monthTotals_->setRows(std::move(months));
            const QString who = name.isEmpty() ? number : number + QLatin1Char(' ') + name;
            student_->setText(
                QStringLiteral("学员 %1: 共 %2 次签到成功, %3 次扫描").arg(who).arg(accepted).arg(total));
            showAttendance(attendance);
            if (read == ReadResult::Failed)
                showMessage(this, readFailed);
        });
    });
}

void VisitHistoryWindow::showAttendance(const std::optional<lists::Attendance> &a) {
    // With no attendance, both the text and the warning style are cleared, so nothing is left from
    // the student shown before.
    if (!a) {
        attendance_->clear();
        attendance_->setStyleSheet(QString());
        return;
    }
    attendance_->setText(lists::attendanceText(*a));
    // Past a tenth of the sessions missed in the warning colour, past a quarter in red.
    const lists::Missed missed = lists::missedShare(*a);
    attendance_->setStyleSheet(
        missed == lists::Missed::Many   ? QStringLiteral("QLabel { color: #c00000; font-weight: bold; }")
        : missed == lists::Missed::Some ? QStringLiteral("QLabel { color: #c07000; font-weight: bold; }")
                                        : QString());
}

void VisitHistoryWindow::exportList() {
    // The suggested name is the sheet name followed by each picker's date as yyyyMMdd. A range of
    // one day repeats the same date.
    const QString suggested = QStringLiteral("%1-%2-%3.xlsx")
                                  .arg(SheetName, from_->date().toString(QStringLiteral("yyyyMMdd")),
                                       to_->date().toString(QStringLiteral("yyyyMMdd")));
    const QString file = askExportFile(this, suggested);
    if (file.isEmpty())
        return; // cancelled
    // exportCheckinList sets cut to the number of cells it had to cut, and the success message
    // reports it. The export button is off during a load, so the file receives the rows of a whole
    // load.
    int cut = 0;
    showMessage(this,
                exportCheckinList(*visits_, file, SheetName, &cut) ? exported(file, cut) : ExportFailed);
}

} // namespace orvane::record
