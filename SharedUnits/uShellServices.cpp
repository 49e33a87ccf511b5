/*
 * Keeps the notification registry and the remembered foreground window in function-local statics,
 * and creates the refresh-all notifier on first use. Handlers are stored as (method, instance)
 * pairs with no duplicate check; each unregister removes only the first matching pair.
 */
#include "uShellServices.h"

#include <QApplication>
#include <QWidget>

#include "uUtilsForms.h"

namespace uShellServices_detail {
QList<QPair<TNotifyHandler, QObject*>>& Registry()
{
    static QList<QPair<TNotifyHandler, QObject*>> registry;
    return registry;
}
QPointer<QWidget>& Foreground()
{
    static QPointer<QWidget> w;
    return w;
}
} // namespace uShellServices_detail

void RegisterNotifyMethod(TNotifyHandler method, QObject* instance)
{
    uShellServices_detail::Registry().append({method, instance});
}

void UnregisterNotifyMethod(TNotifyHandler method, QObject* instance)
{
    auto& r = uShellServices_detail::Registry();
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r[i].first == method && r[i].second == instance) {
            r.removeAt(i);
            return;
        }
    }
}

QList<QPair<TNotifyHandler, QObject*>> RegisteredNotifyMethods()
{
    return uShellServices_detail::Registry();
}

void CallNotifyMethods()
{
    // a method may register or unregister: walk a copy, skip pairs removed meanwhile
    const auto snapshot = uShellServices_detail::Registry();
    for (const auto& pair : snapshot) {
        // A pair removed by an earlier handler in this pass is skipped; pairs added during the
        // pass run on the next call; null methods never run.
        if (uShellServices_detail::Registry().contains(pair) && pair.first)
            pair.first(pair.second);
    }
}

void RememberForegroundWindow()
{
    uShellServices_detail::Foreground() = QApplication::activeWindow();
}

QWidget* RememberedForegroundWindow()
{
    return uShellServices_detail::Foreground();
}

bool FlashApplicationIfInactive()
{
    // When the active window is still the remembered one, including both being null, no alert is
    // raised.
    if (QApplication::activeWindow() == uShellServices_detail::Foreground().data())
        return false;
    QWidget* target = ApplicationMainForm();
    if (!target)
        target = uShellServices_detail::Foreground();
    if (!target)
        return false;
    QApplication::alert(target, 0); // until the program comes to the front
    return true;
}

TShellNotifier* TShellNotifier::Instance()
{
    // The QPointer turns null when the notifier is destroyed with its parent, so a later call
    // creates a new one.
    static QPointer<TShellNotifier> instance;
    if (!instance) {
        instance = new TShellNotifier;
        if (qApp)
            instance->setParent(qApp);
    }
    return instance;
}

void TShellNotifier::PostRefreshAll()
{
    // Queued, so the signal is emitted from the event loop and not inside the caller.
    QMetaObject::invokeMethod(this, &TShellNotifier::RefreshAllRequested, Qt::QueuedConnection);
}
