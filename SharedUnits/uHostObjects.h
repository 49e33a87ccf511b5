#pragma once
// The program's own host objects: the common-utilities object and the data-related-methods
// object. They come into being late in start-up (CreateHostObjects) and are released at the
// very end of shut-down (ReleaseHostObjects); until then the log writes nothing.
// Operations whose targets are not part of the program yet fail cleanly: Boolean ones log
// and answer false, the others log, and those whose errors reach the caller raise
// EHostServiceUnavailable.
#include <QList>
#include <QPair>

#include <atomic>
#include <mutex>

#include "uExceptions.h"
#include "uHostServices.h"

BL_DECLARE_EXCEPTION(EHostServiceUnavailable, Exception)

class TCommonUtilsMethodsContainer : public ICommonUtilsMethods {
public:
    bool VerboseLogLine(const QString& message, const QString& context) override;
    bool LogLine(const QString& message, const QString& context, const QString& logName = QStringLiteral(".log"),
                 int level = -1) override;
    QString GetSettingsIniFileName() override;
    QString GetProgramDataDir() override;
    void FormCreatedDestroyed(QWidget* form, bool created) override;
    void FormNotificationReserved(QWidget* form, bool value) override;
    QImage GetSplashPicture() override;
    void RestoreGridLayouts(QWidget* form) override;
    void StoreGridLayouts(QWidget* form) override;
    void UnregisterNotifyHandler(TNotifyHandler handler, QObject* object) override;
    void RegisterNotifyHandler(TNotifyHandler handler, QObject* object) override;
    void RunSSHClient(const QString& sshUser, const QString& sshPassword, bool sshHostSameAsDbHost,
                      const QString& sshHost, int sshPort, int waitMs, const QString& dbHost, int dbPort,
                      int localPort) override;
    void StopSSHClient(int localPort, int dbPort, const QString& dbHost) override;
    int GetFreeTunnelPort(int dbPort, const QString& dbHost) override;
    QString GetCurrentUserName() override;
    void SetupHTTPProxy(CURL* httpClient) override;
    void LogException(const std::exception& e, const QString& context) override;
    void EnterSilentMode() override;
    void LeaveSilentMode() override;
    bool IsSilentMode() override;
    int GetLanguageID() override;
    void SetAppLanguageID(int languageId, const QString& name) override;
    void RefreshLanguageList(QStringList* list) override;
    QString GetSettingsListRegistryKey() override;
    bool SettingValueExists(const QString& key) override;
    QString GetSettingString(const QString& key) override;
    void ShowErrorBox(const QString& errorText, const QString& productTitle, QWidget* parent,
                      const QString& caption) override;
    bool ShowFtpSettingsTab() override;
    bool ShowHTMLSettingsTab() override;

    // The notify registry (nothing in the program reads it).
    QList<QPair<TNotifyHandler, QObject*>> NotifyHandlers() const;

private:
    static QString GridLayoutKey(const QWidget* form);

    std::atomic<int> SilentCount{0};
    mutable std::mutex NotifyLock;
    QList<QPair<TNotifyHandler, QObject*>> NotifyRegistry;
};

class TDataRelatedMethodsContainer : public IDataRelatedMethods {
public:
    TMyConnection* GetStoreConnection() override;
    void OpenDataSet(TCustomMyDataSet* dataSet) override;
    void ExecQuery(TMyQuery* query) override;
    void GetSingleValue(const QString& sql, TMyConnection* connection, QVariant& value) override;
};

// The common-utilities object, or null before it exists and after it is released.
ICommonUtilsMethods* CommonUtilsMethods();
// The data-related-methods object, or null.
IDataRelatedMethods* DataRelatedMethods();
// Creates both objects (once; a second call changes nothing).
void CreateHostObjects();
// Releases both: from now on the log writes nothing.
void ReleaseHostObjects();
// Puts another common-utilities object in place (a plug-in host, a test); null releases it.
// Returns the one before. The object must outlive its use.
ICommonUtilsMethods* InstallCommonUtilsMethods(ICommonUtilsMethods* methods);
IDataRelatedMethods* InstallDataRelatedMethods(IDataRelatedMethods* methods);

// The program data folder as the common utilities give it: the XDG data folder of the
// program, created, ending in "/" (empty when it cannot be created).
QString CommonUtilsProgramDataDir();
