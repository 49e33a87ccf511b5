#pragma once
// A real OpenSSH server on a free loopback port for the tunnel tests: started by its full
// path with a config of its own (password authentication on, PAM off, forwarding on), its
// own host key and a throwaway account with a password, created here and removed when the
// object goes. Needs root; without it (or without the server program) ok() is false and
// why() tells the reason.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace BlTest {

class SshServer {
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    bool ok() const { return ok_; }
    const QString& why() const { return why_; }
    int port() const { return port_; }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }
    // the server's public host key as "type base64"
    const QString& hostKeyText() const { return hostKey_; }
    // the sshd process id
    qint64 pid() const;

    // a fresh key of another kind as "type base64" (for a server that changed its key)
    static QString GenerateKeyText();
    // a TCP port on 127.0.0.1 that nothing uses right now
    static int FreePort();

private:
    bool start();
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    bool ok_ = false;
    bool userCreated_ = false;
    QString why_;
    int port_ = 0;
    QString user_;
    QString password_;
    QString hostKey_;
};

} // namespace BlTest

// skips the test with the reason when no SSH server can run
#define BL_REQUIRE_SSH_SERVER(server)                                                  \
    do {                                                                               \
        if (!(server).ok())                                                            \
            GTEST_SKIP() << "no test SSH server: " << (server).why().toStdString();    \
    } while (0)
