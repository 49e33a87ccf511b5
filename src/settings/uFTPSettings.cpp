/*
 * Holds the FTP connection settings and the remote path routines: defaults, copying and comparison
 * of proxy and FTP client settings, conversion of protocol names, reading the current
 * configuration's FTP keys through ManagerSettings(), and joining and splitting "/" separated
 * paths. ReadFTPSettings needs no prior call, since ManagerSettings() creates and loads the
 * settings object on first use. The path routines share one rule: a "\" becomes "/" before any
 * split or join.
 */
#include "uFTPSettings.h"

#include "uCustomManagerSettings.h"

// Resets every field to its default and then sets only the port, so host, user and password end
// empty and the proxy is disabled.
void InitProxySettings(TProxySettings& proxy, int port)
{
    proxy = TProxySettings();
    proxy.Port = port;
}

void AssignProxySettings(TProxySettings& target, const TProxySettings& source)
{
    target = source;
}

bool SameProxySettings(const TProxySettings& a, const TProxySettings& b)
{
    return a.Enabled == b.Enabled && a.Host == b.Host && a.UserName == b.UserName && a.Password == b.Password
           && a.Port == b.Port;
}

// The FTP proxy defaults to port 8021, unlike the WWW proxies of the store settings, which default
// to 8080.
void InitFTPClientSettings(TFTPClientSettings& settings)
{
    settings = TFTPClientSettings();
    InitProxySettings(settings.Proxy, 8021);
}

void AssignFTPClientSettings(TFTPClientSettings& target, const TFTPClientSettings& source)
{
    target = source;
}

// Permissions are compared trimmed, so "777 " and "777" count as equal; every other field must
// match exactly.
bool SameFTPClientSettings(const TFTPClientSettings& a, const TFTPClientSettings& b)
{
    return a.Protocol == b.Protocol && a.Address == b.Address && a.Port == b.Port && a.UserName == b.UserName
           && a.Password == b.Password && a.PassiveMode == b.PassiveMode && a.ConnectTimeOut == b.ConnectTimeOut
           && a.FolderPermissions.trimmed() == b.FolderPermissions.trimmed()
           && a.FilePermissions.trimmed() == b.FilePermissions.trimmed() && SameProxySettings(a.Proxy, b.Proxy);
}

// The text is trimmed and letter case is ignored; any unknown or empty text, e.g. "ftp2", gives
// plain FTP.
quint8 StrToFTPProtocol(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("SFTP"))
        return ftpProtocolSFTP;
    if (t == QLatin1String("FTPS"))
        return ftpProtocolFTPS;
    if (t == QLatin1String("FTPES"))
        return ftpProtocolFTPES;
    return ftpProtocolFTP;
}

QString FTPProtocolToStr(quint8 protocol)
{
    switch (protocol) {
    case ftpProtocolSFTP: return QStringLiteral("SFTP");
    case ftpProtocolFTPS: return QStringLiteral("FTPS");
    case ftpProtocolFTPES: return QStringLiteral("FTPES");
    default: return QStringLiteral("FTP");
    }
}

// Only SFTP gets 22; FTP, FTPS and FTPES all get 21.
int DefaultFTPPort(quint8 protocol)
{
    return protocol == ftpProtocolSFTP ? 22 : 21;
}

void ReadFTPSettings(TFTPClientSettings& settings)
{
    TCustomManagerSettings* s = ManagerSettings();
    settings.Protocol = StrToFTPProtocol(s->GetString(QStringLiteral("FTPProtocol")));
    settings.Address = s->GetString(QStringLiteral("FTPAddress"));
    bool ok = false;
    // A blank or non-numeric FTPPort fails toInt, so the port falls back to the protocol default,
    // e.g. 22 for "SFTP".
    const int port = s->GetString(QStringLiteral("FTPPort")).trimmed().toInt(&ok);
    settings.Port = ok ? port : DefaultFTPPort(settings.Protocol);
    settings.UserName = s->GetString(QStringLiteral("FTPUserName"));
    settings.Password = s->GetString(QStringLiteral("FTPUserPassword"));
    settings.PassiveMode = s->GetBool(QStringLiteral("FTPPassiveMode"));
    settings.ConnectTimeOut = s->GetInteger(QStringLiteral("FTPConnectTimeOut"));
    settings.FolderPermissions = s->GetString(QStringLiteral("FTPFolderPermissions"));
    settings.FilePermissions = s->GetString(QStringLiteral("FTPFilePermissions"));
    settings.Proxy.Enabled = s->GetBool(QStringLiteral("UseFTPProxyServer"));
    // With the proxy off, its host, port, user and password keep whatever the passed structure
    // already held.
    if (!settings.Proxy.Enabled)
        return;
    settings.Proxy.Host = s->GetString(QStringLiteral("UseFTPProxyServerName")).trimmed();
    // A proxy that is switched on but has a blank host counts as off.
    settings.Proxy.Enabled = !settings.Proxy.Host.isEmpty();
    if (!settings.Proxy.Enabled)
        return;
    const int proxyPort = s->GetString(QStringLiteral("UseFTPProxyServerPort")).trimmed().toInt(&ok);
    settings.Proxy.Port = ok ? proxyPort : 8021;
    settings.Proxy.UserName = s->GetString(QStringLiteral("UseFTPProxyUserName"));
    settings.Proxy.Password = s->GetString(QStringLiteral("UseFTPProxyUserPassword"));
}

// Example: " a\b//c " becomes "a/b/c/"; an empty or blank path becomes "./". The trailing "/" is
// added before "//" is collapsed, so "/" stays "/".
QString NormalizeFTPPath(const QString& path)
{
    QString p = path.trimmed();
    if (p.isEmpty())
        return QStringLiteral("./");
    p.replace(u'\\', u'/');
    if (!p.endsWith(u'/'))
        p += u'/';
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    return p;
}

// An empty part leaves the path as it is, and an empty path takes the part alone, so empty entries
// never give a leading or doubled separator.
QString AppendFTPPathPart(const QString& path, const QString& part)
{
    if (part.isEmpty())
        return path;
    return path.isEmpty() ? part : path + u'/' + part;
}

// Joins, normalizes, then drops the trailing "/": {"dir", "sub"} gives "dir/sub"; no parts give
// ".", from "./" with its slash chopped.
QString BuildFTPPath(const QStringList& parts)
{
    QString path;
    for (const QString& part : parts)
        path = AppendFTPPathPart(path, part);
    path = NormalizeFTPPath(path);
    path.chop(1);
    return path;
}

// Returns the text up to and including the last separator, e.g. "a\b\c.txt" gives "a/b/"; a path
// without a separator gives an empty string.
QString ExtractFTPDir(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    QString dir = p.left(slash + 1).trimmed();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString ExtractFTPFileName(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    // Without a separator lastIndexOf gives -1, so the whole text is the file name.
    return p.mid(p.lastIndexOf(u'/') + 1);
}
