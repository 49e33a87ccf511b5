// Our tunnel script behind "php -S" (see TestTunnelServer.h).
#include "TestTunnelServer.h"
#include "TestProcessGroup.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace BlTest {

// Builds the document root step by step and returns at the first failure with why_ set and ok_
// still false. ok_ turns true only once php -S accepts a TCP connection.
TunnelServer::TunnelServer(const DbParams& store, int workers)
{
    if (QStandardPaths::findExecutable(QStringLiteral("php")).isEmpty()) {
        why_ = QStringLiteral("php is not installed");
        return;
    }
    if (!root_.isValid() || !temp_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString root = root_.path();
    // BL_SOURCE_DIR is a string literal joined to the path at compile time. The copy goes into the
    // fresh root, so no earlier file is in the way.
    if (!QFile::copy(QStringLiteral(BL_SOURCE_DIR "/resources/Service/bl_tunnel.php"), root + QStringLiteral("/bl_tunnel.php"))) {
        why_ = QStringLiteral("bl_tunnel.php is missing");
        return;
    }
    QDir().mkpath(root + QStringLiteral("/app/etc"));
    QFile xml(root + QStringLiteral("/app/etc/local.xml"));
    if (!xml.open(QIODevice::WriteOnly)) {
        why_ = xml.errorString();
        return;
    }
    // The values sit in CDATA sections, so a password with characters such as < or & reaches the
    // script unchanged. Host and port are joined as host:port.
    xml.write(QStringLiteral("<?xml version=\"1.0\"?>\n<config>\n  <global>\n    <resources>\n"
                             "      <default_setup>\n        <connection>\n"
                             "          <host><![CDATA[%1:%2]]></host>\n"
                             "          <username><![CDATA[%3]]></username>\n"
                             "          <password><![CDATA[%4]]></password>\n"
                             "          <dbname><![CDATA[magento]]></dbname>\n"
                             "        </connection>\n      </default_setup>\n    </resources>\n  </global>\n</config>\n")
                  .arg(store.host)
                  .arg(store.port)
                  .arg(store.user, store.password)
                  .toUtf8());
    xml.close();

    port_ = FreePort();

    php_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Workers let php -S serve several requests at once; each open tunnel session holds one, so
    // workers (6 by default) bounds how many sessions can run together.
    env.insert(QStringLiteral("PHP_CLI_SERVER_WORKERS"), QString::number(workers));
    // TMPDIR and sys_temp_dir both point at temp_, so the script's bl_tunnel_* session files land
    // where sessionFiles() looks.
    env.insert(QStringLiteral("TMPDIR"), temp_.path());
    php_->setProcessEnvironment(env);
    php_->setProcessChannelMode(QProcess::MergedChannels);
    // The server's merged output goes to the null device and does not clutter the test output.
    php_->setStandardOutputFile(QProcess::nullDevice());
    RunInOwnProcessGroup(*php_);
    php_->start(QStringLiteral("php"), {QStringLiteral("-d"), QStringLiteral("sys_temp_dir=") + temp_.path(),
                                        QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-t"), root});
    if (!php_->waitForStarted(5000)) {
        why_ = QStringLiteral("php -S did not start");
        return;
    }
    // Up to 100 attempts of at most 100 ms each, plus 50 ms pauses: about 15 s at worst.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (s.waitForConnected(100)) {
            ok_ = true;
            return;
        }
        QThread::msleep(50);
    }
    why_ = QStringLiteral("php -S does not answer");
}

TunnelServer::~TunnelServer()
{
    if (!php_)
        return;
    StopProcessGroup(*php_);
}

// Port 0 lets the system choose; close() releases the port for the caller.
int TunnelServer::FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

QString TunnelServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/bl_tunnel.php").arg(port_);
}

QStringList TunnelServer::sessionFiles() const
{
    // Returns bare file names; an empty list means the script holds no session.
    return QDir(temp_.path()).entryList({QStringLiteral("bl_tunnel_*")}, QDir::Files);
}

} // namespace BlTest
