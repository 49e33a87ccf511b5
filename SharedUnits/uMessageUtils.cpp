/*
 * Builds the program's message boxes, balloon hints, control highlights and desktop alerts on Qt
 * widgets, with all shared state in one function-local ModuleState. A box is a TMessageDlg whose
 * buttons carry their result in the "blModalResult" property; the routines build a box, adjust its
 * captions, width and focused button, and then either answer it silently by logging and taking the
 * focused, default or first button, or run it through RunBox with an optional countdown button.
 * "Don't ask again" answers are kept as "id=answer|description" lines in one text value, read and
 * written through a replaceable store. Seams replace the silent-mode query, the log sink, that
 * store and a hook that sees each box before it runs.
 */
#include "uMessageUtils.h"

#include "uCustomManagerSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "dmControlsData.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uHostObjects.h"
#include "uSharedConstants.h"
#include "uUtilsForms.h"

namespace uMessageUtils_detail {

// One row per button kind: its object name, the key of its shared caption constant, the fallback
// caption with its & mnemonic, and its modal result.
struct ButtonDef {
    const char* name;
    const char* constantKey;
    const char* englishCaption;
    int result;
};

// in the order of TMsgDlgBtn
const ButtonDef kButtons[MsgDlgBtnCount] = {
    {"Yes", "App_SMsgDlgYes", "&Yes", mrYes},
    {"No", "App_SMsgDlgNo", "&No", mrNo},
    {"OK", "App_SMsgDlgOK", "OK", mrOk},
    {"Cancel", "App_SMsgDlgCancel", "Cancel", mrCancel},
    {"Abort", "App_SMsgDlgAbort", "&Abort", mrAbort},
    {"Retry", "App_SMsgDlgRetry", "&Retry", mrRetry},
    {"Ignore", "App_SMsgDlgIgnore", "&Ignore", mrIgnore},
    {"All", "App_SMsgDlgAll", "&All", mrAll},
    {"NoToAll", "App_SMsgDlgNoToAll", "N&o to All", mrNoToAll},
    {"YesToAll", "App_SMsgDlgYesToAll", "Yes to &All", mrYesToAll},
    {"Help", "App_SMsgDlgHelp", "&Help", mrNone},
    {"Close", "App_SMsgDlgClose", "&Close", mrClose},
};

struct ModuleState {
    QString translatedCaptions[MsgDlgBtnCount];
    // Set only by TranslateMessageDialogButtons, for the keys that exist; an unset flag means the
    // caption is looked up again on each call.
    bool captionTranslated[MsgDlgBtnCount] = {};
    QString commonTitle;
    bool skinInUse = false;
    // Makes sure the application-state connection of ShowHintCustom is made once only.
    bool deactivateChained = false;
    std::function<bool()> silentQuery;
    TMessageLogSink logSink;
    std::function<QString()> readState;
    std::function<void(const QString&)> writeState;
    QString inMemoryState; // until the settings store installs itself
    std::function<void(TMessageDlg*)> showHook;
    // The balloon hints and alerts still alive; their own constructors and destructors keep these
    // lists.
    QList<TJvBalloonHintEx*> hints;
    QList<TJvDesktopAlertEx*> alerts;
};

ModuleState& S()
{
    // Created on first use and kept to the end of the run.
    static ModuleState s;
    return s;
}

void Log(const QString& message, const QString& context)
{
    // An installed sink takes every line; otherwise the line goes to the program log.
    if (S().logSink)
        S().logSink(message, context);
    else
        WriteLogLine(message, context, QStringLiteral(".log"), -1);
}

QStyle::StandardPixmap KindPixmap(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    // The constructor never asks for mtCustom, because a custom box gets no icon.
    case mtCustom: break;
    }
    return QStyle::SP_CustomBase;
}

QIcon HintIcon(TJvIconKind kind)
{
    QStyle* st = QApplication::style();
    switch (kind) {
    case ikError: return st->standardIcon(QStyle::SP_MessageBoxCritical);
    case ikInformation: return st->standardIcon(QStyle::SP_MessageBoxInformation);
    case ikQuestion: return st->standardIcon(QStyle::SP_MessageBoxQuestion);
    case ikWarning: return st->standardIcon(QStyle::SP_MessageBoxWarning);
    case ikApplication: return QApplication::windowIcon();
    case ikCustom:
    // A null icon, which ActivateHint hides.
    case ikNone: break;
    }
    return QIcon();
}

QIcon AlertIcon(TDesktopAlertIcon kind)
{
    switch (kind) {
    case daiError: return HintIcon(ikError);
    case daiInformation: return HintIcon(ikInformation);
    case daiQuestion: return HintIcon(ikQuestion);
    case daiWarning: return HintIcon(ikWarning);
    case daiApplication: break;
    }
    // The application icon, or the information icon when the program has no icon.
    QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? HintIcon(ikInformation) : icon;
}

// The answer of a box in silent mode: its focused button, else its default, else the first.
int SilentAnswer(TMessageDlg& box, const QString& text, const QString& context)
{
    // The button chosen with SetActiveButton, if any.
    QPushButton* b = box.ActiveButton();
    if (!b)
        b = box.DefaultButton();
    if (!b && !box.Buttons().isEmpty())
        b = box.Buttons().first();
    // A box without any button answers mrCancel and logs an empty caption.
    int result = mrCancel;
    QString caption;
    if (b) {
        result = b->property("blModalResult").toInt();
        caption = StripMnemonic(b->text());
    }
    Log(QStringLiteral("Silent %1 Message: %2 [Answer: %3]").arg(MsgDlgKindName(box.Kind()), text, caption), context);
    return result;
}

void ApplyExtraWidth(TMessageDlg& box, int extraWidth)
{
    if (extraWidth > 0)
        box.AddButtonWidth(extraWidth);
}

// Captions go to the buttons by position in the row, which is TMsgDlgBtn order and not the order
// the caller listed them in: with {mbNo, mbYes} the row is Yes, No, so captions[0] labels Yes.
// Blank entries keep the standard caption and surplus entries are ignored.
void ApplyCaptions(TMessageDlg& box, const QStringList& captions)
{
    const QList<QPushButton*>& buttons = box.Buttons();
    for (int i = 0; i < buttons.size() && i < captions.size(); ++i) {
        if (!captions[i].trimmed().isEmpty())
            buttons[i]->setText(captions[i]);
    }
}

void CentreHorizontally(QWidget& w)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The size is settled first so the centring uses the final width.
    w.adjustSize();
    const QRect g = screen->geometry();
    // x is always centred on the primary screen; y becomes 0 when the box sits above the screen
    // top, and is centred as well otherwise.
    w.move((g.width() - w.width()) / 2, w.y() < 0 ? 0 : (g.height() - w.height()) / 2);
}

int RunBox(TMessageDlg& box, TTimedButtonInfo* timed)
{
    // The countdown starts with the box and is stopped once it returns, so a closed box no longer
    // ticks.
    if (timed)
        timed->Attach(&box);
    const int result = box.Execute();
    if (timed)
        timed->Stop();
    return result;
}

bool LineNameIs(const QString& line, const QString& name)
{
    // Only the text before the first '=' is compared, case-insensitively and untrimmed, so "
    // 5=..." does not match "5", and a line without '=' matches nothing.
    const int eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 ? line.left(eq).compare(name, Qt::CaseInsensitive) == 0 : false;
}

QStringList StateLines(const QString& storedValue)
{
    QString text = storedValue;
    // The order matters: the four-character escape \r\n that DialogStateUpdate writes becomes a
    // real CR LF, CR LF becomes LF before lone CRs are turned, so a CR LF gives one break and not
    // two.
    text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The piece after the final separator is dropped, so an empty stored value gives no lines at
    // all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace uMessageUtils_detail

// ---------------------------------------------------------------------------------------------

QString MsgDlgButtonName(TMsgDlgBtn b)
{
    // The value indexes kButtons directly, so it must be a TMsgDlgBtn below MsgDlgBtnCount.
    return QString::fromLatin1(uMessageUtils_detail::kButtons[b].name);
}

int MsgDlgButtonResult(TMsgDlgBtn b)
{
    // Help's result is mrNone; Press never closes a box with Help anyway.
    return uMessageUtils_detail::kButtons[b].result;
}

QString MsgDlgButtonCaption(TMsgDlgBtn b)
{
    using namespace uMessageUtils_detail;
    // A caption cached by TranslateMessageDialogButtons wins over a fresh lookup.
    if (S().captionTranslated[b])
        return S().translatedCaptions[b];
    return GetSharedStringConstant(QString::fromLatin1(kButtons[b].constantKey),
                                   QString::fromLatin1(kButtons[b].englishCaption));
}

QString MsgDlgKindName(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtConfirmation: return QStringLiteral("Confirmation");
    case mtCustom: return QStringLiteral("Custom");
    case mtInformation: break;
    }
    // mtInformation, and any value not named above, give "Information".
    return QStringLiteral("Information");
}

// --- TTimedButtonInfo ------------------------------------------------------------------------

TTimedButtonInfo::TTimedButtonInfo(const QString& buttonName, int seconds, QObject* parent)
    : QObject(parent), ButtonName(buttonName), Seconds(seconds)
{
}

TTimedButtonInfo::~TTimedButtonInfo()
{
    // The timer is a child object and goes with this one; stopping it first ends the countdown at
    // once.
    Stop();
}

qint64 TTimedButtonInfo::Now() const
{
    // An installed clock gives the ticks; otherwise one process-wide monotonic timer starts on the
    // first call.
    if (Clock)
        return Clock();
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed() + 1; // 0 means "not started"
}

void TTimedButtonInfo::Attach(TMessageDlg* box)
{
    // A countdown still running on an earlier box ends first.
    Stop();
    box_ = box;
    button_ = nullptr;
    startTick_ = 0;
    if (!box)
        return;
    for (QPushButton* b : box->Buttons()) {
        // The text must match the caption exactly as shown, & mnemonic included, so ButtonName has
        // to follow any captions applied beforehand.
        if (b->text() == ButtonName) { // exactly, case-sensitive
            button_ = b;
            break;
        }
    }
    // Without a matching button the box runs with no countdown and IsCounting stays false.
    if (!button_)
        return;
    // The timer is made once and reused by later Attach calls.
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(1000);
        connect(timer_, &QTimer::timeout, this, &TTimedButtonInfo::Tick);
    }
    startTick_ = Now();
    timer_->start();
}

void TTimedButtonInfo::Tick()
{
    if (!box_ || !button_) {
        Stop();
        return;
    }
    // Whole seconds elapsed, by integer division: with Seconds 10 and 3.4 s gone, 10 - 3 gives 7
    // and the caption reads "Name (7)"; at 10 s it is 0 and the button is pressed.
    const qint64 remaining = Seconds - (Now() - startTick_) / 1000;
    if (remaining > 0) {
        button_->setText(QStringLiteral("%1 (%2)").arg(ButtonName).arg(remaining));
        return;
    }
    Stop();
    // Goes through Press, so a countdown on Help runs the help handler instead of closing the box.
    box_->Press(button_);
}

void TTimedButtonInfo::Stop()
{
    // The last countdown caption stays on the button.
    if (timer_)
        timer_->stop();
}

bool TTimedButtonInfo::IsCounting() const
{
    return timer_ && timer_->isActive();
}

// --- TMessageDlg -----------------------------------------------------------------------------

TMessageDlg::TMessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, QWidget* parent)
    : QDialog(parent ? parent : GetActiveDialogParent()), kind_(kind)
{
    using namespace uMessageUtils_detail;
    // Layout: an icon (except for mtCustom) beside the wrapped text, then a centred row of buttons
    // in TMsgDlgBtn order; the default, cancel and active buttons are then chosen from the set.
    setObjectName(QStringLiteral("MessageDlg"));
    setWindowTitle(MessageDialogTitle(kind));
    setModal(true);
    // no border icons: a box is answered with its buttons
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 10);
    outer->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    if (kind != mtCustom) {
        icon_ = new QLabel(this);
        icon_->setObjectName(QStringLiteral("Image"));
        const int sz = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon_->setPixmap(style()->standardIcon(KindPixmap(kind), nullptr, this).pixmap(sz, sz));
        icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        top->addWidget(icon_, 0, Qt::AlignTop);
    }
    text_ = new QLabel(text, this);
    text_->setObjectName(QStringLiteral("Message"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The text's minimum width is its widest line plus 4, clamped to 160..460: a 500-pixel line
    // gives 460, and the text wraps.
    const QFontMetrics fm(text_->font());
    int natural = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        natural = std::max(natural, fm.horizontalAdvance(line));
    text_->setMinimumWidth(std::clamp(natural + 4, 160, 460));
    top->addWidget(text_, 1, Qt::AlignVCenter);
    outer->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("ButtonRow"));
    row->setSpacing(8);
    row->addStretch(1);
    // Buttons are added in TMsgDlgBtn order whatever the caller's order, and buttons_ keeps that
    // order, which the index lookups of the callers rely on.
    for (int i = 0; i < MsgDlgBtnCount; ++i) {
        const auto b = static_cast<TMsgDlgBtn>(i);
        if (!buttons.Contains(b))
            continue;
        auto* button = new QPushButton(MsgDlgButtonCaption(b), this);
        button->setObjectName(MsgDlgButtonName(b));
        button->setProperty("blModalResult", MsgDlgButtonResult(b));
        // Without auto-default, moving the focus does not change the default; SetActiveButton
        // alone decides which button Enter and silent mode take.
        button->setAutoDefault(false);
        button->setMinimumWidth(std::max(75, button->sizeHint().width()));
        // Clicks go through Press, so Help stays open and calls its handler.
        connect(button, &QPushButton::clicked, this, [this, button] { Press(button); });
        row->addWidget(button);
        buttons_.append(button);
    }
    row->addStretch(1);
    outer->addLayout(row);

    // the box's own default and cancel buttons
    for (TMsgDlgBtn b : {mbOK, mbYes, mbRetry}) {
        // The first of OK, Yes and Retry present becomes the default.
        if (buttons.Contains(b)) {
            defaultButton_ = ButtonByName(MsgDlgButtonName(b));
            break;
        }
    }
    // Cancel, else No, else OK becomes the cancel button; a box with none of them cannot be
    // dismissed with Escape.
    if (buttons.Contains(mbCancel))
        cancelButton_ = ButtonByName(MsgDlgButtonName(mbCancel));
    else if (buttons.Contains(mbNo))
        cancelButton_ = ButtonByName(MsgDlgButtonName(mbNo));
    else if (buttons.Contains(mbOK))
        cancelButton_ = ButtonByName(MsgDlgButtonName(mbOK));
    if (defaultButton_)
        SetActiveButton(defaultButton_);
}

QString TMessageDlg::Text() const
{
    return text_->text();
}

QPushButton* TMessageDlg::ButtonByName(const QString& name) const
{
    // Found by object name, not caption, so it still works after ApplyCaptions or a countdown
    // changed the text.
    for (QPushButton* b : buttons_) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

void TMessageDlg::SetActiveButton(QPushButton* b)
{
    // Only one button is default at a time; null clears it without choosing another.
    if (activeButton_)
        activeButton_->setDefault(false);
    activeButton_ = b;
    if (b) {
        b->setDefault(true);
        b->setFocus();
    }
}

QCheckBox* TMessageDlg::AddCheckBox(const QString& name, const QString& caption)
{
    // Only one check box per box: a later call returns the first one and ignores its name and
    // caption.
    if (!checkBox_) {
        checkBox_ = new QCheckBox(caption, this);
        checkBox_->setObjectName(name);
        auto* outer = static_cast<QVBoxLayout*>(layout());
        // under the text, aligned with the icon's left edge
        outer->insertWidget(outer->count() - 1, checkBox_);
    }
    return checkBox_;
}

void TMessageDlg::AddButtonWidth(int extra)
{
    if (extra <= 0)
        return;
    // Every button's minimum width grows by the amount, and so does the spacing of the row.
    for (QPushButton* b : buttons_)
        b->setMinimumWidth(b->minimumWidth() + extra);
    if (auto* row = findChild<QHBoxLayout*>(QStringLiteral("ButtonRow")))
        row->setSpacing(row->spacing() + extra);
}

void TMessageDlg::Press(QPushButton* b)
{
    if (!b)
        return;
    // Help runs its handler, if any, and leaves the box open.
    if (b->objectName() == MsgDlgButtonName(mbHelp)) {
        if (helpHandler_)
            helpHandler_();
        return;
    }
    done(b->property("blModalResult").toInt());
}

void TMessageDlg::done(int r)
{
    // Result and answered flag are set before QDialog::done, so Execute can see that a show hook
    // answered the box.
    modalResult_ = r;
    answered_ = true;
    QDialog::done(r);
}

int TMessageDlg::Execute()
{
    // Both are reset so that a box run twice does not report its earlier answer.
    modalResult_ = mrNone;
    answered_ = false;
    if (auto& hook = uMessageUtils_detail::S().showHook)
        hook(this);
    // a hook that answered at once leaves nothing to run
    if (!answered_)
        exec();
    // The result is the pressed button's modal result recorded by done, not exec's return value.
    return modalResult_;
}

void TMessageDlg::keyPressEvent(QKeyEvent* e)
{
    // Escape goes to the overridden reject, so it presses the cancel button or does nothing.
    if (e->key() == Qt::Key_Escape) {
        reject();
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        // Enter without modifiers presses the focused box button, else the active one; with
        // neither, Press ignores the null pointer.
        Press(focused && buttons_.contains(focused) ? focused : activeButton_);
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMessageDlg::reject()
{
    // Escape presses the cancel button; a box without one stays open
    if (cancelButton_)
        Press(cancelButton_);
}

void TMessageDlg::closeEvent(QCloseEvent* e)
{
    // Set for confirmations, so the title-bar close cannot answer them.
    if (refuseCancel_) {
        e->ignore();
        return;
    }
    e->accept();
    // Closing answers mrCancel even when the box has no Cancel button.
    done(mrCancel);
}

void TMessageDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Focus is set again once the window is shown; a disabled active button is not focused.
    if (activeButton_ && activeButton_->isEnabled())
        activeButton_->setFocus();
}

// --- simple boxes ----------------------------------------------------------------------------

void ShowMessageCustom(const QString& text, TMsgDlgType kind)
{
    using namespace uMessageUtils_detail;
    try {
        // In silent mode nothing waits: the message is logged and shown as a five-second desktop
        // alert; confirmation and custom kinds get the application icon.
        if (IsSilentMode()) {
            Log(QStringLiteral("Silent %1 Message: %2").arg(MsgDlgKindName(kind), text), QStringLiteral("ShowMessageCustom()"));
            TDesktopAlertIcon icon = daiApplication;
            if (kind == mtWarning)
                icon = daiWarning;
            else if (kind == mtError)
                icon = daiError;
            else if (kind == mtInformation)
                icon = daiInformation;
            ShowDesktopAlert(text, icon, QString(), 5);
            return;
        }
        QCoreApplication::processEvents();
        TMessageDlg box(text, kind, {mbOK});
        // Simple boxes also get a close button, which answers mrCancel through closeEvent.
        box.setWindowFlags(box.windowFlags() | Qt::WindowCloseButtonHint);
        box.Execute();
    } catch (const std::exception& e) {
        // Only std::exception is caught and logged; the result of the box is not used.
        LogException(e, QStringLiteral("ShowMessageCustom()"));
    }
}

void ShowMessageWarning(const QString& text)
{
    ShowMessageCustom(text, mtWarning);
}

void ShowMessageInfo(const QString& text)
{
    ShowMessageCustom(text, mtInformation);
}

void ShowMessageError(const QString& text)
{
    ShowMessageCustom(text, mtError);
}

void ShowMessageInfoWithHelpButton(const QString& text, std::function<void()> helpHandler)
{
    using namespace uMessageUtils_detail;
    try {
        if (IsSilentMode()) {
            Log(QStringLiteral("Silent Information Message: %1").arg(text), QStringLiteral("ShowMessageInfoWithHelpButton()"));
            ShowDesktopAlert(text, daiInformation, QString(), 5);
            return;
        }
        // The Help button runs the handler and the box stays open until OK is pressed.
        TMessageDlg box(text, mtInformation, {mbOK, mbHelp});
        box.SetHelpHandler(std::move(helpHandler));
        box.Execute();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ShowMessageInfoWithHelpButton()"));
    }
}

void ShowMessageInfoWithDefaultHelp(const QString& text)
{
    ShowMessageInfoWithHelpButton(text, [] {
        // With no main form the help button does nothing.
        if (QWidget* main = ApplicationMainForm())
            QCoreApplication::postEvent(main, new QEvent(QEvent::WhatsThis));
    });
}

bool NeedConfirmation(const QString& text, bool defaultNo, TTimedButtonInfo* timed)
{
    using namespace uMessageUtils_detail;
    // An empty text asks the shared default question.
    const QString question = text.isEmpty()
        ? GetSharedStringConstant(QStringLiteral("uUtils_NeedConfirmation_1"), QStringLiteral("Are you sure?"))
        : text;
    // The row is Yes then No, so index 0 is Yes and 1 is No.
    TMessageDlg box(question, mtConfirmation, {mbYes, mbNo});
    // neither Escape nor the close box answers
    box.SetCancelButton(nullptr);
    box.SetRefuseCancel(true);
    // defaultNo makes No the active button, so Enter and silent mode answer No.
    box.SetActiveButton(box.Buttons().value(defaultNo ? 1 : 0));
    if (IsSilentMode())
        return SilentAnswer(box, question, QStringLiteral("NeedConfirmation()")) == mrYes;
    // Only mrYes gives true; there is no other way out of this box.
    return RunBox(box, timed) == mrYes;
}

int MessageDlgEx(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, const QStringList& captions,
                 int extraWidth, std::function<void()> helpHandler, TTimedButtonInfo* timed, int defaultButton)
{
    using namespace uMessageUtils_detail;
    TMessageDlg box(text, kind, buttons);
    // Widening is applied before the captions, and the box is centred only when widened.
    ApplyExtraWidth(box, extraWidth);
    if (helpHandler)
        box.SetHelpHandler(std::move(helpHandler));
    ApplyCaptions(box, captions);
    if (extraWidth > 0)
        CentreHorizontally(box);
    // A negative ordinal keeps the constructor's choice; 0 focuses nothing, and silent mode then
    // falls back to the default button.
    if (defaultButton >= 0) {
        // an ordinal beyond the buttons focuses nothing
        QPushButton* b = defaultButton >= 1 ? box.Buttons().value(defaultButton - 1) : nullptr;
        // A 1-based ordinal in row order: with Yes, No and Cancel, 2 picks No; a disabled button
        // leaves none active.
        box.SetActiveButton(b && b->isEnabled() ? b : nullptr);
    }
    if (IsSilentMode())
        return SilentAnswer(box, text, QStringLiteral("MessageDlgEx()"));
    const int result = RunBox(box, timed);
    // Pending events are handled after the box has closed and before the caller goes on.
    QCoreApplication::processEvents();
    return result;
}

// -2 means "not remembered". Only the first line with this id counts: "12=6|Delete?" gives 6 for
// id 12, while a line without '|' or with a non-number before it gives -2.
int DialogStateLookup(const QString& storedValue, int dialogId)
{
    using namespace uMessageUtils_detail;
    const QString name = QString::number(dialogId);
    for (const QString& line : StateLines(storedValue)) {
        if (!LineNameIs(line, name))
            continue;
        const QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        const int bar = value.indexOf(QLatin1Char('|'));
        if (bar < 0)
            return -2;
        bool ok = false;
        const int answer = value.left(bar).trimmed().toInt(&ok);
        return ok ? answer : -2;
    }
    return -2;
}

QString DialogStateUpdate(const QString& storedValue, int dialogId, bool remember, int answer,
                          const QString& description)
{
    using namespace uMessageUtils_detail;
    const QString name = QString::number(dialogId);
    // a line break in the description would start a line of its own (and could even read as
    // another dialog's answer): it becomes a blank
    QString desc = description;
    // The literal escape is replaced before the real breaks, so CR LF and its escaped form each
    // give a single blank.
    desc.replace(QStringLiteral("\\r\\n"), QStringLiteral(" "));
    desc.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    desc.replace(QLatin1Char('\r'), QLatin1Char(' '));
    desc.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString newLine = QStringLiteral("%1=%2|%3").arg(name).arg(answer).arg(desc);

    QStringList out;
    bool placed = false;
    // The first line of this id is replaced by the new line when remember is set; every other line
    // of this id is dropped, so remember false forgets the answer.
    for (const QString& line : StateLines(storedValue)) {
        if (LineNameIs(line, name)) {
            if (remember && !placed)
                out.append(newLine);
            placed = true;
            continue;
        }
        out.append(line);
    }
    // A new id is appended at the end.
    if (remember && !placed)
        out.append(newLine);
    QString result;
    for (const QString& line : out)
        result += line + QStringLiteral("\\r\\n");
    return result;
}

int MessageDlgDontAskAgainEx(int dialogId, const QString& text, const QString& description, TTimedButtonInfo* timed,
                             int rememberAnswer, TMsgDlgType kind, TMsgDlgBtn defaultButton, TMsgDlgButtons buttons,
                             const QStringList& captions, int extraWidth)
{
    using namespace uMessageUtils_detail;
    // A remembered answer is returned at once without any box, in silent mode too.
    const int remembered = DialogStateLookup(ReadDialogCheckedState(), dialogId);
    if (remembered != -2)
        return remembered;

    TMessageDlg box(text, kind, buttons);
    QCheckBox* check = box.AddCheckBox(QStringLiteral("cbSaveDialogState"),
                                       GetSharedStringConstant(QStringLiteral("cvDontAskMeAgain"), QStringLiteral("Don't ask me again")));
    check->setChecked(false);
    // Found by name, so the default button may be any button in the set; an absent one leaves the
    // constructor's choice.
    if (QPushButton* b = box.ButtonByName(MsgDlgButtonName(defaultButton)))
        box.SetActiveButton(b);
    ApplyExtraWidth(box, extraWidth);
    ApplyCaptions(box, captions);
    if (extraWidth > 0)
        CentreHorizontally(box);
    if (IsSilentMode()) // nothing is remembered for an answer nobody gave
        return SilentAnswer(box, text, QStringLiteral("MessageDlgDontAskAgain()"));

    const int result = RunBox(box, timed);
    // Remembered only when ticked and rememberAnswer is -1 (any answer) or equals the answer
    // given.
    const bool remember = check->isChecked() && (rememberAnswer == -1 || rememberAnswer == result);
    // The state is read again after the box, so changes made while it was open are kept; a
    // malformed line for this id, which the lookup treated as absent, is dropped here.
    const QString before = ReadDialogCheckedState();
    const QString after = DialogStateUpdate(before, dialogId, remember, result, description);
    if (after != before)
        WriteDialogCheckedState(after);
    return result;
}

int MessageDlgDontAskAgain(int dialogId, const QString& text, const QString& description, TTimedButtonInfo* timed,
                           int rememberAnswer, TMsgDlgType kind, TMsgDlgBtn defaultButton, TMsgDlgButtons buttons)
{
    // No captions and no extra width.
    return MessageDlgDontAskAgainEx(dialogId, text, description, timed, rememberAnswer, kind, defaultButton, buttons,
                                    {}, 0);
}

// --- translation -----------------------------------------------------------------------------

void TranslateMessageDialogButtons()
{
    using namespace uMessageUtils_detail;
    const QString title = QGuiApplication::applicationDisplayName();
    // Without a non-blank display name nothing changes and the captions are still looked up on
    // each call.
    if (title.trimmed().isEmpty())
        return;
    // The display name becomes the title of every box of the four standard kinds.
    SetMessageDialogTitle(title);
    for (int i = 0; i < MsgDlgBtnCount; ++i) {
        const QString key = QString::fromLatin1(kButtons[i].constantKey);
        if (SharedStringConstantExists(key)) {
            S().translatedCaptions[i] = GetSharedStringConstant(key, QString::fromLatin1(kButtons[i].englishCaption));
            S().captionTranslated[i] = true;
        }
    }
}

void SetMessageDialogTitle(const QString& title)
{
    uMessageUtils_detail::S().commonTitle = title;
}

QString MessageDialogTitle(TMsgDlgType kind)
{
    // A common title wins over the per-kind titles; mtCustom always takes the display name.
    const QString& common = uMessageUtils_detail::S().commonTitle;
    switch (kind) {
    case mtWarning: return common.isEmpty() ? GetSharedStringConstant(QStringLiteral("SMsgDlgWarning"), QStringLiteral("Warning")) : common;
    case mtError: return common.isEmpty() ? GetSharedStringConstant(QStringLiteral("SMsgDlgError"), QStringLiteral("Error")) : common;
    case mtInformation: return common.isEmpty() ? GetSharedStringConstant(QStringLiteral("SMsgDlgInformation"), QStringLiteral("Information")) : common;
    case mtConfirmation: return common.isEmpty() ? GetSharedStringConstant(QStringLiteral("SMsgDlgConfirm"), QStringLiteral("Confirm")) : common;
    case mtCustom: break;
    }
    return QGuiApplication::applicationDisplayName();
}

// --- seams -----------------------------------------------------------------------------------

void SetSilentModeQuery(std::function<bool()> query)
{
    uMessageUtils_detail::S().silentQuery = std::move(query);
}

bool IsSilentMode()
{
    try {
        // An installed query wins; otherwise the host object decides; no host object or an
        // exception means not silent.
        if (const auto& q = uMessageUtils_detail::S().silentQuery)
            return q();
        if (ICommonUtilsMethods* utils = CommonUtilsMethods())
            return utils->IsSilentMode();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("IsSilentMode()"));
    }
    return false;
}

void SetMessageLogSink(TMessageLogSink sink)
{
    uMessageUtils_detail::S().logSink = std::move(sink);
}

void SetDialogCheckedStateStore(std::function<QString()> read, std::function<void(const QString&)> write)
{
    // Both are set together; empty functions bring back the settings store.
    uMessageUtils_detail::S().readState = std::move(read);
    uMessageUtils_detail::S().writeState = std::move(write);
}

// Without a store of its own the remembered answers live in the global setting
// "DialogCheckedState" of the settings store, saved at once so they survive the run.
QString ReadDialogCheckedState()
{
    auto& s = uMessageUtils_detail::S();
    if (s.readState)
        return s.readState();
    try {
        return ManagerSettings()->GetString(QStringLiteral("DialogCheckedState"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uMessageUtils.ReadDialogCheckedState()"));
        // The in-memory copy is used only when the settings store throws.
        return s.inMemoryState;
    }
}

void WriteDialogCheckedState(const QString& value)
{
    auto& s = uMessageUtils_detail::S();
    if (s.writeState) {
        s.writeState(value);
        return;
    }
    // Kept before trying the settings store, so a later failing read still returns the last value
    // written.
    s.inMemoryState = value;
    try {
        TCustomManagerSettings* settings = ManagerSettings();
        settings->SetString(QStringLiteral("DialogCheckedState"), value);
        // Saved at once rather than at the end of the run.
        settings->SaveGlobalValues();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uMessageUtils.WriteDialogCheckedState()"));
    }
}

void SetMessageSkinInUse(bool inUse)
{
    // Decides whether desktop alerts are painted in the skin's gradient colours.
    uMessageUtils_detail::S().skinInUse = inUse;
}

bool MessageSkinInUse()
{
    return uMessageUtils_detail::S().skinInUse;
}

void SetMessageBoxShowHook(std::function<void(TMessageDlg*)> hook)
{
    uMessageUtils_detail::S().showHook = std::move(hook);
}

std::function<void(TMessageDlg*)> MessageBoxShowHook()
{
    return uMessageUtils_detail::S().showHook;
}

// --- balloon hints ---------------------------------------------------------------------------

namespace uMessageUtils_detail {
constexpr int kStem = 12;       // height of the balloon's pointer
constexpr int kBalloonWidth = 300;
const QColor kBalloonBack(255, 255, 225);
const QColor kBalloonBorder(118, 118, 118);
} // namespace uMessageUtils_detail

TJvBalloonHintEx::TJvBalloonHintEx(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    using namespace uMessageUtils_detail;
    setObjectName(QStringLiteral("BalloonHint"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    icon_ = new QLabel(this);
    header_ = new QLabel(this);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    header_->setTextFormat(Qt::PlainText);
    header_->setWordWrap(true);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    header_->setPalette(pal);
    text_->setPalette(pal);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("CloseButton"));
    close_->setAutoRaise(true);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setIconSize(QSize(10, 10));
    close_->setFixedSize(18, 18);
    // The close button runs the caller's callback and then closes, which deletes the hint.
    connect(close_, &QToolButton::clicked, this, [this] {
        if (OnCloseBtnClick)
            OnCloseBtnClick();
        close();
    });
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::close);
    // Registered for LiveHints and ClearAllHints; the destructor takes it out again.
    S().hints.append(this);
}

TJvBalloonHintEx::~TJvBalloonHintEx()
{
    uMessageUtils_detail::S().hints.removeAll(this);
}

QList<TJvBalloonHintEx*> TJvBalloonHintEx::LiveHints()
{
    return uMessageUtils_detail::S().hints;
}

QString TJvBalloonHintEx::Header() const
{
    return header_->text();
}

QString TJvBalloonHintEx::HintText() const
{
    return text_->text();
}

void TJvBalloonHintEx::ActivateHint(const QRect& anchor, const QString& header, const QString& text,
                                    TJvIconKind icon, int visibleMs)
{
    // The anchor is in global screen coordinates.
    anchor_ = anchor;
    header_->setText(header);
    text_->setText(text);
    const QIcon ic = uMessageUtils_detail::HintIcon(icon);
    icon_->setPixmap(ic.isNull() ? QPixmap() : ic.pixmap(16, 16));
    // A null icon is hidden, and Layout then leaves no room for it.
    icon_->setVisible(!ic.isNull());
    Layout();
    show();
    raise();
    // With 0 or less the hint stays until it is clicked or closed.
    if (visibleMs > 0)
        hideTimer_->start(visibleMs);
}

void TJvBalloonHintEx::Layout()
{
    using namespace uMessageUtils_detail;
    const int pad = 10;
    // Before the first show isVisible is false, so the pixmap decides; 22 pixels are the 16-pixel
    // icon and a 6-pixel gap.
    const int iconW = icon_->isVisible() || !icon_->pixmap().isNull() ? 16 + 6 : 0;
    const int innerW = kBalloonWidth - 2 * pad;
    // With an icon this is 280 - 22 - 18 - 4 = 236 pixels beside the close button.
    const int headerW = innerW - iconW - close_->width() - 4;
    header_->setFixedWidth(headerW);
    const int headerH = std::max(header_->heightForWidth(headerW), 18);
    const int textH = text_->heightForWidth(innerW);
    const int bodyH = pad + headerH + 6 + textH + pad;

    // under the control, pointing up; above it when the screen ends first
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen a 1920 x 1080 area is assumed.
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // It points down only when there is no room below and there is room above; otherwise it goes
    // below, even past the screen's edge.
    pointDown_ = anchor_.bottom() + kStem + bodyH > avail.bottom() && anchor_.top() - kStem - bodyH >= avail.top();
    // The stem aims at the anchor's left plus half its width (at most 24), and the balloon starts
    // 20 pixels left of that: left 100 and width 200 give aim 124, x 104, stem at 20.
    int x = anchor_.left() + std::min(anchor_.width() / 2, 24) - 20;
    x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() - kBalloonWidth));
    // The stem stays between 14 and 270 pixels from the balloon's left, clear of the rounded
    // corners.
    stemX_ = std::clamp(anchor_.left() + std::min(anchor_.width() / 2, 24) - x, 14, kBalloonWidth - 30);
    // Above, the stem takes the bottom kStem pixels; below, the top ones.
    const int y = pointDown_ ? anchor_.top() - kStem - bodyH : anchor_.top() + anchor_.height();
    setGeometry(x, y, kBalloonWidth, bodyH + kStem);

    const int top = pointDown_ ? 0 : kStem;
    icon_->setGeometry(pad, top + pad + 1, 16, 16);
    header_->setGeometry(pad + iconW, top + pad, headerW, headerH);
    close_->move(kBalloonWidth - pad - close_->width() + 4, top + pad - 3);
    text_->setGeometry(pad, top + pad + headerH + 6, innerW, textH);
}

void TJvBalloonHintEx::paintEvent(QPaintEvent*)
{
    using namespace uMessageUtils_detail;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel offsets keep the one-pixel border sharp.
    const QRectF body = pointDown_ ? QRectF(0.5, 0.5, width() - 1, height() - kStem - 1)
                                   : QRectF(0.5, kStem + 0.5, width() - 1, height() - kStem - 1);
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    QPainterPath stem;
    if (pointDown_) {
        stem.moveTo(stemX_, body.bottom() - 1);
        stem.lineTo(stemX_, height() - 0.5);
        stem.lineTo(stemX_ + kStem + 4, body.bottom() - 1);
    } else {
        stem.moveTo(stemX_, body.top() + 1);
        stem.lineTo(stemX_, 0.5);
        stem.lineTo(stemX_ + kStem + 4, body.top() + 1);
    }
    stem.closeSubpath();
    // Body and stem are united and drawn as one path, so no border line crosses their join.
    path = path.united(stem);
    p.setPen(QPen(kBalloonBorder, 1));
    p.setBrush(kBalloonBack);
    p.drawPath(path);
}

void TJvBalloonHintEx::mousePressEvent(QMouseEvent*)
{
    // A click anywhere closes the hint, which deletes it.
    close();
}

void ShowHintCustom(QWidget* control, const QString& header, const QString& text, TJvIconKind icon, bool highlight,
                    int seconds, std::function<void()> onClose)
{
    using namespace uMessageUtils_detail;
    try {
        // Made once: when the program stops being the active application, every hint is cleared.
        if (!S().deactivateChained) {
            S().deactivateChained = true;
            QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    ClearAllHints();
            });
        }
        // A new top-level hint each call; earlier hints stay until they close.
        auto* hint = new TJvBalloonHintEx;
        hint->OnCloseBtnClick = std::move(onClose);
        // With no control the stem points at the screen's top-left corner.
        const QRect anchor = control ? QRect(control->mapToGlobal(QPoint(0, 0)), control->size()) : QRect(0, 0, 0, 0);
        hint->ActivateHint(anchor, header, text, icon, seconds * 1000);
        // Three red flashes of 100 ms.
        if (control && highlight)
            HighlightControl(control, 3, 100, QColor(255, 0, 0));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ShowHintCustom()"));
    }
}

void ShowHintWarning(QWidget* control, const QString& header, const QString& text, std::function<void()> onClose,
                     int seconds, bool highlight)
{
    ShowHintCustom(control, header, text, ikWarning, highlight, seconds, std::move(onClose));
}

void ShowHintError(QWidget* control, const QString& header, const QString& text, std::function<void()> onClose,
                   int seconds, bool highlight)
{
    ShowHintCustom(control, header, text, ikError, highlight, seconds, std::move(onClose));
}

void ClearAllHints()
{
    using namespace uMessageUtils_detail;
    // A copy is walked, because deleting a hint removes it from the live list.
    const QList<TJvBalloonHintEx*> hints = S().hints;
    for (int i = hints.size() - 1; i >= 0; --i) {
        try {
            // The callback is cleared before the hint is deleted.
            hints[i]->OnCloseBtnClick = nullptr;
            delete hints[i];
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("ClearAllHints()"));
        }
    }
    S().hints.clear();
}

// --- THighlightControl -----------------------------------------------------------------------

namespace uMessageUtils_detail {
class HighlightFrame : public QWidget {
public:
    HighlightFrame(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("HighlightFrame"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        // Four bars 3 pixels thick make a frame, leaving the inside transparent to the control
        // beneath.
        const int w = width(), h = height(), t = 3;
        p.drawRect(0, 0, w, t);
        p.drawRect(0, h - t, w, t);
        p.drawRect(0, t, t, h - 2 * t);
        p.drawRect(w - t, t, t, h - 2 * t);
    }

private:
    QColor colour_;
};
} // namespace uMessageUtils_detail

THighlightControl::THighlightControl(QWidget* control, int flashes, int intervalMs, const QColor& colour)
    : QTimer(nullptr), control_(control), interval_(intervalMs), halfFlashes_(flashes * 2), colour_(colour)
{
    // The first tick comes almost at once; later ones use the caller's interval.
    setInterval(1);
    connect(this, &QTimer::timeout, this, &THighlightControl::OnTick);
}

bool THighlightControl::FrameVisible() const
{
    return frame_ && frame_->isVisible();
}

void THighlightControl::OnTick()
{
    // After the last half flash, or when the control is gone, the frame and the timer itself are
    // deleted.
    if (!control_ || counter_ >= halfFlashes_) {
        stop();
        delete frame_.data();
        deleteLater();
        return;
    }
    setInterval(interval_);
    ++counter_;
    // Odd ticks show the frame, even ones hide it: with 3 flashes ticks 1, 3 and 5 show, 2, 4 and
    // 6 hide, and the 7th ends.
    if (counter_ % 2 == 1) {
        // The frame is a child of the control's window, placed over the control in window
        // coordinates and raised above its siblings.
        QWidget* host = control_->isWindow() ? control_.data() : control_->window();
        if (!frame_)
            frame_ = new uMessageUtils_detail::HighlightFrame(host, colour_);
        const QPoint origin = control_->isWindow() ? QPoint(0, 0) : control_->mapTo(host, QPoint(0, 0));
        frame_->setGeometry(QRect(origin, control_->size()));
        frame_->show();
        frame_->raise();
    } else if (frame_) {
        frame_->hide();
    }
}

THighlightControl* HighlightControl(QWidget* control, int flashes, int intervalMs, const QColor& colour)
{
    // A null control gives null; otherwise the timer deletes itself when done, so the pointer is
    // valid only until then.
    if (!control)
        return nullptr;
    auto* h = new THighlightControl(control, flashes, intervalMs, colour);
    h->start();
    return h;
}

// --- desktop alerts --------------------------------------------------------------------------

TJvDesktopAlertEx::TJvDesktopAlertEx()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    using namespace uMessageUtils_detail;
    setObjectName(QStringLiteral("DesktopAlert"));
    // A frameless tool window that stays on top without taking the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(DesignedWidth, DesignedHeight);
    icon_ = new QLabel(this);
    icon_->setGeometry(10, 28, 32, 32);
    header_ = new QLabel(this);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    header_->setTextFormat(Qt::PlainText);
    header_->setGeometry(8, 2, DesignedWidth - 34, 20);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("Message"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    header_->setPalette(pal);
    text_->setPalette(pal);
    close_ = new QToolButton(this);
    close_->setAutoRaise(true);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setIconSize(QSize(10, 10));
    close_->setFixedSize(18, 18);
    connect(close_, &QToolButton::clicked, this, &QWidget::close);
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    // Either the display timer or the close button closes it; closeEvent then starts the
    // one-second free timer.
    connect(displayTimer_, &QTimer::timeout, this, &QWidget::close);
    freeTimer_ = new QTimer(this);
    freeTimer_->setSingleShot(true);
    freeTimer_->setInterval(1000);
    connect(freeTimer_, &QTimer::timeout, this, &QObject::deleteLater);
    S().alerts.append(this);
    // The list entry goes when the object is destroyed, through a lambda run in qApp's context.
    connect(this, &QObject::destroyed, qApp, [this] { uMessageUtils_detail::S().alerts.removeAll(this); });
}

QList<TJvDesktopAlertEx*> TJvDesktopAlertEx::LiveAlerts()
{
    return uMessageUtils_detail::S().alerts;
}

QString TJvDesktopAlertEx::Header() const
{
    return header_->text();
}

QString TJvDesktopAlertEx::MessageText() const
{
    return text_->text();
}

void TJvDesktopAlertEx::Execute(const QString& text, TDesktopAlertIcon icon, const QString& header, int seconds,
                                std::function<void(TJvDesktopAlertEx*)> onClick)
{
    iconKind_ = icon;
    // 0 seconds or less keeps the alert until it is closed, or clicked when it has a handler.
    displayMs_ = seconds * 1000;
    onClick_ = std::move(onClick);
    header_->setText(header);
    icon_->setPixmap(uMessageUtils_detail::AlertIcon(icon).pixmap(32, 32));
    text_->setText(text);
    // The pointing cursor stays only when a click does something.
    if (!onClick_)
        text_->setCursor(Qt::ArrowCursor);

    // the window grows to fit its message, up to 600 x 150
    const int left = 50;
    const QFontMetrics fm(text_->font());
    int natural = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        natural = std::max(natural, fm.horizontalAdvance(line) + 2);
    // The text width is its widest line plus 2, between the designed width less 60 and 540; the
    // text starts 50 pixels in, leaving room for the icon.
    const int labelW = std::clamp(natural, DesignedWidth - left - 10, 600 - left - 10);
    const int labelH = text_->heightForWidth(labelW);
    text_->setGeometry(left, 26, labelW, labelH);
    // Window width is the label's right edge plus 10, capped at 600: a 700-pixel line gives a 540
    // label ending at 590, so the window is 600 wide.
    const int w = std::max(DesignedWidth, std::min(text_->geometry().right() + 1 + 10, 600));
    const int h = std::max(DesignedHeight, std::min(text_->geometry().bottom() + 1 + 10, 150));
    // When the height cap of 150 would cut the label, it is shortened to end 4 pixels above the
    // window's bottom.
    if (text_->geometry().bottom() + 1 > h - 4)
        text_->setFixedHeight(h - 4 - 26);
    resize(w, h);
    header_->setFixedWidth(w - 34);
    close_->move(w - 22, 3);

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Bottom right of the primary screen's free area, 8 pixels in from each edge.
    const QPoint target(avail.right() - w - 8, avail.bottom() - h - 8);
    // It starts at the bottom of the free area and slides up into place over 250 ms.
    move(target.x(), avail.bottom());
    show();
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(250);
    slide->setStartValue(QPoint(target.x(), avail.bottom()));
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    if (displayMs_ > 0)
        displayTimer_->start(displayMs_);
}

void TJvDesktopAlertEx::paintEvent(QPaintEvent*)
{
    QColor begin(Qt::white);
    QColor end(215, 228, 242);
    // The skin's gradient colours replace the default white-to-blue ones only when a skin is in
    // use.
    if (MessageSkinInUse()) {
        begin = GetSkinGradientBeginColor();
        end = GetSkinGradientEndColor();
    }
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, begin);
    g.setColorAt(1, end);
    p.fillRect(rect(), g);
    // The top 22 pixels behind the header take the gradient's end colour as a solid band.
    p.fillRect(QRect(0, 0, width(), 22), end);
    p.setPen(QColor(118, 118, 118));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TJvDesktopAlertEx::mousePressEvent(QMouseEvent*)
{
    // A click without a handler does nothing; with one, the handler runs before the alert closes.
    if (onClick_) {
        // The handler is copied so the call is unaffected if it replaces the alert's handler.
        auto handler = onClick_;
        handler(this);
        close();
    }
}

void TJvDesktopAlertEx::closeEvent(QCloseEvent* e)
{
    // freed one second after it closed
    displayTimer_->stop();
    e->accept();
    // Freed one second after closing, by deleteLater.
    freeTimer_->start();
}

TJvDesktopAlertEx* ShowDesktopAlert(const QString& text, TDesktopAlertIcon icon, const QString& header, int seconds,
                                    std::function<void(TJvDesktopAlertEx*)> onClick)
{
    try {
        auto* alert = new TJvDesktopAlertEx;
        // An empty header gives the shared default header.
        const QString head = header.isEmpty()
            ? GetSharedStringConstant(QStringLiteral("cvBrisklaneNotification"), QStringLiteral("Brisklane Notification"))
            : header;
        alert->Execute(text, icon, head, seconds, std::move(onClick));
        // The alert owns itself and is freed one second after it closes; null comes back only when
        // building it threw.
        return alert;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ShowHintCustom()"));
    }
    return nullptr;
}

TJvDesktopAlertEx* ShowDesktopAlertText(const QString& text, const QString& header, int seconds,
                                        std::function<void(TJvDesktopAlertEx*)> onClick)
{
    return ShowDesktopAlert(text, daiInformation, header, seconds, std::move(onClick));
}
