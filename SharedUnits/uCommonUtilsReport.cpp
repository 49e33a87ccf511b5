/*
 * Builds the error report for an exception that reached the main window, sets up libcurl handles
 * from the proxy settings, and renews settings.ini when it is missing. QuorvellHandleException
 * copies the hooks under their lock, drops skip-listed exception classes after one log line, and
 * otherwise gathers a JPEG screenshot, the active windows and controls, the system facts of
 * FillExtendedLogString and the call stack. It writes the report to the log and derives an error
 * key from the same names. The hooks are the only state the routines share; SetErrorReportHooks
 * may replace them at any time.
 */
#include "uCommonUtilsReport.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSaveFile>
#include <QWidget>

#include <unistd.h>

#include <mutex>

#include "uAnsiCodePage.h"
#include "uAppConstants.h"
#include "uCustomManagerSettings.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uInternalDatabaseNamesList.h"
#include "uMemIni.h"
#include "uRegistryStore.h"
#include "uUtils.h"
#include "uUtilsForms.h"

namespace uCommonUtilsReport_detail {

// A function-local static, so the mutex exists before first use whatever the order of static
// initialisation.
std::mutex& HooksLock()
{
    static std::mutex m;
    return m;
}

// Read and written only under HooksLock; an empty member means the matching Default routine is
// used.
TErrorReportHooks& Hooks()
{
    static TErrorReportHooks h;
    return h;
}

QWidget* DefaultActiveForm()
{
    return QApplication::activeWindow();
}

// The first MDI area with an active sub-window wins; its content widget is returned, or the
// sub-window itself when it has none.
QWidget* DefaultActiveChild(QWidget* mainWindow)
{
    if (!mainWindow)
        return nullptr;
    const auto areas = mainWindow->findChildren<QMdiArea*>();
    for (QMdiArea* area : areas)
        if (QMdiSubWindow* sub = area->activeSubWindow())
            return sub->widget() ? sub->widget() : sub;
    return nullptr;
}

// the focused control of a window, or null
QWidget* ActiveControl(QWidget* form)
{
    if (!form)
        return nullptr;
    QWidget* w = form->focusWidget();
    // A form focused on itself counts as having no active control, so the report never names the
    // form twice.
    return w && w != form ? w : nullptr;
}

bool IsSkippedClass(const QString& className)
{
    const QString upper = className.trimmed().toUpper();
    const QStringList& list = SkippedExceptionClasses();
    // std::binary_search needs SkippedExceptionClasses sorted and in upper case; the class name is
    // trimmed and upper-cased to match.
    return std::binary_search(list.begin(), list.end(), upper);
}

QByteArray JpegOf(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 45 keeps the picture small; a failed save gives empty bytes rather than a partial
    // image.
    if (!image.save(&buffer, "JPEG", 45))
        return QByteArray();
    return bytes;
}

} // namespace uCommonUtilsReport_detail

void SetErrorReportHooks(const TErrorReportHooks& hooks)
{
    std::lock_guard<std::mutex> g(uCommonUtilsReport_detail::HooksLock());
    uCommonUtilsReport_detail::Hooks() = hooks;
}

QString GetSettingsIniFileName(const QString& suffix)
{
    // For example, a suffix "X" gives the program data folder plus "settingsX.ini".
    return GetProgramDataDir() + QStringLiteral("settings") + suffix + QStringLiteral(".ini");
}

void CheckVersionIniFile()
{
    const QString fileName = GetSettingsIniFileName();
    if (QFile::exists(fileName))
        return;
    // A failure reading the settings is logged and treated as "go on", so the store is still
    // cleared and the file still written.
    try {
        TCustomManagerSettings* settings = ManagerSettings();
        const QString key = QStringLiteral("DeleteIniFileForNewProgramVersion");
        if (settings->KeyInfo(key) && !settings->GetBool(key))
            return;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonUtils.CheckVersionIniFile()"));
    }
    try {
        TRegistryStore reg;
        // A missing constants object gives empty keys, which the emptiness test skips, so nothing
        // is deleted then.
        for (const QString& key : {GetConstants() ? GetConstants()->GetFormStorageKey() : QString(),
                                   GetConstants() ? GetConstants()->GetGridLayoutKey() : QString()}) {
            if (!key.isEmpty() && reg.KeyExists(key))
                reg.DeleteKey(key);
        }
        reg.Flush();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonUtils.CheckVersionIniFile()"));
    }
    try {
        QFile::remove(fileName);
        TMemIni ini;
        ini.WriteString(QStringLiteral("AppVersionSect"), QStringLiteral("Version"), GetFileVersionStr(QString(), true));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves no half-written settings.ini.
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(UnicodeToAnsi(ini.GetText())) < 0 || !file.commit())
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonUtils.CheckVersionIniFile()"));
    }
}

THTTPProxySetup GetHTTPProxySetup()
{
    THTTPProxySetup s;
    TCustomManagerSettings* settings = ManagerSettings();
    if (!settings->GetBool(QStringLiteral("UseWWWProxyServer")))
        return s;
    s.Host = settings->GetString(QStringLiteral("UseWWWProxyServerName")).trimmed();
    bool ok = false;
    const int port = settings->GetString(QStringLiteral("UseWWWProxyServerPort")).trimmed().toInt(&ok);
    // A port that is not a number falls back to 80; for example "8080" gives 8080, while "" or
    // "80a" gives 80.
    s.Port = ok ? port : 80;
    s.UserName = settings->GetString(QStringLiteral("UseWWWProxyUserName")).trimmed();
    s.Password = settings->GetString(QStringLiteral("UseWWWProxyUserPassword")); // as stored
    // Basic authentication is switched on only by a non-empty user name; the password alone does
    // not do it.
    s.BasicAuthentication = !s.UserName.isEmpty();
    return s;
}

void SetupHTTPProxy(CURL* client)
{
    if (!client)
        return;
    try {
        const THTTPProxySetup s = GetHTTPProxySetup();
        // libcurl copies string options, so the temporary UTF-8 buffers may end with each
        // statement.
        curl_easy_setopt(client, CURLOPT_USERAGENT, s.UserAgent.toUtf8().constData());
        curl_easy_setopt(client, CURLOPT_FOLLOWLOCATION, 1L);
        // an empty proxy switches off every proxy, the environment's too
        curl_easy_setopt(client, CURLOPT_PROXY, s.Host.toUtf8().constData());
        // Port 0 lets libcurl use its default port; a port only matters when a proxy host is set.
        curl_easy_setopt(client, CURLOPT_PROXYPORT, long(s.Host.isEmpty() ? 0 : s.Port));
        if (s.BasicAuthentication) {
            curl_easy_setopt(client, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(client, CURLOPT_PROXYUSERNAME, s.UserName.toUtf8().constData());
            curl_easy_setopt(client, CURLOPT_PROXYPASSWORD, s.Password.toUtf8().constData());
        } else {
            // Null user name and password clear any credentials an earlier set-up left on a reused
            // handle.
            curl_easy_setopt(client, CURLOPT_PROXYUSERNAME, nullptr);
            curl_easy_setopt(client, CURLOPT_PROXYPASSWORD, nullptr);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("SetupHTTPProxy()"));
    }
}

QByteArray SkipReplyByteOrderMark(const QByteArray& reply)
{
    // Only the three-byte UTF-8 mark at the very start is removed; other bytes are returned
    // unchanged.
    return reply.startsWith("\xEF\xBB\xBF") ? reply.mid(3) : reply;
}

void AddToString(QString& text, const QString& line)
{
    try {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += line;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("AddToString"));
    }
}

void FillExtendedLogString(QString& text)
{
    try {
        // An effective user id of 0 is reported as administrator.
        AddToString(text, QStringLiteral("Is administrator: %1").arg(geteuid() == 0 ? QStringLiteral("Yes") : QStringLiteral("No")));
        AddToString(text, QStringLiteral("System info: %1").arg(GetOSVersionText()));
        AddToString(text, QStringLiteral("Application full path: %1").arg(QCoreApplication::applicationFilePath()));
        AddToString(text, QStringLiteral("Application version: %1").arg(GetFileVersionStr(QString(), true)));
        // The working folder always ends with "/" in the log, whatever QDir returns.
        QString cwd = QDir::currentPath();
        if (!cwd.endsWith(QLatin1Char('/')))
            cwd += QLatin1Char('/');
        AddToString(text, QStringLiteral("Application current working directory: %1").arg(cwd));
        AddToString(text, QStringLiteral("CPU frequency: %1 Mhz").arg(qint64(GetCPUFrequencyMHz())));
        AddToString(text, QStringLiteral("Memory info:\r\n%1").arg(GetMemoryStatusText()));
        AddToString(text, GetUptimeText());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("FillExtendedLogString"));
    }
}

void QuorvellHandleException(QWidget* mainWindow, QObject* sender, const std::exception& e, TErrorReport& result)
{
    using namespace uCommonUtilsReport_detail;
    // The result is reset first, so an exception caught below leaves the fields gathered so far
    // and the rest empty.
    result = TErrorReport();
    try {
        const QString message = ExceptionMessage(e);
        const QString className = ExceptionClassName(e);
        TErrorReportHooks hooks;
        {
            // The hooks are copied and the lock released before any hook runs, so a hook may call
            // SetErrorReportHooks without deadlock.
            std::lock_guard<std::mutex> g(HooksLock());
            hooks = Hooks();
        }

        // The literal "NULL" marks a missing sender in both the report and the error key.
        QString senderName = QStringLiteral("NULL");
        QString senderClass = QStringLiteral("NULL");
        if (sender) {
            senderName = sender->objectName();
            senderClass = QString::fromLatin1(sender->metaObject()->className());
        }

        if (IsSkippedClass(className)) {
            WriteLogLine(QStringLiteral("Exception: class - \"%1\", Message: %2").arg(className, message));
            result.Skipped = true;
            return;
        }

        result.Screenshot = JpegOf(hooks.Screenshot ? hooks.Screenshot() : CaptureDesktopBitmap());

        QWidget* form = nullptr;
        QWidget* child = nullptr;
        // A failure finding the windows is logged on its own, so the report is still built without
        // them.
        try {
            form = hooks.ActiveForm ? hooks.ActiveForm() : DefaultActiveForm();
            child = hooks.ActiveChild ? hooks.ActiveChild(mainWindow) : DefaultActiveChild(mainWindow);
        } catch (const std::exception& ex) {
            LogException(ex, QStringLiteral("uCommonUtils.QuorvellHandleException(Assigned(Screen.ActiveForm))"));
        }

        QString& report = result.Report;
        AddToString(report, QStringLiteral("Module. ver.: [%1]").arg(GetFileVersionStr(QString(), true)));
        AddToString(report, QStringLiteral("Sender: name - \"%1\", class - \"%2\".").arg(senderName, senderClass));
        AddToString(report, QStringLiteral("Exception: class - \"%1\"").arg(className));
        AddToString(report, QStringLiteral("Message: \"%1\"").arg(message));
        if (form) {
            AddToString(report, QStringLiteral("Top form: \"%1\",").arg(form->objectName()));
            if (QWidget* c = ActiveControl(form))
                AddToString(report, QStringLiteral("Active control: \"%1\",").arg(c->objectName()));
        }
        if (child) {
            AddToString(report, QStringLiteral("Top child form: \"%1\",").arg(child->objectName()));
            if (QWidget* c = ActiveControl(child))
                AddToString(report, QStringLiteral("Active control: \"%1\",").arg(c->objectName()));
        }
        FillExtendedLogString(report);
        AddToString(report, QStringLiteral("Call stack:"));
        for (const QString& frame : GetExceptionCallStack(e))
            AddToString(report, frame);

        WriteLogLine(report, QStringLiteral("Error reporting"));

        // The key joins sender name, sender class, exception class, then each window's name and
        // active control, each followed by "_". For example "btnSave", "QPushButton", "EDbError"
        // and form "fmMain" with focused "edName" give
        // "btnSave_QPushButton_EDbError_fmMain_edName" after chop(1) drops the final "_". Empty
        // names are left out, and an empty key stays empty.
        QString key;
        for (const QString& part : {senderName, senderClass, className})
            if (!part.isEmpty())
                key += part + QLatin1Char('_');
        const auto addWindow = [&key](QWidget* w) {
            if (!w)
                return;
            if (!w->objectName().isEmpty())
                key += w->objectName() + QLatin1Char('_');
            if (QWidget* c = ActiveControl(w); c && !c->objectName().isEmpty())
                key += c->objectName() + QLatin1Char('_');
        };
        addWindow(form);
        addWindow(child);
        key.chop(1);
        result.ErrorKey = key;
    } catch (const std::exception& ex) {
        LogException(ex, QStringLiteral("uCommonUtils.QuorvellHandleException()"));
    }
}
