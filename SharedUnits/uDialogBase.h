#pragma once
// The base of every modal dialog, and the bookkeeping that dialogs, child windows and wizards
// share: access-log lines, usage events ("FormShow", "Form Usage Timing", "HelpButtonClick"),
// the time a window was active, fitting into the desktop, the help page, grid layouts and
// window placement, the window's translatable texts.
//
// A dialog is run with Execute: Initialize (load values; false ends the run without showing
// anything), the modal showing, Finalize (apply values after OK; its result is the run's
// result), DoneExecute (always).
//     class TfmRename : public TfmDialogBase { ... bool Initialize() override; ... };
//     if (TfmDialogBase::Execute<TfmRename>(oldName)) ...
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

#include "uSharedConstants.h"

class QEventLoop;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class TJDGradientPanel;
class TTolvoWindowLanguageController;

// ---- shared pieces ---------------------------------------------------------------------------

// The millisecond clock of the active-time accounting; tests put their own in place
// (an empty function restores the monotonic clock).
void SetFormClock(std::function<qint64()> clock);
qint64 FormClockNow();

// Loads the lines "key=text" of a window's texts (resource ":/lang/windows/<name>.txt")
// into the storage. False when the window has no texts of its own (normal, not logged) or
// when they cannot be read (logged).
bool LoadWindowTexts(TConstantStorage& storage, const QString& windowName);

// The place of a window of that rectangle on the desktop: a window larger than the desktop
// in either direction takes the desktop's size at its origin; otherwise a left edge beyond
// the desktop's width (a top edge beyond its height) moves to the desktop's edge.
QRect FitRectToDesktop(const QRect& window, const QRect& desktop);
void FitFormToDesktop(QWidget* form);

// The standard form encoding of a help keyword: letters, digits and "*-._" kept, blank as
// "+", every other UTF-8 byte as "%" and two hex digits.
QString FormURLEncode(const QString& text);
// The help keyword of a window: its own keyword when not blank, else its class name without
// the first letter ("TfmOrders" -> "fmOrders").
QString FormHelpKeyword(const QString& keyword, const QString& className);
// The help page of a keyword on the product site.
QString FormHelpURL(const QString& keyword);

// The kind of window in access-log lines
enum class TFormKind { Dialog, MDIChild, Wizard };

// Bookkeeping of one window. The window calls the moments; all of them log and swallow
// their failures.
class TFormBookkeeping {
public:
    TFormBookkeeping(QWidget* form, TFormKind kind);

    // plug-in items of the window added; the creation line waits for CreationComplete
    void Created();
    // The window is built and its caption is final: the creation access-log line. Written
    // once; Shown and Destroyed write it first when the window never said so.
    void CreationComplete();
    // first show (grid layouts restored), "FormShow", active span starts, access line
    void Shown();
    // open span closed, "Form Usage Timing" above 1000 ms, access line
    void Closed();
    // grid layouts stored, access line
    void Destroyed();
    // the window became active (true) or inactive
    void Activated(bool active);
    // Activated for the window's activation events; other events are left alone
    void ActivationEvent(const QEvent* e);
    qint64 ActiveMs() const;
    bool FirstShowDone() const { return firstShowDone_; }
    // "HelpButtonClick" when asked, then the help page in the browser
    void OpenHelp(const QString& keyword, bool sendEvent);

    // the access-log line of a moment ("try to create", "showing", "closing", "destroying")
    QString AccessLine(const QString& moment) const;

private:
    void writeAccessLine(const QString& moment);
    QPointer<QWidget> form_;
    TFormKind kind_;
    qint64 accumulated_ = 0;
    qint64 tick_ = 0;
    bool active_ = false;
    bool firstShowDone_ = false;
    bool closed_ = true;
    bool creationLinePending_ = false;
};

// Loads the texts of a window built on a base window: the base's texts, then the window's
// own (its keys win). name == baseName loads the base's texts only.
void LoadBaseAndOwnTexts(TConstantStorage& storage, const QString& baseName, const QString& name);

// Geometry of a window kept under "Controls Layout\FormStorage\<window name>".
void RestoreFormPlacement(QWidget* form);
void SaveFormPlacement(QWidget* form);
// The setting NeedRestoreDialogForm: true unless the settings say otherwise.
bool NeedRestoreDialogForm();

// ---- what dialogs and wizards share -------------------------------------------------------------

// A QDialog with a window's texts (":/lang/windows/<base>.txt", then "<name>.txt"), its
// translation controller, the bookkeeping, the stored placement, the activation accounting
// and the steps of showing: the dialog base and the wizard base derive from it.
class TBookkeptDialog : public QDialog {
    Q_OBJECT
public:
    ~TBookkeptDialog() override;

    QString HelpKeyword;
    TFormBookkeeping& Bookkeeping() { return book_; }
    TConstantStorage& Texts() { return texts_; }
    TTolvoWindowLanguageController* LanguageController() const { return lang_.get(); }

protected:
    // The log contexts of the window's class: "<class>.FormCreate()", ".Destroy()" and its
    // show context.
    struct TContexts {
        QString className;
        QString show;
    };
    TBookkeptDialog(const QString& baseName, const QString& storageName, const QString& name, TFormKind kind,
                    const TContexts& contexts, QWidget* parent);
    // end of the base's constructor (its controls are built): the shared look and skin, the
    // plug-in notice
    void FinishCreation();
    // Call at the end of a subclass constructor: the window's texts are final, the
    // translation controller takes them as defaults and applies the current language, the
    // stored placement comes back and the creation line is written. Runs once.
    void FormLoaded();
    // after FormLoaded's steps; base: nothing
    virtual void OnFormLoaded() {}
    // Runs once the window is visible (the posted "shown" notice); base: nothing.
    virtual void AfterShown() {}
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TFormBookkeeping book_;
    TConstantStorage texts_;
    std::unique_ptr<TTolvoWindowLanguageController> lang_;
    TContexts contexts_;
    bool loaded_ = false;
};

// ---- the dialog base ---------------------------------------------------------------------------

class TfmDialogBase : public TBookkeptDialog {
    Q_OBJECT
public:
    // name: the window's object name (its section in translation files); the window's texts
    // come from ":/lang/windows/fmDialogBase.txt" and, when given, ":/lang/windows/<name>.txt"
    explicit TfmDialogBase(const QString& name = QStringLiteral("fmDialogBase"), QWidget* parent = nullptr);
    ~TfmDialogBase() override;

    // Creates the dialog, runs it and frees it; the arguments go to the constructor.
    template <class TDialog, class... Args>
    static bool Execute(Args&&... args)
    {
        std::unique_ptr<TDialog> d(new TDialog(std::forward<Args>(args)...));
        return d->ExecuteDialog();
    }

    virtual bool Initialize() { return true; }
    virtual bool Finalize() { return true; }
    virtual void DoneExecute() {}
    virtual bool ExecuteDialog();
    // Runs the dialog modally in a loop of its own that CloseMod can end at any time.
    bool ShowNonModal();
    void CloseMod();
    bool InNonModalRun() const { return nonModalLoop_ != nullptr; }

    // caption := "<designed caption> - "<text>""; a blank text restores the designed caption
    void SetCaptionSuffix(const QString& text);
    QString DesignedCaption() const { return designedCaption_; }
    void SetShowHintPanel(bool on);
    // what the dialog does with the application's current hint (status tip)
    void ApplyApplicationHint(const QString& hint);
    void SetMinTrackSize(int width, int height);

    // counts of showings (tests, screenshots)
    int ShowCount() const { return showCount_; }

    // the parts subclasses fill
    QWidget* ClientArea() const { return clientArea_; }
    QVBoxLayout* ClientLayout() const { return clientLayout_; }
    TJDGradientPanel* pnlDialogTop = nullptr;
    TJDGradientPanel* JDGradientPanel1 = nullptr;
    TJDGradientPanel* pnlDialogBottom = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QToolButton* HelpDefBtn = nullptr;
    QLabel* imgHint = nullptr;
    QLabel* lbHint = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* BitBtn2 = nullptr;

public slots:
    void HelpDefBtnClick();

protected:
    void OnFormLoaded() override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void endNonModalRun();

    QString designedCaption_;
    QWidget* clientArea_ = nullptr;
    QVBoxLayout* clientLayout_ = nullptr;
    bool showHintPanel_ = true;
    int showCount_ = 0;
    QSize minTrack_{-1, -1};
    QEventLoop* nonModalLoop_ = nullptr;
    QPointer<QWidget> nonModalPrevActive_;
    QPointer<QWidget> nonModalPrevFocus_;
    bool nonModalCursorOverridden_ = false;
};
