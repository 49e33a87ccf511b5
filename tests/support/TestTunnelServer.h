#pragma once
// Our tunnel script bl_tunnel.php served by "php -S" on a free loopback port (with
// PHP_CLI_SERVER_WORKERS workers), in a temporary document root whose app/etc/local.xml
// names the test MariaDB server and its account. The script's session files go to a
// temporary folder of its own (sessionFiles() lists them). Without php, ok() is false and
// why() tells the reason.
#include "TestDatabase.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace BlTest {

class TunnelServer {
public:
    // the store the script serves: the test server's host, port and account
    explicit TunnelServer(const DbParams& store, int workers = 6);
    ~TunnelServer();
    TunnelServer(const TunnelServer&) = delete;
    TunnelServer& operator=(const TunnelServer&) = delete;

    bool ok() const { return ok_; }
    const QString& why() const { return why_; }
    // http://127.0.0.1:<port>/bl_tunnel.php
    QString url() const;
    int port() const { return port_; }
    // the session files the script keeps now
    QStringList sessionFiles() const;
    // a TCP port on 127.0.0.1 that nothing uses right now
    static int FreePort();

private:
    QTemporaryDir root_;
    QTemporaryDir temp_;
    std::unique_ptr<QProcess> php_;
    bool ok_ = false;
    QString why_;
    int port_ = 0;
};

} // namespace BlTest
