#pragma once
// The settings store: every setting is a key declared once with a kind, a scope and a
// default. Global keys (scopes 2 and 3) have one value for the whole program, kept under the
// program's "Settings" registry key; per-configuration keys (scopes 0 and 1) have one value
// in each named store connection configuration (TConfigItem), and reads and writes go to the
// current one. The configurations are kept in the registry value "ConfigList_1" and can be
// exported to and imported from ini files.
//
// TCustomManagerSettings knows nothing of the program's keys or registry paths; its subclass
// TManagerSettings (uManagerSettings.h) supplies them. ManagerSettings() is the one object.
#include "uExceptions.h"
#include "uFTPSettings.h"
#include "uSSHClientSettings.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TMemIni;
struct TSettingKeyTable;
class TCustomManagerSettings;
class TConfigItem;

BL_DECLARE_EXCEPTION(ESettingsError, Exception)
// a configuration name that collides with an existing one in the stored list
BL_DECLARE_EXCEPTION(EConfigNameExists, ESettingsError)

// kinds of keys
enum : quint8 { skText = 0, skPassword = 1, skBoolean = 2, skInteger = 3 };
// scopes of keys: per configuration and connection-relevant, per configuration, global
// preference, global run state
enum : quint8 { ssConnection = 0, ssConfiguration = 1, ssGlobal = 2, ssRunState = 3 };

inline bool IsConfigListTypes(quint8 scope) { return scope == ssConnection || scope == ssConfiguration; }
inline bool IsConnectionTypes(quint8 scope) { return scope == ssConnection; }

// connection types of a configuration
enum : quint8 { ctDirect = 0, ctHTTPTunnel = 1, ctBridge = 2 };

// the declaration of one key
struct TRegValueInfo {
    QString Name; // as declared
    QVariant Default;
    quint8 Kind = skText;
    quint8 Scope = ssGlobal;
};

// one value of a key, global or of a configuration
class TSettingValue {
public:
    TSettingValue(const TRegValueInfo& info, TConfigItem* owner, TCustomManagerSettings* settings);

    TConfigItem* Owner;
    TCustomManagerSettings* Settings; // for the former key names
    QVariant Value; // a password holds its enciphered text
    QVariant Default;
    quint8 Kind;
    quint8 Scope;
    QString Name;

    QString GetAsString() const; // a password deciphered
    bool GetAsBool() const;
    int GetAsInteger() const;
    void SetAsString(const QString& text); // "#13#10" becomes a line break
    void SetAsBool(bool value);
    void SetAsInteger(int value);
    bool SameAs(const QString& text) const;

    // the entry of this value in an ini section (see TConfigItem::LoadFromIni)
    void LoadFromIni(const TMemIni& ini, const QString& section);
    void SaveToIni(TMemIni& ini, const QString& section) const;
    // the text of this value as an ini entry holds it
    QString IniText() const;
};

struct THTTPTunnelSettings {
    bool Use_HTTP_Tunnel = false;
    QString HTTP_Tunnel_URL;
    TProxySettings Proxy{false, {}, {}, {}, 8080}; // the WWW proxy
};

struct TMySQLSettings {
    bool UseEmbeddedServer = false;
    QString DatabaseUrl;
    QString DatabaseUserName;
    QString DatabasePassword;
    int DatabasePort = 3306;
    QString DatabaseName;
    QString CommonTablePrefix;
    QString DatabaseCharset = QStringLiteral("utf8");
    bool DatabaseCompressed = true;
    TSSHClientSettings SSH;
    THTTPTunnelSettings HTTPTunnel;
};

struct TBridgeSettings {
    QString BridgeAddress;
    QString BridgeLogin;
    QString BridgePassword;
    QString BridgeDatabaseName;
    QString CommonTablePrefix;
    QString DatabaseCharset = QStringLiteral("utf8");
    int MaxSendBridgeBlockSize = 512; // kilobytes per posted block
    TProxySettings Proxy{false, {}, {}, {}, 8080}; // the WWW proxy
};

void InitMySQLSettings(TMySQLSettings& settings);
void InitHTTPTunnelSettings(THTTPTunnelSettings& settings);
void InitBridgeSettings(TBridgeSettings& settings);

// A named store connection configuration: one value per declared key of scope 0 or 1.
class TConfigItem {
public:
    TConfigItem(const QString& name, TCustomManagerSettings* settings);
    ~TConfigItem();
    TConfigItem(const TConfigItem&) = delete;
    TConfigItem& operator=(const TConfigItem&) = delete;

    TCustomManagerSettings* Settings;
    int UpdateCount = 0;
    QString Name;
    std::vector<std::unique_ptr<TSettingValue>> ValuesByIndex;
    QHash<QString, TSettingValue*> ValuesByKey; // lower-cased trimmed key
    quint8 ConnectionType = ctDirect;
    mutable QRecursiveMutex Lock;

    void BeginUpdate();
    void EndUpdate();
    void AddValue(const TRegValueInfo& info);
    TSettingValue* FindValue(const QString& key) const;

    QString GetString(const QString& key) const;
    bool GetBool(const QString& key) const;
    int GetInteger(const QString& key) const;
    void SetString(const QString& key, const QString& text);
    void SetBool(const QString& key, bool value);
    void SetInteger(const QString& key, int value);
    bool ValueExists(const QString& key) const;

    bool IsDirect() const { return ConnectionType == ctDirect; }
    bool IsHTTPTunnel() const { return ConnectionType == ctHTTPTunnel; }
    bool IsBridge() const { return ConnectionType == ctBridge; }
    bool UsesEmbeddedServer() const;
    bool UsesSSH() const;
    QString GetAfterConnectionScript() const;
    bool HasAfterConnectionScript() const;
    QString GetDatabaseCharset() const;

    TMySQLSettings GetMySQLSettings() const;
    void SetMySQLSettings(const TMySQLSettings& s);
    TBridgeSettings GetBridgeSettings() const;
    void SetBridgeSettings(const TBridgeSettings& s);
    TSSHClientSettings GetSSHClientSettings() const;
    void SetSSHClientSettings(const TSSHClientSettings& s);
    THTTPTunnelSettings GetHTTPTunnelSettings() const;
    void SetHTTPTunnelSettings(const THTTPTunnelSettings& s);
    TFTPClientSettings GetFTPClientSettings() const;
    void SetFTPClientSettings(const TFTPClientSettings& s);
    TProxySettings GetWWWProxySettings() const;
    void SetWWWProxySettings(const TProxySettings& s);
    TProxySettings GetFTPProxySettings() const;
    void SetFTPProxySettings(const TProxySettings& s);

    QString GetDescription() const;
    void CopyValuesFrom(const TConfigItem& source);

    // the section of this configuration in an ini: its name with "[" and "]" as "(" and ")"
    static QString IniSectionName(const QString& configName);
    // reads the values from the given section (by default the item's own)
    void LoadFromIni(const TMemIni& ini, bool checkTypes, const QString& section = QString());
    void SaveToIni(TMemIni& ini) const;
    bool SaveToIniFile(const QString& fileName) const;

private:
    void rebuildIndex();
    TProxySettings readProxy(const char* prefix, int port) const;
    void writeProxy(const char* prefix, const TProxySettings& p);
};

class TCustomManagerSettings {
public:
    TCustomManagerSettings();
    virtual ~TCustomManagerSettings();
    TCustomManagerSettings(const TCustomManagerSettings&) = delete;
    TCustomManagerSettings& operator=(const TCustomManagerSettings&) = delete;

    // Declares the keys (RegisterSettingKeys inside an update bracket, then
    // AfterRegisterKeys); called once right after construction.
    void Initialize();

    // reading and writing by key (letter case and surrounding blanks of the key ignored)
    QString GetString(const QString& key) const;
    bool GetBool(const QString& key) const;
    int GetInteger(const QString& key) const;
    bool ValueExists(const QString& key) const;
    void SetString(const QString& key, const QString& text);
    void SetBool(const QString& key, bool value);
    void SetInteger(const QString& key, int value);
    void DeleteValue(const QString& key);

    TRegValueInfo* RegisterBool(const QString& name, quint8 scope, bool defaultValue);
    TRegValueInfo* RegisterPassword(const QString& name, quint8 scope, const QString& defaultValue);
    TRegValueInfo* RegisterInteger(const QString& name, quint8 scope, int defaultValue);
    TRegValueInfo* RegisterString(const QString& name, quint8 scope, const QString& defaultValue);
    TRegValueInfo* RegisterKey(const QString& name, quint8 scope, const QVariant& defaultValue, quint8 kind);
    const TRegValueInfo* KeyInfo(const QString& key) const;
    // the declarations in declaration order
    std::vector<const TRegValueInfo*> KeyInfoList() const;

    bool Load();
    bool Save();
    bool LoadGlobalValues();
    bool SaveGlobalValues();

    void TakeSnapshot();
    bool IsChangedSinceSnapshot() const;
    void FreeSnapshot();
    QStringList GetAllValues() const;

    void BeginUpdate() { ++UpdateCount; }
    void EndUpdate() { --UpdateCount; }
    bool IsBridgeConnection() const;
    bool IsHTTPTunnelConnection() const;

    // the configuration list
    TConfigItem* AddConfigItem(const QString& name);
    void InsertConfigItem(std::unique_ptr<TConfigItem> item);
    TConfigItem* CloneConfigItem(const TConfigItem* source, const QString& newName);
    bool DeleteConfigItem(const QString& name);
    void RenameConfigItem(TConfigItem* item, const QString& newName);
    TConfigItem* FindConfigItem(const QString& name) const;
    TConfigItem* LookupConfigItem(const QString& name) const { return FindConfigItem(name); }
    bool ConfigItemExists(const QString& name) const { return FindConfigItem(name) != nullptr; }
    QStringList GetConfigNames() const;
    void GetSortedConfigNames(QStringList& strings) const;
    int GetConfigCount() const;
    TConfigItem* GetConfigItemByIndex(int index) const;
    QString GetConfigDescription(const QString& name) const;
    QString GetCurrentConfigName() const;
    void SetCurrentConfigName(const QString& name);
    static void ChangeCurrentConfig(const QString& name);
    void SelectCurrentConfig();
    bool SaveConfigurations();
    bool SaveToIniFile(const QString& fileName, const QString& configName) const;
    void LoadFromIniFile(const QString& fileName, QStringList& names);

    // The existing configuration whose name collides with the given one in the stored
    // list (same name after "[" "]" become "(" ")", blanks around it are dropped, the text
    // passes the 8-bit code page, letter case ignored), other than except; none when free.
    TConfigItem* FindCollidingConfigItem(const QString& name, const TConfigItem* except = nullptr) const;
    // raises EConfigNameExists when the name collides
    void CheckConfigNameIsFree(const QString& name, const TConfigItem* except = nullptr) const;

    // registry locations (the hive file can be changed for a store of its own)
    void SetRegistryFileName(const QString& fileName) { registryFileName_ = fileName; }
    QString RegistryFileName() const;

    // subscribers told after every successful Save
    void SubscribeSaved(std::function<void(TCustomManagerSettings*)> observer);

    // state
    int UpdateCount = 0;
    std::unique_ptr<QStringList> Snapshot;
    TConfigItem* CurrentConfig = nullptr;
    bool FirstStart = false;
    mutable QRecursiveMutex Lock;

    // virtual operations supplied by the program's subclass
    virtual QString GetRegistrySettingsListKey() const;
    virtual QString GetRegistrySettingsKey() const;
    virtual void RegisterSettingKeys();
    virtual void AfterRegisterKeys() {}
    virtual QString GetLegacyKeyName(const QString& key) const;
    virtual bool LoadConfigurations();
    virtual TConfigItem* CreateDefaultConfigItem();

protected:
    // declares every key of the table
    void RegisterKeyTable(const TSettingKeyTable& table);
    // configurations are dropped (and the current one forgotten) before a reload
    void ClearConfigItems();
    // adds a loaded item; a name colliding with one already loaded is logged and skipped
    bool AddLoadedConfigItem(std::unique_ptr<TConfigItem> item, const QString& context);

private:
    TSettingValue* FindValue(const QString& key) const;
    TSettingValue* FindGlobal(const QString& key) const;
    TSettingValue* ValueForWrite(const QString& key, quint8 kind);
    void RebuildConfigIndex();

    std::vector<std::unique_ptr<TRegValueInfo>> keyInfoList_;
    QHash<QString, TRegValueInfo*> keyInfos_;
    std::vector<std::unique_ptr<TSettingValue>> globalList_;
    QHash<QString, TSettingValue*> globalValues_;
    std::map<QString, std::unique_ptr<TConfigItem>> configsByName_;
    std::vector<TConfigItem*> configsByIndex_;
    bool hasIndexMap_ = false;
    std::unique_ptr<TConfigItem> detachedCurrent_; // a deleted item that is still current
    std::vector<std::function<void(TCustomManagerSettings*)>> observers_;
    QString registryFileName_;
};

// The one settings object: created on the first call (an instance of the registered class,
// keys declared) and loaded.
TCustomManagerSettings* ManagerSettings();
// the class ManagerSettings creates; empty means the program's TManagerSettings
std::function<std::unique_ptr<TCustomManagerSettings>()>& ManagerSettingsClass();
// frees the one object (the end of the program; tests start afresh with it)
void FreeManagerSettings();

// The answers the configuration import asks for; by default they answer as the dialogs
// would by default (the confirmation "Replace existing configuration ...?" with Yes, the
// warnings are written to the log). The message routines are put in by the program's start.
std::function<bool(const QString&)>& ConfigImportConfirmation();
std::function<void(const QString&)>& ConfigImportWarning();

// the key in its lookup form: trimmed, lower case
inline QString NormalizeSettingKey(const QString& key) { return key.trimmed().toLower(); }
