/*
 * Helpers for Qt forms: finding the main window and its MDI area, opening and activating MDI child
 * forms, choosing a parent for dialogs, broadcasting posted events to open forms, searching
 * QObject trees, adjusting controls, grids, timers and pictures. The main form is held in a
 * QPointer that SetApplicationMainForm sets; ApplicationMainForm falls back to the first top-level
 * QMainWindow. OpenMDIChildForm, GetActiveDialogParent and PostMessageToForms all depend on that
 * lookup. Signal muting is a three-step protocol: SaveComponentEvents records the state,
 * ClearComponentEvents mutes, and RestoreComponentEvents takes the saved record back.
 */
#include "uUtilsForms.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include "FormatLabel.h"
#include "uDataSet.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uSharedConstants.h"
#include "uUtils.h"

namespace uUtilsForms_detail {

QPointer<QWidget>& MainFormRef()
{
    // A QPointer becomes null by itself when the form is destroyed, so a dead main form is never
    // returned and the fallback search takes over.
    static QPointer<QWidget> main;
    return main;
}

QMdiArea* MdiAreaOf(QWidget* main)
{
    // The central widget is checked first. Otherwise the first QMdiArea anywhere below the window
    // is used.
    if (auto* mw = qobject_cast<QMainWindow*>(main)) {
        if (auto* area = qobject_cast<QMdiArea*>(mw->centralWidget()))
            return area;
    }
    return main ? main->findChild<QMdiArea*>() : nullptr;
}

QMdiSubWindow* SubWindowOf(QWidget* form)
{
    // The search starts at the parent, so a form that is itself a QMdiSubWindow does not count;
    // only a sub-window that contains the form does.
    for (QWidget* w = form ? form->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
            return sub;
    }
    return nullptr;
}

// The form a widget belongs to: its window, or the child window of an MDI area it sits in.
QWidget* FormOf(QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (w->isWindow())
            return w;
        // A widget placed directly inside an MDI sub-window is a form even though it is not a
        // window of its own.
        if (qobject_cast<QMdiSubWindow*>(w->parentWidget()))
            return w;
    }
    return nullptr;
}

bool NameMatches(const QObject* o, const QString& wanted)
{
    // wanted must already be trimmed and lower-case; the callers prepare it that way.
    return o->objectName().trimmed().toLower() == wanted;
}

bool ClassMatches(const QObject* o, const QString& wanted)
{
    return QString::fromLatin1(o->metaObject()->className()).trimmed().toLower() == wanted;
}

QObject* FindDepthFirst(QObject* root, const std::function<bool(const QObject*)>& match)
{
    if (!root)
        return nullptr;
    // Pre-order search: each child is tested before its own children, so the match closest to the
    // top of the first branch wins. The root itself is never tested.
    for (QObject* child : root->children()) {
        if (match(child))
            return child;
        if (QObject* found = FindDepthFirst(child, match))
            return found;
    }
    return nullptr;
}

void CollectNames(QObject* root, bool recursive, QStringList& names)
{
    for (QObject* child : root->children()) {
        // Empty object names are collected as well; they cannot carry a number and are ignored
        // later.
        names.append(child->objectName());
        if (recursive)
            CollectNames(child, true, names);
    }
}

QString ReplaceTagIgnoringCase(QString text, const QString& tag, const QString& value)
{
    int pos = 0;
    while ((pos = text.indexOf(tag, pos, Qt::CaseInsensitive)) >= 0) {
        text.replace(pos, tag.size(), value);
        // Scanning resumes after the inserted value, so a value that contains the tag is not
        // replaced again and the loop always ends. For example tag "[n]" with value "[N]2"
        // replaces each tag exactly once.
        pos += value.size();
    }
    return text;
}

void ReplaceTagIn(QObject* o, const QString& tag, const QString& value)
{
    // TFormatLabel is checked before QLabel so that it is handled through its own caption. Window
    // titles are changed only for widgets that are windows.
    if (auto* fl = qobject_cast<TFormatLabel*>(o))
        fl->SetCaption(ReplaceTagIgnoringCase(fl->Caption(), tag, value));
    else if (auto* label = qobject_cast<QLabel*>(o))
        label->setText(ReplaceTagIgnoringCase(label->text(), tag, value));
    else if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
        w->setWindowTitle(ReplaceTagIgnoringCase(w->windowTitle(), tag, value));
    // The tag is replaced at every depth, including inside the widgets just handled.
    for (QObject* child : o->children())
        ReplaceTagIn(child, tag, value);
}

void FitIn(QWidget* parent)
{
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        if (auto* check = qobject_cast<QCheckBox*>(w)) {
            // Check boxes need their text width plus 23 pixels. A text 60 pixels wide therefore
            // needs 83 pixels.
            const int needed = check->fontMetrics().horizontalAdvance(StripMnemonic(check->text())) + 23;
            if (check->width() < needed) {
                check->setMinimumWidth(needed);
                check->resize(needed, check->height());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString caption = button->text().trimmed();
            // Blank captions and "..." buttons keep their width.
            if (!caption.isEmpty() && caption != QStringLiteral("...")) {
                int needed = button->fontMetrics().horizontalAdvance(StripMnemonic(button->text()));
                // An icon adds its width: a 60 pixel text with a 16 pixel icon needs 60 + 16 + 23
                // = 99 pixels.
                if (!button->icon().isNull())
                    needed += button->iconSize().width();
                needed += 23;
                // Controls are only widened, never narrowed, and the new minimum width keeps
                // layouts from shrinking them back.
                if (button->width() < needed) {
                    button->setMinimumWidth(needed);
                    button->resize(needed, button->height());
                }
            }
        }
        // Every widget is descended into, so controls nested in panels are fitted too.
        FitIn(w);
    }
}

void SetReadOnlyIn(QObject* parent, bool readOnly)
{
    // The branches are ordered from the more specific class to the more general one, for example
    // QCheckBox before QAbstractButton. A control that matches a branch is not descended into;
    // only unmatched containers are walked.
    for (QObject* o : parent->children()) {
        if (auto* edit = qobject_cast<QLineEdit*>(o)) {
            // a button edit: the edit stays focusable, its buttons follow the flag
            edit->setReadOnly(readOnly);
            for (QAction* a : edit->actions())
                a->setEnabled(!readOnly);
            for (QToolButton* b : edit->findChildren<QToolButton*>())
                b->setEnabled(!readOnly);
        } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
            combo->setEnabled(!readOnly);
        } else if (auto* check = qobject_cast<QCheckBox*>(o)) {
            check->setEnabled(!readOnly);
        } else if (auto* memo = qobject_cast<QTextEdit*>(o)) {
            memo->setReadOnly(readOnly);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(o)) {
            plain->setReadOnly(readOnly);
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(o)) {
            spin->setReadOnly(readOnly);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(o)) {
            // a grid: editing off, and back to the triggers it had
            if (readOnly) {
                // The original triggers are saved only once, so repeated read-only calls do not
                // overwrite them with NoEditTriggers. Turning read-only off restores them and
                // clears the property.
                if (!view->property("blEditTriggers").isValid())
                    view->setProperty("blEditTriggers", static_cast<int>(view->editTriggers()));
                view->setEditTriggers(QAbstractItemView::NoEditTriggers);
            } else if (view->property("blEditTriggers").isValid()) {
                view->setEditTriggers(QAbstractItemView::EditTriggers(view->property("blEditTriggers").toInt()));
                view->setProperty("blEditTriggers", QVariant());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(o)) {
            button->setEnabled(!readOnly);
        } else {
            SetReadOnlyIn(o, readOnly);
        }
    }
}

} // namespace uUtilsForms_detail

QString StripMnemonic(QString caption)
{
    // A doubled ampersand is parked as a control character while single ones are removed, then
    // restored as one ampersand. For example "Save && &Exit" gives "Save & Exit".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

// --- the main form ---------------------------------------------------------------------------

void SetApplicationMainForm(QWidget* form)
{
    uUtilsForms_detail::MainFormRef() = form;
}

QWidget* ApplicationMainForm()
{
    if (QWidget* w = uUtilsForms_detail::MainFormRef())
        return w;
    // Without an application object there are no top-level widgets to search.
    if (!qApp)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w))
            return w;
    }
    return nullptr;
}

// --- windows ---------------------------------------------------------------------------------

bool OpenMDIChildForm(QPointer<QWidget>& variable, const std::function<QWidget*(QWidget* owner)>& factory)
{
    using namespace uUtilsForms_detail;
    QWidget* main = ApplicationMainForm();
    QMdiArea* area = MdiAreaOf(main);
    if (!main || !area)
        return false;
    // Screen updates are off while the child form is built and shown. The Unlock guard restores
    // the previous setting on every exit, an exception included.
    const bool wasEnabled = main->updatesEnabled();
    main->setUpdatesEnabled(false);
    struct Unlock {
        QWidget* w;
        bool enabled;
        ~Unlock() { w->setUpdatesEnabled(enabled); }
    } unlock{main, wasEnabled};

    if (!variable) {
        try {
            // If the factory throws, the variable is reset to null before the exception is passed
            // on, so a half-made form is never left in it.
            variable = factory(main);
        } catch (...) {
            variable = nullptr;
            throw;
        }
        if (!variable)
            return false;
        // The new sub-window is maximized, restored and maximized again, with pending events
        // processed between the steps.
        QMdiSubWindow* sub = area->addSubWindow(variable);
        sub->showMaximized();
        QCoreApplication::processEvents();
        sub->showNormal();
        QCoreApplication::processEvents();
        sub->showMaximized();
    } else if (QMdiSubWindow* sub = SubWindowOf(variable)) {
        // An existing form that is already active is left as it is; otherwise it is activated and
        // maximized.
        if (area->activeSubWindow() != sub) {
            area->setActiveSubWindow(sub);
            sub->showMaximized();
        }
    }
    // True only while the variable still points to a live widget.
    return !variable.isNull();
}

QWidget* GetActiveDialogParent()
{
    using namespace uUtilsForms_detail;
    try {
        QWidget* main = ApplicationMainForm();
        if (!main)
            return nullptr;
        // Candidates in order: the form of the focused widget, the active modal widget, then the
        // active window.
        QWidget* form = FormOf(QApplication::focusWidget());
        if (!form)
            form = QApplication::activeModalWidget();
        if (!form)
            form = QApplication::activeWindow();
        if (!form)
            return nullptr;
        // Modal dialogs, the main form and MDI child forms are accepted. Any other non-modal
        // window gives null.
        if (form->isModal() || form == main || SubWindowOf(form))
            return form;
        // the main window is active but no child window has the focus
        if (form == main->window())
            return main;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("GetActiveDialogParent()"));
    }
    return nullptr;
}

WId GetActiveFormHandle()
{
    QWidget* w = GetActiveDialogParent();
    // winId of the top-level window holding the form; 0 when there is none. Qt creates a native
    // window if it has none yet.
    return w ? w->window()->winId() : 0;
}

QWidget* GetOwnerForm(QObject* component)
{
    // Unlike FormOf, the search starts at the component itself and walks QObject parents, so
    // non-widget components are accepted too.
    for (QObject* o = component; o; o = o->parent()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && (w->isWindow() || qobject_cast<QMdiSubWindow*>(w->parentWidget())))
            return w;
    }
    return nullptr;
}

WId GetOwnerFormHandle(QObject* component)
{
    QWidget* form = GetOwnerForm(component);
    return form ? form->window()->winId() : 0;
}

QEvent::Type TFormMessageEvent::EventType()
{
    // Registered once per process; the thread-safe static initialization gives every caller the
    // same type number.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QList<QWidget*> OpenForms()
{
    QList<QWidget*> forms;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType t = w->windowType();
        // Menus, tool tips, popups and the desktop widget are not forms.
        if (qobject_cast<QMenu*>(w) || t == Qt::ToolTip || t == Qt::Popup || t == Qt::Desktop)
            continue;
        forms.append(w);
        // Each top-level form is followed by the widgets inside its MDI sub-windows.
        for (QMdiArea* area : w->findChildren<QMdiArea*>()) {
            for (QMdiSubWindow* sub : area->subWindowList()) {
                if (sub->widget())
                    forms.append(sub->widget());
            }
        }
    }
    return forms;
}

void PostMessageToForms(int message, qintptr wParam, qintptr lParam)
{
    QWidget* main = ApplicationMainForm();
    for (QWidget* form : OpenForms()) {
        // The main form, or any form whose class is TfmMain, receives the broadcast only if it
        // implements IReceivesFormBroadcast.
        const bool isMain = form == main || qstrcmp(form->metaObject()->className(), "TfmMain") == 0;
        if (isMain && !dynamic_cast<IReceivesFormBroadcast*>(form))
            continue;
        // Delivery is asynchronous. The event queue takes ownership of the event and deletes it
        // after it is delivered.
        QCoreApplication::postEvent(form, new TFormMessageEvent(message, wParam, lParam));
    }
}

QWidget* FindAppWindow(const QString& titlePart, const QString& className)
{
    // The match is case-insensitive and uses only the first 256 characters of each title. An empty
    // titlePart matches the first top-level widget that passes the class filter. The class name
    // must match exactly, letter case included.
    const QString part = titlePart.trimmed().toLower();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!className.isEmpty() && QString::fromLatin1(w->metaObject()->className()) != className)
            continue;
        if (w->windowTitle().left(256).trimmed().toLower().contains(part))
            return w;
    }
    return nullptr;
}

void RestoreApplication()
{
    QWidget* main = ApplicationMainForm();
    if (!main)
        return;
    // Only a minimized window is restored, so a maximized one stays maximized.
    if (main->isMinimized())
        main->showNormal();
    main->show();
    main->raise();
    main->activateWindow();
}

void DelayWithMessages(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    // At least one round runs even for zero or negative delays. The loop works in steps of roughly
    // 25 ms of event processing and 25 ms of sleep, so the wait can overshoot by up to one step.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        QThread::msleep(25);
    } while (t.elapsed() < milliseconds);
}

QImage CaptureDesktopBitmap()
{
    QRect virt;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // The union of all screen geometries. Screens left of or above the primary one have negative
    // coordinates, and that is why every drawing position below is shifted by virt.topLeft().
    for (QScreen* s : screens)
        virt = virt.united(s->geometry());
    if (virt.isEmpty())
        return QImage();
    QImage desktop(virt.size(), QImage::Format_RGB32);
    desktop.fill(Qt::black);
    QPainter p(&desktop);
    for (QScreen* s : screens) {
        // Grabbing window 0 captures the whole screen.
        const QPixmap shot = s->grabWindow(0);
        p.drawPixmap(s->geometry().topLeft() - virt.topLeft(), shot);
    }
    // the pointer, its hot spot at the tip
    const QPoint at = QCursor::pos() - virt.topLeft();
    // The pointer is drawn only when it lies inside the captured area. The arrow's points are
    // offsets from the cursor position, so its tip sits at the hot spot.
    if (QRect(QPoint(0, 0), virt.size()).contains(at)) {
        const QPoint arrow[] = {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}};
        QPolygon poly;
        for (const QPoint& pt : arrow)
            poly << at + pt;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawPolygon(poly);
    }
    return desktop;
}

// --- components ------------------------------------------------------------------------------

QObject* FindComponentByName(QObject* root, const QString& name)
{
    const QString wanted = name.trimmed().toLower();
    return uUtilsForms_detail::FindDepthFirst(root, [&](const QObject* o) { return uUtilsForms_detail::NameMatches(o, wanted); });
}

QObject* FindComponentByClassName(QObject* root, const QString& className)
{
    const QString wanted = className.trimmed().toLower();
    return uUtilsForms_detail::FindDepthFirst(root, [&](const QObject* o) { return uUtilsForms_detail::ClassMatches(o, wanted); });
}

// Only names whose remainder after the prefix is entirely ASCII digits count. With prefix "Edit"
// and names Edit1, edit7 and Edit2a the result is "Edit8". A null root or no match gives the
// prefix followed by 1. A number too large for int fails toInt and is ignored.
QString GetNextComponentName(QObject* root, const QString& prefix, bool recursive)
{
    const QString p = prefix.trimmed();
    QStringList names;
    if (root)
        uUtilsForms_detail::CollectNames(root, recursive, names);
    int largest = 0;
    for (const QString& n : names) {
        if (!n.startsWith(p, Qt::CaseInsensitive))
            continue;
        const QString rest = n.mid(p.size());
        bool digits = !rest.isEmpty();
        for (QChar c : rest)
            digits = digits && c.isDigit() && c.unicode() < 128;
        bool ok = false;
        const int number = digits ? rest.toInt(&ok) : 0;
        if (ok)
            largest = std::max(largest, number);
    }
    return p + QString::number(largest + 1);
}

QString GetQualifiedObjectName(QObject* component)
{
    if (!component)
        return QString();
    // The owner is searched from the parent, so a form gets the name of the form that contains it.
    // Only the owner's part is lowered, as in "fmorders.btnOk".
    QObject* owner = GetOwnerForm(component->parent());
    if (!owner)
        owner = component->parent();
    return owner ? owner->objectName().toLower() + QLatin1Char('.') + component->objectName() : component->objectName();
}

void SetControlsEnabled(QObject* component, bool readOnly)
{
    if (component)
        uUtilsForms_detail::SetReadOnlyIn(component, readOnly);
}

std::unique_ptr<TComponentEvents> SaveComponentEvents(QObject* component)
{
    auto saved = std::make_unique<TComponentEvents>();
    saved->Object = component;
    // The block state is recorded before ClearComponentEvents blocks the signals, so
    // RestoreComponentEvents returns to it even when the signals were already blocked.
    saved->WasBlocked = component && component->signalsBlocked();
    return saved;
}

void ClearComponentEvents(QObject* component)
{
    if (component)
        component->blockSignals(true);
}

void RestoreComponentEvents(QObject* component, std::unique_ptr<TComponentEvents> saved)
{
    if (component && saved)
        component->blockSignals(saved->WasBlocked);
}

std::unique_ptr<TComponentEvents> SaveComponentEvents(TDataSet* dataSet)
{
    auto saved = std::make_unique<TComponentEvents>();
    saved->DataSet = dataSet;
    saved->WasBlocked = dataSet && dataSet->EventsMuted();
    return saved;
}

void ClearComponentEvents(TDataSet* dataSet)
{
    // muting does not move the cursor: the current record stays where it is
    if (dataSet)
        dataSet->MuteEvents();
}

void RestoreComponentEvents(TDataSet* dataSet, std::unique_ptr<TComponentEvents> saved)
{
    // The data set is unmuted only when it is still muted.
    if (dataSet && saved && dataSet->EventsMuted())
        dataSet->UnmuteEvents();
}

bool ReplaceCaptionTag(const QString& name, const QString& value, QObject* component)
{
    try {
        if (!component)
            return false;
        // The name is wrapped in brackets, so name "year" replaces "[Year]" and "[YEAR]" in every
        // caption below the component.
        uUtilsForms_detail::ReplaceTagIn(component, QLatin1Char('[') + name + QLatin1Char(']'), value);
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ReplaceCaptionTag()"));
    }
    return false;
}

void FitControlCaptions(QWidget* form)
{
    if (form)
        uUtilsForms_detail::FitIn(form);
}

void SetNewEditCaption(bool isNew, QLabel* label)
{
    if (!label)
        return;
    const QString prefix = isNew ? GetSharedStringConstant(QStringLiteral("CaptionNew"), QStringLiteral("New"))
                                 : GetSharedStringConstant(QStringLiteral("CaptionEdit"), QStringLiteral("Edit"));
    QString caption = (prefix + QLatin1Char(' ') + label->text()).trimmed();
    // Extra spaces from an empty label text or the prefix are collapsed until single spaces
    // remain.
    while (caption.contains(QStringLiteral("  ")))
        caption.replace(QStringLiteral("  "), QStringLiteral(" "));
    label->setText(caption);
}

void AddComboTextToMRU(QComboBox* combo)
{
    if (!combo)
        return;
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    const QString text = combo->currentText();
    // The combo box is rebuilt only when AddToMRUList reports a change to the list.
    if (!AddToMRUList(items, text, 30))
        return;
    // The list is rebuilt with signals blocked so that listeners see no clear-and-refill changes.
    // The previous block state is put back afterwards instead of simply unblocking.
    const bool blocked = combo->blockSignals(true);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentText(text);
    combo->blockSignals(blocked);
}

QMetaProperty GetPropInfoByName(QObject* object, const QString& name)
{
    if (!object)
        return QMetaProperty();
    const QMetaObject* mo = object->metaObject();
    // The property name is matched exactly, letter case included.
    const int index = mo->indexOfProperty(name.toLatin1().constData());
    return index >= 0 ? mo->property(index) : QMetaProperty();
}

bool SetComponentOrdProp(QObject* object, const QString& name, int ordinal)
{
    const QMetaProperty prop = GetPropInfoByName(object, name);
    if (!prop.isValid() || !prop.isWritable())
        return false;
    if (prop.isEnumType()) {
        const QMetaEnum e = prop.enumerator();
        // For enumerations the ordinal is an index into the enumerator's keys, not the value
        // itself. For an enum with values 1, 2 and 4, ordinal 2 writes 4, and ordinal 3 is
        // refused.
        if (ordinal < 0 || ordinal >= e.keyCount())
            return false;
        return prop.write(object, e.value(ordinal));
    }
    return prop.write(object, ordinal);
}

QString GetBarItemStrProp(QObject* item, const QString& name)
{
    const QMetaProperty prop = GetPropInfoByName(item, name);
    // Only properties of type QString are read; any other type gives an empty string.
    if (!prop.isValid() || prop.metaType().id() != QMetaType::QString)
        return QString();
    return prop.read(item).toString();
}

void RestartTimer(QTimer* timer)
{
    if (!timer)
        return;
    // Stopping first makes start count the full interval from now. This also starts a timer that
    // was stopped.
    timer->stop();
    timer->start();
}

void RestartTimerIfEnabled(QTimer* timer)
{
    if (timer && timer->isActive())
        RestartTimer(timer);
}

void StopTimer(QTimer* timer)
{
    if (timer)
        timer->stop();
}

// --- grids -----------------------------------------------------------------------------------

int FindGridColumnByFieldName(const QString& fieldName, const QAbstractItemModel* model)
{
    if (!model)
        return -1;
    // The wanted name is trimmed and lowered; the header's field name is only lowered before the
    // comparison.
    const QString wanted = fieldName.trimmed().toLower();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QVariant field = model->headerData(c, Qt::Horizontal, GridFieldNameRole);
        if (field.isValid() && field.toString().toLower() == wanted)
            return c;
    }
    return -1;
}

int FindGridColumnByFieldName(const QString& fieldName, const QAbstractItemView* view)
{
    return view ? FindGridColumnByFieldName(fieldName, view->model()) : -1;
}

QImage EditHeaderGlyph()
{
    QImage img(12, 12, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is rotated 45 degrees about the centre of the 12 by 12 image: a bar with a dark
    // triangular point at its end.
    p.translate(6, 6);
    p.rotate(45);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 190, 60));
    p.drawRect(QRectF(-1.5, -6, 3, 9));
    p.setBrush(QColor(60, 60, 60));
    p.drawPolygon(QPolygonF({QPointF(-1.5, 3), QPointF(1.5, 3), QPointF(0, 6)}));
    return img;
}

void SetGridEditableHeaderGlyphs(QAbstractItemView* view, const QImage* glyph)
{
    // Views that cannot edit get no glyphs at all.
    if (!view || !view->model() || view->editTriggers() == QAbstractItemView::NoEditTriggers)
        return;
    QAbstractItemModel* model = view->model();
    const QImage image = glyph ? *glyph : EditHeaderGlyph();
    for (int c = 0; c < model->columnCount(); ++c) {
        // Columns whose tag has bit value 4 set keep whatever decoration they already have.
        if (model->headerData(c, Qt::Horizontal, GridColumnTagRole).toInt() & 4)
            continue;
        const QVariant editable = model->headerData(c, Qt::Horizontal, GridColumnEditableRole);
        // An explicit editable flag in the header wins. Otherwise the first row's item flags
        // decide, and an empty model counts as editable.
        const bool isEditable = editable.isValid()
            ? editable.toBool()
            : (model->rowCount() == 0 || (model->flags(model->index(0, c)) & Qt::ItemIsEditable));
        // Columns that are not editable get their decoration cleared, so calling this again after
        // a change stays consistent.
        model->setHeaderData(c, Qt::Horizontal, isEditable ? QVariant(image) : QVariant(), Qt::DecorationRole);
    }
}

void UpdateGridAction(QAbstractItemView* view, QAction* action)
{
    if (!action)
        return;
    // Enabled only when the view has rows and a current index.
    action->setEnabled(view && view->model() && view->model()->rowCount() > 0 && view->currentIndex().isValid());
}

void FocusedRecordExpand(QTreeView* view)
{
    if (view && view->currentIndex().isValid())
        view->expand(view->currentIndex());
}

// --- pictures --------------------------------------------------------------------------------

bool IsImageFileExt(const QString& fileName)
{
    // suffix() is the part after the last dot; upper-casing makes the check ignore letter case.
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    return ext == QLatin1String("GIF") || ext == QLatin1String("JPG") || ext == QLatin1String("JPEG")
        || ext == QLatin1String("PNG");
}

bool CheckImageRenderable(const QImage& image)
{
    if (image.isNull())
        return false;
    // Painting the image into a small transparent target shows whether it can actually be drawn.
    // The result of end() reports whether painting succeeded.
    QImage target(20, 20, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    QPainter p(&target);
    if (!p.isActive())
        return false;
    p.drawImage(QRect(0, 0, 20, 20), image);
    return p.end();
}

void CheckImageFormat(const QImage& image)
{
    if (!CheckImageRenderable(image))
        throw Exception(GetSharedStringConstant(QStringLiteral("cvBadImageFormat"), QStringLiteral("Bad image format")));
}
