#include "registration/CheckInWindow.h"

#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/Settings.h"
#include "common/ui/EnrolmentGrid.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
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

const char *const DetailLabels[8] = {"标签3",  "标签5",  "标签7",  "标签9",
                                     "标签11", "标签13", "标签15", "标签17"};

} // namespace

WindowSpec CheckInWindow::form() {
    using K = ControlKind;
    const QString value = QStringLiteral("标签");
    return WindowSpec{
        QStringLiteral("Orvane"),
        QSize(714, 430),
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
        },
        QPoint(50, 50)};
}

CheckInWindow::CheckInWindow(const ExportTexts &texts, Voice *voice)
    : ModuleWindow(form(), texts), voice_(voice), pause_([] { QThread::msleep(CheckIn::PauseMs); }) {
    number_ = control<QLineEdit>("编辑框1");
    checkButton_ = control<QPushButton>("按钮1");
    for (size_t i = 0; i < details_.size(); ++i)
        details_[i] = control<QLabel>(DetailLabels[i]);
    detailFont_ = details_[0]->font();
    courses_ = control<QTreeWidget>("超级列表框1");
    photo_ = control<QLabel>("图片框1");
    remarks_ = control<QLineEdit>("编辑框2");

    // The status bar's two parts: a fixed caption and the part every status text goes to.
    auto *bar = control<QStatusBar>("状态条1");
    auto *caption = new QLabel(QStringLiteral("状态:"), bar);
    caption->setObjectName(QStringLiteral("状态条1部分0"));
    caption->setFixedWidth(50);
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("状态条1部分1"));
    status_->setFixedWidth(300);
    bar->addWidget(caption);
    bar->addWidget(status_);

    setDetailColour(FoundColour); // the labels' design colour
    quietGap_.setSingleShot(true);
    quietGap_.setInterval(QuietGapMs);
    connect(&quietGap_, &QTimer::timeout, this, &CheckInWindow::quietGapOver);
    // Only typing, pasting and a reader's keys count: the desk's own changes of the box
    // (emptying it, putting a number back for a retry) start nothing.
    connect(number_, &QLineEdit::textEdited, this, &CheckInWindow::numberEdited);
    connect(number_, &QLineEdit::returnPressed, this, &CheckInWindow::takeNumber);
    connect(checkButton_, &QPushButton::clicked, this, &CheckInWindow::takeNumber);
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
    // A new school has set no courses yet: say so before the first student is turned away.
    if (courseRules(readSetting(settingsFile(programDirectory()), QStringLiteral("Other"), QStringLiteral("Learning")))
            .isEmpty())
        setStatus(noCoursesSetText(), NoCourseColour);
    number_->setFocus();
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
    return int(std::trunc(
        readSettingNumber(settingsFile(texts().appDir), QStringLiteral("Other"), QStringLiteral("Maximum"))));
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
        q.post([this, result] {
            busy_ = 0;
            setStatus(outcomeStatusText(result), outcomeStatusColour(result));
            startNext();
        });
    });
}

void CheckInWindow::clearStudent() {
    photo_->clear();
    remarks_->clear();
    clearListView(courses_);
}

void CheckInWindow::showResult(const CheckInResult &r) {
    setDetailColour(r.colour);
    for (size_t i = 0; i < details_.size(); ++i)
        setDetail(i, r.labels[i]);
    if (!r.found) {
        // Nothing of the previous student may stay beside another number's outcome.
        clearStudent();
        if (r.outcome == CheckInOutcome::LookupFailed && number_->text().isEmpty() && waiting_.empty()) {
            // Kept for a retry (Enter or the button); the next card's keys replace it.
            number_->setText(r.number);
            number_->selectAll();
        }
        return;
    }
    if (r.photo.isNull())
        photo_->clear();
    else
        photo_->setPixmap(QPixmap::fromImage(r.photo).scaled(photo_->size(), Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation));
    remarks_->setText(r.remarks);
    showEnrolmentGrid(courses_, r.courses);
    // The cells hold course and shift, which the course rule checks: show them whole.
    for (int c = 0; c < courses_->columnCount(); ++c) {
        courses_->resizeColumnToContents(c);
        courses_->setColumnWidth(c, std::max(courses_->columnWidth(c), 90));
    }
}

} // namespace orvane
