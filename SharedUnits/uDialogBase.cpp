/*
 * Implements the helpers that dialogs, child windows and wizards share, the bookkeeping of one
 * window, the bookkept dialog and the dialog base. The helpers cover a replaceable millisecond
 * clock, text resources merged by key, fitting a frame into the screen, help-URL encoding, and
 * geometry kept in the registry store. TFormBookkeeping follows a window through Created,
 * CreationComplete, Shown, Activated, Closed and Destroyed; on the way it writes access-log lines
 * and statistics events and adds up active time. TBookkeptDialog feeds its constructor, show, hide
 * and activation events and its destructor into that bookkeeping, and FormLoaded runs its one-time
 * steps. TfmDialogBase builds a top, client and bottom panel, and it runs either through exec() in
 * ExecuteDialog or through its own QEventLoop in ShowNonModal, which endNonModalRun ends.
 */
#include "uDialogBase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

#include "JdGradientPanelUn.h"
#include "TolvoLangWindow.h"
#include "dmControlsData.h"
#include "uAppConstants.h"
#include "uCommonUtils.h"
#include "uConnectingSplash.h"
#include "uCustomManagerSettings.h"
#include "uExceptionLog.h"
#include "uHostServices.h"
#include "uHostObjects.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uStatisticsTrackerUtils.h"
#include "uUtilsForms.h"
#include "uUtilsWeb.h"

namespace uDialogBase_detail {

// Both SetFormClock and FormClockNow take this lock, so a test can swap the clock while other
// threads read it.
std::mutex ClockLock;
// When empty, MonotonicNow is used; the installed function runs under ClockLock, so it must not
// call SetFormClock or FormClockNow itself.
std::function<qint64()> Clock;

qint64 MonotonicNow()
{
    // The static is started on the first call, so readings are milliseconds since then and only
    // their differences mean anything.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

QString KindName(TFormKind kind)
{
    switch (kind) {
    case TFormKind::Dialog:
        return QStringLiteral("dialog");
    case TFormKind::MDIChild:
        return QStringLiteral("MDI Child");
    case TFormKind::Wizard:
        return QStringLiteral("wizard");
    }
    // Reached only for a value outside the enum; the access line then ends in an empty kind.
    return QString();
}

QString PlacementKey(QWidget* form)
{
    TConstants* c = GetConstants();
    // An empty key tells the callers to neither read nor write the placement, e.g. for a window
    // whose object name was never set.
    if (!c || !form || form->objectName().isEmpty())
        return QString();
    return c->GetFormStorageKey() + QLatin1Char('\\') + form->objectName();
}

} // namespace uDialogBase_detail

void SetFormClock(std::function<qint64()> clock)
{
    std::lock_guard g(uDialogBase_detail::ClockLock);
    uDialogBase_detail::Clock = std::move(clock);
}

qint64 FormClockNow()
{
    std::lock_guard g(uDialogBase_detail::ClockLock);
    return uDialogBase_detail::Clock ? uDialogBase_detail::Clock() : uDialogBase_detail::MonotonicNow();
}

bool LoadWindowTexts(TConstantStorage& storage, const QString& windowName)
{
    // Registers the WindowTexts resource so that the ":/lang/windows" paths resolve before the
    // first lookup.
    Q_INIT_RESOURCE(WindowTexts);
    QFile f(QStringLiteral(":/lang/windows/%1.txt").arg(windowName));
    // a window without texts of its own is normal: its base's texts serve
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly)) {
        LogException(std::runtime_error("window texts unreadable: " + windowName.toStdString()),
                     QStringLiteral("LoadWindowTexts()"));
        return false;
    }
    // Starts from what the storage holds already, so a second call (the window's own texts after
    // the base's) merges into the first.
    QStringList lines = storage.ConstantList();
    for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = l.trimmed();
        if (line.isEmpty())
            continue;
        // a window's own text replaces the base's text of the same key
        const QString key = line.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        bool replaced = false;
        // Only the first match is replaced; a key repeated in the same file first appends, and its
        // later line then replaces that.
        for (QString& old : lines)
            if (old.startsWith(key, Qt::CaseInsensitive)) {
                old = line;
                replaced = true;
                break;
            }
        if (!replaced)
            lines << line;
    }
    storage.SetConstList(lines);
    return true;
}

QRect FitRectToDesktop(const QRect& window, const QRect& desktop)
{
    // One dimension too large is enough: a 2000x500 window on a 1920x1040 desktop gets the whole
    // desktop rectangle.
    if (window.width() > desktop.width() || window.height() > desktop.height())
        return desktop;
    QRect r = window;
    // Only a frame lying wholly beyond the right or bottom edge moves back; with desktop 0..1919,
    // left 2000 becomes 0 while the top is kept, and a frame partly off-screen stays as it is.
    if (r.left() > desktop.right())
        r.moveLeft(desktop.left());
    if (r.top() > desktop.bottom())
        r.moveTop(desktop.top());
    return r;
}

void FitFormToDesktop(QWidget* form)
{
    // Maximized, minimized and full-screen windows keep the geometry the window system gave them.
    if (!form || form->windowState() != Qt::WindowNoState)
        return;
    QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // The outer frame, title bar included, is what must fit the available geometry, which leaves
    // out task bars.
    const QRect now = form->frameGeometry();
    const QRect fit = FitRectToDesktop(now, s->availableGeometry());
    if (fit == now)
        return;
    if (fit.size() != now.size())
        form->resize(fit.size() - (now.size() - form->size()));
    form->move(fit.topLeft());
}

QString FormURLEncode(const QString& text)
{
    QString out;
    // Works on UTF-8 bytes, so a non-ASCII character becomes several escapes, e.g. "ä" gives
    // "%C3%A4".
    for (const char c : text.toUtf8()) {
        const uchar u = uchar(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '*' || u == '-' ||
            u == '.' || u == '_')
            out += QLatin1Char(char(u));
        else if (u == ' ')
            out += QLatin1Char('+');
        else
            out += QStringLiteral("%%1").arg(uint(u), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString FormHelpKeyword(const QString& keyword, const QString& className)
{
    // A keyword of blanks only counts as none and falls back to the class name.
    if (!keyword.trimmed().isEmpty())
        return keyword;
    // Drops the first character whatever it is; an empty class name gives an empty keyword.
    return className.mid(1);
}

QString FormHelpURL(const QString& keyword)
{
    return Constants()->GetHelpTagURL(FormURLEncode(keyword));
}

// ---- bookkeeping -------------------------------------------------------------------------------

TFormBookkeeping::TFormBookkeeping(QWidget* form, TFormKind kind)
    : form_(form)
    , kind_(kind)
{
}

QString TFormBookkeeping::AccessLine(const QString& moment) const
{
    QString user;
    if (ICommonUtilsMethods* h = CommonUtilsMethods())
        user = h->GetCurrentUserName();
    // e.g. User "admin" showing "Rename" dialog form; without the common-utilities object the user
    // part stays empty.
    return QStringLiteral("User \"%1\" %2 \"%3\" %4 form")
        .arg(user, moment, form_ ? form_->windowTitle() : QString(), uDialogBase_detail::KindName(kind_));
}

void TFormBookkeeping::writeAccessLine(const QString& moment)
{
    try {
        // A failing log write is itself logged and never reaches the window's event handling.
        WriteLogLine(AccessLine(moment), QStringLiteral("%AL%"), QStringLiteral(".log"), -1);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFormBookkeeping.AccessLine()"));
    }
}

void TFormBookkeeping::Created()
{
    // The line is only marked here, so that the caption a subclass sets after the base was built
    // is the one that gets logged.
    creationLinePending_ = true;
    try {
        if (ICommonUtilsMethods* h = CommonUtilsMethods())
            h->FormCreatedDestroyed(form_, true);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFormBookkeeping.Created()"));
    }
}

void TFormBookkeeping::CreationComplete()
{
    // a subclass sets its caption after the base was built: the line waits for it
    if (!creationLinePending_)
        return;
    // Cleared before writing, so Shown, Destroyed and FormLoaded calling this again add no second
    // creation line.
    creationLinePending_ = false;
    writeAccessLine(QStringLiteral("try to create"));
}

void TFormBookkeeping::Shown()
{
    try {
        // The creation line always comes before the first "showing" line, even when FormLoaded
        // never ran.
        CreationComplete();
        // Grid layouts are restored at the first show only; Destroyed stores them only when this
        // restore has happened.
        if (!firstShowDone_) {
            firstShowDone_ = true;
            // the common-utilities object restores the layouts of the window's grids
            if (ICommonUtilsMethods* h = CommonUtilsMethods())
                h->RestoreGridLayouts(form_);
        }
        SendStatisticsEvent(QStringLiteral("FormShow"), form_->objectName(), 1);
        // Each showing starts a fresh span count, with the activation state set to active from
        // this moment.
        accumulated_ = 0;
        active_ = true;
        closed_ = false;
        tick_ = FormClockNow();
        writeAccessLine(QStringLiteral("showing"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFormBookkeeping.Shown()"));
    }
}

void TFormBookkeeping::Activated(bool active)
{
    // A closed window and a repeated state are ignored, so a second WindowActivate does not
    // restart tick_ and lose time.
    if (closed_ || active == active_)
        return;
    const qint64 now = FormClockNow();
    if (active) {
        tick_ = now;
    } else {
        // e.g. active at tick 1000 and deactivated at 4000 adds 3000 ms.
        accumulated_ += now - tick_;
    }
    active_ = active;
}

void TFormBookkeeping::ActivationEvent(const QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Activated(true);
    else if (e->type() == QEvent::WindowDeactivate)
        Activated(false);
}

qint64 TFormBookkeeping::ActiveMs() const
{
    // Includes the open span: 3000 accumulated, active since 5000, now 6500 gives 4500.
    return accumulated_ + (active_ && !closed_ ? FormClockNow() - tick_ : 0);
}

void TFormBookkeeping::Closed()
{
    if (closed_)
        return;
    try {
        // Called before closed_ is set, because Activated ignores a closed window and the open
        // span would otherwise be lost.
        Activated(false);
        closed_ = true;
        // Seconds by integer division: 1500 ms reports 1, and 1000 ms or less reports nothing.
        if (accumulated_ > 1000)
            SendStatisticsEvent(QStringLiteral("Form Usage Timing"), form_->objectName(), accumulated_ / 1000);
        accumulated_ = 0;
        writeAccessLine(QStringLiteral("closing"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFormBookkeeping.Closed()"));
    }
}

void TFormBookkeeping::Destroyed()
{
    try {
        // A window destroyed without ever being shown still writes its creation line before
        // "destroying".
        CreationComplete();
        if (ICommonUtilsMethods* h = CommonUtilsMethods()) {
            if (firstShowDone_)
                h->StoreGridLayouts(form_);
            h->FormCreatedDestroyed(form_, false);
        }
        writeAccessLine(QStringLiteral("destroying"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFormBookkeeping.Destroyed()"));
    }
}

void TFormBookkeeping::OpenHelp(const QString& keyword, bool sendEvent)
{
    try {
        if (sendEvent)
            SendStatisticsEvent(QStringLiteral("HelpButtonClick"), form_->objectName(), 1);
        // className() is that of the most-derived class declaring Q_OBJECT, so a subclass without
        // a keyword gets its own help page.
        OpenURL(FormHelpURL(FormHelpKeyword(keyword, QString::fromLatin1(form_->metaObject()->className()))));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFormBookkeeping.OpenHelp()"));
    }
}

void LoadBaseAndOwnTexts(TConstantStorage& storage, const QString& baseName, const QString& name)
{
    // Base first, so the window's own keys replace the base's in LoadWindowTexts.
    LoadWindowTexts(storage, baseName);
    if (name != baseName)
        LoadWindowTexts(storage, name);
}

bool NeedRestoreDialogForm()
{
    try {
        TCustomManagerSettings* s = ManagerSettings();
        if (s && s->ValueExists(QStringLiteral("NeedRestoreDialogForm")))
            return s->GetBool(QStringLiteral("NeedRestoreDialogForm"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("NeedRestoreDialogForm()"));
    }
    // A missing setting or a failing read means the placement is restored and saved.
    return true;
}

void RestoreFormPlacement(QWidget* form)
{
    try {
        const QString key = uDialogBase_detail::PlacementKey(form);
        if (key.isEmpty())
            return;
        TRegistryStore reg;
        // Opened read-only, so restoring never creates the key; a missing value leaves the size
        // the constructor gave.
        if (reg.OpenKeyReadOnly(key) && reg.ValueExists(QStringLiteral("Geometry")))
            form->restoreGeometry(reg.ReadBinaryData(QStringLiteral("Geometry")));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("RestoreFormPlacement()"));
    }
}

void SaveFormPlacement(QWidget* form)
{
    try {
        const QString key = uDialogBase_detail::PlacementKey(form);
        if (key.isEmpty())
            return;
        TRegistryStore reg;
        // The geometry is written only when the key could be opened.
        if (reg.OpenKey(key, true)) {
            reg.WriteBinaryData(QStringLiteral("Geometry"), form->saveGeometry());
            reg.CloseKey();
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("SaveFormPlacement()"));
    }
}

// ---- what dialogs and wizards share -------------------------------------------------------------

TBookkeptDialog::TBookkeptDialog(const QString& baseName, const QString& storageName, const QString& name,
                                 TFormKind kind, const TContexts& contexts, QWidget* parent)
    : QDialog(parent ? parent : ApplicationMainForm())
    , book_(this, kind)
    , texts_(storageName)
    , contexts_(contexts)
{
    // Set first: it picks the window's own text file and is the name in statistics events and in
    // the placement key.
    setObjectName(name);
    LoadBaseAndOwnTexts(texts_, baseName, name);
    // Read after both files are merged, so a window's own "Caption" wins over the base's.
    setWindowTitle(texts_.GetConstant(QStringLiteral("Caption")));
    lang_ = std::make_unique<TTolvoWindowLanguageController>(this);
    // The controller takes this storage's texts as its defaults when FormLoaded calls Loaded.
    lang_->AddConstantStorage(&texts_);
}

void TBookkeptDialog::FinishCreation()
{
    try {
        ApplyCommonControlsStyle(this);
        ApplySkinToControl(this);
    } catch (const std::exception& e) {
        // A failing style or skin is logged and does not stop Created from running.
        LogException(e, contexts_.className + QStringLiteral(".FormCreate()"));
    }
    book_.Created();
}

TBookkeptDialog::~TBookkeptDialog()
{
    try {
        // Saved only after FormLoaded, which restored the placement, so a dialog that never loaded
        // does not overwrite the stored geometry with its built-in size.
        if (loaded_ && NeedRestoreDialogForm())
            SaveFormPlacement(this);
        book_.Destroyed();
    } catch (const std::exception& e) {
        LogException(e, contexts_.className + QStringLiteral(".Destroy()"));
    }
}

void TBookkeptDialog::FormLoaded()
{
    // The guard lets the subclass constructor, ExecuteDialog, ShowNonModal and showEvent all call
    // this; only the first call acts.
    if (loaded_)
        return;
    loaded_ = true;
    if (NeedRestoreDialogForm())
        RestoreFormPlacement(this);
    lang_->Loaded();
    OnFormLoaded();
    // Last, so a caption changed by the language or by OnFormLoaded is the one in the creation
    // line.
    book_.CreationComplete();
}

bool TBookkeptDialog::event(QEvent* e)
{
    // Every event goes through the bookkeeping; only activation changes are counted, and the
    // event's handling is left to QDialog.
    book_.ActivationEvent(e);
    return QDialog::event(e);
}

void TBookkeptDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Shows coming from the window system, such as a restore from minimized, are not new showings
    // and skip the bookkeeping.
    if (e->spontaneous())
        return;
    try {
        FormLoaded();
        book_.Shown();
        HideConnectionSplash();
        FitFormToDesktop(this);
        FitControlCaptions(this);
        QPointer<TBookkeptDialog> self(this);
        // The zero timer runs AfterShown after this show event has finished, once the window is on
        // screen; QPointer skips it if the dialog is gone by then.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->AfterShown();
        });
    } catch (const std::exception& ex) {
        LogException(ex, contexts_.show);
    }
}

void TBookkeptDialog::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    // Only a hide made by the program counts as closing; minimizing is a spontaneous hide and
    // keeps the active span open.
    if (!e->spontaneous())
        book_.Closed();
}

// ---- the dialog base ---------------------------------------------------------------------------

TfmDialogBase::TfmDialogBase(const QString& name, QWidget* parent)
    : TBookkeptDialog(QStringLiteral("fmDialogBase"), QStringLiteral("csDialogBase"), name, TFormKind::Dialog,
                      {QStringLiteral("TfmDialogBase"), QStringLiteral("TfmDialogBase.FormShow")}, parent)
{
    // The built-in size; a stored placement restored by FormLoaded replaces it.
    resize(615, 294);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlDialogTop = new TJDGradientPanel(this);
    pnlDialogTop->setObjectName(QStringLiteral("pnlDialogTop"));
    pnlDialogTop->setFixedHeight(41);
    pnlDialogTop->SetBevelOuter(bvNone);
    pnlDialogTop->BkGround()->SetBeginColor(palette().color(QPalette::Base));
    pnlDialogTop->BkGround()->SetEndColor(palette().color(QPalette::Window));
    pnlDialogTop->BkGround()->SetFillStyle(bfsHorz);
    pnlDialogTop->BkGround()->SetEndColorSolidPart(50);
    auto* top = new QHBoxLayout(pnlDialogTop);
    top->setContentsMargins(4, 4, 4, 4);
    Image1 = new QLabel(pnlDialogTop);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(32, 32);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Label2 = new QLabel(Texts().GetConstant(QStringLiteral("Label2.Caption")), pnlDialogTop);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    HelpDefBtn = new QToolButton(pnlDialogTop);
    HelpDefBtn->setObjectName(QStringLiteral("HelpDefBtn"));
    HelpDefBtn->setAutoRaise(true);
    HelpDefBtn->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    HelpDefBtn->setToolTip(Texts().GetConstant(QStringLiteral("HelpDefBtn.Hint")));
    HelpDefBtn->setCursor(Qt::PointingHandCursor);
    connect(HelpDefBtn, &QToolButton::clicked, this, &TfmDialogBase::HelpDefBtnClick);
    top->addWidget(Image1);
    top->addSpacing(6);
    top->addWidget(Label2, 1);
    top->addWidget(HelpDefBtn, 0, Qt::AlignTop);
    root->addWidget(pnlDialogTop);

    JDGradientPanel1 = new TJDGradientPanel(this);
    JDGradientPanel1->setObjectName(QStringLiteral("JDGradientPanel1"));
    JDGradientPanel1->SetBevelOuter(bvNone);
    JDGradientPanel1->SetColor(palette().color(QPalette::Window));
    JDGradientPanel1->BkGround()->SetBeginColorSolidPart(95);
    // The middle panel gets stretch 1 below, so it takes all height beyond the two fixed 41-pixel
    // bars.
    clientArea_ = JDGradientPanel1;
    clientLayout_ = new QVBoxLayout(JDGradientPanel1);
    clientLayout_->setContentsMargins(8, 8, 8, 8);
    root->addWidget(JDGradientPanel1, 1);

    pnlDialogBottom = new TJDGradientPanel(this);
    pnlDialogBottom->setObjectName(QStringLiteral("pnlDialogBottom"));
    pnlDialogBottom->setFixedHeight(41);
    pnlDialogBottom->SetBevelOuter(bvNone);
    pnlDialogBottom->BkGround()->SetBeginColor(palette().color(QPalette::Window));
    pnlDialogBottom->BkGround()->SetEndColor(palette().color(QPalette::Base));
    pnlDialogBottom->BkGround()->SetFillStyle(bfsHorz);
    pnlDialogBottom->BkGround()->SetStep(1);
    pnlDialogBottom->BkGround()->SetBeginColorSolidPart(80);
    auto* bottom = new QHBoxLayout(pnlDialogBottom);
    bottom->setContentsMargins(8, 4, 8, 8);
    imgHint = new QLabel(pnlDialogBottom);
    imgHint->setObjectName(QStringLiteral("imgHint"));
    imgHint->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    imgHint->hide();
    lbHint = new QLabel(pnlDialogBottom);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    lbHint->setWordWrap(true);
    lbHint->hide();
    bbOk = new QPushButton(Texts().GetConstant(QStringLiteral("bbOk.Caption")), pnlDialogBottom);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setMinimumSize(75, 25);
    bbOk->setDefault(true);
    BitBtn2 = new QPushButton(Texts().GetConstant(QStringLiteral("BitBtn2.Caption")), pnlDialogBottom);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setMinimumSize(75, 25);
    connect(bbOk, &QPushButton::clicked, this, [this] {
        ClearAllHints();
        // done() emits finished, which ShowNonModal uses to end its run.
        done(QDialog::Accepted);
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    bottom->addWidget(imgHint);
    bottom->addWidget(lbHint, 1);
    bottom->addWidget(bbOk, 0, Qt::AlignRight | Qt::AlignBottom);
    bottom->addWidget(BitBtn2, 0, Qt::AlignRight | Qt::AlignBottom);
    root->addWidget(pnlDialogBottom);

    // Taken here for the base's texts and again in OnFormLoaded, after a subclass may have changed
    // the title.
    designedCaption_ = windowTitle();
    FinishCreation();
}

TfmDialogBase::~TfmDialogBase()
{
    // A dialog freed during ShowNonModal quits its loop here; ShowNonModal's QPointer then sees
    // null and returns false.
    if (nonModalLoop_)
        CloseMod();
}

void TfmDialogBase::OnFormLoaded()
{
    designedCaption_ = windowTitle();
}

bool TfmDialogBase::ExecuteDialog()
{
    FormLoaded();
    bool r = Initialize();
    if (r) {
        // An already visible dialog is only raised; r stays true and Finalize runs without waiting
        // for OK.
        if (isVisible()) {
            raise();
            activateWindow();
        } else {
            r = exec() == QDialog::Accepted;
        }
    }
    if (r)
        r = Finalize();
    // Runs whatever Initialize, exec or Finalize returned.
    DoneExecute();
    return r;
}

bool TfmDialogBase::ShowNonModal()
{
    FormLoaded();
    if (!Initialize())
        return false;
    if (nonModalLoop_)
        return false; // a run is going on already
    QEventLoop loop;
    // Set before show(), so finished, CloseMod and the destructor can find and end the run.
    nonModalLoop_ = &loop;
    nonModalPrevActive_ = QApplication::activeWindow();
    nonModalPrevFocus_ = QApplication::focusWidget();
    // An active override cursor such as a wait cursor is covered by an arrow for the run;
    // endNonModalRun takes it back.
    if (QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        nonModalCursorOverridden_ = true;
    }
    // 0 means no button was pressed yet; CloseMod turns it into Rejected.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    auto conn = connect(this, &QDialog::finished, &loop, [this] { endNonModalRun(); });
    // Quitting the application rejects the dialog and ends the run, so the loop does not outlive
    // the application's loop.
    auto quitConn = connect(qApp, &QCoreApplication::aboutToQuit, &loop, [this] {
        setResult(QDialog::Rejected);
        CloseMod();
    });
    show();
    raise();
    activateWindow();
    setEnabled(true);
    QPointer<TfmDialogBase> self(this);
    // A run already ended during show() set this to null; exec() resets the quit flag, so entering
    // now would wait for a quit that has already happened.
    if (nonModalLoop_)
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return false; // freed during its run: its destructor ended the run
    disconnect(conn);
    disconnect(quitConn);
    nonModalLoop_ = nullptr;
    // Finalize only after OK; Cancel, CloseMod and an application quit return false.
    return result() == QDialog::Accepted ? Finalize() : false;
}

void TfmDialogBase::endNonModalRun()
{
    if (!nonModalLoop_)
        return;
    QEventLoop* loop = nonModalLoop_;
    try {
        // The non-spontaneous hide reaches hideEvent, so the bookkeeping closes the span here.
        hide();
        setWindowModality(Qt::NonModal);
        if (nonModalCursorOverridden_) {
            QApplication::restoreOverrideCursor();
            nonModalCursorOverridden_ = false;
        }
        // Activation goes back to the window that was active when the run began, or to the main
        // form if that one is gone.
        QWidget* back = nonModalPrevActive_ ? nonModalPrevActive_.data() : ApplicationMainForm();
        if (back)
            back->activateWindow();
        if (nonModalPrevFocus_)
            nonModalPrevFocus_->setFocus();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmDialogBase.CloseMod()"));
    }
    // Cleared before quit(), so a second call through finished or CloseMod does nothing.
    nonModalLoop_ = nullptr;
    loop->quit();
}

void TfmDialogBase::CloseMod()
{
    if (!nonModalLoop_)
        return;
    // A close without an earlier result counts as Cancel; a result set by done() is kept.
    if (result() == 0)
        setResult(QDialog::Rejected);
    endNonModalRun();
}

void TfmDialogBase::SetCaptionSuffix(const QString& text)
{
    if (text.trimmed().isEmpty())
        setWindowTitle(designedCaption_);
    else
        setWindowTitle(QStringLiteral("%1 - \"%2\"").arg(designedCaption_, text));
}

void TfmDialogBase::SetShowHintPanel(bool on)
{
    showHintPanel_ = on;
    if (!on) {
        imgHint->hide();
        lbHint->hide();
    }
}

void TfmDialogBase::ApplyApplicationHint(const QString& hint)
{
    if (!showHintPanel_)
        return;
    // Hints with bold or link markup, and blank hints, hide the panel instead of being shown as
    // plain text.
    if (hint.trimmed().isEmpty() || hint.contains(QLatin1String("<b>")) || hint.contains(QLatin1String("</a>"))) {
        imgHint->hide();
        lbHint->hide();
        return;
    }
    QString t = hint.trimmed();
    // Only CRLF pairs are flattened; a lone "\n" stays and is wrapped by the label.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    imgHint->show();
    lbHint->setText(t);
    lbHint->show();
}

void TfmDialogBase::SetMinTrackSize(int width, int height)
{
    minTrack_ = QSize(width, height);
    // The size is kept as given, but the minimum is set only when both values are positive; zero
    // or negative values leave an earlier minimum in place.
    if (width > 0 && height > 0)
        setMinimumSize(width, height);
}

void TfmDialogBase::HelpDefBtnClick()
{
    Bookkeeping().OpenHelp(HelpKeyword, true);
}

bool TfmDialogBase::event(QEvent* e)
{
    if (e->type() == QEvent::StatusTip) {
        ApplyApplicationHint(static_cast<QStatusTipEvent*>(e)->tip());
        // Status tips are taken by the hint panel and marked handled here instead of going on to
        // QDialog.
        return true;
    }
    return TBookkeptDialog::event(e);
}

void TfmDialogBase::showEvent(QShowEvent* e)
{
    // Counted before the base's show steps; spontaneous shows are not counted.
    if (!e->spontaneous())
        ++showCount_;
    TBookkeptDialog::showEvent(e);
}

void TfmDialogBase::closeEvent(QCloseEvent* e)
{
    ClearAllHints();
    QDialog::closeEvent(e);
}

void TfmDialogBase::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter on a focused Cancel button rejects instead of firing the default OK button.
        if (focusWidget() == BitBtn2) {
            e->accept();
            done(QDialog::Rejected);
            return;
        }
        if (focusWidget() == bbOk) {
            e->accept();
            ClearAllHints();
            done(QDialog::Accepted);
            return;
        }
    }
    // Other keys and Enter elsewhere go to QDialog, which presses the default button bbOk or
    // rejects on Escape.
    QDialog::keyPressEvent(e);
}
