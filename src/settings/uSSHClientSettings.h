#pragma once
// The SSH tunnel settings of a store configuration. Each field is kept in the setting of the
// same name (UseSSH, SSHHost, ...).
#include <QString>

struct TSSHClientSettings {
    bool UseSSH = false;
    QString SSHHost;
    bool SSHHostSameAsDBHost = true;
    QString SSHUser;
    QString SSHPassword;
    int LocalTunnelPort = 3307;
    int RemoteTunnelPort = 22; // the port of the SSH server
    int SSHTimeOut = 10000;    // milliseconds
};

// the reset values: SSH off, host same as the database host, ports 3307 and 22, 10000 ms
void InitSSHClientSettings(TSSHClientSettings& settings);
void AssignSSHClientSettings(TSSHClientSettings& target, const TSSHClientSettings& source);
