/*
 * Keeps the program's settings as typed values in two layers. Global values belong to
 * TCustomManagerSettings and are stored one per registry value. Named connection configurations
 * (TConfigItem) hold one TSettingValue for each registered key whose scope IsConfigListTypes
 * accepts, and are stored together as one base64 ini text. Keys must be registered through
 * Initialize before configurations are made, because a TConfigItem copies the registered key list
 * when it is constructed. Lookups go through NormalizeSettingKey, and config-scoped keys go
 * through CurrentConfig, which SelectCurrentConfig picks from the CurrentConfigName global.
 * Settings methods take the settings Lock first and then the item's Lock.
 */
#include "uCustomManagerSettings.h"

#include "QAnsiStrings.h"
#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uManagerSettings.h"
#include "uMemIni.h"
#include "uRegistryStore.h"
#include "uSettingKeys.h"
#include "uSharedConstants.h"
#include "uUtilsCrypt.h"


#include <QFile>
#include <QMutexLocker>
#include <QSaveFile>

namespace uCustomManagerSettings_detail {

const QString crlf = QStringLiteral("\r\n");

QString encipher(const QString& plain)
{
    // Empty text stays empty and is not enciphered, so an unset password is stored as an empty
    // string and decipher maps it back without a call.
    if (plain.isEmpty())
        return QString();
    return EncryptStr(plain, QString());
}

QString decipher(const QString& stored)
{
    if (stored.isEmpty())
        return QString();
    return DecryptStr(stored, QString());
}

// "True"/"False" in any letter case, or an integer (non-zero is true)
bool textToBool(const QString& text, bool& out)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    // On failure out is left untouched, so a value the caller set beforehand serves as the
    // fallback; GetAsBool and LoadFromIni rely on this.
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        out = n != 0;
    return ok;
}

bool textToInt(const QString& text, int& out)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // As with textToBool, out changes only when the text parses; " 7 " gives 7, and "7x" leaves
    // out as it was.
    if (ok)
        out = n;
    return ok;
}

QString variantText(const QVariant& v)
{
    // A bool becomes True or False, so the text parses back through textToBool and matches what
    // GetAsString shows.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

// Every line break (CR LF, or a lone LF or CR) becomes "/r/n": an ini line holds no breaks.
QString breaksToIni(const QString& text)
{
    QString r = text;
    // CR LF is replaced first; replacing the lone characters first would turn every CR LF into two
    // markers. "a\r\nb" and "a\nb" both become "a/r/nb", and reading back gives CR LF in both
    // cases.
    r.replace(crlf, QLatin1String("/r/n"));
    r.replace(u'\n', QLatin1String("/r/n"));
    r.replace(u'\r', QLatin1String("/r/n"));
    return r;
}

// A value with blanks at either end, or already within double quotes, is written within
// double quotes, since reading an ini line trims it; reading takes one pair of quotes off.
QString quoteForIni(const QString& text)
{
    const bool edgeBlank = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    const bool quoted = text.size() >= 2 && text.front() == u'"' && text.back() == u'"';
    // For example " x" is written as "\" x\"", and "\"x\"" is written as "\"\"x\"\"", which
    // unquoteFromIni turns back into "\"x\"".
    return edgeBlank || quoted ? u'"' + text + u'"' : text;
}

QString unquoteFromIni(const QString& text)
{
    // Takes off exactly one pair of quotes, and only when the text both starts and ends with one.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2);
    return text;
}

// the name as its ini section and the stored list see it
QString collisionForm(const QString& name)
{
    QString s = name;
    s.replace(u'[', u'(').replace(u']', u')');
    // The round trip through the 8-bit code page maps characters the way storage does, and the
    // lower-casing folds case. So "Main [A]" and "main (a)" give the same form and collide.
    return AnsiToUnicode(UnicodeToAnsi(s.trimmed())).toLower();
}

QByteArray readFileBytes(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    return f.readAll();
}

// ini files: UTF-8 or UTF-16 when they say so by a byte-order mark, else the 8-bit code page
QString iniFileText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return AnsiToUnicode(bytes);
}

void writeFileAtomically(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile out(fileName);
    // The target is replaced only on a successful commit; any step that fails throws EFCreateError
    // carrying QSaveFile's error text.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, out.errorString()));
}

std::unique_ptr<TCustomManagerSettings>& theSettings()
{
    // Holds the process-wide instance that ManagerSettings creates and FreeManagerSettings
    // destroys.
    static std::unique_ptr<TCustomManagerSettings> settings;
    return settings;
}

} // namespace uCustomManagerSettings_detail

// ---------------------------------------------------------------------------------------
// TSettingValue

TSettingValue::TSettingValue(const TRegValueInfo& info, TConfigItem* owner, TCustomManagerSettings* settings)
    : Owner(owner), Settings(settings), Value(info.Default), Default(info.Default), Kind(info.Kind),
      Scope(info.Scope), Name(info.Name)
{
    // A password's default is enciphered at once, so Value holds cipher text for that kind from
    // the start; GetAsString deciphers it.
    if (Kind == skPassword)
        Value = uCustomManagerSettings_detail::encipher(info.Default.toString());
}

QString TSettingValue::GetAsString() const
{
    if (Kind == skPassword)
        return uCustomManagerSettings_detail::decipher(Value.toString());
    return uCustomManagerSettings_detail::variantText(Value);
}

bool TSettingValue::GetAsBool() const
{
    using namespace uCustomManagerSettings_detail;
    try {
        // The fallback comes from Default, which is a bool for registered boolean keys and is
        // parsed when it is text. Stored text such as "-1" from an ini or "True" from the registry
        // parses to true, and unparsable text yields the fallback.
        bool fallback = false;
        if (Default.typeId() == QMetaType::Bool)
            fallback = Default.toBool();
        else if (!textToBool(variantText(Default), fallback))
            fallback = false;
        switch (Value.typeId()) {
        case QMetaType::Bool: return Value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong: return Value.toLongLong() != 0;
        case QMetaType::QString: {
            bool b = false;
            return textToBool(Kind == skPassword ? GetAsString() : Value.toString(), b) ? b : fallback;
        }
        default: return fallback;
        }
    } catch (const std::exception&) {
        return false;
    }
}

int TSettingValue::GetAsInteger() const
{
    using namespace uCustomManagerSettings_detail;
    int n = 0;
    // A bool Value is not converted: an integer read of a value stored as a bool gets the number
    // parsed from Default, or 0. For example, Value "12" gives 12, and Value "abc" with Default 5
    // gives 5.
    if (Value.typeId() == QMetaType::Int)
        return Value.toInt();
    if (Value.typeId() != QMetaType::Bool && textToInt(variantText(Value), n))
        return n;
    if (textToInt(variantText(Default), n))
        return n;
    return 0;
}

void TSettingValue::SetAsString(const QString& text)
{
    QString t = text;
    // #13#10 is the line-break marker that SaveGlobalValues writes to the registry; here it turns
    // back into CR LF.
    t.replace(QLatin1String("#13#10"), uCustomManagerSettings_detail::crlf);
    if (Kind == skPassword)
        Value = uCustomManagerSettings_detail::encipher(t);
    else
        Value = t;
    // Setting the connection-type text also updates the owning item's ConnectionType, which
    // IsBridgeConnection reads. "Tunnel " gives ctHTTPTunnel, "BRIDGE" gives ctBridge, and
    // anything else gives ctDirect.
    if (Owner && Name == QLatin1String("DatabaseConnectionType")) {
        const QString type = t.trimmed().toLower();
        Owner->ConnectionType = type == QLatin1String("tunnel") ? ctHTTPTunnel
                                : type == QLatin1String("bridge") ? ctBridge
                                                                  : ctDirect;
    }
}

void TSettingValue::SetAsBool(bool value)
{
    // The bool is stored as it is, whatever Kind says; the getters convert it on reading.
    Value = value;
}

void TSettingValue::SetAsInteger(int value)
{
    Value = value;
}

// Compares text from a snapshot line with the current value by kind. For a boolean, "True" and
// "-1" both match true; for an integer, " 7" matches 7. Other kinds compare the displayed text
// exactly, so a password compares in deciphered form.
bool TSettingValue::SameAs(const QString& text) const
{
    using namespace uCustomManagerSettings_detail;
    try {
        if (Kind == skBoolean) {
            bool b = false;
            return textToBool(text, b) && b == GetAsBool();
        }
        if (Kind == skInteger) {
            int n = 0;
            return textToInt(text, n) && n == GetAsInteger();
        }
        return text == GetAsString();
    } catch (const std::exception&) {
        return false;
    }
}

QString TSettingValue::IniText() const
{
    using namespace uCustomManagerSettings_detail;
    switch (Kind) {
    // Booleans are written as -1 or 0. A password's text, with its breaks encoded, is enciphered
    // again rather than quoted; other text is encoded and then quoted.
    case skBoolean: return GetAsBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case skInteger: return QString::number(GetAsInteger());
    case skPassword: return encipher(breaksToIni(GetAsString()));
    default: return quoteForIni(breaksToIni(GetAsString()));
    }
}

void TSettingValue::SaveToIni(TMemIni& ini, const QString& section) const
{
    ini.WriteString(section, Name, IniText());
}

void TSettingValue::LoadFromIni(const TMemIni& ini, const QString& section)
{
    using namespace uCustomManagerSettings_detail;
    QString entry = Name;
    // When no entry exists under Name, the first legacy name present in the section is used
    // instead. The legacy list is comma-separated and each name is trimmed.
    if (!ini.ValueExists(section, entry) && Settings) {
        for (const QString& former : Settings->GetLegacyKeyName(Name).split(u',', Qt::SkipEmptyParts)) {
            if (ini.ValueExists(section, former.trimmed())) {
                entry = former.trimmed();
                break;
            }
        }
    }
    const QString defaultText = variantText(Default);
    try {
        switch (Kind) {
        case skBoolean: {
            bool b = false;
            // Missing or unparsable text falls back to the parsed default, and to false when the
            // default does not parse either.
            if (textToBool(ini.ReadString(section, entry, defaultText), b))
                SetAsBool(b);
            else
                SetAsBool(textToBool(defaultText, b) && b);
            break;
        }
        case skInteger: {
            int n = 0;
            // For a missing or non-numeric entry, the default's number is used, and 0 when that
            // does not parse either.
            if (textToInt(ini.ReadString(section, entry, defaultText), n) || textToInt(defaultText, n))
                SetAsInteger(n);
            else
                SetAsInteger(0);
            break;
        }
        case skPassword: {
            const QString stored = ini.ReadString(section, entry, QString());
            // A present but empty entry gives an empty password; only a missing entry takes the
            // default.
            QString plain = stored.isEmpty() && !ini.ValueExists(section, entry) ? defaultText : decipher(stored);
            SetAsString(plain.replace(QLatin1String("/r/n"), crlf));
            break;
        }
        default: {
            // The default also goes through unquoting and break decoding, so a missing entry
            // yields the same text as a stored default.
            QString text = unquoteFromIni(ini.ReadString(section, entry, defaultText));
            SetAsString(text.replace(QLatin1String("/r/n"), crlf));
            break;
        }
        }
    } catch (const std::exception& e) {
        // The error is logged and the value keeps what it held, so the item's other values still
        // load.
        LogException(e, QStringLiteral("TSettingValue.LoadFromIni()"));
    }
}

// ---------------------------------------------------------------------------------------
// records

void InitMySQLSettings(TMySQLSettings& settings)
{
    // The record is reset first and the nested records are initialized after, because the
    // whole-record assignment would otherwise overwrite them.
    settings = TMySQLSettings();
    InitSSHClientSettings(settings.SSH);
    InitHTTPTunnelSettings(settings.HTTPTunnel);
}

void InitHTTPTunnelSettings(THTTPTunnelSettings& settings)
{
    settings = THTTPTunnelSettings();
    // A tunnel's proxy starts at port 8080, as does a bridge's below.
    InitProxySettings(settings.Proxy, 8080);
}

void InitBridgeSettings(TBridgeSettings& settings)
{
    settings = TBridgeSettings();
    InitProxySettings(settings.Proxy, 8080);
}

// ---------------------------------------------------------------------------------------
// TConfigItem

TConfigItem::TConfigItem(const QString& name, TCustomManagerSettings* settings) : Settings(settings), Name(name)
{
    // The adds are bracketed by an update, so the key index is built once at EndUpdate rather than
    // after each add. Only config-scoped keys become values, and with null settings the item has
    // none.
    BeginUpdate();
    if (settings)
        for (const TRegValueInfo* info : settings->KeyInfoList())
            if (IsConfigListTypes(info->Scope))
                AddValue(*info);
    EndUpdate();
}

TConfigItem::~TConfigItem() = default;

void TConfigItem::BeginUpdate()
{
    ++UpdateCount;
}

void TConfigItem::EndUpdate()
{
    // Nested Begin/End pairs rebuild the index only when the outermost one ends.
    if (--UpdateCount == 0)
        rebuildIndex();
}

void TConfigItem::rebuildIndex()
{
    ValuesByKey.clear();
    // QHash::insert replaces, so when two values share a normalized name, the later one wins the
    // lookup.
    for (const auto& v : ValuesByIndex)
        ValuesByKey.insert(NormalizeSettingKey(v->Name), v.get());
}

void TConfigItem::AddValue(const TRegValueInfo& info)
{
    QMutexLocker lock(&Lock);
    ValuesByIndex.push_back(std::make_unique<TSettingValue>(info, this, Settings));
    // While an update is open, lookups by key cannot see the new value until EndUpdate rebuilds
    // the index.
    if (UpdateCount == 0)
        rebuildIndex();
}

TSettingValue* TConfigItem::FindValue(const QString& key) const
{
    // Takes no lock itself; the public getters and setters take Lock before calling it.
    return ValuesByKey.value(NormalizeSettingKey(key), nullptr);
}

QString TConfigItem::GetString(const QString& key) const
{
    // An unknown key gives an empty string here, false or 0 in the two getters below, while the
    // setters further down throw ESettingsError.
    QMutexLocker lock(&Lock);
    const TSettingValue* v = FindValue(key);
    return v ? v->GetAsString() : QString();
}

bool TConfigItem::GetBool(const QString& key) const
{
    QMutexLocker lock(&Lock);
    const TSettingValue* v = FindValue(key);
    return v && v->GetAsBool();
}

int TConfigItem::GetInteger(const QString& key) const
{
    QMutexLocker lock(&Lock);
    const TSettingValue* v = FindValue(key);
    return v ? v->GetAsInteger() : 0;
}

namespace uCustomManagerSettings_detail {
TSettingValue* requireValue(const TConfigItem& item, const QString& key)
{
    TSettingValue* v = item.FindValue(key);
    if (!v)
        throw ESettingsError(QStringLiteral("Not found registered constants \"%1\"").arg(key));
    return v;
}
} // namespace uCustomManagerSettings_detail

void TConfigItem::SetString(const QString& key, const QString& text)
{
    QMutexLocker lock(&Lock);
    uCustomManagerSettings_detail::requireValue(*this, key)->SetAsString(text);
}

void TConfigItem::SetBool(const QString& key, bool value)
{
    QMutexLocker lock(&Lock);
    uCustomManagerSettings_detail::requireValue(*this, key)->SetAsBool(value);
}

void TConfigItem::SetInteger(const QString& key, int value)
{
    QMutexLocker lock(&Lock);
    uCustomManagerSettings_detail::requireValue(*this, key)->SetAsInteger(value);
}

bool TConfigItem::ValueExists(const QString& key) const
{
    QMutexLocker lock(&Lock);
    return FindValue(key) != nullptr;
}

bool TConfigItem::UsesEmbeddedServer() const
{
    // A bridge connection always counts as embedded. Otherwise the UseEmbeddedServer flag decides,
    // and it reads as false when that key is not registered.
    return IsBridge() || (ValueExists(QStringLiteral("UseEmbeddedServer")) && GetBool(QStringLiteral("UseEmbeddedServer")));
}

bool TConfigItem::UsesSSH() const
{
    return IsDirect() && GetBool(QStringLiteral("UseSSH"));
}

QString TConfigItem::GetAfterConnectionScript() const
{
    return GetString(QStringLiteral("AfterConnectionScript"));
}

bool TConfigItem::HasAfterConnectionScript() const
{
    // A script made only of blanks counts as none.
    return ValueExists(QStringLiteral("AfterConnectionScript")) && !GetAfterConnectionScript().trimmed().isEmpty();
}

QString TConfigItem::GetDatabaseCharset() const
{
    return GetString(QStringLiteral("DatabaseCharset"));
}

TProxySettings TConfigItem::readProxy(const char* prefix, int port) const
{
    // Key names are built from the prefix: "WWW" gives UseWWWProxyServer, UseWWWProxyServerName
    // and so on.
    const QString p = QLatin1String(prefix);
    TProxySettings r;
    InitProxySettings(r, port);
    r.Enabled = GetBool(QStringLiteral("Use%1ProxyServer").arg(p));
    if (!r.Enabled)
        return r;
    r.Host = GetString(QStringLiteral("Use%1ProxyServerName").arg(p)).trimmed();
    // A disabled proxy, or one with a blank host, comes back with Enabled false and otherwise the
    // InitProxySettings values, so callers need to test only Enabled.
    r.Enabled = !r.Host.isEmpty();
    if (!r.Enabled)
        return r;
    r.Port = GetInteger(QStringLiteral("Use%1ProxyServerPort").arg(p));
    r.UserName = GetString(QStringLiteral("Use%1ProxyUserName").arg(p));
    r.Password = GetString(QStringLiteral("Use%1ProxyUserPassword").arg(p));
    return r;
}

void TConfigItem::writeProxy(const char* prefix, const TProxySettings& proxy)
{
    const QString p = QLatin1String(prefix);
    // Enabled is stored only together with a non-blank host, matching readProxy. Every field is
    // written even when the proxy is disabled, so the fields survive re-enabling. An unregistered
    // key makes these setters throw.
    SetBool(QStringLiteral("Use%1ProxyServer").arg(p), proxy.Enabled && !proxy.Host.trimmed().isEmpty());
    SetString(QStringLiteral("Use%1ProxyServerName").arg(p), proxy.Host.trimmed());
    SetInteger(QStringLiteral("Use%1ProxyServerPort").arg(p), proxy.Port);
    SetString(QStringLiteral("Use%1ProxyUserName").arg(p), proxy.UserName);
    SetString(QStringLiteral("Use%1ProxyUserPassword").arg(p), proxy.Password);
}

TProxySettings TConfigItem::GetWWWProxySettings() const
{
    return readProxy("WWW", 8080);
}

void TConfigItem::SetWWWProxySettings(const TProxySettings& s)
{
    writeProxy("WWW", s);
}

TProxySettings TConfigItem::GetFTPProxySettings() const
{
    return readProxy("FTP", 8021);
}

void TConfigItem::SetFTPProxySettings(const TProxySettings& s)
{
    writeProxy("FTP", s);
}

TSSHClientSettings TConfigItem::GetSSHClientSettings() const
{
    TSSHClientSettings s;
    InitSSHClientSettings(s);
    s.UseSSH = GetBool(QStringLiteral("UseSSH"));
    // When UseSSH is off, the other fields keep the InitSSHClientSettings values instead of the
    // stored ones.
    if (!s.UseSSH)
        return s;
    s.SSHHost = GetString(QStringLiteral("SSHHost"));
    s.SSHHostSameAsDBHost = GetBool(QStringLiteral("SSHHostSameAsDBHost"));
    s.SSHUser = GetString(QStringLiteral("SSHUser"));
    s.SSHPassword = GetString(QStringLiteral("SSHPassword"));
    s.LocalTunnelPort = GetInteger(QStringLiteral("LocalTunnelPort"));
    s.RemoteTunnelPort = GetInteger(QStringLiteral("RemoteTunnelPort"));
    s.SSHTimeOut = GetInteger(QStringLiteral("SSHTimeOut"));
    return s;
}

void TConfigItem::SetSSHClientSettings(const TSSHClientSettings& s)
{
    SetBool(QStringLiteral("UseSSH"), s.UseSSH);
    SetString(QStringLiteral("SSHHost"), s.SSHHost);
    SetBool(QStringLiteral("SSHHostSameAsDBHost"), s.SSHHostSameAsDBHost);
    SetString(QStringLiteral("SSHUser"), s.SSHUser);
    SetString(QStringLiteral("SSHPassword"), s.SSHPassword);
    SetInteger(QStringLiteral("LocalTunnelPort"), s.LocalTunnelPort);
    SetInteger(QStringLiteral("RemoteTunnelPort"), s.RemoteTunnelPort);
    SetInteger(QStringLiteral("SSHTimeOut"), s.SSHTimeOut);
}

THTTPTunnelSettings TConfigItem::GetHTTPTunnelSettings() const
{
    THTTPTunnelSettings s;
    InitHTTPTunnelSettings(s);
    s.Use_HTTP_Tunnel = GetBool(QStringLiteral("Use_HTTP_Tunnel"));
    s.HTTP_Tunnel_URL = GetString(QStringLiteral("HTTP_Tunnel_URL"));
    // The tunnel and the bridge both use the WWW proxy keys, so setting one record's proxy changes
    // the other's.
    s.Proxy = GetWWWProxySettings();
    return s;
}

void TConfigItem::SetHTTPTunnelSettings(const THTTPTunnelSettings& s)
{
    SetBool(QStringLiteral("Use_HTTP_Tunnel"), s.Use_HTTP_Tunnel);
    SetString(QStringLiteral("HTTP_Tunnel_URL"), s.HTTP_Tunnel_URL);
    SetWWWProxySettings(s.Proxy);
}

TMySQLSettings TConfigItem::GetMySQLSettings() const
{
    TMySQLSettings s;
    InitMySQLSettings(s);
    s.UseEmbeddedServer = GetBool(QStringLiteral("UseEmbeddedServer"));
    s.DatabaseUrl = GetString(QStringLiteral("DatabaseUrl"));
    s.DatabaseUserName = GetString(QStringLiteral("DatabaseUserName"));
    s.DatabasePassword = GetString(QStringLiteral("DatabasePassword"));
    s.DatabasePort = GetInteger(QStringLiteral("DatabasePort"));
    s.DatabaseName = GetString(QStringLiteral("DatabaseName"));
    s.CommonTablePrefix = GetString(QStringLiteral("CommonTablePrefix"));
    s.DatabaseCharset = GetString(QStringLiteral("DatabaseCharset"));
    s.DatabaseCompressed = GetBool(QStringLiteral("DatabaseCompressed"));
    s.SSH = GetSSHClientSettings();
    s.HTTPTunnel = GetHTTPTunnelSettings();
    return s;
}

void TConfigItem::SetMySQLSettings(const TMySQLSettings& s)
{
    SetBool(QStringLiteral("UseEmbeddedServer"), s.UseEmbeddedServer);
    SetString(QStringLiteral("DatabaseUrl"), s.DatabaseUrl);
    SetString(QStringLiteral("DatabaseUserName"), s.DatabaseUserName);
    SetString(QStringLiteral("DatabasePassword"), s.DatabasePassword);
    SetInteger(QStringLiteral("DatabasePort"), s.DatabasePort);
    SetString(QStringLiteral("DatabaseName"), s.DatabaseName);
    SetString(QStringLiteral("CommonTablePrefix"), s.CommonTablePrefix);
    SetString(QStringLiteral("DatabaseCharset"), s.DatabaseCharset);
    SetBool(QStringLiteral("DatabaseCompressed"), s.DatabaseCompressed);
    SetSSHClientSettings(s.SSH);
    SetHTTPTunnelSettings(s.HTTPTunnel);
}

TBridgeSettings TConfigItem::GetBridgeSettings() const
{
    TBridgeSettings s;
    InitBridgeSettings(s);
    s.BridgeAddress = GetString(QStringLiteral("BridgeAddress")).trimmed();
    s.BridgeLogin = GetString(QStringLiteral("BridgeLogin")).trimmed();
    s.BridgePassword = GetString(QStringLiteral("BridgePassword"));
    s.BridgeDatabaseName = GetString(QStringLiteral("BridgeDatabaseName"));
    s.CommonTablePrefix = GetString(QStringLiteral("CommonTablePrefix"));
    s.DatabaseCharset = GetString(QStringLiteral("DatabaseCharset"));
    s.MaxSendBridgeBlockSize = GetInteger(QStringLiteral("MaxSendBridgeBlockSize"));
    s.Proxy = GetWWWProxySettings();
    return s;
}

void TConfigItem::SetBridgeSettings(const TBridgeSettings& s)
{
    SetString(QStringLiteral("BridgeAddress"), s.BridgeAddress.trimmed());
    SetString(QStringLiteral("BridgeLogin"), s.BridgeLogin.trimmed());
    SetString(QStringLiteral("BridgePassword"), s.BridgePassword);
    SetString(QStringLiteral("BridgeDatabaseName"), s.BridgeDatabaseName);
    SetString(QStringLiteral("CommonTablePrefix"), s.CommonTablePrefix);
    SetString(QStringLiteral("DatabaseCharset"), s.DatabaseCharset);
    SetInteger(QStringLiteral("MaxSendBridgeBlockSize"), s.MaxSendBridgeBlockSize);
    SetWWWProxySettings(s.Proxy);
}

TFTPClientSettings TConfigItem::GetFTPClientSettings() const
{
    TFTPClientSettings s;
    InitFTPClientSettings(s);
    // The protocol is stored as text and converted with StrToFTPProtocol; the setter below stores
    // FTPProtocolToStr's text.
    s.Protocol = StrToFTPProtocol(GetString(QStringLiteral("FTPProtocol")));
    s.Address = GetString(QStringLiteral("FTPAddress"));
    s.Port = GetInteger(QStringLiteral("FTPPort"));
    s.UserName = GetString(QStringLiteral("FTPUserName"));
    s.Password = GetString(QStringLiteral("FTPUserPassword"));
    s.PassiveMode = GetBool(QStringLiteral("FTPPassiveMode"));
    s.ConnectTimeOut = GetInteger(QStringLiteral("FTPConnectTimeOut"));
    s.FolderPermissions = GetString(QStringLiteral("FTPFolderPermissions"));
    s.FilePermissions = GetString(QStringLiteral("FTPFilePermissions"));
    s.Proxy = GetFTPProxySettings();
    return s;
}

void TConfigItem::SetFTPClientSettings(const TFTPClientSettings& s)
{
    SetString(QStringLiteral("FTPProtocol"), FTPProtocolToStr(s.Protocol));
    SetString(QStringLiteral("FTPAddress"), s.Address);
    SetInteger(QStringLiteral("FTPPort"), s.Port);
    SetString(QStringLiteral("FTPUserName"), s.UserName);
    SetString(QStringLiteral("FTPUserPassword"), s.Password);
    SetBool(QStringLiteral("FTPPassiveMode"), s.PassiveMode);
    SetInteger(QStringLiteral("FTPConnectTimeOut"), s.ConnectTimeOut);
    SetString(QStringLiteral("FTPFolderPermissions"), s.FolderPermissions);
    SetString(QStringLiteral("FTPFilePermissions"), s.FilePermissions);
    SetFTPProxySettings(s.Proxy);
}

QString TConfigItem::GetDescription() const
{
    using uCustomManagerSettings_detail::crlf;
    // Builds several lines from shared string constants with English fallbacks. A direct server
    // item reads like "Direct connection", "Server: host", "Port: 3306", "Database name: db",
    // separated by CR LF.
    if (IsBridge())
        return GetSharedStringConstant(QStringLiteral("cvBridgeConnection"), QStringLiteral("Bridge connection")) + crlf
               + GetSharedStringConstant(QStringLiteral("cvLink"), QStringLiteral("Link:")) + u' '
               + GetString(QStringLiteral("BridgeAddress"));
    QString d = GetSharedStringConstant(QStringLiteral("cvDirectConnection"), QStringLiteral("Direct connection")) + crlf;
    if (GetBool(QStringLiteral("UseEmbeddedServer")))
        d += GetSharedStringConstant(QStringLiteral("cvLocalDatabase"), QStringLiteral("Local (Embedded) Database")) + crlf;
    else
        d += GetSharedStringConstant(QStringLiteral("cvServer"), QStringLiteral("Server:")) + u' '
             + GetString(QStringLiteral("DatabaseUrl")) + crlf
             + GetSharedStringConstant(QStringLiteral("cvPort"), QStringLiteral("Port:")) + u' '
             + GetString(QStringLiteral("DatabasePort")) + crlf;
    return d + GetSharedStringConstant(QStringLiteral("cvDatabaseName"), QStringLiteral("Database name:")) + u' '
           + GetString(QStringLiteral("DatabaseName"));
}

void TConfigItem::CopyValuesFrom(const TConfigItem& source)
{
    // Returning early on self-copy avoids locking the same mutex twice. This item is locked first
    // and then the source. Values the source lacks are left as they are.
    if (&source == this)
        return;
    QMutexLocker lock(&Lock);
    QMutexLocker sourceLock(&source.Lock);
    for (const auto& v : ValuesByIndex) {
        const TSettingValue* s = source.FindValue(v->Name);
        if (!s)
            continue;
        v->Value = s->Value; // a password is copied enciphered
        // Assigning Value directly bypasses SetAsString, so the connection type is set again
        // through it to update ConnectionType.
        if (v->Name == QLatin1String("DatabaseConnectionType"))
            v->SetAsString(s->GetAsString());
    }
}

QString TConfigItem::IniSectionName(const QString& configName)
{
    QString s = configName;
    // An ini section header would end early at a bracket, so "Main [A]" is stored as section "Main
    // (A)"; this is why collisionForm treats the two names as equal.
    return s.replace(u'[', u'(').replace(u']', u')');
}

void TConfigItem::SaveToIni(TMemIni& ini) const
{
    QMutexLocker lock(&Lock);
    const QString section = IniSectionName(Name);
    for (const auto& v : ValuesByIndex)
        v->SaveToIni(ini, section);
}

void TConfigItem::LoadFromIni(const TMemIni& ini, bool checkTypes, const QString& sectionName)
{
    using namespace uCustomManagerSettings_detail;
    QMutexLocker lock(&Lock);
    const QString section = sectionName.isEmpty() ? IniSectionName(Name) : sectionName;
    for (const auto& v : ValuesByIndex) {
        // These two are not loaded on their own; the connection-type branch below reads
        // EnablePHPPostGet when it derives the type.
        if (v->Name == QLatin1String("EnablePHPPostGet") || v->Name == QLatin1String("Use_HTTP_Tunnel"))
            continue;
        // checkTypes rejects an item holding a value that is not config-scoped. Registry loading
        // passes true and file import passes false.
        if (checkTypes && !IsConfigListTypes(v->Scope))
            throw ESettingsError(QStringLiteral("not IsConfigListTypes"));
        if (v->Name == QLatin1String("DatabaseConnectionType")) {
            QString type;
            if (ini.ValueExists(section, v->Name)) {
                type = ini.ReadString(section, v->Name, variantText(v->Default));
            } else {
                // Without a stored type, older entries decide. A true EnablePHPPostGet, or its
                // first legacy name, gives "bridge". Otherwise a true UseHTTPTunel gives "tunnel",
                // and anything else gives "direct". Bridge wins over tunnel.
                bool bridge = false;
                QString flagName = QStringLiteral("EnablePHPPostGet");
                if (!ini.ValueExists(section, flagName) && Settings)
                    flagName = Settings->GetLegacyKeyName(flagName).section(u',', 0, 0).trimmed();
                if (!flagName.isEmpty() && ini.ValueExists(section, flagName))
                    textToBool(ini.ReadString(section, flagName, QString()), bridge);
                bool tunnel = false;
                if (!bridge && ini.ValueExists(section, QStringLiteral("UseHTTPTunel")))
                    textToBool(ini.ReadString(section, QStringLiteral("UseHTTPTunel"), QString()), tunnel);
                type = tunnel ? QStringLiteral("tunnel") : bridge ? QStringLiteral("bridge") : QStringLiteral("direct");
            }
            v->SetAsString(type);
            continue;
        }
        if (v->Name == QLatin1String("UseEmbeddedServer") && !ini.ValueExists(section, v->Name)) {
            // Without a stored flag, a DatabaseVersion entry, or else ProtocolVersion, that is
            // blank or mentions "embedded" marks the item embedded. For example "5.7 Embedded"
            // gives true, "5.7" gives false, and with neither entry present the flag is false.
            QString entry = QStringLiteral("DatabaseVersion");
            if (!ini.ValueExists(section, entry))
                entry = QStringLiteral("ProtocolVersion");
            if (ini.ValueExists(section, entry)) {
                const QString version = ini.ReadString(section, entry, QString());
                v->SetAsBool(version.trimmed().isEmpty() || version.toLower().contains(QLatin1String("embedded")));
            } else {
                v->SetAsBool(false);
            }
            continue;
        }
        v->LoadFromIni(ini, section);
    }
}

bool TConfigItem::SaveToIniFile(const QString& fileName) const
{
    try {
        // The existing file is deleted first, so it ends up holding only this item's section,
        // unlike the settings-level SaveToIniFile, which merges. Errors are logged and reported as
        // false.
        if (QFile::exists(fileName) && !QFile::remove(fileName))
            throw EFCreateError(QStringLiteral("Cannot delete file \"%1\"").arg(fileName));
        TMemIni ini;
        SaveToIni(ini);
        uCustomManagerSettings_detail::writeFileAtomically(fileName, UnicodeToAnsi(ini.GetText()));
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TConfigItem.SaveToIniFile()"));
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// TCustomManagerSettings

TCustomManagerSettings::TCustomManagerSettings() = default;

TCustomManagerSettings::~TCustomManagerSettings()
{
    // CurrentConfig may point into either container being released, so it is cleared with them.
    configsByIndex_.clear();
    configsByName_.clear();
    detachedCurrent_.reset();
    CurrentConfig = nullptr;
}

void TCustomManagerSettings::Initialize()
{
    // Registration is bracketed by BeginUpdate and EndUpdate, and AfterRegisterKeys runs after
    // that bracket closes. ManagerSettings calls this before Load.
    BeginUpdate();
    RegisterSettingKeys();
    EndUpdate();
    AfterRegisterKeys();
}

QString TCustomManagerSettings::RegistryFileName() const
{
    // With no file name set, the current-user hive file is used.
    return registryFileName_.isEmpty() ? TRegistryStore::HiveFileName(TRegistryHive::CurrentUser) : registryFileName_;
}

void TCustomManagerSettings::SubscribeSaved(std::function<void(TCustomManagerSettings*)> observer)
{
    // Observers run in subscription order after each successful Save.
    observers_.push_back(std::move(observer));
}

QString TCustomManagerSettings::GetRegistrySettingsListKey() const
{
    // The base class has no registry locations. Load, save and delete reach these methods, catch
    // the exception, log it and report failure until a derived class overrides them.
    throw ESettingsError(QStringLiteral("Method GetRegistrySettingsListKey() need override"));
}

QString TCustomManagerSettings::GetRegistrySettingsKey() const
{
    throw ESettingsError(QStringLiteral("Method GetRegistrySettingsKey() need override"));
}

void TCustomManagerSettings::RegisterSettingKeys()
{
    RegisterKeyTable(CommonSettingKeys());
}

void TCustomManagerSettings::RegisterKeyTable(const TSettingKeyTable& table)
{
    // Defaults come as Latin-1 text. A boolean default is true only when it is exactly "1", and an
    // integer default that does not parse becomes 0.
    for (int i = 0; i < table.Count; ++i) {
        const TSettingKeyDecl& k = table.Keys[i];
        const QString def = QString::fromLatin1(k.Default);
        switch (k.Kind) {
        case skBoolean: RegisterBool(QLatin1String(k.Name), k.Scope, def == QLatin1String("1")); break;
        case skInteger: RegisterInteger(QLatin1String(k.Name), k.Scope, def.toInt()); break;
        case skPassword: RegisterPassword(QLatin1String(k.Name), k.Scope, def); break;
        default: RegisterString(QLatin1String(k.Name), k.Scope, def); break;
        }
    }
}

QString TCustomManagerSettings::GetLegacyKeyName(const QString&) const
{
    // Returns a comma-separated list of former names for a key; the base class has none.
    return QString();
}

TRegValueInfo* TCustomManagerSettings::RegisterBool(const QString& name, quint8 scope, bool defaultValue)
{
    return RegisterKey(name, scope, defaultValue, skBoolean);
}

TRegValueInfo* TCustomManagerSettings::RegisterPassword(const QString& name, quint8 scope, const QString& defaultValue)
{
    return RegisterKey(name, scope, defaultValue, skPassword);
}

TRegValueInfo* TCustomManagerSettings::RegisterInteger(const QString& name, quint8 scope, int defaultValue)
{
    return RegisterKey(name, scope, defaultValue, skInteger);
}

TRegValueInfo* TCustomManagerSettings::RegisterString(const QString& name, quint8 scope, const QString& defaultValue)
{
    return RegisterKey(name, scope, defaultValue, skText);
}

TRegValueInfo* TCustomManagerSettings::RegisterKey(const QString& name, quint8 scope, const QVariant& defaultValue, quint8 kind)
{
    QMutexLocker lock(&Lock);
    const QString key = NormalizeSettingKey(name);
    auto info = std::make_unique<TRegValueInfo>();
    info->Name = name.trimmed();
    info->Default = defaultValue;
    info->Kind = kind;
    info->Scope = scope;
    TRegValueInfo* raw = info.get();
    // Re-registering a key that matches after normalization replaces its info at the same position
    // in keyInfoList_; the old info object is destroyed.
    if (TRegValueInfo* old = keyInfos_.value(key, nullptr)) {
        for (auto& p : keyInfoList_)
            if (p.get() == old)
                p = std::move(info);
    } else {
        keyInfoList_.push_back(std::move(info));
    }
    keyInfos_.insert(key, raw);
    // A key that is not config-scoped also gets a global value, reset to the new default on
    // re-registration. Config keys get values only when a TConfigItem is constructed, so items
    // made earlier lack later keys.
    if (!IsConfigListTypes(scope)) {
        auto value = std::make_unique<TSettingValue>(*raw, nullptr, nullptr);
        if (TSettingValue* old = globalValues_.value(key, nullptr)) {
            for (auto& p : globalList_)
                if (p.get() == old)
                    p = std::move(value);
        } else {
            globalList_.push_back(std::move(value));
        }
        // The scan points the index at the entry now held in globalList_ for this key.
        for (const auto& p : globalList_)
            if (NormalizeSettingKey(p->Name) == key)
                globalValues_.insert(key, p.get());
    }
    return raw;
}

const TRegValueInfo* TCustomManagerSettings::KeyInfo(const QString& key) const
{
    QMutexLocker lock(&Lock);
    return keyInfos_.value(NormalizeSettingKey(key), nullptr);
}

std::vector<const TRegValueInfo*> TCustomManagerSettings::KeyInfoList() const
{
    QMutexLocker lock(&Lock);
    std::vector<const TRegValueInfo*> list;
    for (const auto& p : keyInfoList_)
        list.push_back(p.get());
    return list;
}

TSettingValue* TCustomManagerSettings::FindGlobal(const QString& key) const
{
    const QString k = NormalizeSettingKey(key);
    if (TSettingValue* v = globalValues_.value(k, nullptr))
        return v;
    // Former names from GetLegacyKeyName are tried in order when the key itself has no global
    // value; the first match is returned.
    for (const QString& former : GetLegacyKeyName(k).split(u',', Qt::SkipEmptyParts))
        if (TSettingValue* v = globalValues_.value(NormalizeSettingKey(former), nullptr))
            return v;
    return nullptr;
}

TSettingValue* TCustomManagerSettings::FindValue(const QString& key) const
{
    const QString k = NormalizeSettingKey(key);
    const TRegValueInfo* info = keyInfos_.value(k, nullptr);
    // A config-scoped key resolves only in the current configuration and throws when there is none
    // or the item lacks the key. Any other key goes to the globals and gives null when absent.
    if (info && IsConfigListTypes(info->Scope)) {
        TSettingValue* v = CurrentConfig ? CurrentConfig->FindValue(k) : nullptr;
        if (!v)
            throw ESettingsError(QStringLiteral("Not found registered constants \"%1\"").arg(key));
        return v;
    }
    return FindGlobal(k);
}

QString TCustomManagerSettings::GetString(const QString& key) const
{
    QMutexLocker lock(&Lock);
    const TSettingValue* v = FindValue(key);
    if (!v)
        return QString();
    // The owning item's lock is taken inside the settings lock, the same order used throughout
    // this file.
    if (v->Owner) {
        QMutexLocker itemLock(&v->Owner->Lock);
        return v->GetAsString();
    }
    return v->GetAsString();
}

bool TCustomManagerSettings::GetBool(const QString& key) const
{
    QMutexLocker lock(&Lock);
    const TSettingValue* v = FindValue(key);
    if (!v)
        return false;
    if (v->Owner) {
        QMutexLocker itemLock(&v->Owner->Lock);
        return v->GetAsBool();
    }
    return v->GetAsBool();
}

int TCustomManagerSettings::GetInteger(const QString& key) const
{
    QMutexLocker lock(&Lock);
    const TSettingValue* v = FindValue(key);
    if (!v)
        return 0;
    if (v->Owner) {
        QMutexLocker itemLock(&v->Owner->Lock);
        return v->GetAsInteger();
    }
    return v->GetAsInteger();
}

bool TCustomManagerSettings::ValueExists(const QString& key) const
{
    QMutexLocker lock(&Lock);
    const TRegValueInfo* info = keyInfos_.value(NormalizeSettingKey(key), nullptr);
    if (!info)
        return false;
    // Reports registration, not a stored value: a config key counts only while a current
    // configuration is set.
    return !IsConfigListTypes(info->Scope) || CurrentConfig != nullptr;
}

TSettingValue* TCustomManagerSettings::ValueForWrite(const QString& key, quint8 kind)
{
    const QString k = NormalizeSettingKey(key);
    const TRegValueInfo* info = keyInfos_.value(k, nullptr);
    if (info && IsConfigListTypes(info->Scope))
        return FindValue(k);
    if (TSettingValue* v = globalValues_.value(k, nullptr))
        return v;
    // Writing an unknown key registers it as a run-state global of the given kind with an empty
    // default, so a new name is created rather than rejected. A password kind falls to text. A
    // missing config key still throws through FindValue.
    switch (kind) {
    case skBoolean: RegisterBool(key, ssRunState, false); break;
    case skInteger: RegisterInteger(key, ssRunState, 0); break;
    default: RegisterString(key, ssRunState, QString()); break;
    }
    return globalValues_.value(k, nullptr);
}

void TCustomManagerSettings::SetString(const QString& key, const QString& text)
{
    QMutexLocker lock(&Lock);
    TSettingValue* v = ValueForWrite(key, skText);
    if (v->Owner) {
        QMutexLocker itemLock(&v->Owner->Lock);
        v->SetAsString(text);
    } else {
        v->SetAsString(text);
    }
}

void TCustomManagerSettings::SetBool(const QString& key, bool value)
{
    QMutexLocker lock(&Lock);
    TSettingValue* v = ValueForWrite(key, skBoolean);
    if (v->Owner) {
        QMutexLocker itemLock(&v->Owner->Lock);
        v->SetAsBool(value);
    } else {
        v->SetAsBool(value);
    }
}

void TCustomManagerSettings::SetInteger(const QString& key, int value)
{
    QMutexLocker lock(&Lock);
    TSettingValue* v = ValueForWrite(key, skInteger);
    if (v->Owner) {
        QMutexLocker itemLock(&v->Owner->Lock);
        v->SetAsInteger(value);
    } else {
        v->SetAsInteger(value);
    }
}

void TCustomManagerSettings::DeleteValue(const QString& key)
{
    QMutexLocker lock(&Lock);
    const QString k = NormalizeSettingKey(key);
    TSettingValue* v = globalValues_.value(k, nullptr);
    // Only global values are deleted; a config key or an unknown key returns without touching the
    // registry.
    if (!v)
        return;
    globalValues_.remove(k);
    for (auto it = globalList_.begin(); it != globalList_.end(); ++it) {
        if (it->get() == v) {
            globalList_.erase(it);
            break;
        }
    }
    // A registry error is logged, and the in-memory removal stands.
    try {
        TRegistryStore reg(RegistryFileName());
        if (reg.OpenKey(GetRegistrySettingsKey(), true))
            reg.DeleteValue(key);
        reg.CloseKey();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.DeleteValue()"));
    }
}

bool TCustomManagerSettings::Load()
{
    bool result = false;
    // Configurations load only when the globals did. A current item is chosen either way, a
    // default one being made when none exists. FirstStart is set when either step failed.
    if (LoadGlobalValues())
        result = LoadConfigurations();
    SelectCurrentConfig();
    FirstStart = !result;
    return result;
}

bool TCustomManagerSettings::Save()
{
    // Configurations are saved before globals. If either fails, observers are not notified.
    if (!SaveConfigurations() || !SaveGlobalValues())
        return false;
    for (const auto& observer : observers_)
        observer(this);
    return true;
}

bool TCustomManagerSettings::SaveGlobalValues()
{
    QMutexLocker lock(&Lock);
    if (globalList_.empty())
        return true;
    try {
        TRegistryStore reg(RegistryFileName());
        if (!reg.OpenKey(GetRegistrySettingsKey(), true))
            return false;
        for (const auto& v : globalList_) {
            // a password stays enciphered at rest
            QString text = v->Kind == skPassword ? v->Value.toString() : v->GetAsString();
            text.replace(uCustomManagerSettings_detail::crlf, QLatin1String("#13#10"));
            reg.WriteString(NormalizeSettingKey(v->Name), text);
        }
        return reg.Flush();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.SaveGlobalValues()"));
        return false;
    }
}

bool TCustomManagerSettings::LoadGlobalValues()
{
    QMutexLocker lock(&Lock);
    try {
        TRegistryStore reg(RegistryFileName());
        if (!reg.OpenKeyReadOnly(GetRegistrySettingsKey()))
            return false;
        const QStringList names = reg.GetValueNames();
        std::vector<std::pair<QString, QString>> stored; // name, text
        for (const QString& name : names) {
            const TRegValueInfo* info = keyInfos_.value(NormalizeSettingKey(name), nullptr);
            // Registry values whose names are config-scoped keys are ignored; they belong in the
            // configuration list.
            if (info && IsConfigListTypes(info->Scope))
                continue;
            stored.emplace_back(name, reg.ReadString(name));
        }
        // A match is removed from stored, so each registry value feeds at most one global, and
        // whatever remains was matched by no name. The comparison ignores case.
        auto take = [&stored](const QString& name, QString& text) {
            for (auto it = stored.begin(); it != stored.end(); ++it) {
                if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
                    text = it->second;
                    stored.erase(it);
                    return true;
                }
            }
            return false;
        };
        std::vector<TSettingValue*> values;
        for (const auto& v : globalList_)
            values.push_back(v.get());
        for (TSettingValue* v : values) {
            QString text;
            bool found = take(NormalizeSettingKey(v->Name), text);
            if (!found)
                for (const QString& former : GetLegacyKeyName(v->Name).split(u',', Qt::SkipEmptyParts))
                    if ((found = take(former.trimmed(), text)))
                        break;
            if (!found)
                continue;
            // A password is kept as the stored cipher text, so it is not enciphered twice.
            if (v->Kind == skPassword)
                v->Value = text; // kept enciphered
            else
                v->SetAsString(text);
        }
        // Left-over values become run-state string globals, so they are written back by the next
        // save.
        for (const auto& [name, text] : stored) {
            RegisterString(name, ssRunState, QString());
            SetString(name, text);
        }
        // A key that exists but holds no values counts as not loaded.
        return !names.isEmpty();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.LoadGlobalValues()"));
        return false;
    }
}

QStringList TCustomManagerSettings::GetAllValues() const
{
    QMutexLocker lock(&Lock);
    QStringList lines;
    // Lines take the form name=value, globals first and then the current configuration; passwords
    // appear deciphered.
    for (const auto& v : globalList_)
        lines << NormalizeSettingKey(v->Name) + u'=' + v->GetAsString();
    if (CurrentConfig) {
        QMutexLocker itemLock(&CurrentConfig->Lock);
        for (const auto& v : CurrentConfig->ValuesByIndex)
            lines << NormalizeSettingKey(v->Name) + u'=' + v->GetAsString();
    }
    return lines;
}

void TCustomManagerSettings::TakeSnapshot()
{
    QMutexLocker lock(&Lock);
    Snapshot = std::make_unique<QStringList>(GetAllValues());
}

bool TCustomManagerSettings::IsChangedSinceSnapshot() const
{
    QMutexLocker lock(&Lock);
    // Without a snapshot, nothing counts as changed.
    if (!Snapshot)
        return false;
    QHash<QString, QString> snap;
    for (const QString& line : *Snapshot) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = line.left(eq);
        // The first line for each name is kept.
        if (!snap.contains(name))
            snap.insert(name, line.mid(eq + 1));
    }
    for (const auto& info : keyInfoList_) {
        // Only keys whose scope IsConnectionTypes accepts are compared. A missing value or
        // snapshot line counts as a change. A snapshot line "True" matches a current boolean true.
        if (!IsConnectionTypes(info->Scope))
            continue;
        const QString k = NormalizeSettingKey(info->Name);
        const TSettingValue* v = CurrentConfig ? CurrentConfig->FindValue(k) : nullptr;
        if (!v || !snap.contains(k) || !v->SameAs(snap.value(k)))
            return true;
    }
    return false;
}

void TCustomManagerSettings::FreeSnapshot()
{
    QMutexLocker lock(&Lock);
    Snapshot.reset();
}

bool TCustomManagerSettings::IsBridgeConnection() const
{
    QMutexLocker lock(&Lock);
    return CurrentConfig && CurrentConfig->ConnectionType == ctBridge;
}

bool TCustomManagerSettings::IsHTTPTunnelConnection() const
{
    QMutexLocker lock(&Lock);
    return CurrentConfig && CurrentConfig->ConnectionType != ctBridge && CurrentConfig->ConnectionType == ctHTTPTunnel;
}

// ---- the configuration list

void TCustomManagerSettings::RebuildConfigIndex()
{
    configsByIndex_.clear();
    // Index positions follow configsByName_'s iteration order and are rebuilt after every change,
    // so an index obtained earlier may name another item. hasIndexMap_ marks that there is a list
    // to save.
    for (const auto& [name, item] : configsByName_)
        configsByIndex_.push_back(item.get());
    hasIndexMap_ = true;
}

TConfigItem* TCustomManagerSettings::FindCollidingConfigItem(const QString& name, const TConfigItem* except) const
{
    QMutexLocker lock(&Lock);
    const QString form = uCustomManagerSettings_detail::collisionForm(name);
    // Each stored name is folded and compared; except lets a rename ignore the item being renamed.
    for (const auto& [n, item] : configsByName_)
        if (item.get() != except && uCustomManagerSettings_detail::collisionForm(n) == form)
            return item.get();
    return nullptr;
}

void TCustomManagerSettings::CheckConfigNameIsFree(const QString& name, const TConfigItem* except) const
{
    if (FindCollidingConfigItem(name, except))
        throw EConfigNameExists(GetSharedStringConstant(QStringLiteral("cvConfigurationNameExists"),
                                                        QStringLiteral("Configuration with this name already exists")));
}

TConfigItem* TCustomManagerSettings::AddConfigItem(const QString& name)
{
    QMutexLocker lock(&Lock);
    // Throws EConfigNameExists for a name equal to an existing one after bracket, code-page and
    // case folding. The new item gets the currently registered keys with their defaults.
    CheckConfigNameIsFree(name);
    auto item = std::make_unique<TConfigItem>(name, this);
    TConfigItem* raw = item.get();
    configsByName_[name] = std::move(item);
    RebuildConfigIndex();
    return raw;
}

void TCustomManagerSettings::InsertConfigItem(std::unique_ptr<TConfigItem> item)
{
    QMutexLocker lock(&Lock);
    CheckConfigNameIsFree(item->Name);
    // The item is pointed at this object; its values keep the Settings pointer they got at
    // construction.
    item->Settings = this;
    const QString name = item->Name;
    configsByName_[name] = std::move(item);
    RebuildConfigIndex();
}

bool TCustomManagerSettings::AddLoadedConfigItem(std::unique_ptr<TConfigItem> item, const QString& context)
{
    // A colliding item is logged and dropped instead of throwing, so one bad stored entry does not
    // stop the rest from loading.
    if (FindCollidingConfigItem(item->Name)) {
        WriteLogLine(QStringLiteral("The configuration \"%1\" is skipped: its name collides with another one").arg(item->Name),
                     context);
        return false;
    }
    InsertConfigItem(std::move(item));
    return true;
}

TConfigItem* TCustomManagerSettings::CloneConfigItem(const TConfigItem* source, const QString& newName)
{
    QMutexLocker lock(&Lock);
    TConfigItem* copy = AddConfigItem(newName);
    // A null source leaves the copy at its defaults; passwords are copied enciphered.
    if (source)
        copy->CopyValuesFrom(*source);
    return copy;
}

bool TCustomManagerSettings::DeleteConfigItem(const QString& name)
{
    QMutexLocker lock(&Lock);
    try {
        auto it = configsByName_.find(name);
        if (it == configsByName_.end())
            return false;
        std::unique_ptr<TConfigItem> item = std::move(it->second);
        configsByName_.erase(it);
        RebuildConfigIndex();
        // Clearing the stored name sends the next selection to the first item.
        if (name == GetCurrentConfigName())
            SetString(QStringLiteral("CurrentConfigName"), QString());
        // The current item stays alive in detachedCurrent_, so CurrentConfig remains usable until
        // SelectCurrentConfig picks another.
        if (item.get() == CurrentConfig)
            detachedCurrent_ = std::move(item); // released when another one is made current
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.DeleteConfigItem()"));
        return false;
    }
}

void TCustomManagerSettings::RenameConfigItem(TConfigItem* item, const QString& newName)
{
    QMutexLocker lock(&Lock);
    auto it = item ? configsByName_.find(item->Name) : configsByName_.end();
    if (it == configsByName_.end() || it->second.get() != item)
        throw ESettingsError(QStringLiteral("Not fount item name \"%1\"").arg(item ? item->Name : QString()));
    // Renaming to the same name does nothing. A name colliding with another item throws and leaves
    // the item unchanged. The map is keyed by name, so the entry moves under the new key.
    if (newName == item->Name)
        return;
    CheckConfigNameIsFree(newName, item);
    std::unique_ptr<TConfigItem> owned = std::move(it->second);
    configsByName_.erase(it);
    owned->Name = newName;
    configsByName_[newName] = std::move(owned);
    RebuildConfigIndex();
}

TConfigItem* TCustomManagerSettings::FindConfigItem(const QString& name) const
{
    QMutexLocker lock(&Lock);
    auto it = configsByName_.find(name);
    return it == configsByName_.end() ? nullptr : it->second.get();
}

QStringList TCustomManagerSettings::GetConfigNames() const
{
    QMutexLocker lock(&Lock);
    QStringList names;
    // Names are returned trimmed, so they may differ from the keys FindConfigItem expects.
    for (const TConfigItem* item : configsByIndex_)
        names << item->Name.trimmed();
    return names;
}

void TCustomManagerSettings::GetSortedConfigNames(QStringList& strings) const
{
    strings = GetConfigNames();
    strings.sort();
}

int TCustomManagerSettings::GetConfigCount() const
{
    QMutexLocker lock(&Lock);
    return int(configsByIndex_.size());
}

TConfigItem* TCustomManagerSettings::GetConfigItemByIndex(int index) const
{
    QMutexLocker lock(&Lock);
    // An index out of range gives null.
    return index >= 0 && index < int(configsByIndex_.size()) ? configsByIndex_[index] : nullptr;
}

QString TCustomManagerSettings::GetConfigDescription(const QString& name) const
{
    const TConfigItem* item = FindConfigItem(name);
    return item ? item->GetDescription() : QString();
}

QString TCustomManagerSettings::GetCurrentConfigName() const
{
    return GetString(QStringLiteral("CurrentConfigName"));
}

void TCustomManagerSettings::SetCurrentConfigName(const QString& name)
{
    QMutexLocker lock(&Lock);
    SetString(QStringLiteral("CurrentConfigName"), name);
    SelectCurrentConfig();
}

void TCustomManagerSettings::ChangeCurrentConfig(const QString& name)
{
    // Goes through the global instance, not through this object.
    ManagerSettings()->SetCurrentConfigName(name);
}

void TCustomManagerSettings::SelectCurrentConfig()
{
    QMutexLocker lock(&Lock);
    TConfigItem* chosen = nullptr;
    // Selection tries the exact name, then a collision-form match, then the first indexed item;
    // with no items, a default one is made. A stored "Main [A]" finds item "Main (A)", and the
    // stored name becomes "Main (A)".
    if (configsByName_.empty()) {
        chosen = CreateDefaultConfigItem();
        SetString(QStringLiteral("CurrentConfigName"), chosen->Name);
    } else {
        const QString wanted = GetString(QStringLiteral("CurrentConfigName"));
        chosen = FindConfigItem(wanted);
        if (!chosen && !wanted.trimmed().isEmpty()) {
            // a name with brackets comes back from the stored list with parentheses
            chosen = FindCollidingConfigItem(wanted);
            if (chosen)
                SetString(QStringLiteral("CurrentConfigName"), chosen->Name);
        }
        if (!chosen) {
            chosen = configsByIndex_.front();
            SetString(QStringLiteral("CurrentConfigName"), chosen->Name);
        }
    }
    CurrentConfig = chosen;
    // The detached item is freed only once another item is current.
    if (detachedCurrent_ && detachedCurrent_.get() != chosen)
        detachedCurrent_.reset();
}

void TCustomManagerSettings::ClearConfigItems()
{
    QMutexLocker lock(&Lock);
    CurrentConfig = nullptr;
    detachedCurrent_.reset();
    configsByIndex_.clear();
    configsByName_.clear();
    // An empty list still counts as built, so a later save writes an empty list.
    hasIndexMap_ = true;
}

TConfigItem* TCustomManagerSettings::CreateDefaultConfigItem()
{
    // Goes through AddConfigItem, so this name follows the same collision rule as any other.
    return AddConfigItem(QStringLiteral("Embedded (Default Sample Data)"));
}

bool TCustomManagerSettings::SaveConfigurations()
{
    QMutexLocker lock(&Lock);
    // Nothing is written until the list has been built or cleared at least once.
    if (!hasIndexMap_)
        return true;
    try {
        TRegistryStore reg(RegistryFileName());
        if (!reg.OpenKey(GetRegistrySettingsListKey(), true))
            return false;
        TMemIni ini;
        for (const TConfigItem* item : configsByIndex_)
            item->SaveToIni(ini);
        // All items go into one ini text, which is converted to the 8-bit code page, base64
        // encoded and stored under the single value ConfigList_1.
        reg.WriteString(QStringLiteral("ConfigList_1"),
                        QString::fromLatin1(Base64EncodeA(UnicodeToAnsi(ini.GetText()))));
        return reg.Flush();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.SaveConfigurations()"));
        return false;
    }
}

bool TCustomManagerSettings::LoadConfigurations()
{
    QMutexLocker lock(&Lock);
    try {
        // The current list is cleared first, so a failed read leaves no items and
        // SelectCurrentConfig then makes the default one.
        ClearConfigItems();
        TRegistryStore reg(RegistryFileName());
        if (!reg.OpenKeyReadOnly(GetRegistrySettingsListKey()) || !reg.ValueExists(QStringLiteral("ConfigList_1")))
            return false;
        TMemIni ini;
        ini.SetText(AnsiToUnicode(Base64DecodeA(reg.ReadString(QStringLiteral("ConfigList_1")))));
        const QStringList sections = ini.ReadSections();
        for (const QString& section : sections) {
            // Each non-blank section becomes an item named after it, and colliding names are
            // skipped and logged. The result is true when the text had any section, even if every
            // one was skipped.
            if (section.trimmed().isEmpty())
                continue;
            auto item = std::make_unique<TConfigItem>(section, this);
            item->LoadFromIni(ini, true, section);
            AddLoadedConfigItem(std::move(item), QStringLiteral("TCustomManagerSettings.LoadConfigurations()"));
        }
        return !sections.isEmpty();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.LoadConfigurations()"));
        return false;
    }
}

bool TCustomManagerSettings::SaveToIniFile(const QString& fileName, const QString& configName) const
{
    using namespace uCustomManagerSettings_detail;
    QMutexLocker lock(&Lock);
    try {
        TMemIni ini;
        if (QFile::exists(fileName))
            ini.SetText(iniFileText(readFileBytes(fileName)));
        // A blank configName writes all items and an unknown name writes none; the globals are
        // written to GlobalManagerSettingsSection in both cases.
        if (configName.trimmed().isEmpty()) {
            for (const TConfigItem* item : configsByIndex_)
                item->SaveToIni(ini);
        } else if (const TConfigItem* item = FindConfigItem(configName)) {
            item->SaveToIni(ini);
        }
        for (const auto& v : globalList_)
            v->SaveToIni(ini, QStringLiteral("GlobalManagerSettingsSection"));
        writeFileAtomically(fileName, UnicodeToAnsi(ini.GetText()));
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCustomManagerSettings.SaveToIniFile()"));
        return false;
    }
}

void TCustomManagerSettings::LoadFromIniFile(const QString& fileName, QStringList& names)
{
    using namespace uCustomManagerSettings_detail;
    QMutexLocker lock(&Lock);
    names.clear();
    const QString globalSection = QStringLiteral("GlobalManagerSettingsSection");
    try {
        TMemIni ini;
        ini.SetText(iniFileText(readFileBytes(fileName)));
        QStringList sections = ini.ReadSections();
        // A file without sections only raises a warning; names stays empty.
        if (sections.isEmpty()) {
            ConfigImportWarning()(GetSharedStringConstantFmt(QStringLiteral("cvFileIncorrect"), {fileName},
                                                             QStringLiteral("File \"%s\" is incorrect.")));
            return;
        }
        bool hasGlobal = false;
        // The loop runs in reverse, so removeAt does not shift indexes still to be checked; every
        // case variant of the global section is removed.
        for (qsizetype i = sections.size() - 1; i >= 0; --i) {
            if (sections[i].compare(globalSection, Qt::CaseInsensitive) == 0) {
                sections.removeAt(i);
                hasGlobal = true;
            }
        }
        for (const QString& section : sections) {
            if (TConfigItem* existing = FindConfigItem(section)) {
                const QString question = GetSharedStringConstantFmt(QStringLiteral("TPreferences_ReplaceExist"), {section},
                                                                    QStringLiteral("Replace existing configuration \"%s\"?"));
                // Declined replacements are skipped. A replacement loads over the item's values,
                // and entries missing from the section take their registered defaults.
                if (!ConfigImportConfirmation()(question))
                    continue;
                existing->LoadFromIni(ini, false, section);
                names << section;
                continue;
            }
            // A name that collides only after folding is refused with a warning instead of being
            // imported.
            if (FindCollidingConfigItem(section)) {
                ConfigImportWarning()(GetSharedStringConstant(QStringLiteral("cvConfigurationNameExists"),
                                                              QStringLiteral("Configuration with this name already exists"))
                                      + QLatin1String(": ") + section);
                continue;
            }
            TConfigItem* item = AddConfigItem(section);
            item->LoadFromIni(ini, false, section);
            names << section;
        }
        if (hasGlobal) {
            for (const auto& v : globalList_) {
                // Only globals present in the file section are overwritten; the rest keep their
                // values.
                if (ini.ValueExists(globalSection, v->Name))
                    v->LoadFromIni(ini, globalSection);
            }
            names << globalSection;
        }
    } catch (const std::exception& e) {
        // On error, names holds the sections imported before the failure.
        LogException(e, QStringLiteral("TCustomManagerSettings.LoadFromIniFile()"));
    }
}

// ---------------------------------------------------------------------------------------

std::function<std::unique_ptr<TCustomManagerSettings>()>& ManagerSettingsClass()
{
    // Setting this factory before the first ManagerSettings call chooses the concrete class;
    // changing it later does not affect an existing instance.
    static std::function<std::unique_ptr<TCustomManagerSettings>()> factory;
    return factory;
}

TCustomManagerSettings* ManagerSettings()
{
    // The recursive mutex lets Initialize or Load call ManagerSettings again on the same thread.
    // Because settings is assigned before Initialize, such a call gets the partly set-up object
    // instead of creating a second one.
    static QRecursiveMutex creation;
    QMutexLocker lock(&creation);
    auto& settings = uCustomManagerSettings_detail::theSettings();
    if (!settings) {
        auto& factory = ManagerSettingsClass();
        settings = factory ? factory() : CreateProgramManagerSettings();
        settings->Initialize();
        settings->Load();
    }
    return settings.get();
}

void FreeManagerSettings()
{
    // The next ManagerSettings call then creates, initializes and loads a new instance.
    uCustomManagerSettings_detail::theSettings().reset();
}

std::function<bool(const QString&)>& ConfigImportConfirmation()
{
    // By default every replacement is accepted, and the default warning below only writes a log
    // line.
    static std::function<bool(const QString&)> confirm = [](const QString&) { return true; };
    return confirm;
}

std::function<void(const QString&)>& ConfigImportWarning()
{
    static std::function<void(const QString&)> warn = [](const QString& text) {
        WriteLogLine(text, QStringLiteral("TCustomManagerSettings.LoadFromIniFile()"));
    };
    return warn;
}
