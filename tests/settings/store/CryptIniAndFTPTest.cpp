// The enciphered ini file, the FTP settings of the current configuration and the remote
// path routines.
#include <gtest/gtest.h>

#include "SettingsTestUtil.h"
#include "uAnsiCodePage.h"
#include "uCryptIniFile.h"
#include "uFTPSettings.h"

TEST(CryptIniFile, WritesEncipheredTextAndReadsItBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("protected.dat");
    {
        TCryptIniFile ini(file);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteString("Section", "Name", "first");
        // Section names match regardless of letter case, so this overwrites the same line, and the
        // first spelling "Section" is kept.
        ini.WriteString("section", "Name", "Value"); // one line, the second value
        EXPECT_EQ(ini.ReadString("SECTION", "name", ""), "Value"); // lookups ignore letter case
    }
    const QByteArray raw = SettingsTest::FileBytes(file);
    EXPECT_FALSE(raw.contains("Section"));
    // Crypt applied to the enciphered bytes gives the plain text back, so one function both
    // enciphers and deciphers. The saved text ends with a blank line.
    EXPECT_EQ(AnsiToUnicode(TCryptIniFile::Crypt(raw)), "[Section]\r\nName=Value\r\n\r\n");

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Reading trims blanks around names and values, skips lines starting with ";", and keeps a
    // line without "=" as a section value.
    f.write(TCryptIniFile::Crypt("; comment\r\n[Users]\r\n  admin =  secret  \r\nplain line\r\n"));
    f.close();
    TCryptIniFile ini(file);
    EXPECT_EQ(ini.ReadString("USERS", "Admin", "none"), "secret");
    EXPECT_EQ(ini.ReadSectionValues("Users"), QStringList({"admin=secret", "plain line"}));
    EXPECT_EQ(ini.ReadString("Users", "missing", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("Users", "missing", 5), 5);
}

TEST(FTPSettings, ReadFromTheCurrentConfiguration)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("reg.blreg");
    // The factory makes ManagerSettings() create a program settings object on the temporary file.
    // It is cleared after FreeManagerSettings.
    ManagerSettingsClass() = [file] {
        auto s = CreateProgramManagerSettings();
        s->SetRegistryFileName(file);
        return s;
    };
    TCustomManagerSettings* s = ManagerSettings();
    // The protocol has blanks around it and the port is empty. The expected result is SFTP on port
    // 22, and a blank proxy name leaves the proxy off even though it is enabled.
    s->SetString("FTPProtocol", " sftp ");
    s->SetString("FTPPort", "");
    s->SetBool("UseFTPProxyServer", true);
    s->SetString("UseFTPProxyServerName", "  ");
    TFTPClientSettings ftp;
    InitFTPClientSettings(ftp);
    ReadFTPSettings(ftp);
    EXPECT_EQ(ftp.Protocol, ftpProtocolSFTP);
    EXPECT_EQ(ftp.Port, 22);
    EXPECT_FALSE(ftp.Proxy.Enabled);
    EXPECT_EQ(ftp.FolderPermissions, "777");

    s->SetString("UseFTPProxyServerName", " proxy ");
    s->SetString("UseFTPProxyUserPassword", "Pass");
    ReadFTPSettings(ftp);
    EXPECT_TRUE(ftp.Proxy.Enabled);
    EXPECT_EQ(ftp.Proxy.Host, "proxy");
    // With no proxy port set, 8021 is expected.
    EXPECT_EQ(ftp.Proxy.Port, 8021);
    EXPECT_EQ(ftp.Proxy.Password, "Pass");
    FreeManagerSettings();
    ManagerSettingsClass() = nullptr;

    TFTPClientSettings a, b;
    InitFTPClientSettings(a);
    InitFTPClientSettings(b);
    // The comparison ignores the trailing blank in the permissions but treats passwords
    // case-sensitively.
    a.FilePermissions = "777 ";
    EXPECT_TRUE(SameFTPClientSettings(a, b));
    a.Password = "Pass";
    b.Password = "pass";
    EXPECT_FALSE(SameFTPClientSettings(a, b));
    // An unknown protocol name falls back to plain FTP.
    EXPECT_EQ(StrToFTPProtocol("SCP"), ftpProtocolFTP);
    EXPECT_EQ(FTPProtocolToStr(ftpProtocolFTPES), "FTPES");
}

TEST(FTPSettings, RemotePaths)
{
    struct Case {
        QStringList parts;
        QString built;
    };
    // The cases turn backslashes into slashes and skip empty parts. No parts gives ".", and a lone
    // "/" gives an empty path.
    const Case cases[] = {
        {{"media", "catalog/product"}, "media/catalog/product"},
        {{"/var/www/", "media"}, "/var/www/media"},
        {{}, "."},
        {{"/"}, ""},
        {{"a\\b", "", "c"}, "a/b/c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildFTPPath(c.parts), c.built) << c.parts.join('|').toStdString();
    EXPECT_EQ(NormalizeFTPPath("a\\b//c"), "a/b/c/");
    EXPECT_EQ(NormalizeFTPPath("  "), "./");
    EXPECT_EQ(ExtractFTPDir("media/catalog/a.jpg"), "media/catalog/");
    EXPECT_EQ(ExtractFTPDir("a.jpg"), "");
    EXPECT_EQ(ExtractFTPFileName("media\\catalog\\a.jpg"), "a.jpg");
}
