#pragma once
// The two program-wide host objects through which the shared routines reach the log, the
// settings, the store connection and the windows (and through which plug-ins reach the
// program): the common-utilities object and the data-related-methods object. Plain abstract
// classes; the program's own implementations live in uHostObjects.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>

class QImage;
class QObject;
class QWidget;
class TMyConnection;
class TCustomMyDataSet;
class TMyQuery;
typedef void CURL; // the HTTP client handle (libcurl)

// A notification handler of the plug-in notify registry: (sender).
using TNotifyHandler = void (*)(QObject* sender);

// {451DC729-5B76-457A-9B2B-59E17E05BF3F}
class ICommonUtilsMethods {
public:
    virtual ~ICommonUtilsMethods() = default;

    // Verbose line of the program log; false when writing failed.
    virtual bool VerboseLogLine(const QString& message, const QString& context) = 0;
    // One line of the program log: only the message is written (context, log name and level
    // are accepted for the callers' sake); false when the line was not written. Raises nothing.
    virtual bool LogLine(const QString& message, const QString& context,
                         const QString& logName = QStringLiteral(".log"), int level = -1) = 0;
    virtual QString GetSettingsIniFileName() = 0;
    // The program data folder, ending in "/".
    virtual QString GetProgramDataDir() = 0;
    // A form was created (true) or is being destroyed (false): plug-in menu items and buttons
    // registered for its class are added or removed.
    virtual void FormCreatedDestroyed(QWidget* form, bool created) = 0;
    // The operation after the form notification; does nothing.
    virtual void FormNotificationReserved(QWidget* form, bool value) = 0;
    // The main picture of the start splash, or an empty picture.
    virtual QImage GetSplashPicture() = 0;
    virtual void RestoreGridLayouts(QWidget* form) = 0;
    virtual void StoreGridLayouts(QWidget* form) = 0;
    virtual void UnregisterNotifyHandler(TNotifyHandler handler, QObject* object) = 0;
    virtual void RegisterNotifyHandler(TNotifyHandler handler, QObject* object) = 0;
    // SSH tunnel of a connection; errors reach the caller.
    virtual void RunSSHClient(const QString& sshUser, const QString& sshPassword, bool sshHostSameAsDbHost,
                              const QString& sshHost, int sshPort, int waitMs, const QString& dbHost,
                              int dbPort, int localPort) = 0;
    virtual void StopSSHClient(int localPort, int dbPort, const QString& dbHost) = 0;
    virtual int GetFreeTunnelPort(int dbPort, const QString& dbHost) = 0;
    // The logged-in user of the access-log lines.
    virtual QString GetCurrentUserName() = 0;
    virtual void SetupHTTPProxy(CURL* httpClient) = 0;
    virtual void LogException(const std::exception& e, const QString& context) = 0;
    // Silent (unattended) mode is a counter: entering adds 1, leaving subtracts 1 (never below 0).
    virtual void EnterSilentMode() = 0;
    virtual void LeaveSilentMode() = 0;
    virtual bool IsSilentMode() = 0;
    virtual int GetLanguageID() = 0;
    virtual void SetAppLanguageID(int languageId, const QString& name) = 0;
    // Registers the translation files of the languages folder; fills the list (when given)
    // with the display names of all languages.
    virtual void RefreshLanguageList(QStringList* list) = 0;
    virtual QString GetSettingsListRegistryKey() = 0;
    virtual bool SettingValueExists(const QString& key) = 0;
    virtual QString GetSettingString(const QString& key) = 0;
    virtual void ShowErrorBox(const QString& errorText, const QString& productTitle, QWidget* parent,
                              const QString& caption) = 0;
    virtual bool ShowFtpSettingsTab() = 0;
    virtual bool ShowHTMLSettingsTab() = 0;
};

// {31042AB8-CB4C-4A67-AC77-FF89A7B9B5E0}
// Every operation forwards; errors of the forwarded operation reach the caller.
class IDataRelatedMethods {
public:
    virtual ~IDataRelatedMethods() = default;

    // The store connection of the main data module, or null when that module does not exist.
    virtual TMyConnection* GetStoreConnection() = 0;
    virtual void OpenDataSet(TCustomMyDataSet* dataSet) = 0;
    virtual void ExecQuery(TMyQuery* query) = 0;
    // A single-value query on the connection (null: the store connection).
    virtual void GetSingleValue(const QString& sql, TMyConnection* connection, QVariant& value) = 0;
};
