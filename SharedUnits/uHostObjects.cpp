/*
 * Supplies the program's implementations of the two host-service interfaces and the process-wide
 * atomic pointers through which other code reaches them. CreateHostObjects fills only slots that
 * are still null, so an object put in earlier by InstallCommonUtilsMethods or
 * InstallDataRelatedMethods is kept. ReleaseHostObjects only clears the pointers; the program's
 * own containers are never deleted. Many methods forward to program-wide functions, while
 * operations the program lacks return empty values, do nothing, or log EHostServiceUnavailable and
 * return false. The notify registry is guarded by NotifyLock and the silent-mode count is atomic.
 */
#include "uHostObjects.h"

#include <QImage>

#include "CommonDM.h"
#include "TolvoLang.h"
#include "uAppConstants.h"
#include "uCommonUtils.h"
#include "uCommonUtilsReport.h"
#include "uConnectingSplash.h"
#include "uCustomManagerSettings.h"
#include "uDataSet.h"
#include "uExceptionLog.h"
#include "uLog.h"
#include "uMainDataServices.h"
#include "uMessageUtils.h"
#include "uSSHUtils.h"
#include "uSharedConstants.h"
#include "uUtils.h"

namespace uHostObjects_detail {

// Null until CreateHostObjects or an Install call, and again after ReleaseHostObjects, so the
// accessors can return null.
std::atomic<ICommonUtilsMethods*> commonUtils{nullptr};
std::atomic<IDataRelatedMethods*> dataRelated{nullptr};

// the program's own objects live to the end of the process, so a thread that still holds
// one while they are released never touches freed memory
TCommonUtilsMethodsContainer& OwnCommonUtils()
{
    // The function-local static is initialised once, even when first calls happen at the same
    // time.
    static auto* object = new TCommonUtilsMethodsContainer;
    return *object;
}

TDataRelatedMethodsContainer& OwnDataRelated()
{
    static auto* object = new TDataRelatedMethodsContainer;
    return *object;
}

EHostServiceUnavailable Unavailable(const QString& operation)
{
    // The text comes from the shared constant cvHostServiceUnavailable with the operation put in
    // for %s; the English text is the fallback.
    return EHostServiceUnavailable(GetSharedStringConstantFmt(
        QStringLiteral("cvHostServiceUnavailable"), {operation},
        QStringLiteral("The operation \"%s\" is not available in this version of the program.")));
}

// an operation whose target the program does not have yet: logged, the caller goes on
void LogUnavailable(const QString& operation)
{
    ::LogException(Unavailable(operation), operation);
}

} // namespace uHostObjects_detail

// -- common-utilities object -------------------------------------------------------------

bool TCommonUtilsMethodsContainer::VerboseLogLine(const QString& message, const QString& context)
{
    // Any exception is swallowed and reported as false, so logging never throws into the caller.
    try {
        return WriteVerboseLog(message, context);
    } catch (...) {
        return false;
    }
}

bool TCommonUtilsMethodsContainer::LogLine(const QString& message, const QString&, const QString&, int)
{
    try {
        // The context and the two trailing parameters are ignored; the line is written with an
        // empty context.
        return WriteLog(message, QString());
    } catch (...) {
        return false;
    }
}

QString TCommonUtilsMethodsContainer::GetSettingsIniFileName()
{
    return ::GetSettingsIniFileName(QString());
}

QString TCommonUtilsMethodsContainer::GetProgramDataDir()
{
    return CommonUtilsProgramDataDir();
}

void TCommonUtilsMethodsContainer::FormCreatedDestroyed(QWidget*, bool)
{
    // the plug-in create and destroy notifier is not part of the program yet: no plug-in has
    // registered items for any form, so there is nothing to add or remove
}

void TCommonUtilsMethodsContainer::FormNotificationReserved(QWidget*, bool) {}

QImage TCommonUtilsMethodsContainer::GetSplashPicture()
{
    // no start splash yet: an empty picture
    return QImage();
}

// the grid layouts of a form live under the program's grid layout key, one sub-key per form
// (as the window bases keep them)
QString TCommonUtilsMethodsContainer::GridLayoutKey(const QWidget* form)
{
    TConstants* constants = GetConstants();
    // An empty key, returned when there are no constants or no form, makes RestoreGridLayouts and
    // StoreGridLayouts do nothing.
    if (!constants || !form)
        return QString();
    return constants->GetGridLayoutKey() + QLatin1Char('\\') + form->objectName();
}

void TCommonUtilsMethodsContainer::RestoreGridLayouts(QWidget* form)
{
    const QString key = GridLayoutKey(form);
    if (!key.isEmpty())
        ::RestoreGridLayouts(form, key);
}

void TCommonUtilsMethodsContainer::StoreGridLayouts(QWidget* form)
{
    const QString key = GridLayoutKey(form);
    if (!key.isEmpty())
        ::StoreGridLayouts(form, key);
}

void TCommonUtilsMethodsContainer::UnregisterNotifyHandler(TNotifyHandler handler, QObject*)
{
    std::lock_guard<std::mutex> g(NotifyLock);
    // Only the first entry with this handler is removed, whatever object is passed, so a handler
    // registered twice needs two calls.
    for (qsizetype i = 0; i < NotifyRegistry.size(); ++i) {
        if (NotifyRegistry[i].first == handler) {
            NotifyRegistry.removeAt(i);
            return;
        }
    }
}

void TCommonUtilsMethodsContainer::RegisterNotifyHandler(TNotifyHandler handler, QObject* object)
{
    std::lock_guard<std::mutex> g(NotifyLock);
    // No duplicate check: registering the same handler again adds a second entry.
    NotifyRegistry.append({handler, object});
}

QList<QPair<TNotifyHandler, QObject*>> TCommonUtilsMethodsContainer::NotifyHandlers() const
{
    std::lock_guard<std::mutex> g(NotifyLock);
    // A copy is returned so callers can walk it after the lock is released while others register
    // or unregister.
    return NotifyRegistry;
}

void TCommonUtilsMethodsContainer::RunSSHClient(const QString& sshUser, const QString& sshPassword,
                                                bool sshHostSameAsDbHost, const QString& sshHost, int sshPort,
                                                int waitMs, const QString& dbHost, int dbPort, int localPort)
{
    ::RunSSHClient(sshUser, sshPassword, localPort, sshHostSameAsDbHost, sshHost, sshPort, waitMs, dbHost, dbPort);
}

void TCommonUtilsMethodsContainer::StopSSHClient(int localPort, int dbPort, const QString& dbHost)
{
    ::StopSSHClient(localPort, dbPort, dbHost);
}

int TCommonUtilsMethodsContainer::GetFreeTunnelPort(int dbPort, const QString& dbHost)
{
    return ::GetFreeTunnelPort(dbPort, dbHost);
}

QString TCommonUtilsMethodsContainer::GetCurrentUserName()
{
    return QString();
}

void TCommonUtilsMethodsContainer::SetupHTTPProxy(CURL* httpClient)
{
    ::SetupHTTPProxy(httpClient);
}

void TCommonUtilsMethodsContainer::LogException(const std::exception& e, const QString& context)
{
    ::LogException(e, context);
}

void TCommonUtilsMethodsContainer::EnterSilentMode()
{
    ++SilentCount;
}

void TCommonUtilsMethodsContainer::LeaveSilentMode()
{
    // The count is decreased only while it is positive, so surplus Leave calls cannot drive it
    // below zero. compare_exchange_weak reloads current when another thread got there first.
    // Example: 2 becomes 1, while 0 stays 0.
    int current = SilentCount.load();
    while (current > 0 && !SilentCount.compare_exchange_weak(current, current - 1)) {
    }
}

bool TCommonUtilsMethodsContainer::IsSilentMode()
{
    // Nested Enter and Leave pairs keep silent mode on until the count is back at zero.
    return SilentCount.load() > 0;
}

int TCommonUtilsMethodsContainer::GetLanguageID()
{
    return LangManager()->GetLanguageID();
}

void TCommonUtilsMethodsContainer::SetAppLanguageID(int languageId, const QString&)
{
    // The splash stays up for the whole change. The inner catch swallows any failure of
    // SetLanguageID, and the outer one logs standard exceptions from reading the name or saving
    // the settings.
    ShowConnectionSplash(GetSharedStringConstant(QStringLiteral("cvChangeApplicationLang"),
                                                 QStringLiteral("Changing the application language...")));
    try {
        try {
            LangManager()->SetLanguageID(TLangID(languageId));
        } catch (...) {
            // a language that cannot be loaded leaves the current one in place
        }
        // The name stored is that of the language active after the attempt, which is still the old
        // one when loading failed.
        const QString name = LangManager()->GetLanguageNameByIndex(LangManager()->GetLanguageIndex());
        // (the main window's language box follows once the main window is part of the program)
        ManagerSettings()->SetString(QStringLiteral("CurrentAppLanguage"), name);
        if (!ManagerSettings()->Save())
            WriteLogLine(QStringLiteral("The settings could not be saved."),
                         QStringLiteral("TCommonUtilsMethodsContainer.SetAppLanguageID"));
    } catch (const std::exception& e) {
        ::LogException(e, QStringLiteral("TCommonUtilsMethodsContainer.SetAppLanguageID"));
    }
    HideConnectionSplash();
}

void TCommonUtilsMethodsContainer::RefreshLanguageList(QStringList* list)
{
    TTolvoLanguageManager* manager = LangManager();
    // The folder is scanned again on every call, even when list is null. The list is then rebuilt
    // so its positions match the manager's language indexes.
    manager->AddLanguageFolder(GetLanguagesDirPath(), QStringLiteral("*.lng"), false);
    if (!list)
        return;
    list->clear();
    for (int i = 0; i < manager->GetLanguageCount(); ++i)
        list->append(manager->GetLanguageNameByIndex(i));
}

QString TCommonUtilsMethodsContainer::GetSettingsListRegistryKey()
{
    return Constants()->GetSettingsListRegistryKey();
}

bool TCommonUtilsMethodsContainer::SettingValueExists(const QString& key)
{
    return ManagerSettings()->ValueExists(key);
}

QString TCommonUtilsMethodsContainer::GetSettingString(const QString& key)
{
    return ManagerSettings()->GetString(key);
}

void TCommonUtilsMethodsContainer::ShowErrorBox(const QString& errorText, const QString&, QWidget*, const QString&)
{
    // the program's error box (its title is the program's own; in silent mode a log line)
    ShowMessageError(errorText);
}

bool TCommonUtilsMethodsContainer::ShowFtpSettingsTab()
{
    // The call is logged, not raised, so the caller continues and sees false.
    uHostObjects_detail::LogUnavailable(QStringLiteral("TCommonUtilsMethodsContainer.ShowFtpSettingsTab()"));
    return false;
}

bool TCommonUtilsMethodsContainer::ShowHTMLSettingsTab()
{
    uHostObjects_detail::LogUnavailable(QStringLiteral("TCommonUtilsMethodsContainer.ShowHTMLSettingsTab()"));
    return false;
}

// -- data-related-methods object ---------------------------------------------------------

TMyConnection* TDataRelatedMethodsContainer::GetStoreConnection()
{
    IMainDataServices* main = MainDataServices();
    // Null when there are no main data services.
    return main ? main->ZConnection1() : nullptr;
}

void TDataRelatedMethodsContainer::OpenDataSet(TCustomMyDataSet* dataSet)
{
    dmCommonData().OpenDataSet(dataSet);
}

void TDataRelatedMethodsContainer::ExecQuery(TMyQuery* query)
{
    dmCommonData().ExecQuery(query);
}

void TDataRelatedMethodsContainer::GetSingleValue(const QString& sql, TMyConnection* connection, QVariant& value)
{
    value = dmCommonData().GetSQLValue(sql, connection);
}

// -- accessors ---------------------------------------------------------------------------

ICommonUtilsMethods* CommonUtilsMethods()
{
    return uHostObjects_detail::commonUtils.load();
}

IDataRelatedMethods* DataRelatedMethods()
{
    return uHostObjects_detail::dataRelated.load();
}

void CreateHostObjects()
{
    ICommonUtilsMethods* none = nullptr;
    // The swap happens only when the slot is still null, so an installed object is kept and
    // repeated calls do nothing.
    uHostObjects_detail::commonUtils.compare_exchange_strong(none, &uHostObjects_detail::OwnCommonUtils());
    IDataRelatedMethods* noData = nullptr;
    uHostObjects_detail::dataRelated.compare_exchange_strong(noData, &uHostObjects_detail::OwnDataRelated());
}

void ReleaseHostObjects()
{
    // Only the pointers are cleared; the program's containers stay alive, and a later
    // CreateHostObjects installs the same objects again.
    uHostObjects_detail::commonUtils.store(nullptr);
    uHostObjects_detail::dataRelated.store(nullptr);
}

ICommonUtilsMethods* InstallCommonUtilsMethods(ICommonUtilsMethods* methods)
{
    // Returns the previous object so the caller can put it back; passing nullptr empties the slot.
    return uHostObjects_detail::commonUtils.exchange(methods);
}

IDataRelatedMethods* InstallDataRelatedMethods(IDataRelatedMethods* methods)
{
    return uHostObjects_detail::dataRelated.exchange(methods);
}

QString CommonUtilsProgramDataDir()
{
    return ::GetProgramDataDir();
}
