/*
 * Shows student cards in a modal print preview and prints them or saves them as a PDF. The preview
 * widget paints on the dialog's own printer_ through paintOn, which draws with the current
 * layout_; a newly chosen layout is saved for appDir and the preview repainted. previewCardsOf
 * reads the students and the school's name on a window's worker, then posts back to show this
 * preview or a failure message.
 */
#include "common/ui/CardPreview.h"

#include "common/ui/ModuleWindow.h"

#include "common/ui/Dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

const QString Title = QStringLiteral("打印学员卡");
const Message NoStudents{QStringLiteral("对不起,没有要打印学员卡的学员！"), Icon::Information, Title};

} // namespace

// The layout box is set to the saved layout before its signal is connected, so building the dialog
// neither saves the layout nor repaints the preview.
CardPreview::CardPreview(const QList<CardStudent> &students, const QString &appDir, const QString &school,
                         QWidget *parent)
    : QDialog(parent), students_(students), appDir_(appDir), school_(school),
      layout_(cards::savedLayout(appDir)), printer_(new QPrinter(QPrinter::HighResolution)) {
    setWindowTitle(Title);
    setObjectName(QStringLiteral("学员卡预览"));
    resize(760, 640);
    printer_->setFullPage(true);

    layoutBox_ = new QComboBox(this);
    layoutBox_->setObjectName(QStringLiteral("版式"));
    layoutBox_->addItem(QStringLiteral("A4 纸每页十张 (带裁切线)"));
    layoutBox_->addItem(QStringLiteral("每页一张 (卡片打印机)"));
    layoutBox_->setCurrentIndex(layout_ == CardLayout::OnePerPage ? 1 : 0);

    preview_ = new QPrintPreviewWidget(printer_, this);
    preview_->setObjectName(QStringLiteral("预览"));
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &CardPreview::paintOn);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("说明"));
    note_->setWordWrap(true);
    // Numbers a barcode cannot hold are joined with "、"; when there are none the note stays empty
    // and hidden.
    const QStringList qrOnly = cards::qrOnlyNumbers(students_);
    note_->setText(qrOnly.isEmpty()
                       ? QString()
                       : QStringLiteral("编号 %1 含有条形码不能表示的字符,这些学员卡只印二维码。")
                             .arg(qrOnly.join(QStringLiteral("、"))));
    note_->setVisible(!qrOnly.isEmpty());

    auto *count = new QLabel(QStringLiteral("共 %1 张").arg(students_.size()), this);
    auto *print = new QPushButton(QStringLiteral("打印..."), this);
    print->setObjectName(QStringLiteral("打印"));
    auto *pdf = new QPushButton(QStringLiteral("存为PDF..."), this);
    pdf->setObjectName(QStringLiteral("存为PDF"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("关闭"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("版式:"), this));
    top->addWidget(layoutBox_);
    top->addWidget(count);
    top->addStretch();
    top->addWidget(print);
    top->addWidget(pdf);
    top->addWidget(close);
    auto *box = new QVBoxLayout(this);
    box->addLayout(top);
    box->addWidget(note_);
    box->addWidget(preview_, 1);

    connect(layoutBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        setCardLayout(index == 1 ? CardLayout::OnePerPage : CardLayout::TenPerPage);
    });
    connect(print, &QPushButton::clicked, this, &CardPreview::print);
    connect(pdf, &QPushButton::clicked, this, &CardPreview::savePdf);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Child widgets are deleted only after this body has run, when printer_ is already gone, so the
// preview is deleted first by hand; deleting it also takes it off the dialog's children, so it is
// not deleted twice.
CardPreview::~CardPreview() {
    delete preview_; // before the printer it paints on
    preview_ = nullptr;
    delete printer_;
}

void CardPreview::setCardLayout(CardLayout layout) {
    // Callers and the box share one path: a layout the box does not show only moves the box, and
    // its currentIndexChanged calls back here with the same layout. For example, OnePerPage with
    // the box at 0 sets index 1, and that second call finds the box matching and goes on to save.
    if (layoutBox_->currentIndex() != (layout == CardLayout::OnePerPage ? 1 : 0)) {
        layoutBox_->setCurrentIndex(layout == CardLayout::OnePerPage ? 1 : 0);
        return; // the box's change comes back here
    }
    if (layout == layout_)
        return;
    layout_ = layout;
    // Remembered on this PC; a settings file that cannot be written only forgets the choice.
    cards::saveLayout(appDir_, layout_);
    // The widget emits paintRequested again, so paintOn draws with the new layout_.
    preview_->updatePreview();
}

QString CardPreview::note() const {
    return note_->text();
}

void CardPreview::paintOn(QPrinter *printer) {
    cards::paint(*printer, students_, school_, layout_);
}

void CardPreview::print() {
    // A printer of its own, so settings chosen in the print dialog leave the preview's printer as
    // it was.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setDocName(Title);
    if (!dialogs().choosePrinter(this, printer))
        return;
    if (!cards::paint(printer, students_, school_, layout_))
        showMessage(this, QStringLiteral("对不起,学员卡打印失败！"), Icon::Exclamation, Title);
}

void CardPreview::savePdf() {
    const QString file = askSaveFile(this, QStringLiteral("存为PDF"), QStringLiteral("PDF 文件 (*.pdf)"),
                                     QStringLiteral("学员卡.pdf"), QStringLiteral("pdf"));
    // Empty when the dialog was cancelled or replacing an existing file was declined; nothing is
    // written then.
    if (file.isEmpty())
        return;
    QString error;
    if (cards::writePdf(file, students_, school_, layout_, &error))
        showMessage(this, QStringLiteral("恭喜:学员卡已保存到 %1").arg(file), Icon::Information, Title);
    else
        showMessage(this, QStringLiteral("对不起,学员卡没有保存！\n%1").arg(error), Icon::Exclamation, Title);
}

void showCardPreview(QWidget *parent, const QList<CardStudent> &students, const QString &appDir,
                     const QString &school) {
    if (students.isEmpty()) {
        showMessage(parent, NoStudents);
        return;
    }
    // The dialog lives on this stack frame, and runWindow returns only when it closes.
    CardPreview preview(students, appDir, school, parent);
    dialogs().runWindow(preview);
}

void previewCardsOf(ModuleWindow &window, std::function<std::optional<QList<CardStudent>>(RecordSet &)> read,
                    const Message &failed) {
    ModuleWindow *w = &window;
    // The closures hold window by plain pointer, so the window has to outlive both the work and
    // the posted closure.
    window.worker().run([w, read = std::move(read), failed] {
        const auto students = read(w->recordSet());
        const Message failure = w->failureMessage(failed);
        // The school's name as the school keeps it, read on the worker with the students.
        const QString school = cards::schoolName(w->texts().appDir, w->recordSet().database());
        // The students, failure message and school are copied into the posted closure, which
        // chooses between the preview and the message there.
        w->worker().post([w, students, failure, school] {
            if (!students)
                showMessage(w, failure);
            else
                showCardPreview(w, *students, w->texts().appDir, school);
        });
    });
}

} // namespace orvane
