#pragma once
// The window "打印学员卡": a print preview of student cards with the choice of layout (ten to
// an A4 page, or one to a page for a card printer; the choice is kept in the settings of the
// application directory, so each PC keeps its own), a note naming the cards that carry the QR
// code alone, and printing or writing a PDF file. Run through dialogs().runWindow. GUI thread.
#include "common/ui/StudentCards.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QPushButton;

namespace orvane {

class ModuleWindow;
struct Message;

class CardPreview : public QDialog {
    Q_OBJECT
  public:
    // school: the name the cards print (cards::schoolName).
    CardPreview(const QList<CardStudent> &students, const QString &appDir, const QString &school,
                QWidget *parent = nullptr);
    ~CardPreview() override;

    CardLayout cardLayout() const { return layout_; }
    // The school's name the cards print.
    const QString &school() const { return school_; }
    void setCardLayout(CardLayout layout);
    QPrintPreviewWidget *preview() const { return preview_; }
    const QList<CardStudent> &students() const { return students_; }
    // The text under the preview: which cards carry the QR code alone ("" when none).
    QString note() const;

    // The buttons' deeds, also reachable for tests.
    void print();
    void savePdf();

  private:
    void paintOn(QPrinter *printer);

    QList<CardStudent> students_;
    QString appDir_;
    QString school_;
    CardLayout layout_;
    QPrinter *printer_;
    QPrintPreviewWidget *preview_;
    QComboBox *layoutBox_;
    QLabel *note_;
};

// Shows the preview of the cards of students over parent; a message instead when there are none.
void showCardPreview(QWidget *parent, const QList<CardStudent> &students, const QString &appDir,
                     const QString &school);

// Reads the students with read on window's worker (its record set), then shows the preview of
// their cards over window, or window's failure message for failed when they could not be read.
void previewCardsOf(ModuleWindow &window, std::function<std::optional<QList<CardStudent>>(RecordSet &)> read,
                    const Message &failed);

} // namespace orvane
