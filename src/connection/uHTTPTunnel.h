#pragma once
// The HTTP tunnel of the "Direct connection through HTTP tunnel" kind: for stores whose MySQL
// port is closed to the outside but whose web server runs PHP. A relay on this machine
// listens on a loopback port chosen by the system; the MySQL client connects to it as to any
// server, and each connection it accepts becomes one session of our script bl_tunnel.php on
// the store's web server, which holds the TCP connection to the store's MySQL server and
// passes the bytes both ways. docs/http-tunnel.md describes the requests.
//
//   THTTPTunnelParams p = HTTPTunnelParamsFromConfig(config);
//   ApplyHTTPTunnel(connection, p);     // Server/Port now lead to the relay; EHTTPTunnelError
//   connection.Connect();
//
// Relays are shared: one per script address, account, database host and port, proxy and
// certificate rule, living until StopAllHTTPTunnels (program end).
#include "uExceptions.h"
#include "uFTPSettings.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TMyConnection;
class TConfigItem;
class TCurlHTTPClient;

BL_DECLARE_EXCEPTION(EHTTPTunnelError, Exception)

struct THTTPTunnelParams {
    QString URL;                 // the address of bl_tunnel.php
    QString UserName;            // the store's database account: the hash is made of these
    QString Password;
    QString DatabaseHost;        // the database host and port as the web server sees them;
    int DatabasePort = 3306;     // the script refuses any other than its store's
    TProxySettings Proxy;        // the configuration's WWW proxy
    bool VerifyCertificate = true;
    // seconds between the script's keep-alive frames on an idle session; the relay gives a
    // session up after three intervals without a byte
    int KeepAliveSeconds = 20;
    int ConnectTimeoutMs = 15000;
    // the most client bytes one send request carries
    int MaxSendBytes = 1 << 20;

    // what tells relays apart
    QString Key() const;
};

// md5 of the user name followed by the password (UTF-8, as local.xml holds them), 32
// lower-case hex digits: the hash every request of the tunnel carries
QString HTTPTunnelHash(const QString& userName, const QString& password);

// The tunnel settings of a configuration: HTTP_Tunnel_URL (normalised), DatabaseUserName,
// DatabasePassword, DatabaseUrl, DatabasePort, its WWW proxy and VerifyServerCertificate.
THTTPTunnelParams HTTPTunnelParamsFromConfig(const TConfigItem* config);

class THTTPTunnelRelay {
public:
    explicit THTTPTunnelRelay(const THTTPTunnelParams& params);
    ~THTTPTunnelRelay();
    THTTPTunnelRelay(const THTTPTunnelRelay&) = delete;
    THTTPTunnelRelay& operator=(const THTTPTunnelRelay&) = delete;

    // Asks the script whether it accepts the hash, host and port, then listens. Raises
    // EHTTPTunnelError with the reason.
    void Start();
    // Ends every session (each told to the script) and stops listening.
    void Stop();
    bool Listening() const { return listenFd_ >= 0; }
    int Port() const { return port_; }
    const THTTPTunnelParams& Params() const { return params_; }
    // sessions that are running now
    int ActiveSessions() const;
    // the last failure of any session ("" when none)
    QString LastError() const;

    // One request of the protocol; the reply's text after "OK" on success, else raises
    // EHTTPTunnelError with the script's or the transport's reason.
    QString Request(const QString& action, const QString& extraFields = QString(), const QByteArray& data = {});
    // the first line of every request body: hash, host, port (and the extra fields)
    QByteArray FieldLine(const QString& extraFields) const;
    // the HTTP set-up every request of the relay shares (proxy, TLS, time-outs)
    void SetupClient(TCurlHTTPClient& client) const;

private:
    class TSession;
    void acceptLoop();
    void reap();
    void setError(const QString& text);

    THTTPTunnelParams params_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<TSession>> sessions_;
    QString lastError_;
};

// The shared relay for the parameters, started when it is new. Raises EHTTPTunnelError.
THTTPTunnelRelay* AcquireHTTPTunnel(const THTTPTunnelParams& params);
// Points the connection at the shared relay (TCP to 127.0.0.1 and its port) and returns the
// relay. Raises EHTTPTunnelError.
THTTPTunnelRelay* ApplyHTTPTunnel(TMyConnection& connection, const THTTPTunnelParams& params);
// Stops and frees every shared relay.
void StopAllHTTPTunnels();
