#pragma once
// Services of the common utilities that many windows share: the per-user file settings.ini
// with the program's version, the report built when an unexpected exception reaches the main
// window, the agent and proxy set-up of an HTTP client, and the system facts added to error
// reports. Every routine catches and logs its own errors; none raises to its caller.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <exception>
#include <functional>

class QImage;
class QObject;
class QWidget;

// The data folder plus "settings.ini"; a non-empty suffix goes before ".ini" (settingsX.ini).
QString GetSettingsIniFileName(const QString& suffix = QString());

// Run once at start-up. With settings.ini present nothing happens; also not when the
// setting DeleteIniFileForNewProgramVersion is declared and off. Otherwise the stored window
// placements and grid layouts are deleted from the registry store and settings.ini is made
// anew with the key "Version" of the section "AppVersionSect" holding the program's version.
void CheckVersionIniFile();

// What SetupHTTPProxy puts on a client, read from the settings.
struct THTTPProxySetup {
    QString UserAgent = QStringLiteral("Mozilla/3.0");
    QString Host;   // empty: no proxy
    int Port = 0;
    QString UserName;
    QString Password;
    bool BasicAuthentication = false;
};
THTTPProxySetup GetHTTPProxySetup();
// The agent, redirects and proxy of the settings on a libcurl handle. Without a proxy in
// the settings no proxy is used at all (not even one of the environment).
void SetupHTTPProxy(CURL* client);
// A reply's leading UTF-8 byte-order mark removed (the client's part of the set-up that
// libcurl cannot do for it).
QByteArray SkipReplyByteOrderMark(const QByteArray& reply);

// Appends the line: after CR LF when the text is not empty, else alone.
void AddToString(QString& text, const QString& line);
// Appends the system facts: administrator, system, program path and version, working
// folder, processor clock, memory and up-time.
void FillExtendedLogString(QString& text);

// The results of the error report.
struct TErrorReport {
    bool Skipped = false;
    QString ErrorKey;
    QByteArray Screenshot; // JPEG bytes of the desktop at quality 45
    QString Report;        // lines joined with CR LF
};

// Builds the error report for an exception that reached the main window. An exception of
// a class of the skip list is only logged ("Exception: class - ..."), with no screenshot and
// no report. The sender may be null.
void QuorvellHandleException(QWidget* mainWindow, QObject* sender, const std::exception& e, TErrorReport& result);

// How the report finds the active form and the active child window and takes the picture
// of the desktop; tests put in their own.
struct TErrorReportHooks {
    std::function<QWidget*()> ActiveForm;                  // default: the active window
    std::function<QWidget*(QWidget* mainWindow)> ActiveChild; // default: the active MDI child
    std::function<QImage()> Screenshot;                    // default: CaptureDesktopBitmap
};
void SetErrorReportHooks(const TErrorReportHooks& hooks);
