/*
 * Supplies the program's side of the settings store: its registry keys, its key table, the former
 * names of renamed keys, the default configuration, and a reader for the older binary
 * configuration list. LoadConfigurations picks the format by the registry value present,
 * preferring "ConfigList_1" over the binary "ConfigList". The binary reader fills each new
 * TConfigItem field by field in a fixed order set by the list's version, then adds it through
 * InsertConfigItem while holding the settings lock.
 */
#include "uManagerSettings.h"

#include "uAnsiCodePage.h"
#include "uAppConstants.h"
#include "uExceptionLog.h"
#include "uRegistryStore.h"
#include "uSettingKeys.h"
#include "uUtilsCrypt.h"


#include <QtEndian>

namespace uManagerSettings_detail {

struct LegacyName {
    const char* Key;
    const char* Former;
};

// Pairs of a current key name and the name the same key was stored under before; GetLegacyKeyName
// searches it.
const LegacyName legacyNames[] = {
    {"CurrentConfigName", "CurrDatabaseConfigName"},
    {"DatabaseUrl", "ServerAddress"},
    {"DatabaseVersion", "ProtocolVersion"},
    {"DatabaseUserName", "UserName"},
    {"DatabasePassword", "Password"},
    {"FTPProtocol", "FTPFileProtocol"},
    {"FTPStoreDir", "FTPBaseDirectory"},
    {"FTPUserPassword", "FTPPassword"},
    {"CachedFtpImages", "CacheImages"},
    {"DatabaseCompressed", "UseCompression"},
    {"FTPPassiveMode", "UseFTPPassiveMode"},
    {"CommonTablePrefix", "TablesPrefix"},
    {"ReportsDirectory", "Reports_Dir"},
    {"CompanyLogoFile", "Company_Logo"},
    {"BridgeDatabaseName", "DatabaseName"},
    {"BridgeAddress", "PHPLink"},
    {"BridgeAddressList", "PHPLink_List"},
    {"BridgeLogin", "PHPLogin"},
    {"BridgeLoginList", "PHPLogin_List"},
    {"BridgePassword", "PHPPassword"},
};

BL_DECLARE_EXCEPTION(EConfigListError, ESettingsError)

// reads the fields of the binary list in order; running past the end raises
class BinaryReader {
public:
    // Keeps a reference to the data, so the array must outlive the reader; the position starts at
    // the given offset, past any header.
    explicit BinaryReader(const QByteArray& data, qsizetype start = 0) : data_(data), pos_(start) {}

    qsizetype position() const { return pos_; }
    void seek(qsizetype pos) { pos_ = pos; }

    // Every read goes through here; a negative length or one running past the end throws
    // EConfigListError, which LoadFromBinaryList catches and logs, ending the load with false.
    QByteArray bytes(qsizetype n)
    {
        if (n < 0 || pos_ + n > data_.size())
            throw EConfigListError(QStringLiteral("The configuration list ends too early (at byte %1)").arg(pos_));
        const QByteArray r = data_.mid(pos_, n);
        pos_ += n;
        return r;
    }
    // Integers are 4 bytes and words 2 bytes, both little-endian.
    qint32 integer()
    {
        const QByteArray b = bytes(4);
        return qFromLittleEndian<qint32>(b.constData());
    }
    quint16 word()
    {
        const QByteArray b = bytes(2);
        return qFromLittleEndian<quint16>(b.constData());
    }
    bool flag() { return bytes(1).at(0) != 0; }
    // Text is a 32-bit length followed by that many bytes in the 8-bit code page, converted to
    // Unicode; a length of 0 gives empty text.
    QString text() { return AnsiToUnicode(bytes(integer())); }
    // Empty stored text stays empty; anything else is deciphered with DecryptStr.
    QString encryptedText()
    {
        const QString stored = text();
        return stored.isEmpty() ? QString() : DecryptStr(stored, QString());
    }
    // Skips a length-prefixed run of bytes whose content is not kept.
    void block() { bytes(integer()); }

private:
    const QByteArray& data_;
    qsizetype pos_;
};

// Letter case is ignored: "5.1 Embedded" and a blank version both count as embedded.
bool isEmbeddedVersion(const QString& version)
{
    return version.trimmed().isEmpty() || version.toLower().contains(QLatin1String("embedded"));
}

} // namespace uManagerSettings_detail

QString TManagerSettings::GetRegistrySettingsListKey() const
{
    return Constants()->GetSettingsListRegistryKey();
}

QString TManagerSettings::GetRegistrySettingsKey() const
{
    return Constants()->GetSettingsRegistryKey();
}

// The base class's keys are declared first, then the program's own table.
void TManagerSettings::RegisterSettingKeys()
{
    TCustomManagerSettings::RegisterSettingKeys();
    RegisterKeyTable(ProgramSettingKeys());
}

// Matching ignores letter case and surrounding blanks; a key with no former name gives an empty
// string.
QString TManagerSettings::GetLegacyKeyName(const QString& key) const
{
    const QString k = key.trimmed();
    for (const auto& n : uManagerSettings_detail::legacyNames)
        if (k.compare(QLatin1String(n.Key), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.Former);
    return QString();
}

// The base item is made embedded with the sample database and port "0"; the two list keys are
// written through the settings object, not through the item.
TConfigItem* TManagerSettings::CreateDefaultConfigItem()
{
    TConfigItem* item = TCustomManagerSettings::CreateDefaultConfigItem();
    item->SetBool(QStringLiteral("UseEmbeddedServer"), true);
    item->SetString(QStringLiteral("DatabaseName"), QStringLiteral("mag_sample"));
    item->SetString(QStringLiteral("DatabasePort"), QStringLiteral("0"));
    SetString(QStringLiteral("DatabaseNameList"), QStringLiteral("mag_sample"));
    SetString(QStringLiteral("DatabasePortList"), QStringLiteral("0"));
    return item;
}

// Returns false when the list key cannot be opened, when neither list value exists, or when
// anything throws; the exception is logged instead of passed on.
bool TManagerSettings::LoadConfigurations()
{
    try {
        TRegistryStore reg(RegistryFileName());
        if (!reg.OpenKeyReadOnly(GetRegistrySettingsListKey()))
            return false;
        if (reg.ValueExists(QStringLiteral("ConfigList_1")))
            return TCustomManagerSettings::LoadConfigurations();
        if (reg.ValueExists(QStringLiteral("ConfigList")))
            return LoadFromRegistry(reg);
        return false;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TManagerSettings.LoadConfigurations()"));
        return false;
    }
}

bool TManagerSettings::LoadFromRegistry(TRegistryStore& registry)
{
    return LoadFromBinaryList(registry.ReadBinaryData(QStringLiteral("ConfigList")));
}

// Header example: data starting "PCL27" is read as version 27 from byte 5; data without "PCL" is
// version 1 read from byte 0, as is a header whose two digits don't parse.
bool TManagerSettings::LoadFromBinaryList(const QByteArray& data)
{
    using namespace uManagerSettings_detail;
    QMutexLocker lock(&Lock);
    // The list is emptied before reading, so records added before a failure stay loaded while the
    // later ones are lost.
    ClearConfigItems();
    try {
        int version = 1;
        qsizetype start = 0;
        if (data.startsWith("PCL")) {
            bool ok = false;
            version = QString::fromLatin1(data.mid(3, 2)).toInt(&ok);
            if (!ok || version < 1)
                version = 1;
            start = version == 1 ? 0 : 5;
        }
        BinaryReader r(data, start);
        // A count of zero or less loads no configurations and still returns true.
        const qint32 count = r.integer();
        for (qint32 record = 1; record <= count; ++record) {
            qsizetype recordEnd = -1;
            // From version 24 each record starts with its length, so recordEnd marks where the
            // next record begins.
            if (version >= 24) {
                const qint32 length = r.integer();
                recordEnd = r.position() + length;
            }
            QString name = r.text();
            // An empty name becomes "Blank_" plus the 1-based record number, e.g. "Blank_3" for
            // the third record.
            if (name.isEmpty())
                name = QStringLiteral("Blank_%1").arg(record);
            auto item = std::make_unique<TConfigItem>(name, this);
            TConfigItem& c = *item;
            auto setText = [&c](const char* key, const QString& v) { c.SetString(QLatin1String(key), v); };
            auto setBool = [&c](const char* key, bool v) { c.SetBool(QLatin1String(key), v); };
            auto setInt = [&c](const char* key, int v) { c.SetInteger(QLatin1String(key), v); };
            // The reads must follow the stored layout exactly; a read whose result is dropped only
            // moves past a field that is not kept, and leaving it out would shift every later
            // field.
            setText("DatabaseUrl", r.text());
            setText("DatabasePort", r.text());
            setText("DatabaseName", r.text());
            setText("DatabaseUserName", r.text());
            setText("DatabasePassword", r.encryptedText());
            setText("FTPAddress", r.text());
            setText("FTPStoreDir", r.text());
            setText("FTPUserName", r.text());
            setText("FTPUserPassword", r.encryptedText());
            if (version >= 2) {
                setBool("DatabaseCompressed", r.flag());
                setBool("UseSSH", r.flag());
                setText("SSHUser", r.text());
                setText("SSHPassword", r.encryptedText());
            }
            if (version >= 3)
                r.flag();
            if (version >= 4)
                r.text();
            if (version >= 5)
                setBool("FTPPassiveMode", r.flag());
            if (version >= 6)
                setText("CommonTablePrefix", r.text());
            if (version >= 7)
                setText("DatabaseConnectionType", r.flag() ? QStringLiteral("bridge") : QStringLiteral("direct"));
            if (version >= 8) {
                setInt("LocalTunnelPort", r.integer());
                setInt("RemoteTunnelPort", r.integer());
            }
            if (version >= 9) {
                setText("BridgeAddress", r.text());
                setText("BridgeLogin", r.text());
                setText("BridgePassword", r.encryptedText());
            }
            if (version >= 10)
                setBool("UseEmbeddedServer", isEmbeddedVersion(r.text()));
            if (version >= 11)
                r.block();
            if (version >= 12)
                r.flag();
            if (version >= 13) {
                r.text(); // the client character set: the connection takes DatabaseCharset
                setText("FontCharset", r.text());
            }
            if (version >= 14) {
                setBool("NewOrderNotification", r.flag());
                setInt("NewOrderCheckInterval", r.integer());
            }
            if (version >= 15)
                r.text();
            if (version >= 16)
                r.text();
            if (version >= 17)
                r.flag();
            if (version >= 18) {
                setText("StoreURL", r.text());
                setBool("StoreUrlSameAsDBHost", r.flag());
            }
            if (version >= 19)
                r.flag();
            if (version >= 20)
                setInt("FTPPort", r.word());
            if (version >= 21)
                setText("ReportsDirectory", r.text());
            if (version >= 22)
                r.integer();
            if (version >= 23)
                r.text();
            if (version >= 24) {
                r.block();
                r.flag();
                r.flag();
                r.flag();
                r.text();
                r.text();
                r.text();
            }
            if (version >= 25)
                for (int i = 0; i < 5; ++i)
                    r.text();
            if (version >= 26) {
                r.text();
                r.text(); // the collation: not kept, as the client character set above
            }
            if (version >= 27) {
                setInt("MaxFTPThreads", r.integer());
                r.flag();
                setBool("CachedFtpImages", r.flag());
            }
            if (version >= 28)
                setText("CompanyLogoFile", r.text());
            // Versions 29 and 30 store a flag, mapped to 1 when set and 2 when not; from version
            // 31 the integer is stored as it is.
            if (version == 29 || version == 30)
                setInt("RebuildCategoryTreeComboBox", r.flag() ? 1 : 2);
            else if (version >= 31)
                setInt("RebuildCategoryTreeComboBox", r.integer());
            // From version 30 this value replaces the interval read with the version 14 fields.
            if (version >= 30)
                setInt("NewOrderCheckInterval", r.integer());
            if (version >= 32)
                setText("FTPProtocol", r.text());
            if (version >= 33) {
                setText("AdminURL", r.text());
                setBool("AdminUrlSameAsDBHost", r.flag());
            }
            if (recordEnd >= 0)
                r.seek(recordEnd); // a record of a later version may carry more fields
            // A bridge configuration also takes its database name as the bridge database name.
            if (c.IsBridge())
                c.SetString(QStringLiteral("BridgeDatabaseName"), c.GetString(QStringLiteral("DatabaseName")));
            // an older list may hold names that differ only in letter case: keep both
            QString unique = c.Name;
            // Example: with "Shop" already loaded, a record named "shop" collides and becomes
            // "shop (2)", then "shop (3)" if that collides as well.
            for (int n = 2; FindCollidingConfigItem(unique); ++n)
                unique = QStringLiteral("%1 (%2)").arg(c.Name).arg(n);
            c.Name = unique;
            InsertConfigItem(std::move(item));
        }
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TManagerSettings.LoadFromRegistry()"));
        return false;
    }
}

// Makes an instance of the program's TManagerSettings, for use as the factory of the one settings
// object.
std::unique_ptr<TCustomManagerSettings> CreateProgramManagerSettings()
{
    return std::make_unique<TManagerSettings>();
}
