#pragma once
// What describes an FTP connection, and the remote path routines ("/" separated; a "\" is
// always turned into "/").
#include <QString>
#include <QStringList>

struct TProxySettings {
    bool Enabled = false;
    QString Host;
    QString UserName;
    QString Password;
    int Port = 0;
};

struct TFTPClientSettings {
    quint8 Protocol = 0; // 0 FTP, 1 SFTP, 2 FTPS (TLS from the start), 3 FTPES (TLS requested)
    QString Address;
    int Port = 21;
    QString UserName;
    QString Password;
    bool PassiveMode = true;
    int ConnectTimeOut = 10000; // milliseconds
    TProxySettings Proxy;       // the FTP proxy
    QString FolderPermissions = QStringLiteral("777"); // octal, given to created folders
    QString FilePermissions = QStringLiteral("777");   // octal, given to uploaded files
};

enum : quint8 { ftpProtocolFTP = 0, ftpProtocolSFTP = 1, ftpProtocolFTPS = 2, ftpProtocolFTPES = 3 };

void InitProxySettings(TProxySettings& proxy, int port);
void AssignProxySettings(TProxySettings& target, const TProxySettings& source);
bool SameProxySettings(const TProxySettings& a, const TProxySettings& b);
void InitFTPClientSettings(TFTPClientSettings& settings);
void AssignFTPClientSettings(TFTPClientSettings& target, const TFTPClientSettings& source);
bool SameFTPClientSettings(const TFTPClientSettings& a, const TFTPClientSettings& b);

quint8 StrToFTPProtocol(const QString& text);
QString FTPProtocolToStr(quint8 protocol);
int DefaultFTPPort(quint8 protocol);

// the FTP settings of the current store configuration
void ReadFTPSettings(TFTPClientSettings& settings);

QString NormalizeFTPPath(const QString& path);
QString AppendFTPPathPart(const QString& path, const QString& part);
QString BuildFTPPath(const QStringList& parts);
QString ExtractFTPDir(const QString& path);
QString ExtractFTPFileName(const QString& path);
