// The SSH and proxy settings frames: keys as text, defaults, enabling rules, autodetection.
#include "uHTTPProxySettingsFrame.h"
#include "uSSHSettingsFrame.h"
#include "uExceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

TEST(SettingsFrames, SSHFrameKeys)
{
    QWidget host;
    TSSHSettingsFrame* f = TSSHSettingsFrame::Create(&host);
    f->SetItems(QStringLiteral("LocalTunnelPort"), QStringLiteral("abc"));
    // A port that is not a number falls back to 3307.
    EXPECT_EQ(f->GetInteger(QStringLiteral("LocalTunnelPort")), 3307);
    f->SetItems(QStringLiteral("SSHTimeOut"), QString());
    // An empty timeout reads back as the default "10000".
    EXPECT_EQ(f->GetItems(QStringLiteral("SSHTimeOut")), QStringLiteral("10000"));
    f->SetItems(QStringLiteral("UseSSH"), QStringLiteral("-1"));
    // "-1" is the stored text for true and comes back unchanged.
    EXPECT_EQ(f->GetItems(QStringLiteral("UseSSH")), QStringLiteral("-1"));
    EXPECT_FALSE(f->GetBoolean(QStringLiteral("UseSSHForFTP")));
    // UseSSHForFTP is false by default and can be set without an exception.
    EXPECT_NO_THROW(f->SetBoolean(QStringLiteral("UseSSHForFTP"), true));
    f->SetItems(QStringLiteral("SSHUserList"), QStringLiteral(" alice\nbob \n"));
    // Each line is trimmed and the trailing empty line is dropped: " alice\nbob \n" gives
    // "alice\nbob".
    EXPECT_EQ(f->GetItems(QStringLiteral("SSHUserList")), QStringLiteral("alice\nbob"));
    // An unknown key throws on both reads and writes.
    EXPECT_THROW(f->GetItems(QStringLiteral("Nope")), Exception);
    EXPECT_THROW(f->SetBoolean(QStringLiteral("Nope"), true), Exception);
    EXPECT_EQ(TSSHSettingsFrame::GetConstArray().size(), 10);

    // unchecked: the values stay, the fields cannot be edited
    f->SetItems(QStringLiteral("SSHUser"), QStringLiteral(" admin "));
    f->SetBoolean(QStringLiteral("UseSSH"), false);
    // Passes only if the user box is disabled within the host or the group box is disabled.
    EXPECT_FALSE(f->SSHUserNameCB->isEnabledTo(&host) && f->gbSSH->isEnabled());
    EXPECT_EQ(f->GetItems(QStringLiteral("SSHUser")), QStringLiteral("admin"));
    f->SetBoolean(QStringLiteral("UseSSH"), true);
    f->SetBoolean(QStringLiteral("SSHHostSameAsDBHost"), true);
    // When the SSH host is the database host, the host box is disabled; clearing the flag enables
    // it again.
    EXPECT_FALSE(f->SSHHostCB->isEnabled());
    f->SetBoolean(QStringLiteral("SSHHostSameAsDBHost"), false);
    EXPECT_TRUE(f->SSHHostCB->isEnabled());
    f->RevealPassword();
    EXPECT_TRUE(f->PasswordRevealed());
}

TEST(SettingsFrames, ProxyFrameKeysAndAutodetect)
{
    QWidget host;
    THTTPProxySettingsFrame* f = THTTPProxySettingsFrame::Create(&host);
    EXPECT_EQ(f->GetInteger(QStringLiteral("UseWWWProxyServerPort")), 8080);
    // The proxy group stays disabled until UseWWWProxyServer is set to "-1".
    EXPECT_FALSE(f->gbProxy->isEnabled());
    f->SetItems(QStringLiteral("UseWWWProxyServer"), QStringLiteral("-1"));
    EXPECT_TRUE(f->gbProxy->isEnabled());
    EXPECT_THROW(f->SetInteger(QStringLiteral("Nope"), 1), Exception);

    // https_proxy is removed so that only http_proxy can supply a value.
    qputenv("http_proxy", "proxy.example.net");   // no port: nothing changes
    qunsetenv("https_proxy");
    EXPECT_FALSE(f->AutoDetect());
    EXPECT_EQ(f->GetItems(QStringLiteral("UseWWWProxyServerName")), QString());
    // The scheme, credentials and trailing slash are dropped, and the host and port are taken:
    // name "proxy.example.net", port 3128.
    qputenv("http_proxy", "http://user:pw@proxy.example.net:3128/");
    EXPECT_TRUE(f->AutoDetect());
    EXPECT_EQ(f->GetItems(QStringLiteral("UseWWWProxyServerName")), QStringLiteral("proxy.example.net"));
    EXPECT_EQ(f->GetInteger(QStringLiteral("UseWWWProxyServerPort")), 3128);
    // Removed so that later tests do not inherit the proxy.
    qunsetenv("http_proxy");
}
