// The oldest stored configuration list, the binary value "ConfigList", in several format
// versions. The fixtures are written here field by field as the format lays them out.
#include <gtest/gtest.h>

#include "SettingsTestUtil.h"
#include "uAnsiCodePage.h"
#include "uUtilsCrypt.h"

#include <QtEndian>

namespace {

// Appends fields in the list's encodings. Integers take 4 bytes and words take 2, both
// little-endian. A flag is one byte, 1 or 0. Text is a 32-bit length followed by its ANSI bytes.
class ListWriter {
public:
    QByteArray bytes;
    void integer(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    void word(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void flag(bool v) { bytes.append(char(v ? 1 : 0)); }
    void text(const QString& s)
    {
        // The length prefix counts the converted bytes, not the characters of the QString.
        const QByteArray a = UnicodeToAnsi(s);
        integer(qint32(a.size()));
        bytes += a;
    }
    // A password is enciphered first and then stored as ordinary length-prefixed text.
    void secret(const QString& s) { text(EncryptStr(s)); }
    // A block is a 32-bit byte count followed by the raw bytes unchanged.
    void block(const QByteArray& b)
    {
        integer(qint32(b.size()));
        bytes += b;
    }
};

// one record of the given version for the store "name" (number n)
QByteArray Record(int version, const QString& name, int n)
{
    // Each version keeps every field of the previous one and adds its own at the end. For example,
    // version 2 adds the compression flag, the SSH flag, and the SSH user and password after the
    // FTP password.
    ListWriter w;
    // The prefix "r1_", "r2_" and so on marks each record's values, so the test can tell which
    // record a read value came from.
    const QString p = QStringLiteral("r%1_").arg(n);
    w.text(name);
    w.text(p + "db.example.com");
    w.text("3310");
    w.text(p + "magento");
    w.text(p + "user");
    w.secret(p + "dbpass");
    w.text(p + "ftp.example.com");
    w.text("/var/www/");
    w.text(p + "ftpuser");
    w.secret(p + "ftppass");
    if (version >= 2) {
        w.flag(false); // compression off
        w.flag(true);  // SSH on
        w.text(p + "sshuser");
        w.secret(p + "sshpass");
    }
    if (version >= 3) w.flag(true);
    if (version >= 4) w.text("skipped");
    if (version >= 5) w.flag(false); // passive mode off
    if (version >= 6) w.text("mg_");
    // Only record 2 has the bridge flag set, which is why the test checks bridge fields on the
    // second item.
    if (version >= 7) w.flag(n == 2); // the second record is a bridge
    if (version >= 8) { w.integer(3399); w.integer(2222); }
    if (version >= 9) { w.text("http://shop/bridge.php"); w.text("admin"); w.secret(p + "bridgepass"); }
    if (version >= 10) w.text("5.0 Embedded");
    if (version >= 11) w.block("ignored block");
    if (version >= 12) w.flag(true);
    if (version >= 13) { w.text("latin1"); w.text("RUSSIAN_CHARSET (Cyrillic characters)"); }
    if (version >= 14) { w.flag(false); w.integer(11); }
    if (version >= 15) w.text("x");
    if (version >= 16) w.text("x");
    if (version >= 17) w.flag(false);
    if (version >= 18) { w.text("http://shop/"); w.flag(false); }
    if (version >= 19) w.flag(true);
    if (version >= 20) w.word(2121);
    if (version >= 21) w.text("/reports");
    if (version >= 22) w.integer(99);
    if (version >= 23) w.text("x");
    if (version >= 24) { w.block("b"); w.flag(true); w.flag(true); w.flag(true); w.text("a"); w.text("b"); w.text("c"); }
    if (version >= 25) for (int i = 0; i < 5; ++i) w.text("t");
    if (version >= 26) { w.text("x"); w.text("utf8_general_ci"); }
    if (version >= 27) { w.integer(8); w.flag(true); w.flag(false); }
    if (version >= 28) w.text("/logo.png");
    // Versions 29 and 30 store a flag here, and 31 or later store an integer. The test expects
    // RebuildCategoryTreeComboBox to be 2 for 29–30 and 4 from 31.
    if (version == 29 || version == 30) w.flag(false);
    else if (version >= 31) w.integer(4);
    // From version 30 an integer 13 follows. The test expects it as NewOrderCheckInterval, in
    // place of the 11 written for versions 14 and later.
    if (version >= 30) w.integer(13);
    if (version >= 32) w.text("FTPES");
    if (version >= 33) { w.text("http://shop/admin"); w.flag(true); }
    return w.bytes;
}

// With a header, the list starts with "PCL" and the version as two digits: version 5 gives "PCL05"
// and version 20 gives "PCL20". The record count comes next. From version 24 on, each record is
// preceded by its byte size.
QByteArray List(int version, const QStringList& names, bool header)
{
    ListWriter w;
    if (header)
        w.bytes = "PCL" + QByteArray::number(version).rightJustified(2, '0');
    w.integer(qint32(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        QByteArray r = Record(version, names[i], i + 1);
        if (version >= 24) {
            // The size written next includes these extra bytes, so the reader must skip by size
            // rather than stop after the known fields.
            r += "future fields"; // a later version's extra fields are passed over
            w.integer(qint32(r.size()));
        }
        w.bytes += r;
    }
    return w.bytes;
}

} // namespace

TEST(BinaryConfigList, ReadsTheFormatVersions)
{
    // Version 1 is written without a header, because the call below passes version > 1.
    for (int version : {1, 20, 29, 33}) {
        SCOPED_TRACE(version);
        QTemporaryDir dir;
        const QString file = dir.filePath("reg.blreg");
        {
            TRegistryStore reg(file);
            ASSERT_TRUE(reg.OpenKey("\\Software\\Oruvane Brisklane for Magento\\SettingsList", true));
            // The empty name and the case-only duplicate test how the loader handles bad names:
            // one is blank and one differs from the first name only in letter case.
            reg.WriteBinaryData("ConfigList", List(version, {"Main shop", "", "main SHOP"}, version > 1));
            ASSERT_TRUE(reg.OpenKey("\\Software\\Oruvane Brisklane for Magento\\Settings", true));
            reg.WriteString("currentconfigname", "Main shop");
            ASSERT_TRUE(reg.Flush());
        }
        auto s = SettingsTest::Make(file);
        EXPECT_FALSE(s->FirstStart);
        ASSERT_EQ(s->GetConfigCount(), 3);
        const TConfigItem* c = s->FindConfigItem("Main shop");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(s->CurrentConfig, c);
        // The nameless second record is expected as "Blank_2", and the case-only duplicate as
        // "main SHOP (2)".
        EXPECT_NE(s->FindConfigItem("Blank_2"), nullptr);
        EXPECT_NE(s->FindConfigItem("main SHOP (2)"), nullptr); // kept beside "Main shop"
        EXPECT_EQ(c->GetString("DatabaseUrl"), "r1_db.example.com");
        EXPECT_EQ(c->GetInteger("DatabasePort"), 3310);
        EXPECT_EQ(c->GetString("DatabasePassword"), "r1_dbpass");
        EXPECT_EQ(c->GetString("FTPUserPassword"), "r1_ftppass");
        EXPECT_EQ(c->GetString("FTPStoreDir"), "/var/www/");
        // Fields that an older version does not store are expected to come back as defaults: no
        // SSH, FTP port 21, "DEFAULT_CHARSET", interval 5, protocol "FTP".
        EXPECT_EQ(c->GetBool("UseSSH"), version >= 2);
        EXPECT_EQ(c->GetString("SSHPassword"), version >= 2 ? "r1_sshpass" : "");
        EXPECT_EQ(c->GetBool("UseEmbeddedServer"), version >= 10);
        EXPECT_EQ(c->GetInteger("FTPPort"), version >= 20 ? 2121 : 21);
        EXPECT_EQ(c->GetString("FontCharset"), version >= 13 ? "RUSSIAN_CHARSET (Cyrillic characters)" : "DEFAULT_CHARSET");
        EXPECT_EQ(c->GetInteger("RebuildCategoryTreeComboBox"), version >= 31 ? 4 : version >= 29 ? 2 : 0);
        EXPECT_EQ(c->GetInteger("NewOrderCheckInterval"), version >= 30 ? 13 : version >= 14 ? 11 : 5);
        EXPECT_EQ(c->GetString("FTPProtocol"), version >= 32 ? "FTPES" : "FTP");
        EXPECT_EQ(c->GetString("AdminURL"), version >= 33 ? "http://shop/admin" : "");
        const TConfigItem* bridge = s->FindConfigItem("Blank_2");
        EXPECT_EQ(bridge->IsBridge(), version >= 7);
        EXPECT_EQ(bridge->GetString("BridgeDatabaseName"), version >= 7 ? "r2_magento" : "");
        EXPECT_EQ(bridge->GetString("BridgePassword"), version >= 9 ? "r2_bridgepass" : "");

        // the next save writes the newer list, which is read from then on
        ASSERT_TRUE(s->Save());
        // After Save, a new settings object reads the list written by the current code, not the
        // old one.
        auto again = SettingsTest::Make(file);
        EXPECT_EQ(again->GetConfigCount(), 3);
        EXPECT_EQ(again->GetString("FTPUserPassword"), "r1_ftppass");
    }
}

TEST(BinaryConfigList, CutShortListKeepsTheRecordsReadBeforeTheDamage)
{
    QTemporaryDir dir;
    auto s = SettingsTest::Make(dir.filePath("reg.blreg"), false);
    QByteArray data = List(20, {"One", "Two"}, true);
    // Cutting 5 bytes from the end damages the second record only.
    data.chop(5);
    // LoadFromBinaryList belongs to TManagerSettings, and the object returned by Make is used as
    // one.
    auto* program = static_cast<TManagerSettings*>(s.get());
    // The load reports failure, but the first record, which was read before the damage, is kept.
    EXPECT_FALSE(program->LoadFromBinaryList(data));
    EXPECT_EQ(s->GetConfigCount(), 1);
    EXPECT_NE(s->FindConfigItem("One"), nullptr);
}
