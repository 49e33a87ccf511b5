#pragma once
// The program's message boxes, balloon hints and desktop alerts. Every window reports, warns
// and asks through these routines. The boxes are our own dialog (TMessageDlg), so they are
// translated, titled with the program's name and testable without a display.
//
// Unattended (silent) runs never block: informational boxes write "Silent <kind> Message: <text>"
// to the log and show a desktop alert; boxes that ask answer with their default button at once
// and log the question and the answer.
#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QCheckBox;
class QLabel;
class QToolButton;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In the order of the box's buttons.
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
constexpr int MsgDlgBtnCount = 12;

// A set of buttons.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> list)
    {
        for (TMsgDlgBtn b : list)
            bits_ |= 1u << b;
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
    constexpr bool IsEmpty() const { return bits_ == 0; }
    TMsgDlgButtons& operator<<(TMsgDlgBtn b)
    {
        bits_ |= 1u << b;
        return *this;
    }

private:
    unsigned bits_ = 0;
};

// Modal results of the boxes.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11
};

// Icons of balloon hints and desktop alerts.
enum TJvIconKind { ikCustom, ikNone, ikApplication, ikError, ikInformation, ikQuestion, ikWarning };
enum TDesktopAlertIcon { daiApplication, daiError, daiInformation, daiQuestion, daiWarning };

// Component name of a button ("Yes", "No", "OK", ...) and the modal result it gives.
QString MsgDlgButtonName(TMsgDlgBtn b);
int MsgDlgButtonResult(TMsgDlgBtn b);
// Caption of a button in the current language.
QString MsgDlgButtonCaption(TMsgDlgBtn b);
// "Warning", "Error", "Information", "Confirmation" or "Custom": the kind's name in log lines.
QString MsgDlgKindName(TMsgDlgType kind);

class TMessageDlg;

// A button of a box that presses itself when its count-down runs out. The caller creates
// it, passes it to a box routine and keeps it until the box returned.
class TTimedButtonInfo : public QObject {
    Q_OBJECT
public:
    TTimedButtonInfo(const QString& buttonName, int seconds, QObject* parent = nullptr);
    ~TTimedButtonInfo() override;

    QString ButtonName;
    int Seconds = 0;
    // milliseconds of a monotonic clock; tests replace it
    std::function<qint64()> Clock;

    // Finds the button whose caption equals ButtonName and starts counting down.
    void Attach(TMessageDlg* box);
    // One step of the count-down (the timer's tick).
    void Tick();
    void Stop();
    bool IsCounting() const;
    QPushButton* Button() const { return button_; }
    QTimer* Timer() const { return timer_; }

private:
    qint64 Now() const;
    QPointer<TMessageDlg> box_;
    QPointer<QPushButton> button_;
    QTimer* timer_ = nullptr;
    qint64 startTick_ = 0;
};

// The message box.
class TMessageDlg : public QDialog {
    Q_OBJECT
public:
    TMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, QWidget* parent = nullptr);

    TMsgDlgType Kind() const { return kind_; }
    QString Text() const;
    // the buttons in component order (the order of TMsgDlgBtn)
    const QList<QPushButton*>& Buttons() const { return buttons_; }
    QPushButton* ButtonByName(const QString& name) const;
    // the box's own default button and the button Escape presses (none: nullptr)
    QPushButton* DefaultButton() const { return defaultButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    void SetCancelButton(QPushButton* b) { cancelButton_ = b; }
    // the button focused when the box shows
    void SetActiveButton(QPushButton* b);
    QPushButton* ActiveButton() const { return activeButton_; }
    // a box that refuses to close with mrCancel (Escape, the close box)
    void SetRefuseCancel(bool refuse) { refuseCancel_ = refuse; }
    // check box under the text ("Don't ask me again")
    QCheckBox* AddCheckBox(const QString& name, const QString& caption);
    QCheckBox* CheckBox() const { return checkBox_; }
    void SetHelpHandler(std::function<void()> handler) { helpHandler_ = std::move(handler); }
    // widens every button by extra pixels
    void AddButtonWidth(int extra);
    // presses a button as the user would
    void Press(QPushButton* b);
    int ModalResult() const { return modalResult_; }
    // modal run; returns the modal result
    int Execute();
    // ends the box with that modal result (also before it runs: Execute then returns it)
    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    TMsgDlgType kind_;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QList<QPushButton*> buttons_;
    QPushButton* defaultButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* activeButton_ = nullptr;
    bool refuseCancel_ = false;
    int modalResult_ = mrNone;
    bool answered_ = false;
    std::function<void()> helpHandler_;
};

// --- simple boxes --------------------------------------------------------------------------
void ShowMessageCustom(const QString& text, TMsgDlgType kind);
void ShowMessageWarning(const QString& text);
void ShowMessageInfo(const QString& text);
void ShowMessageError(const QString& text);
void ShowMessageInfoWithHelpButton(const QString& text, std::function<void()> helpHandler);
// the help button sends the main form a help request (QEvent::WhatsThis)
void ShowMessageInfoWithDefaultHelp(const QString& text);

// Yes/No; Escape and the close box do not answer. True only for Yes.
bool NeedConfirmation(const QString& text, bool defaultNo = false, TTimedButtonInfo* timed = nullptr);

// defaultButton: 1-based ordinal of the focused button, negative = the box's own default
int MessageDlgEx(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                 const QStringList& captions = {}, int extraWidth = 0,
                 std::function<void()> helpHandler = {}, TTimedButtonInfo* timed = nullptr,
                 int defaultButton = -1);

// rememberAnswer: -1 = whatever is answered, else only that modal result
int MessageDlgDontAskAgain(int dialogId, const QString& text, const QString& description,
                           TTimedButtonInfo* timed = nullptr, int rememberAnswer = -1,
                           TMsgDlgType kind = mtConfirmation, TMsgDlgBtn defaultButton = mbYes,
                           TMsgDlgButtons buttons = {mbYes, mbNo});
int MessageDlgDontAskAgainEx(int dialogId, const QString& text, const QString& description,
                             TTimedButtonInfo* timed, int rememberAnswer, TMsgDlgType kind,
                             TMsgDlgBtn defaultButton, TMsgDlgButtons buttons,
                             const QStringList& captions, int extraWidth);

// The remembered answers ("id=answer|description" lines, CR LF written as the four
// characters \r\n). -2: no answer remembered.
int DialogStateLookup(const QString& storedValue, int dialogId);
QString DialogStateUpdate(const QString& storedValue, int dialogId, bool remember, int answer,
                          const QString& description);

// --- translation ---------------------------------------------------------------------------
void TranslateMessageDialogButtons();
void SetMessageDialogTitle(const QString& title);
QString MessageDialogTitle(TMsgDlgType kind);

// --- seams to the rest of the program -------------------------------------------------------
// Silent (unattended) mode; the common-utilities object installs its query here.
void SetSilentModeQuery(std::function<bool()> query);
bool IsSilentMode();
// Where the message routines write their log lines (default: WriteLogLine).
using TMessageLogSink = std::function<void(const QString& message, const QString& context)>;
void SetMessageLogSink(TMessageLogSink sink);
// The setting DialogCheckedState; kept in memory until the settings store installs itself.
void SetDialogCheckedStateStore(std::function<QString()> read, std::function<void(const QString&)> write);
QString ReadDialogCheckedState();
void WriteDialogCheckedState(const QString& value);
// Whether a skin is in use (set by the shared controls look).
void SetMessageSkinInUse(bool inUse);
bool MessageSkinInUse();
// Called with every box right before it runs modally (tests, screenshots); nullptr to remove.
// A hook may answer at once (Press, done): the box then returns that answer without running.
void SetMessageBoxShowHook(std::function<void(TMessageDlg*)> hook);
// The hook in place (empty when none), so that a routine can add to it for one box and put
// it back afterwards.
std::function<void(TMessageDlg*)> MessageBoxShowHook();

// --- balloon hints -------------------------------------------------------------------------
class TJvBalloonHintEx : public QWidget {
    Q_OBJECT
public:
    explicit TJvBalloonHintEx(QWidget* parent = nullptr);
    ~TJvBalloonHintEx() override;
    // shows the balloon pointing at rect (screen coordinates) for ms milliseconds
    void ActivateHint(const QRect& anchor, const QString& header, const QString& text,
                      TJvIconKind icon, int visibleMs);
    std::function<void()> OnCloseBtnClick;
    QString Header() const;
    QString HintText() const;
    QRect Anchor() const { return anchor_; }
    // every live balloon, oldest first
    static QList<TJvBalloonHintEx*> LiveHints();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void Layout();
    QLabel* icon_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    QTimer* hideTimer_ = nullptr;
    QRect anchor_;
    bool pointDown_ = false; // the stem points up at a control above the balloon when false
    int stemX_ = 20;
};

void ShowHintCustom(QWidget* control, const QString& header, const QString& text, TJvIconKind icon,
                    bool highlight = true, int seconds = 5, std::function<void()> onClose = {});
void ShowHintWarning(QWidget* control, const QString& header, const QString& text,
                     std::function<void()> onClose = {}, int seconds = 5, bool highlight = true);
void ShowHintError(QWidget* control, const QString& header, const QString& text,
                   std::function<void()> onClose = {}, int seconds = 5, bool highlight = true);
void ClearAllHints();

// Flashes a frame around a control; frees itself when done.
class THighlightControl : public QTimer {
    Q_OBJECT
public:
    THighlightControl(QWidget* control, int flashes, int intervalMs, const QColor& colour);
    bool FrameVisible() const;
    int Counter() const { return counter_; }

private:
    void OnTick();
    QPointer<QWidget> control_;
    QPointer<QWidget> frame_;
    int interval_;
    int halfFlashes_;
    int counter_ = 0;
    QColor colour_;
};
THighlightControl* HighlightControl(QWidget* control, int flashes = 3, int intervalMs = 100,
                                    const QColor& colour = QColor(255, 0, 0));

// --- desktop alerts ------------------------------------------------------------------------
class TJvDesktopAlertEx : public QWidget {
    Q_OBJECT
public:
    TJvDesktopAlertEx();
    void Execute(const QString& text, TDesktopAlertIcon icon, const QString& header, int seconds,
                 std::function<void(TJvDesktopAlertEx*)> onClick);
    QString Header() const;
    QString MessageText() const;
    TDesktopAlertIcon Icon() const { return iconKind_; }
    int DisplayMs() const { return displayMs_; }
    static QList<TJvDesktopAlertEx*> LiveAlerts();
    static constexpr int DesignedWidth = 329;
    static constexpr int DesignedHeight = 76;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* icon_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    QTimer* displayTimer_ = nullptr;
    QTimer* freeTimer_ = nullptr;
    TDesktopAlertIcon iconKind_ = daiInformation;
    int displayMs_ = 0;
    std::function<void(TJvDesktopAlertEx*)> onClick_;
};

TJvDesktopAlertEx* ShowDesktopAlert(const QString& text, TDesktopAlertIcon icon, const QString& header,
                                    int seconds, std::function<void(TJvDesktopAlertEx*)> onClick = {});
TJvDesktopAlertEx* ShowDesktopAlertText(const QString& text, const QString& header, int seconds,
                                        std::function<void(TJvDesktopAlertEx*)> onClick = {});
