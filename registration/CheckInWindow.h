#pragma once
// The check-in desk "Orvane": the number box, the student's details, photo, courses and
// remarks, and the status bar; below them a large line with the latest result and the last
// scans. Lives on the GUI thread; one check at a time runs on its worker, kept to one by the
// busy flag, and posts what it shows back in order. Numbers that are complete while a check
// runs wait their turn in order. Keys typed anywhere in the window reach the number box. A
// check the school's server does not answer in time ends with "服务器无响应" and stores nothing
// later; numbers queued behind it are each checked with the time at which their check runs.
// A found student's photo is decoded on the worker once the result is posted, and follows it.
#include "common/core/VisitLog.h"
#include "common/ui/ModuleWindow.h"
#include "registration/CheckIn.h"
#include "registration/DeskPhotos.h"

#include <QFont>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>

class QKeyEvent;
class QResizeEvent;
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
    QColor statusColour() const;
    // A check runs, numbers wait for one, or the box holds a number about to be taken.
    bool isBusy() const { return busy_ != 0 || !waiting_.empty() || quietGap_.isActive(); }

    // A reader without Enter: a number that has reached Maximum is complete once no key has
    // come for this long (a reader types a number in one quick burst, cards come apart).
    static constexpr int QuietGapMs = 100;
    // The scans listed below the result line, newest on top.
    static constexpr int RecentScans = 10;
    // Text height of the result line, read from a step or two away; never below MinResultPixels.
    static constexpr int ResultPixels = 30;
    static constexpr int MinResultPixels = 28;
    static constexpr int VoiceWatchMs = 500;
    // How long after set-up the voice's engine is started.
    static constexpr int VoiceStartMs = 200;

    // The band above the form (the school's name, the clock, today's count) and the line of
    // the sessions running now under the result line.
    static constexpr int HeaderHeight = 44;
    static constexpr int RunningHeight = 26;

    // Today's accepted check-ins as the desk counts them (-1 until read).
    int acceptedToday() const { return acceptedToday_; }
    // The window's contents are drawn at this scale of the form (1 at its design size).
    double scale() const { return scale_; }
    // F11: full screen, and back.
    void toggleFullScreen();

  signals:
    // The photo of the student whose result is on show has been put in the picture box.
    void photoShown(const QString &number);

  protected:
    Message openFailedMessage() const override;
    Message bindFailedMessage() const override;
    void setUp() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void numberEdited(const QString &text);
    void quietGapOver();
    void takeNumber();
    void queueNumber(const QString &number);
    void startNext();
    void showResult(const CheckInResult &r);
    void clearStudent();
    void showResultLine(const CheckInResult &r);
    void addRecentScan(const CheckInResult &r);
    bool deskKey(QKeyEvent *event, bool inNumberBox);
    void clearNumber();
    void rereadSettings();
    void readVoiceSetting();
    void showVoiceState();
    void setStatus(const QString &text, const QColor &colour = QColor());
    void setDetailColour(const QColor &colour);
    void setDetail(size_t i, const QString &text);
    int maximum() const;
    void showClock();
    void showCount();
    // Today's scans of the visit log, read on the worker when the desk opens.
    void showToday(const QList<Visit> &visits, int accepted, const QString &school);
    void scaleContents();

    QLineEdit *number_ = nullptr;
    QPushButton *checkButton_ = nullptr;
    std::array<QLabel *, 8> details_{};
    QTreeWidget *courses_ = nullptr;
    QLabel *photo_ = nullptr;
    QLineEdit *remarks_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *resultLine_ = nullptr;
    QTreeWidget *recent_ = nullptr;
    QLabel *voiceState_ = nullptr;
    QLabel *school_ = nullptr;
    QLabel *clock_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *running_ = nullptr;
    QTimer clockTimer_;
    int acceptedToday_ = -1;
    double scale_ = 1;
    // The design place and font size of every control, for scaling the contents.
    struct Placed {
        QWidget *widget;
        QRect place;
        int pixels;
    };
    QList<Placed> placed_;
    QSize designSize_;
    int detailPixels_ = 12;

    Voice *voice_;
    std::function<void()> pause_;
    int busy_ = 0;                // GUI thread only: set when a check starts, cleared by a post of its worker
    std::deque<QString> waiting_; // complete numbers not yet checked, in order
    QTimer quietGap_;
    // The voice starts on a thread of its own and finds a missing audio output only when it
    // first speaks: its state is looked at again now and then.
    QTimer voiceWatch_;
    bool greetingOff_ = false; // Voice is not "1", as read at set-up, after a check or on F5
    DeskPhotos photos_;        // the worker's only: pictures of the last students' photos
    QFont detailFont_;         // the labels' design font; a long text gets a smaller one to fit
};

} // namespace orvane
