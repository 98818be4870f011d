/*
 * Builds the reminder window: one tab per student list, each a tree view over a sortable proxy of
 * a row table. reload() empties every table and runs a background load on the worker. That load
 * reads one context for all lists and posts rows back to the GUI thread in batches. Its last post
 * clears loading_, stores the school name and read date, and updates the count label. Export and
 * print both read the current tab's sorted proxy, so they follow the order on screen. The
 * destructor shuts the worker down first, because posted steps index tabs_.
 */
#include "students/ReminderWindow.h"

#include "common/core/Clock.h"
#include "common/ui/Dialogs.h"
#include "common/ui/ListExport.h"
#include "common/ui/StudentCards.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeView>

namespace orvane::students {

namespace {

// Rows handed to the GUI thread per post. For example, a list of 4500 rows arrives as 2000 and
// 2000 from the read callback, then the last 500 together with the final count.
constexpr int BatchRows = 2000;

// Names the file by its absolute path with native separators, followed by whatever cutCellsNote
// adds for the number of cells exportList reported as cut.
Message exported(const QString &path, int cut) {
    return {QStringLiteral("导出文件成功！\n%1")
                    .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())) +
                cutCellsNote(cut),
            Icon::Information,
            {}};
}
const Message ExportFailed{QStringLiteral("文件导出失败！"), Icon::Exclamation, {}};

// A negative count gives the bare title, used while a list loads or when its read did not finish;
// otherwise the tab reads "title (n)".
QString tabText(const QString &title, int rows) {
    return rows < 0 ? title : QStringLiteral("%1 (%2)").arg(title).arg(rows);
}

} // namespace

// numberColumns holds one flag per column; a column past its end reads as false through value(),
// so it sorts as text.
ListSortModel::ListSortModel(QList<bool> numberColumns, QObject *parent)
    : QSortFilterProxyModel(parent), numbers_(std::move(numberColumns)) {}

// Receives source-model indexes, so the row tie-break below compares load order, whatever the
// current sort.
bool ListSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const QString a = left.data().toString();
    const QString b = right.data().toString();
    if (numbers_.value(left.column())) {
        // An empty cell (a day not recorded) sorts before every number.
        bool okA = false;
        bool okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        // Exactly one side parses: the side that does not parse is the lesser. "" against "3"
        // gives true, and "3" against "" gives false.
        if (okA != okB)
            return okB;
        // Equal values such as "2" and "2.0" fall through to the text comparison, where "2" comes
        // first; two unparsable cells also compare as text.
        if (okA && x != y)
            return x < y;
    }
    // Case-sensitive comparison by UTF-16 code unit. Text columns, and number columns that tie,
    // end up here; "10" sorts before "9" only in a text column.
    const int c = QString::compare(a, b);
    // Equal cells keep the order the students were registered in.
    return c != 0 ? c < 0 : left.row() < right.row();
}

// The start-up layout only; resizeEvent later moves the three buttons and the tab widget to follow
// the window's size.
WindowSpec ReminderWindow::form() {
    using K = ControlKind;
    return WindowSpec{QStringLiteral("学员提醒"),
                      QSize(1010, 560),
                      {
                          {K::Label, "标签1", QString(), QRect(8, 8, 600, 20)},
                          {K::Button, "按钮1", QStringLiteral("刷新"), QRect(742, 4, 80, 26)},
                          {K::Button, "按钮2", QStringLiteral("导出表格"), QRect(832, 4, 80, 26)},
                          {K::Button, "按钮3", QStringLiteral("打印"), QRect(922, 4, 80, 26)},
                          {K::TabControl, "选择夹1", QString(), QRect(4, 36, 1002, 520)},
                      }};
}

// Lifts any size limits so the reminder lists can be resized and maximised.
ReminderWindow::ReminderWindow(const ExportTexts &texts, const QString &openOn)
    : ModuleWindow(form(), texts), openOn_(openOn) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    tabWidget_ = control<QTabWidget>("选择夹1");
    for (const lists::StudentList &list : lists::studentLists()) {
        Tab tab;
        tab.list = &list;
        auto *view = new QTreeView(tabWidget_);
        view->setObjectName(list.title);
        view->setRootIsDecorated(false);
        view->setUniformRowHeights(true);
        view->setAllColumnsShowFocus(true);
        std::vector<ColumnSpec> columns;
        QList<bool> numbers;
        for (const lists::ListColumn &c : lists::columnsOf(list)) {
            columns.push_back({c.title, c.width});
            numbers << c.number;
        }
        // Both models are parented to the view, so they are destroyed with it; the Tab keeps plain
        // pointers only.
        tab.rows = new RowTableModel(std::move(columns), view);
        tab.sorted = new ListSortModel(numbers, view);
        tab.sorted->setSourceModel(tab.rows);
        view->setModel(tab.sorted);
        view->setItemDelegate(new RowTextDelegate(view));
        // RowTableModel's columns come from the same columnsOf list as numbers, so index c means
        // the same column in both.
        for (int c = 0; c < int(numbers.size()); ++c)
            view->setColumnWidth(c, tab.rows->columns()[size_t(c)].width);
        // Sorted only when a heading is clicked: until then, in the order students registered.
        view->header()->setSortIndicatorShown(false);
        view->setSortingEnabled(true);
        // setSortingEnabled(true) sorts straight away by the header's indicator section. Sorting
        // by -1 returns the proxy to source order, which is the order rows were loaded in.
        view->sortByColumn(-1, Qt::AscendingOrder);
        // The indicator turns on at the first heading click and is never hidden again.
        connect(view->header(), &QHeaderView::sortIndicatorChanged, view,
                [header = view->header()] { header->setSortIndicatorShown(true); });
        showGridLines(view);
        tab.view = view;
        tabWidget_->addTab(view, list.title);
        tabs_.push_back(tab);
    }
    // Switching tabs re-reads the count label for the newly shown list.
    connect(tabWidget_, &QTabWidget::currentChanged, this, &ReminderWindow::showCount);
    connect(control<QPushButton>("按钮1"), &QPushButton::clicked, this, &ReminderWindow::reload);
    connect(control<QPushButton>("按钮2"), &QPushButton::clicked, this, &ReminderWindow::exportShown);
    connect(control<QPushButton>("按钮3"), &QPushButton::clicked, this, &ReminderWindow::printShown);
    // Leaves the first tab current when no list has this title.
    if (!openOn_.isEmpty())
        showList(openOn_);
}

ReminderWindow::~ReminderWindow() {
    // A running load posts to this window's lists: let it end before they go.
    worker().shutdown();
}

Message ReminderWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开学员提醒失败！"), Icon::Exclamation, QStringLiteral("失败")};
}

Message ReminderWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Error, {}};
}

// The first load of every list starts here.
void ReminderWindow::setUp() {
    reload();
}

// Keeps the tabs 4 px from each side and 36 px from the top, with the buttons pinned to the right
// edge. At the initial width of 1010, right is 1002, which places 按钮3 at 922, 按钮2 at 832 and 按钮1
// at 742, as in form().
void ReminderWindow::resizeEvent(QResizeEvent *event) {
    ModuleWindow::resizeEvent(event);
    const QSize client = event->size();
    tabWidget_->setGeometry(4, 36, std::max(0, client.width() - 8), std::max(0, client.height() - 40));
    const int right = client.width() - 8;
    control<QPushButton>("按钮3")->move(right - 80, 4);
    control<QPushButton>("按钮2")->move(right - 170, 4);
    control<QPushButton>("按钮1")->move(right - 260, 4);
}

const ReminderWindow::Tab &ReminderWindow::currentTab() const {
    // An index of -1 (no current tab) is read as the first tab.
    return tabs_[size_t(std::max(0, tabWidget_->currentIndex()))];
}

void ReminderWindow::showList(const QString &title) {
    // Each matching title sets the index, so with duplicate titles the last one wins; no match
    // changes nothing.
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].list->title == title)
            tabWidget_->setCurrentIndex(int(i));
}

void ReminderWindow::showCount() {
    QLabel *label = control<QLabel>("标签1");
    // While loading, the count would show a half-filled table, so a reading notice is shown
    // instead.
    if (loading_) {
        label->setText(QStringLiteral("正在读取..."));
        return;
    }
    const Tab &tab = currentTab();
    // readOn_ is invalid until the first load finishes, so the date part stays empty until then.
    label->setText(QStringLiteral("%1: %2 人 (%3)")
                       .arg(tab.list->title)
                       .arg(tab.rows->rowCount())
                       .arg(readOn_.toString(QStringLiteral("yyyy-MM-dd"))));
}

void ReminderWindow::reload() {
    // A second press during a load is ignored rather than queued.
    if (loading_)
        return; // the running load reads every list
    loading_ = true;
    // Tables are emptied and counts dropped first, so rows from an earlier load never mix with the
    // new one.
    for (size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i].rows->clear();
        tabWidget_->setTabText(int(i), tabText(tabs_[i].list->title, -1));
    }
    showCount();
    // Runs on the worker thread; every change to models, labels or loading_ goes through q.post to
    // the GUI thread.
    worker().run([this] {
        const WorkQueue &q = worker();
        const QDateTime at = now();
        Database &db = database();
        // One context and one moment, at, serve every list, so all tabs describe the same state of
        // the school. No context means no list is read at all.
        const std::optional<lists::ListContext> cx = lists::readContext(db, texts().appDir, at);
        bool read = cx.has_value();
        const QString school = cards::schoolName(texts().appDir, &db);
        // Stops at the first list whose read is not Done; later tabs stay empty and keep their
        // bare titles.
        for (size_t i = 0; read && i < tabs_.size(); ++i) {
            std::vector<RowTableModel::Row> batch;
            int count = 0;
            const ReadResult r = lists::readList(db, *tabs_[i].list, *cx, {}, [&](QStringList &&row) {
                // Rows are moved into the batch. After the batch is moved into a post, clear()
                // makes it empty again for reuse.
                batch.push_back(std::move(row));
                ++count;
                if (batch.size() >= size_t(BatchRows)) {
                    q.post([this, i, rows = std::move(batch)]() mutable {
                        tabs_[i].rows->appendRows(std::move(rows));
                    });
                    batch.clear();
                }
            });
            read = r == ReadResult::Done;
            // The remainder, possibly empty, goes with the total count. The tab shows that count
            // only when its list was read to the end.
            q.post([this, i, count, read, rows = std::move(batch)]() mutable {
                tabs_[i].rows->appendRows(std::move(rows));
                if (read)
                    tabWidget_->setTabText(int(i), tabText(tabs_[i].list->title, count));
            });
        }
        const Message failed = read ? Message{} : failureMessage(bindFailedMessage());
        // The day recorded is the date of at, the moment the read began, not when it ended.
        q.post([this, read, failed, school, day = at.date()] {
            loading_ = false;
            schoolName_ = school;
            readOn_ = day;
            showCount();
            // A school that cannot be read is told as such, never as empty lists.
            if (!read) {
                // Overrides the count that showCount has just written, so a failed read is never
                // shown as zero students.
                control<QLabel>("标签1")->setText(QStringLiteral("无法读取"));
                showMessage(this, failed);
            }
        });
    });
}

// Exports the current tab through its sorted proxy, so the workbook rows follow the order on
// screen.
void ReminderWindow::exportShown() {
    const Tab &tab = currentTab();
    // Suggests "title-yyyy-MM-dd.xlsx" with today's date, which may differ from the day the list
    // was read.
    const QString suggested = QStringLiteral("%1-%2.xlsx")
                                  .arg(tab.list->title, now().date().toString(QStringLiteral("yyyy-MM-dd")));
    const QString file = askExportFile(this, suggested);
    if (file.isEmpty())
        return; // cancelled
    std::vector<SheetColumn> columns;
    for (const lists::ListColumn &c : lists::columnsOf(*tab.list))
        columns.push_back({c.title, c.width, c.number ? CellKind::Number : CellKind::Text});
    // Filled by exportList with the count of cut cells for the success note.
    int cut = 0;
    showMessage(this, exportList(*tab.sorted, file, tab.list->title, std::move(columns), &cut)
                          ? exported(file, cut)
                          : ExportFailed);
}

void ReminderWindow::printShown() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(currentTab().list->title);
    // The preview emits paintRequested each time it needs its pages, and printTo paints them all
    // again.
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("打印 %1").arg(currentTab().list->title));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &ReminderWindow::printTo);
    dialogs().runWindow(preview);
}

void ReminderWindow::printTo(QPrinter *printer) {
    const Tab &tab = currentTab();
    const QAbstractItemModel &m = *tab.sorted;
    // The table as a document, whose layout breaks it into pages between rows and repeats the
    // heading row on each.
    QString html =
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><thead><tr>");
    for (int c = 0; c < m.columnCount(); ++c)
        html += QStringLiteral("<th>%1</th>").arg(m.headerData(c, Qt::Horizontal).toString().toHtmlEscaped());
    html += QStringLiteral("</tr></thead>");
    for (int r = 0; r < m.rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < m.columnCount(); ++c)
            html += QStringLiteral("<td>%1</td>").arg(m.data(m.index(r, c)).toString().toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    QPainter painter(printer);
    // No active painter means the printer could not start; nothing is drawn.
    if (!painter.isActive())
        return;
    // Every length below is in printer pixels, because the page rect uses the printer's resolution
    // and the font metrics are taken on the printer.
    const QRectF page = printer->pageLayout().paintRectPixels(printer->resolution());
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(9);
    QFont heading = font;
    heading.setPointSizeF(13);
    heading.setBold(true);
    const qreal line = QFontMetricsF(font, printer).height();
    const qreal headingLine = QFontMetricsF(heading, printer).height();
    // Bands: the top holds the heading line plus 1.8 lines for the title row and a gap; the bottom
    // holds 1.8 lines for the page number. With a 100 px line and a 150 px heading, top is 330 and
    // bottom is 180, leaving the page height minus 510 for the table.
    const qreal top = headingLine + line * 1.8;
    const qreal bottom = line * 1.8;

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(printer);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    // At least four lines high, so even a very small page gives the document a positive page size.
    const QSizeF body(page.width(), std::max(line * 4, page.height() - top - bottom));
    doc.setPageSize(body);
    // An empty list still prints one page with its heading row.
    const int pages = std::max(1, doc.pageCount());
    // The date of the last finished load, or today when none has finished.
    const QString title =
        QStringLiteral("%1    %2 人    %3")
            .arg(tab.list->title)
            .arg(m.rowCount())
            .arg((readOn_.isValid() ? readOn_ : now().date()).toString(QStringLiteral("yyyy-MM-dd")));
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            printer->newPage();
        painter.setFont(heading);
        painter.drawText(QRectF(0, 0, page.width(), headingLine), Qt::AlignLeft | Qt::AlignVCenter,
                         schoolName_.isEmpty() ? QStringLiteral("学员提醒") : schoolName_);
        painter.setFont(font);
        painter.drawText(QRectF(0, headingLine, page.width(), line * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
                         title);
        painter.save();
        // Shifts the document so that page p's slice starts just below the top band. For p = 2, a
        // body height of 1000 and top = 330, the translation is -1670, so document y 2000 lands at
        // 330.
        painter.translate(0, top - p * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        // The clip is in document coordinates after the translation, so rows of neighbouring pages
        // are not drawn into this one.
        context.clip = QRectF(0, p * body.height(), body.width(), body.height());
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        painter.setFont(font);
        painter.drawText(QRectF(0, page.height() - line * 1.5, page.width(), line * 1.5), Qt::AlignCenter,
                         QStringLiteral("第 %1 页 / 共 %2 页").arg(p + 1).arg(pages));
    }
}

} // namespace orvane::students
