// Every field of every connection kind through the stored list "ConfigList_1" and through
// the ini export and import; the conversions of older ini sections.
#include <gtest/gtest.h>

#include "SettingsTestUtil.h"

#include <QFile>

namespace {

// a value unlike the default for every key of the item, by kind
void FillEverything(TCustomManagerSettings& s, TConfigItem& item, const QString& type, int seed)
{
    // n counts up once per value from the seed. With seed 1000, the first value gets n = 1001, so
    // an integer would become 2001.
    int n = seed;
    for (const auto& v : item.ValuesByIndex) {
        ++n;
        switch (v->Kind) {
        // Booleans are flipped, so every value differs from its default whatever that default is.
        case skBoolean: v->SetAsBool(!v->GetAsBool()); break;
        case skInteger: v->SetAsInteger(1000 + n); break;
        // Passwords contain quotes, brackets, "=" and a CR LF, all of which a stored list or an
        // ini line must escape.
        case skPassword: v->SetAsString(QStringLiteral("pw %1 [x]=\"y\"\r\nline2").arg(n)); break;
        default:
            // blanks at both ends, quotes, "=" and "[", every kind of line break
            v->SetAsString(QStringLiteral(" %1 \"q\" = [%2]\r\nsecond\nthird ").arg(v->Name).arg(n));
        }
    }
    // These set calls run after the loop and overwrite the text it put into fields that only
    // accept particular values.
    item.SetString("DatabaseConnectionType", type);
    item.SetString("AllowedChars", "abc- "); // its trailing blank is part of the value
    item.SetString("FTPProtocol", "SFTP");
    // These are values of the settings object itself, not of the item, so the global ini section
    // is tested too.
    s.SetString("DatabaseUrlList", "host1\r\nhost2");
    s.SetBool("ShowBanner", false);
    s.SetInteger("RememberProducts", 77);
    s.SetString("DHTML_CutHtmlStartTag", " <BODY ");
}

// the values a reload must give back: lone line breaks come back as CR LF; the tunnel flag
// is never read from a section (the connection type stands for it)
QMap<QString, QString> Expected(const TConfigItem& item)
{
    // Lists the values a reload must return. The tunnel flag is left out because the connection
    // type stands for it.
    QMap<QString, QString> m;
    for (const auto& v : item.ValuesByIndex) {
        if (v->Name == "Use_HTTP_Tunnel")
            continue;
        QString t = v->GetAsString();
        // The first replace turns "\r\n" into "\n", and the second turns every "\n" into "\r\n".
        // So "a\r\nb\nc" becomes "a\r\nb\r\nc" without doubling the CR.
        t.replace("\r\n", "\n").replace("\n", "\r\n");
        m.insert(v->Name, t);
    }
    return m;
}

// Builds the same map from a loaded item, leaving out the tunnel flag as Expected does, so the two
// maps line up key by key.
QMap<QString, QString> Actual(const TConfigItem& item)
{
    QMap<QString, QString> m;
    for (const auto& v : item.ValuesByIndex)
        if (v->Name != "Use_HTTP_Tunnel")
            m.insert(v->Name, v->GetAsString());
    return m;
}

const QStringList kinds = {"direct", "tunnel", "bridge", "direct"}; // the last one over SSH

// Maps each item's ini section name to the values it is expected to come back with.
struct Built {
    QMap<QString, QMap<QString, QString>> configs;
};

// Names look like "Store 1 [tunnel]". They are keyed by IniSectionName because a reload is
// expected to return the brackets as parentheses.
Built FillAll(TCustomManagerSettings& s)
{
    Built b;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = QStringLiteral("Store %1 [%2]").arg(i).arg(kinds[i]);
        TConfigItem* item = s.AddConfigItem(name);
        FillEverything(s, *item, kinds[i], i * 1000);
        // Only the fourth store uses SSH, and only the bridge store uses the embedded server.
        item->SetBool("UseSSH", i == 3);
        item->SetBool("UseEmbeddedServer", i == 2);
        b.configs.insert(TConfigItem::IniSectionName(name), Expected(*item));
    }
    // The current configuration is set so the reload can check that it is found again by its
    // converted name.
    s.SetCurrentConfigName(QStringLiteral("Store 2 [bridge]"));
    return b;
}

// Checks only the keys recorded in Expected, so a loaded item may hold additional keys without
// failing the test.
void ExpectSame(const Built& b, TCustomManagerSettings& s)
{
    for (auto it = b.configs.begin(); it != b.configs.end(); ++it) {
        const TConfigItem* item = s.FindConfigItem(it.key());
        ASSERT_NE(item, nullptr) << it.key().toStdString();
        const auto actual = Actual(*item);
        for (auto v = it.value().begin(); v != it.value().end(); ++v)
            EXPECT_EQ(actual.value(v.key()), v.value()) << it.key().toStdString() << " / " << v.key().toStdString();
    }
    EXPECT_EQ(s.FindConfigItem("Store 1 (tunnel)")->ConnectionType, ctHTTPTunnel);
    EXPECT_EQ(s.FindConfigItem("Store 2 (bridge)")->ConnectionType, ctBridge);
    EXPECT_TRUE(s.FindConfigItem("Store 3 (direct)")->UsesSSH());
    EXPECT_EQ(s.FindConfigItem("Store 3 (direct)")->GetFTPClientSettings().Protocol, ftpProtocolSFTP);
    EXPECT_EQ(s.GetString("DatabaseUrlList").split("\r\n"), QStringList({"host1", "host2"}));
    EXPECT_FALSE(s.GetBool("ShowBanner"));
    EXPECT_EQ(s.GetInteger("RememberProducts"), 77);
    EXPECT_EQ(s.GetString("DHTML_CutHtmlStartTag"), " <BODY ");
}

} // namespace

TEST(ConfigRoundTrip, StoredListKeepsEveryFieldOfEveryKind)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("reg.blreg");
    auto s = SettingsTest::Make(file);
    const Built b = FillAll(*s);
    ASSERT_TRUE(s->Save());

    // A new settings object on the same file, so only what Save wrote can be seen.
    auto again = SettingsTest::Make(file);
    ExpectSame(b, *again);
    // a name with brackets comes back with parentheses; the current one is found again
    EXPECT_EQ(again->CurrentConfig->Name, "Store 2 (bridge)");
}

TEST(ConfigRoundTrip, IniExportAndImportKeepEveryFieldAndTheGlobalValues)
{
    QTemporaryDir dir;
    const QString exported = dir.filePath("export.ini");
    Built b;
    {
        auto s = SettingsTest::Make(dir.filePath("a.blreg"));
        b = FillAll(*s);
        ASSERT_TRUE(s->SaveToIniFile(exported, QString()));
    }
    auto target = SettingsTest::Make(dir.filePath("b.blreg"));
    QStringList names;
    // Fills names with the sections it imported, in file order.
    target->LoadFromIniFile(exported, names);
    EXPECT_EQ(names.size(), 6); // the default configuration, four stores and the global section
    EXPECT_EQ(names.last(), "GlobalManagerSettingsSection");
    ExpectSame(b, *target);

    // only the global section
    const QString globalOnly = dir.filePath("global.ini");
    QFile f(globalOnly);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The ini file writes a line break as "/r/n", and the check below expects it to read back as
    // CR LF.
    f.write("[GlobalManagerSettingsSection]\r\nDatabaseUrlList=a/r/nb\r\nShowLinks=0\r\n");
    f.close();
    target->LoadFromIniFile(globalOnly, names);
    EXPECT_EQ(names, QStringList({"GlobalManagerSettingsSection"}));
    EXPECT_EQ(target->GetString("DatabaseUrlList"), "a\r\nb");
    // "0" in the file reads as false.
    EXPECT_FALSE(target->GetBool("ShowLinks"));

    // a file without sections changes nothing and says so
    const QString empty = dir.filePath("empty.ini");
    f.setFileName(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text\r\n");
    f.close();
    QStringList warnings;
    // The hook is saved and put back because the lambda captures the local list by reference. Left
    // in place, it would point at a destroyed list after the test ends.
    const auto keptWarning = ConfigImportWarning();
    ConfigImportWarning() = [&warnings](const QString& text) { warnings << text; };
    const int before = target->GetConfigCount();
    target->LoadFromIniFile(empty, names);
    ConfigImportWarning() = keptWarning;
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(target->GetConfigCount(), before);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains("empty.ini")) << warnings.first().toStdString();
}

TEST(ConfigRoundTrip, OlderSectionsAreConverted)
{
    struct Case {
        const char* section;
        const char* type;
        bool embedded;
        const char* bridgeDatabase;
    };
    // Each case gives an old section body and the connection type, embedded-server flag and bridge
    // database name it is expected to convert to. For example, "EnablePHPPostGet=1" with a
    // DatabaseName becomes a bridge that uses that database.
    const Case cases[] = {
        {"EnablePHPPostGet=1\r\nDatabaseName=shopdb", "bridge", false, "shopdb"},
        {"UseHTTPTunel=-1", "tunnel", false, ""},
        {"UseHTTPTunel=-1\r\nEnablePHPPostGet=-1", "bridge", false, ""},
        {"DatabaseVersion=Embedded 5.1", "direct", true, ""},
        {"DatabaseVersion=5.1", "direct", false, ""},
        {"ProtocolVersion=", "direct", true, ""},
        {"DatabaseConnectionType=Tunnel\r\nUseEmbeddedServer=0\r\nDatabaseVersion=embedded", "tunnel", false, ""},
    };
    QTemporaryDir dir;
    auto s = SettingsTest::Make(dir.filePath("reg.blreg"));
    int i = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Old %1").arg(++i);
        const QString file = dir.filePath(QStringLiteral("old%1.ini").arg(i));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is written as Latin-1 with CR LF line ends.
        f.write(QStringLiteral("[%1]\r\n%2\r\n").arg(name, QLatin1String(c.section)).toLatin1());
        f.close();
        QStringList names;
        s->LoadFromIniFile(file, names);
        const TConfigItem* item = s->FindConfigItem(name);
        ASSERT_NE(item, nullptr) << c.section;
        // Compared in lower case, because the stored spelling of the type can differ in letter
        // case, as "Tunnel" does in the last case.
        EXPECT_EQ(item->GetString("DatabaseConnectionType").toLower(), c.type) << c.section;
        EXPECT_EQ(item->GetBool("UseEmbeddedServer"), c.embedded) << c.section;
        EXPECT_EQ(item->GetString("BridgeDatabaseName"), c.bridgeDatabase) << c.section;
    }
}
