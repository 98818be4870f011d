#pragma once
// The check-in desk "Orvane": the number box, the student's details, photo, courses and
// remarks, and the status bar. Lives on the GUI thread; one check at a time runs on its
// worker, kept to one by the busy flag, and posts what it shows back in order.
#include "common/ui/ModuleWindow.h"
#include "registration/CheckIn.h"

#include <array>
#include <functional>
#include <mutex>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace orvane {

class Voice;

class CheckInWindow : public ModuleWindow {
    Q_OBJECT
  public:
    // voice may be null: the desk is then silent.
    explicit CheckInWindow(const ExportTexts &texts, Voice *voice = nullptr);
    ~CheckInWindow() override;

    static WindowSpec form();

    // Replaces the pause before each lookup (CheckIn::PauseMs); set before a check starts.
    void setPause(std::function<void()> pause) { pause_ = std::move(pause); }

    QString statusText() const;
    bool isBusy() const { return busy_ != 0; }

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;

  private:
    void numberChanged(const QString &text);
    void startCheck();
    void showResult(const CheckInResult &r);
    void setStatus(const QString &text);
    void setDetailColour(const QColor &colour);
    QString numberNow() const;

    QLineEdit *number_ = nullptr;
    QPushButton *checkButton_ = nullptr;
    std::array<QLabel *, 8> details_{};
    QTreeWidget *courses_ = nullptr;
    QLabel *photo_ = nullptr;
    QLineEdit *remarks_ = nullptr;
    QLabel *status_ = nullptr;

    Voice *voice_;
    std::function<void()> pause_;
    int busy_ = 0; // GUI thread only: set when a check starts, cleared by a post of its worker
    // The number box's text for the worker, which never reads widgets.
    mutable std::mutex numberMutex_;
    QString numberText_;
};

} // namespace orvane
