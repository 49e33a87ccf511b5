// The settings store: first start, routing of keys, global values in the registry, former
// key names, passwords at rest and the configuration names that collide.
#include <gtest/gtest.h>

#include "SettingsTestUtil.h"
#include "QAnsiStrings.h"
#include "uAnsiCodePage.h"

namespace {
// Registry path of the block that holds global values and the current configuration name; the
// tests open it directly to check what Save wrote there.
const QString settingsKey = "\\Software\\Oruvane Brisklane for Magento\\Settings";
// Path of the block that holds the stored configuration list; its ConfigList_1 value is Base64
// text and is decoded before it is searched for plain passwords.
const QString listKey = "\\Software\\Oruvane Brisklane for Magento\\SettingsList";
} // namespace

TEST(SettingsStore, FirstStartMakesTheEmbeddedSampleConfiguration)
{
    QTemporaryDir dir;
    // The file lies in a fresh temporary directory and does not exist yet, so the Load inside Make
    // finds no stored settings and the store takes its first-start path.
    auto s = SettingsTest::Make(dir.filePath("reg.blreg"));
    EXPECT_TRUE(s->FirstStart);
    ASSERT_NE(s->CurrentConfig, nullptr);
    EXPECT_EQ(s->CurrentConfig->Name, "Embedded (Default Sample Data)");
    EXPECT_EQ(s->GetCurrentConfigName(), "Embedded (Default Sample Data)");
    EXPECT_TRUE(s->GetBool("UseEmbeddedServer"));
    EXPECT_EQ(s->GetString("DatabaseName"), "mag_sample");
    EXPECT_EQ(s->GetInteger("DatabasePort"), 0);
    EXPECT_EQ(s->GetString("DatabaseNameList"), "mag_sample");
    // On first start the sample configuration is the only one.
    EXPECT_EQ(s->GetConfigCount(), 1);

    ASSERT_TRUE(s->Save());
    // A second store on the saved file is no longer a first start, and key lookup ignores letter
    // case, so "databasename" finds DatabaseName.
    auto again = SettingsTest::Make(dir.filePath("reg.blreg"));
    EXPECT_FALSE(again->FirstStart);
    EXPECT_EQ(again->GetString("databasename"), "mag_sample");
}

TEST(SettingsStore, DeclaredKeysAreRoutedByScopeAndSurviveASave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("reg.blreg");
    auto s = SettingsTest::Make(file);
    s->AddConfigItem("Shop");
    s->SetCurrentConfigName("Shop");
    // The padded lower-case name still reaches DatabaseUrl, so keys are trimmed and matched
    // without regard to case; the value lands only in the current configuration.
    s->SetString(" databaseurl ", "db.example.com"); // scope 0: the current configuration
    s->SetInteger("MaxFTPThreads", 9);                // scope 1
    s->SetBool("ShowBanner", false);                  // scope 2: global
    s->SetBool("NewFlag", true);                      // undeclared: declared on the fly
    EXPECT_EQ(s->FindConfigItem("Shop")->GetString("DatabaseUrl"), "db.example.com");
    EXPECT_EQ(s->FindConfigItem("Embedded (Default Sample Data)")->GetString("DatabaseUrl"), "");
    // An undeclared key set through SetBool is declared with scope ssRunState and is then found
    // under any case.
    EXPECT_EQ(s->KeyInfo("NewFlag")->Scope, ssRunState);
    EXPECT_TRUE(s->GetBool("newflag"));
    // Reads of a key nobody declared give the empty value of their type, "" or 0, and throw
    // nothing.
    EXPECT_EQ(s->GetString("NoSuchKey"), "");
    EXPECT_EQ(s->GetInteger("NoSuchKey"), 0);
    ASSERT_TRUE(s->Save());

    auto again = SettingsTest::Make(file);
    // The current configuration name is saved, so the reloaded store starts on Shop.
    EXPECT_EQ(again->CurrentConfig->Name, "Shop");
    EXPECT_EQ(again->GetString("DatabaseUrl"), "db.example.com");
    EXPECT_EQ(again->GetInteger("MaxFTPThreads"), 9);
    EXPECT_FALSE(again->GetBool("ShowBanner"));
    EXPECT_TRUE(again->GetBool("NewFlag"));
    again->SetCurrentConfigName("Embedded (Default Sample Data)");
    EXPECT_EQ(again->GetString("DatabaseUrl"), "");
    // An unknown name still leaves a current configuration: of "Embedded (Default Sample Data)"
    // and "Shop", the one that sorts first by name is taken.
    again->SetCurrentConfigName("No such configuration"); // the first one by name is taken
    EXPECT_EQ(again->GetCurrentConfigName(), "Embedded (Default Sample Data)");

    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKeyReadOnly(settingsKey));
    // Global Booleans are stored as text, here "False", under lower-case value names.
    EXPECT_EQ(reg.ReadString("showbanner"), "False");
    EXPECT_EQ(reg.ReadString("currentconfigname"), "Shop");
}

TEST(SettingsStore, UnknownValuesFormerNamesAndLineBreaksInTheRegistry)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("reg.blreg");
    {
        // The block ends both the store and the direct registry writer before the second Make, so
        // the file on disk holds the edited values when it is loaded.
        auto first = SettingsTest::Make(file);
        first->AddConfigItem("Shop");
        ASSERT_TRUE(first->Save());
        TRegistryStore reg(file);
        ASSERT_TRUE(reg.OpenKey(settingsKey, true));
        reg.DeleteValue("currentconfigname");
        // The current name is stored only under a former value name; the load must still pick Shop
        // from it, and Save writes it back under currentconfigname.
        reg.WriteString("CurrDatabaseConfigName", "Shop");
        // A value that no key declares is kept, can be read under any case, and is written back on
        // Save.
        reg.WriteString("someunknownkey", "x");
        // "-1" counts as true for a Boolean key.
        reg.WriteString("apptermnorm", "-1");
        reg.WriteString("showbanner", "rubbish");
        ASSERT_TRUE(reg.Flush());
    }
    auto s = SettingsTest::Make(file);
    EXPECT_EQ(s->CurrentConfig->Name, "Shop");
    EXPECT_EQ(s->GetString("SomeUnknownKey"), "x");
    EXPECT_TRUE(s->GetBool("AppTermNorm"));
    EXPECT_TRUE(s->GetBool("ShowBanner")); // not a Boolean text: the default
    // The text form #13#10 becomes a real CR LF pair on reads, and Save writes it back in the
    // #13#10 form, as the registry read below shows.
    s->SetString("DatabaseUrlList", "one#13#10two");
    EXPECT_EQ(s->GetString("DatabaseUrlList"), "one\r\ntwo");
    ASSERT_TRUE(s->Save());

    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKeyReadOnly(settingsKey));
    EXPECT_EQ(reg.ReadString("someunknownkey"), "x");
    EXPECT_EQ(reg.ReadString("currentconfigname"), "Shop");
    EXPECT_EQ(reg.ReadString("databaseurllist"), "one#13#10two");
    auto again = SettingsTest::Make(file);
    // After a reload the value splits at CR LF into its two lines.
    EXPECT_EQ(again->GetString("DatabaseUrlList").split("\r\n"), QStringList({"one", "two"}));
}

TEST(SettingsStore, PasswordsAreEncipheredAtRest)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("reg.blreg");
    // The secret holds a line break, so the round trip checks that the line break survives as well
    // as the letters.
    const QString secret = "Pa55-Geheim\r\nzweite Zeile";
    auto s = SettingsTest::Make(file);
    s->SetString("DatabasePassword", secret);
    s->SetString("FTPUserPassword", "FtpGeheim");
    s->SetString("SSHPassword", "SshGeheim");
    ASSERT_TRUE(s->Save());
    const QString exported = dir.filePath("export.ini");
    // The INI export is the third stored form that is searched for plain text.
    ASSERT_TRUE(s->SaveToIniFile(exported, QString()));

    const QByteArray raw = SettingsTest::FileBytes(file);
    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKeyReadOnly(listKey));
    // The list is decoded first, because a plain password inside Base64 text would not show up as
    // a byte match.
    const QByteArray list = Base64DecodeA(reg.ReadString("ConfigList_1"));
    // Each stored form, the raw registry file, the decoded list and the export, is searched for
    // each plain fragment; the message names the fragment that was found.
    for (const QByteArray& stored : {raw, list, SettingsTest::FileBytes(exported)})
        for (const char* plain : {"Pa55-Geheim", "zweite", "FtpGeheim", "SshGeheim"})
            EXPECT_FALSE(stored.contains(plain)) << plain;

    auto again = SettingsTest::Make(file);
    // Reading back gives the exact original text, line break included.
    EXPECT_EQ(again->GetString("DatabasePassword"), secret);
    EXPECT_EQ(again->GetString("FTPUserPassword"), "FtpGeheim");
    EXPECT_EQ(again->GetString("SSHPassword"), "SshGeheim");
}

TEST(SettingsStore, NamesThatCollideInTheStoredListAreRefused)
{
    QTemporaryDir dir;
    auto s = SettingsTest::Make(dir.filePath("reg.blreg"));
    // The refused names differ from "shop" or "Other [1]" only in letter case, outer spaces or
    // round against square brackets, and the store treats each such pair as one name.
    TConfigItem* shop = s->AddConfigItem("shop");
    TConfigItem* other = s->AddConfigItem("Other [1]");
    // Each candidate must be refused by AddConfigItem and by CloneConfigItem alike.
    for (const QString& name : QStringList{"Shop", "SHOP", " shop ", "other (1)", "Other [1]"}) {
        try {
            s->AddConfigItem(name);
            // Reached only when AddConfigItem did not throw; the message names the name that got
            // through.
            ADD_FAILURE() << name.toStdString();
        } catch (const EConfigNameExists& e) {
            EXPECT_EQ(e.Message(), "Configuration with this name already exists");
        }
        EXPECT_THROW(s->CloneConfigItem(shop, name), EConfigNameExists);
    }
    EXPECT_THROW(s->RenameConfigItem(other, "Shop"), EConfigNameExists);
    // A name that collides only with the item's own name is allowed.
    EXPECT_NO_THROW(s->RenameConfigItem(other, "OTHER (1)")); // its own name in other letters
    EXPECT_EQ(other->Name, "OTHER (1)");
    // "shop 2" collides with nothing, so the count becomes 4: the sample, shop, OTHER (1) and shop
    // 2.
    EXPECT_NE(s->CloneConfigItem(shop, "shop 2"), nullptr);
    EXPECT_EQ(s->GetConfigCount(), 4);

    // an import of a colliding section is refused with the same text
    const QString ini = dir.filePath("import.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Two sections whose names collide with the existing "shop" and with each other.
    f.write("[Shop]\r\nDatabaseUrl=elsewhere\r\n\r\n[shop]\r\nDatabaseUrl=replaced\r\n");
    f.close();
    QStringList warnings;
    // ConfigImportWarning is a global handler; the old one is kept so it can be put back.
    const auto keptWarning = ConfigImportWarning();
    ConfigImportWarning() = [&warnings](const QString& text) { warnings << text; };
    QStringList names;
    s->LoadFromIniFile(ini, names);
    // The handler is restored before any ASSERT, so a failing check cannot leave installed a
    // lambda that refers to the local list.
    ConfigImportWarning() = keptWarning;
    EXPECT_EQ(names, QStringList({"shop"}));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().startsWith("Configuration with this name already exists"));
    EXPECT_FALSE(s->ConfigItemExists("Shop"));
}

TEST(SettingsStore, DeletingTheCurrentConfigurationAndTheSnapshot)
{
    QTemporaryDir dir;
    auto s = SettingsTest::Make(dir.filePath("reg.blreg"));
    s->AddConfigItem("B");
    s->SetCurrentConfigName("B");
    // After the snapshot only the scope 0 change sets IsChangedSinceSnapshot; the scope 1 change
    // leaves it false.
    s->TakeSnapshot();
    EXPECT_FALSE(s->IsChangedSinceSnapshot());
    s->SetInteger("MaxFTPThreads", 3); // scope 1: no reconnect
    EXPECT_FALSE(s->IsChangedSinceSnapshot());
    s->SetString("DatabaseUrl", "changed"); // scope 0
    EXPECT_TRUE(s->IsChangedSinceSnapshot());
    s->FreeSnapshot();

    // Deleting the current configuration clears the current name, yet reads still see its values.
    EXPECT_TRUE(s->DeleteConfigItem("B"));
    EXPECT_EQ(s->GetCurrentConfigName(), "");
    EXPECT_EQ(s->GetString("DatabaseUrl"), "changed"); // still current until another is chosen
    // A second delete of the same name finds nothing and returns false.
    EXPECT_FALSE(s->DeleteConfigItem("B"));
    // With "B" gone, selecting again lands on the sample configuration, the only one left.
    s->SelectCurrentConfig();
    EXPECT_EQ(s->GetCurrentConfigName(), "Embedded (Default Sample Data)");
}
