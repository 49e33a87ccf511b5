#pragma once
// Window, component and grid routines that the windows of every part of the program share:
// opening a child window once, finding components, switching a form to read-only, muting
// signals, widening buttons for translated captions, broadcasting to forms, screenshots.
#include <QEvent>
#include <QImage>
#include <QMetaProperty>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QAbstractItemView;
class QAction;
class QComboBox;
class QLabel;
class QTimer;
class QTreeView;
class TDataSet;

// --- the main form ---------------------------------------------------------------------------
// The program's main window (set by the shell at start-up); without it: the first top-level
// QMainWindow, or none.
void SetApplicationMainForm(QWidget* form);
QWidget* ApplicationMainForm();

// --- windows ---------------------------------------------------------------------------------
// Opens the child window kind once (factory(owner) creates it) and brings it to the front
// afterwards. False without a main window (or one without a child-window area). A creation
// error clears the variable and passes on.
bool OpenMDIChildForm(QPointer<QWidget>& variable, const std::function<QWidget*(QWidget* owner)>& factory);
template <class T>
bool OpenMDIChildForm(QPointer<T>& variable)
{
    QPointer<QWidget> w = variable.data();
    const bool ok = OpenMDIChildForm(w, [](QWidget* owner) -> QWidget* { return new T(owner); });
    variable = qobject_cast<T*>(w.data());
    return ok;
}

// The focused form when it is modal, a child window or the main form; else none.
QWidget* GetActiveDialogParent();
// The native handle of GetActiveDialogParent()'s form (0: none).
WId GetActiveFormHandle();
// The first form up the parents of the object (none on error) and its native handle.
QWidget* GetOwnerForm(QObject* component);
WId GetOwnerFormHandle(QObject* component);

// A message to a form (posted by PostMessageToForms).
class TFormMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    TFormMessageEvent(int message, qintptr wParam, qintptr lParam)
        : QEvent(EventType()), Message(message), WParam(wParam), LParam(lParam) {}
    int Message;
    qintptr WParam;
    qintptr LParam;
};
// A form that implements this receives broadcasts even when it is the main window.
class IReceivesFormBroadcast {
public:
    virtual ~IReceivesFormBroadcast() = default;
};
// Posts the message to every open form but the main window (class "TfmMain").
void PostMessageToForms(int message, qintptr wParam = 0, qintptr lParam = 0);
// Every open form: top-level windows and child windows of an MDI area.
QList<QWidget*> OpenForms();

// The first top-level window of the class (empty: any) whose trimmed, lower-cased title
// (first 256 characters) contains the trimmed, lower-cased title part.
QWidget* FindAppWindow(const QString& titlePart, const QString& className);
void RestoreApplication();
// Waits in steps of 25 ms, processing events before each step (at least one step).
void DelayWithMessages(int milliseconds);
// The whole virtual desktop, with the mouse pointer drawn at its place.
QImage CaptureDesktopBitmap();

// --- components ------------------------------------------------------------------------------
QObject* FindComponentByName(QObject* root, const QString& name);
QObject* FindComponentByClassName(QObject* root, const QString& className);
QString GetNextComponentName(QObject* root, const QString& prefix, bool recursive);
QString GetQualifiedObjectName(QObject* component);
void SetControlsEnabled(QObject* component, bool readOnly);

// The signal state of a component, saved to run a change without firing its handlers.
class TComponentEvents {
public:
    QPointer<QObject> Object;
    bool WasBlocked = false;
    TDataSet* DataSet = nullptr;
    qint64 Bookmark = -1;
};
std::unique_ptr<TComponentEvents> SaveComponentEvents(QObject* component);
// Mutes the component's signals (a data set: its events; its current record is kept).
void ClearComponentEvents(QObject* component);
void RestoreComponentEvents(QObject* component, std::unique_ptr<TComponentEvents> saved);
std::unique_ptr<TComponentEvents> SaveComponentEvents(TDataSet* dataSet);
void ClearComponentEvents(TDataSet* dataSet);
void RestoreComponentEvents(TDataSet* dataSet, std::unique_ptr<TComponentEvents> saved);

// Replaces "[name]" (ignoring case) by the value in the captions of the component and of
// everything below it; false on error.
bool ReplaceCaptionTag(const QString& name, const QString& value, QObject* component);
// Widens buttons and check boxes whose translated captions do not fit (never narrows).
void FitControlCaptions(QWidget* form);
void SetNewEditCaption(bool isNew, QLabel* label);
// The caption without its mnemonic marks ("&Yes" gives "Yes", "&&" gives "&").
QString StripMnemonic(QString caption);
void AddComboTextToMRU(QComboBox* combo);

QMetaProperty GetPropInfoByName(QObject* object, const QString& name);
bool SetComponentOrdProp(QObject* object, const QString& name, int ordinal);
QString GetBarItemStrProp(QObject* item, const QString& name);

void RestartTimer(QTimer* timer);
void RestartTimerIfEnabled(QTimer* timer);
void StopTimer(QTimer* timer);

// --- grids -----------------------------------------------------------------------------------
// Header roles a grid's model answers for its columns (Qt::Horizontal):
enum : int {
    GridFieldNameRole = Qt::UserRole + 0x4201,   // the field the column shows (QString)
    GridColumnTagRole = Qt::UserRole + 0x4202,   // the column's tag (int); bit 2 keeps its header
    GridColumnEditableRole = Qt::UserRole + 0x4203 // whether the column can be edited (bool)
};
int FindGridColumnByFieldName(const QString& fieldName, const QAbstractItemModel* model);
int FindGridColumnByFieldName(const QString& fieldName, const QAbstractItemView* view);
// The pencil shown in the header of every editable column.
QImage EditHeaderGlyph();
void SetGridEditableHeaderGlyphs(QAbstractItemView* view, const QImage* glyph = nullptr);
void UpdateGridAction(QAbstractItemView* view, QAction* action);
void FocusedRecordExpand(QTreeView* view);

// --- pictures --------------------------------------------------------------------------------
bool IsImageFileExt(const QString& fileName);
bool CheckImageRenderable(const QImage& image);
// raises Exception with the shared text cvBadImageFormat
void CheckImageFormat(const QImage& image);
