#pragma once
// Services of the application shell that windows of every part use: the notification
// registry (windows register their Refresh), the foreground bookkeeping around long
// operations, and the request to refresh every open window.
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

#include "uHostServices.h"

// --- notification registry -------------------------------------------------------------------
void RegisterNotifyMethod(TNotifyHandler method, QObject* instance);
// Removes that pair (nothing when it is not there).
void UnregisterNotifyMethod(TNotifyHandler method, QObject* instance);
QList<QPair<TNotifyHandler, QObject*>> RegisteredNotifyMethods();
// Runs every registered method with its instance.
void CallNotifyMethods();

// --- foreground ------------------------------------------------------------------------------
// Remembers the window in the foreground now (at the start of a long operation).
void RememberForegroundWindow();
QWidget* RememberedForegroundWindow();
// At the end of a long operation: when another window is in the foreground now, the
// program's window asks for attention until it is activated. True when it asked.
bool FlashApplicationIfInactive();

// --- refresh all -----------------------------------------------------------------------------
// The main window connects RefreshAllRequested to its refresh of every open window.
class TShellNotifier : public QObject {
    Q_OBJECT
public:
    static TShellNotifier* Instance();
    // Posts the request (it arrives once the current work returned to the event loop).
    void PostRefreshAll();

signals:
    void RefreshAllRequested();
};
