#include "registration/CheckInWindow.h"

#include "common/core/Clock.h"
#include "common/core/Database.h"
#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/Schema.h"
#include "common/core/SchoolSettings.h"
#include "common/core/Timetable.h"
#include "common/core/VisitLog.h"
#include "common/ui/EnrolmentGrid.h"
#include "common/voice/Voice.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Widths at the design size: the status bar's caption and text, the last scans' columns
// (time, number, name; the result takes the rest).
constexpr int StatusCaptionWidth = 50;
constexpr int StatusTextWidth = 300;
constexpr int RecentColumnWidths[] = {80, 150, 200};

const char *const DetailLabels[8] = {"标签3",  "标签5",  "标签7",  "标签9",
                                     "标签11", "标签13", "标签15", "标签17"};

// The student's name with a graduated or completed mark beside it.
QString nameWithMarks(const CheckInResult &r) {
    QStringList marks;
    if (r.graduated)
        marks << QStringLiteral("已毕业");
    if (r.completed)
        marks << QStringLiteral("已结业");
    return marks.isEmpty()
               ? r.name
               : r.name + QStringLiteral("（") + marks.join(QStringLiteral("、")) + QStringLiteral("）");
}

// A student who has been here today already: which visit this is, or, when this one was not
// recorded, how many there were.
QString visitsText(const CheckInResult &r) {
    if (r.outcome == CheckInOutcome::Accepted)
        return r.visitsToday >= 2 ? QStringLiteral("今天第%1次签到").arg(r.visitsToday) : QString();
    return r.found && r.visitsToday >= 1 ? QStringLiteral("今天已签到%1次").arg(r.visitsToday) : QString();
}

QString resultLineText(const CheckInResult &r) {
    QStringList parts;
    parts << (r.found ? nameWithMarks(r) : QStringLiteral("编号") + r.number) << outcomeWords(r);
    if (r.outcome == CheckInOutcome::NoCourse && !r.nextText.isEmpty())
        parts << r.nextText;
    const QString visits = visitsText(r);
    if (!visits.isEmpty())
        parts << visits;
    return parts.join(QStringLiteral("  "));
}

void setTextColour(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

} // namespace

WindowSpec CheckInWindow::form() {
    using K = ControlKind;
    const QString value = QStringLiteral("标签");
    WindowSpec spec{QStringLiteral("Orvane"),
                    QSize(714, 688 + HeaderHeight + RunningHeight),
                    {
                        {K::Label, "标签1", QStringLiteral("学员编号:"), QRect(7, 11, 112, 24)},
                        {K::LineEdit, "编辑框1", QString(), QRect(85, 10, 323, 30)},
                        {K::Button, "按钮1", QStringLiteral("学员签到"), QRect(414, 12, 72, 25)},
                        {K::GroupBox, "分组框1", QStringLiteral("个人简介"), QRect(5, 48, 491, 157)},
                        {K::Label, "标签2", QStringLiteral("编号:"), QRect(17, 20, 56, 16), "分组框1"},
                        {K::Label, "标签3", value, QRect(56, 16, 192, 24), "分组框1"},
                        {K::Label, "标签4", QStringLiteral("性别:"), QRect(271, 20, 64, 16), "分组框1"},
                        {K::Label, "标签5", value, QRect(314, 16, 145, 24), "分组框1"},
                        {K::Label, "标签6", QStringLiteral("学员姓名:"), QRect(17, 52, 64, 16), "分组框1"},
                        {K::Label, "标签7", value, QRect(75, 53, 184, 16), "分组框1"},
                        {K::Label, "标签8", QStringLiteral("负责老师:"), QRect(271, 52, 72, 16), "分组框1"},
                        {K::Label, "标签9", value, QRect(330, 48, 153, 24), "分组框1"},
                        {K::Label, "标签10", QStringLiteral("上课类型:"), QRect(17, 85, 64, 16), "分组框1"},
                        {K::Label, "标签11", value, QRect(75, 86, 176, 16), "分组框1"},
                        {K::Label, "标签12", QStringLiteral("推荐学员:"), QRect(271, 84, 64, 16), "分组框1"},
                        {K::Label, "标签13", value, QRect(330, 79, 153, 24), "分组框1"},
                        {K::Label, "标签14", QStringLiteral("报名时间:"), QRect(17, 118, 80, 16), "分组框1"},
                        {K::Label, "标签15", value, QRect(75, 118, 184, 16), "分组框1"},
                        {K::Label, "标签16", QStringLiteral("上次签到:"), QRect(271, 116, 56, 16), "分组框1"},
                        {K::Label, "标签17", value, QRect(329, 112, 154, 24), "分组框1"},
                        {K::GroupBox, "分组框2", QStringLiteral("培训课程"), QRect(5, 205, 699, 128)},
                        {K::ListView, "超级列表框1", QString(), QRect(6, 14, 683, 109), "分组框2"},
                        {K::GroupBox, "分组框3", QStringLiteral("照片"), QRect(500, 10, 204, 198)},
                        {K::PictureBox, "图片框1", QString(), QRect(6, 14, 190, 176), "分组框3"},
                        {K::GroupBox, "分组框4", QStringLiteral("备注信息"), QRect(5, 334, 699, 48)},
                        {K::LineEdit, "编辑框2", QString(), QRect(7, 16, 683, 24), "分组框4"},
                        {K::StatusBar, "状态条1", QString(), QRect(0, 389, 708, 20)},
                        // Below the form's controls: the latest result across the whole window, then the
                        // last scans.
                        {K::Label, "结果行", QString(), QRect(0, 411, 714, 46)},
                        {K::Label, "当前上课", QString(), QRect(0, 457, 714, RunningHeight)},
                        {K::ListView, "最近签到", QString(), QRect(5, 460 + RunningHeight, 704, 222)},
                    },
                    QPoint(50, 50)};
    // Above the form: the school's name, the clock and today's count, for a desk that faces
    // the door.
    for (ControlSpec &c : spec.controls)
        if (!c.parent)
            c.place.translate(0, HeaderHeight);
    spec.controls.insert(spec.controls.begin(),
                         {{K::Label, "学校名称", QString(), QRect(7, 4, 400, HeaderHeight - 8)},
                          {K::Label, "今日签到", QString(), QRect(410, 4, 140, HeaderHeight - 8)},
                          {K::Label, "时钟", QString(), QRect(554, 4, 152, HeaderHeight - 8)}});
    return spec;
}

CheckInWindow::CheckInWindow(const ExportTexts &texts, Voice *voice)
    : ModuleWindow(form(), texts), voice_(voice), pause_([] { QThread::msleep(CheckIn::PauseMs); }) {
    number_ = control<QLineEdit>("编辑框1");
    checkButton_ = control<QPushButton>("按钮1");
    for (size_t i = 0; i < details_.size(); ++i)
        details_[i] = control<QLabel>(DetailLabels[i]);
    detailFont_ = details_[0]->font();
    detailPixels_ = QFontInfo(detailFont_).pixelSize();
    courses_ = control<QTreeWidget>("超级列表框1");
    photo_ = control<QLabel>("图片框1");
    photos_ = DeskPhotos(photo_->size());
    remarks_ = control<QLineEdit>("编辑框2");

    // The status bar's two parts: a fixed caption and the part every status text goes to.
    auto *bar = control<QStatusBar>("状态条1");
    auto *caption = new QLabel(QStringLiteral("状态:"), bar);
    caption->setObjectName(QStringLiteral("状态条1部分0"));
    caption->setFixedWidth(StatusCaptionWidth);
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("状态条1部分1"));
    status_->setFixedWidth(StatusTextWidth);
    bar->addWidget(caption);
    bar->addWidget(status_);
    // Speech that is off or cannot start is told at the desk, not only on standard error.
    voiceState_ = new QLabel(bar);
    voiceState_->setObjectName(QStringLiteral("语音状态"));
    setTextColour(voiceState_, QColor(160, 0, 0));
    bar->addPermanentWidget(voiceState_);

    resultLine_ = control<QLabel>("结果行");
    resultLine_->setTextFormat(Qt::PlainText);
    resultLine_->setIndent(10);
    resultLine_->setAutoFillBackground(true);
    resultLine_->setBackgroundRole(QPalette::Base);
    QFont big = resultLine_->font();
    big.setPixelSize(ResultPixels);
    big.setBold(true);
    resultLine_->setFont(big);

    running_ = control<QLabel>("当前上课");
    running_->setTextFormat(Qt::PlainText);
    running_->setIndent(10);
    school_ = control<QLabel>("学校名称");
    clock_ = control<QLabel>("时钟");
    count_ = control<QLabel>("今日签到");
    for (QLabel *l : {school_, clock_, count_}) {
        l->setTextFormat(Qt::PlainText);
        QFont f = l->font();
        f.setPixelSize(l == school_ ? 26 : 20);
        f.setBold(true);
        l->setFont(f);
    }
    clock_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count_->setAlignment(Qt::AlignCenter);
    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, &CheckInWindow::showClock);

    recent_ = control<QTreeWidget>("最近签到");
    recent_->setHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("结果")});
    for (int c = 0; c < int(std::size(RecentColumnWidths)); ++c)
        recent_->setColumnWidth(c, RecentColumnWidths[c]);
    recent_->header()->setStretchLastSection(true);
    recent_->setUniformRowHeights(true);
    recent_->setSelectionMode(QAbstractItemView::NoSelection);
    recent_->setFocusPolicy(Qt::NoFocus);

    // A reader types into whatever has the focus: the remarks are only shown here, and every
    // key a reader sends ends up in the number box.
    remarks_->setReadOnly(true);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    number_->setToolTip(QStringLiteral("学员编号:刷卡或输入编号后按回车(Enter)签到\n"
                                       "Esc 清空编号,F5 重新读取设置"));
    checkButton_->setToolTip(QStringLiteral("核对编号并签到(回车 Enter)"));
    remarks_->setToolTip(QStringLiteral("学员的备注,签到台只显示不修改"));
    voiceWatch_.setInterval(VoiceWatchMs);
    connect(&voiceWatch_, &QTimer::timeout, this, &CheckInWindow::showVoiceState);

    setDetailColour(FoundColour); // the labels' design colour
    quietGap_.setSingleShot(true);
    quietGap_.setInterval(QuietGapMs);
    connect(&quietGap_, &QTimer::timeout, this, &CheckInWindow::quietGapOver);
    // Only typing, pasting and a reader's keys count: the desk's own changes of the box
    // (emptying it, putting a number back for a retry) start nothing.
    connect(number_, &QLineEdit::textEdited, this, &CheckInWindow::numberEdited);
    connect(number_, &QLineEdit::returnPressed, this, &CheckInWindow::takeNumber);
    connect(checkButton_, &QPushButton::clicked, this, &CheckInWindow::takeNumber);

    // The desk can be resized, maximised and shown full screen; its contents scale with it.
    designSize_ = size();
    for (const ControlSpec &c : form().controls)
        if (auto *w = control<QWidget>(c.name))
            placed_.append({w, c.place, QFontInfo(w->font()).pixelSize()});
    setMinimumSize(designSize_);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
}

CheckInWindow::~CheckInWindow() {
    // A running check uses this window's members: let it end before they go.
    worker().shutdown();
}

Message CheckInWindow::openFailedMessage() const {
    return {QStringLiteral("对不起,打开Orvane数据库失败,请检查是否被占用！"), Icon::Exclamation,
            QStringLiteral("提示")};
}

Message CheckInWindow::bindFailedMessage() const {
    return {QStringLiteral("对不起,连接数据库失败！"), Icon::Exclamation, QStringLiteral("提示")};
}

void CheckInWindow::setUp() {
    for (QLabel *l : details_)
        l->clear();
    showClock();
    clockTimer_.start();
    count_->setText(QStringLiteral("今日签到: …"));
    if (SchoolSettings(texts().appDir).isOn(setting::FullScreen))
        setWindowState(windowState() | Qt::WindowFullScreen);
    // Today as the window opens (read here, once: the checks' clock is theirs).
    worker().run([this, at = now()] {
        Database &db = database();
        // A school made before its settings table: this desk's file gives the school's values.
        adoptSchoolSettings(db, programSettings());
        SchoolSettings school = programSettings();
        school.readSchool(db);
        const CheckInRules rules = checkInRules(school, readTimetable(db), at);
        // The last scans and the count of today, as the visit log holds them.
        VisitFilter today;
        today.from = today.to = at.date();
        QList<Visit> visits;
        readVisits(db, today, {}, [&visits](const Visit &v) {
            if (visits.size() < RecentScans)
                visits.append(v);
        });
        today.result = schema::visit::Accepted;
        VisitCounts counts;
        int accepted = -1;
        if (countVisits(db, today, false, {}, counts) == ReadResult::Done) {
            accepted = 0;
            for (const auto &[day, perType] : counts)
                for (const auto &[type, n] : perType)
                    accepted += n;
        }
        const bool noCourses = !rules.byTimetable && courseRules(rules.learning).isEmpty();
        worker().post([this, visits, accepted, name = school.value(setting::School), noCourses,
                       running = runningSessionsText(rules)] {
            showToday(visits, accepted, name);
            running_->setText(running);
            // A new school has set no courses yet: say so before the first student is turned
            // away.
            if (noCourses)
                setStatus(noCoursesSetText(), NoCourseColour);
        });
    });
    readVoiceSetting();
    voiceWatch_.start();
    // The voice's engine reads its data and opens the audio output once the window is up:
    // on a small PC that would otherwise delay the window (a check's greeting starts it
    // earlier when it comes first).
    QTimer::singleShot(VoiceStartMs, this, [this] {
        if (voice_)
            voice_->start();
    });
    number_->setFocus();
}

void CheckInWindow::showToday(const QList<Visit> &visits, int accepted, const QString &school) {
    school_->setText(school);
    acceptedToday_ = accepted;
    showCount();
    // Oldest first, so that the newest ends on top.
    for (auto v = visits.crbegin(); v != visits.crend(); ++v) {
        const QColor colour = v->result == schema::visit::Accepted   ? FoundColour
                              : v->result == schema::visit::NoRecord ? NotFoundColour
                              : v->result == schema::visit::NoCourse ? NoCourseColour
                              : v->result == schema::visit::Repeat   ? FoundColour
                                                                     : RefusedColour;
        auto *item = new QTreeWidgetItem(QStringList{v->time.mid(11), v->number, v->name, v->result});
        for (int c = 0; c < item->columnCount(); ++c)
            item->setForeground(c, QBrush(colour));
        recent_->insertTopLevelItem(0, item);
    }
    while (recent_->topLevelItemCount() > RecentScans)
        delete recent_->takeTopLevelItem(RecentScans);
}

void CheckInWindow::showClock() {
    // The wall clock, not the checks' clock: a tick never takes part in a check.
    const QDateTime t = QDateTime::currentDateTime();
    clock_->setText(weekdayName(t.date().dayOfWeek()) + ' ' + t.toString(QStringLiteral("HH:mm:ss")));
}

void CheckInWindow::showCount() {
    count_->setText(acceptedToday_ < 0 ? QStringLiteral("今日签到: ?")
                                       : QStringLiteral("今日签到: %1").arg(acceptedToday_));
}

void CheckInWindow::toggleFullScreen() {
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void CheckInWindow::resizeEvent(QResizeEvent *event) {
    ModuleWindow::resizeEvent(event);
    scaleContents();
}

void CheckInWindow::scaleContents() {
    if (placed_.isEmpty() || designSize_.isEmpty())
        return;
    const double f = std::min(double(width()) / designSize_.width(), double(height()) / designSize_.height());
    scale_ = std::max(1.0, f);
    // Centred across the width; the form keeps its proportions.
    const int left = int((width() - designSize_.width() * scale_) / 2);
    for (const Placed &p : placed_) {
        const bool top = p.widget->parentWidget() == this;
        const QRect r(int(p.place.x() * scale_) + (top ? left : 0), int(p.place.y() * scale_),
                      int(p.place.width() * scale_), int(p.place.height() * scale_));
        p.widget->setGeometry(r);
        if (p.widget == resultLine_ ||
            details_.end() != std::find(details_.begin(), details_.end(), p.widget))
            continue; // sized by their texts
        QFont font = p.widget->font();
        font.setPixelSize(std::max(1, int(p.pixels * scale_)));
        p.widget->setFont(font);
    }
    detailFont_.setPixelSize(std::max(1, int(detailPixels_ * scale_)));
    // The parts of the status bar and the columns of the last scans widen with their fonts,
    // so that the caption and the times are not cut.
    if (auto *caption = findChild<QLabel *>(QStringLiteral("状态条1部分0")))
        caption->setFixedWidth(int(StatusCaptionWidth * scale_));
    status_->setFixedWidth(int(StatusTextWidth * scale_));
    for (int c = 0; c < int(std::size(RecentColumnWidths)); ++c)
        recent_->setColumnWidth(c, int(RecentColumnWidths[c] * scale_));
}

bool CheckInWindow::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        // Only where the key arrived: a key one widget ignored and passes to its parent is
        // not taken twice.
        if (watched == focusWidget() && deskKey(static_cast<QKeyEvent *>(event), watched == number_))
            return true;
        break;
    case QEvent::MouseButtonRelease:
        // After any click in the desk (the button, the courses, the remarks) the next card's
        // keys go to the number box; once the click is done, since a button that loses the
        // focus while pressed does not click.
        if (watched != number_)
            QMetaObject::invokeMethod(
                this, [this] { number_->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return ModuleWindow::eventFilter(watched, event);
}

void CheckInWindow::keyPressEvent(QKeyEvent *event) {
    // Keys of the window itself, when no control has the focus; a key that a control passes
    // on to its window has been seen by the filter already.
    if (!focusWidget() && deskKey(event, false))
        return;
    ModuleWindow::keyPressEvent(event);
}

bool CheckInWindow::deskKey(QKeyEvent *event, bool inNumberBox) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        clearNumber();
        return true;
    }
    if (key == Qt::Key_F5) {
        rereadSettings();
        return true;
    }
    if (key == Qt::Key_F11) {
        toggleFullScreen();
        return true;
    }
    if (inNumberBox)
        return false;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool printable = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!enter && !printable)
        return false; // arrows, Tab and shortcuts keep their work
    number_->setFocus(Qt::OtherFocusReason);
    QKeyEvent copy(event->type(), key, event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    QCoreApplication::sendEvent(number_, &copy);
    return true;
}

void CheckInWindow::clearNumber() {
    quietGap_.stop();
    number_->clear();
    number_->setFocus(Qt::OtherFocusReason);
}

void CheckInWindow::rereadSettings() {
    // Every check reads the settings afresh; what the desk shows between checks is read here.
    readVoiceSetting();
    setStatus(QStringLiteral("已重新读取设置。"));
    number_->setFocus(Qt::OtherFocusReason);
}

void CheckInWindow::readVoiceSetting() {
    greetingOff_ = !SchoolSettings(texts().appDir).isOn(setting::Voice);
    showVoiceState();
}

void CheckInWindow::showVoiceState() {
    const Voice::State state = voice_ ? voice_->state() : Voice::State::Unavailable;
    QString text;
    if (state == Voice::State::Unavailable)
        text = QStringLiteral("语音不可用");
    else if (greetingOff_)
        text = QStringLiteral("问候语音已关闭");
    voiceState_->setText(text);
    voiceState_->setVisible(!text.isEmpty());
}

QString CheckInWindow::statusText() const {
    return status_->text();
}

QColor CheckInWindow::statusColour() const {
    return status_->palette().color(QPalette::WindowText);
}

void CheckInWindow::setStatus(const QString &text, const QColor &colour) {
    status_->setText(text);
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, colour.isValid() ? colour : palette().color(QPalette::WindowText));
    status_->setPalette(p);
}

void CheckInWindow::setDetailColour(const QColor &colour) {
    for (QLabel *l : details_) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
}

void CheckInWindow::setDetail(size_t i, const QString &text) {
    // A text wider than its label (a date with seconds, a long name) is set in a smaller
    // font instead of being cut.
    // Whole pixel sizes measure as they are drawn; a few pixels are kept spare for glyphs
    // that the fallback font draws wider than measured.
    QLabel *l = details_[i];
    QFont f = detailFont_;
    const int room = l->contentsRect().width() - 4;
    int pixels = QFontInfo(f).pixelSize();
    f.setPixelSize(pixels);
    while (QFontMetrics(f).horizontalAdvance(text) > room && pixels > 8)
        f.setPixelSize(--pixels);
    l->setFont(f);
    l->setText(text);
}

int CheckInWindow::maximum() const {
    return int(std::trunc(SchoolSettings(texts().appDir).number(setting::Maximum)));
}

void CheckInWindow::numberEdited(const QString &text) {
    // A number that has reached Maximum bytes is complete when the keys stop: a longer
    // number typed in one burst stays whole, and the next card starts a number of its own.
    if (!text.isEmpty() && gbkLength(text) >= maximum())
        quietGap_.start();
    else
        quietGap_.stop();
}

void CheckInWindow::quietGapOver() {
    const QString text = number_->text();
    if (!text.isEmpty() && gbkLength(text) >= maximum())
        takeNumber();
}

void CheckInWindow::takeNumber() {
    quietGap_.stop();
    const QString number = number_->text();
    if (number.isEmpty()) {
        setStatus(QStringLiteral("请输入编号信息。"));
        return;
    }
    // The box is free for the next card at once.
    number_->clear();
    queueNumber(number);
}

void CheckInWindow::queueNumber(const QString &number) {
    waiting_.push_back(number);
    if (busy_)
        setStatus(QStringLiteral("有任务还在执行中,编号%1稍后核对...").arg(number));
    else
        startNext();
}

void CheckInWindow::startNext() {
    if (busy_ || waiting_.empty())
        return;
    const QString number = waiting_.front();
    waiting_.pop_front();
    clearListView(courses_);
    setStatus(QStringLiteral("正在核对编号:") + number + QStringLiteral("信息,请稍后..."));
    busy_ = 1;
    worker().run([this, number, pause = pause_, appDir = texts().appDir, voice = voice_] {
        CheckIn check(recordSet(), appDir, voice);
        check.setPause(pause);
        const CheckInResult result = check.run(number);
        const WorkQueue &q = worker();
        q.post([this, result] { showResult(result); });
        // The photo follows the result: decoded here while the result is on show, or found
        // among the pictures kept of the last students.
        if (result.found && !result.photo.isEmpty()) {
            const QImage picture = photos_.picture(result.number, result.photo);
            if (!picture.isNull())
                q.post([this, picture, number = result.number] {
                    photo_->setPixmap(QPixmap::fromImage(picture));
                    emit photoShown(number);
                });
        }
        q.post([this, result] {
            busy_ = 0;
            setStatus(outcomeStatusText(result), outcomeStatusColour(result));
            readVoiceSetting();
            number_->setFocus(Qt::OtherFocusReason);
            startNext();
        });
    });
}

void CheckInWindow::clearStudent() {
    photo_->clear();
    remarks_->clear();
    clearListView(courses_);
}

void CheckInWindow::showResultLine(const CheckInResult &r) {
    const QString text = resultLineText(r);
    QFont f = resultLine_->font();
    const int room = resultLine_->contentsRect().width();
    int pixels = int(ResultPixels * scale_);
    f.setPixelSize(pixels);
    while (QFontMetrics(f).horizontalAdvance(text) > room && pixels > int(MinResultPixels * scale_))
        f.setPixelSize(--pixels);
    resultLine_->setFont(f);
    resultLine_->setText(QFontMetrics(f).elidedText(text, Qt::ElideRight, room));
    resultLine_->setToolTip(text);
    setTextColour(resultLine_, outcomeStatusColour(r));
}

void CheckInWindow::addRecentScan(const CheckInResult &r) {
    const QDateTime at = r.at.isValid() ? r.at : now();
    auto *item = new QTreeWidgetItem(QStringList{at.toString(QStringLiteral("HH:mm:ss")), r.number,
                                                 r.found ? nameWithMarks(r) : QString(), outcomeWords(r)});
    const QBrush colour(outcomeStatusColour(r));
    for (int c = 0; c < item->columnCount(); ++c)
        item->setForeground(c, colour);
    recent_->insertTopLevelItem(0, item);
    while (recent_->topLevelItemCount() > RecentScans)
        delete recent_->takeTopLevelItem(RecentScans);
}

void CheckInWindow::showResult(const CheckInResult &r) {
    showResultLine(r);
    // A check that found nobody says nothing of the sessions: the line stays as it was.
    if (r.found)
        running_->setText(r.runningText);
    if (r.outcome == CheckInOutcome::Accepted && acceptedToday_ >= 0) {
        ++acceptedToday_;
        showCount();
    }
    addRecentScan(r);
    setDetailColour(r.colour);
    for (size_t i = 0; i < details_.size(); ++i)
        setDetail(i, r.labels[i]);
    if (!r.found) {
        // Nothing of the previous student may stay beside another number's outcome.
        clearStudent();
        if ((r.outcome == CheckInOutcome::LookupFailed || r.outcome == CheckInOutcome::NoAnswer) &&
            number_->text().isEmpty() && waiting_.empty()) {
            // Kept for a retry (Enter or the button); the next card's keys replace it.
            number_->setText(r.number);
            number_->selectAll();
        }
        return;
    }
    photo_->clear(); // the student's own photo, if any, comes next
    remarks_->setText(r.remarks);
    showEnrolmentGrid(courses_, r.courses);
    // The cells hold course and shift, which the course rule checks: show them whole.
    for (int c = 0; c < courses_->columnCount(); ++c) {
        courses_->resizeColumnToContents(c);
        courses_->setColumnWidth(c, std::max(courses_->columnWidth(c), 90));
    }
}

} // namespace orvane
