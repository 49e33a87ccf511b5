/*
 * Starts a throwaway OpenSSH server for tests and tears it down again. The constructor runs
 * start(), which checks for root and the sshd program, makes an ed25519 host key with ssh-keygen,
 * creates an account with a random name and password through useradd and chpasswd, writes an
 * sshd_config into the temporary folder and launches sshd in the foreground in its own process
 * group. start() succeeds only once a TCP connect to the chosen loopback port works, and each
 * failure leaves its reason in why_. The destructor stops the process group and deletes the
 * account if useradd succeeded, so a start that fails halfway still cleans up what it made.
 */
#include "TestSshServer.h"
#include "TestProcessGroup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace BlTest {

namespace TestSshServer_detail {

// Full program paths rather than a PATH lookup; sshd is started by this path.
const char* const kSshd = "/usr/sbin/sshd";
const char* const kKeygen = "/usr/bin/ssh-keygen";

// Runs a program to completion with stdout and stderr merged and feeds input on stdin. Returns
// false when the program does not start within 10 s, and true only for a normal exit with code 0.
// After the 30 s wait, the merged output goes to *output when it is asked for.
bool Run(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
         QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    if (!input.isEmpty())
        p.write(input);
    // Closing stdin even when there is no input keeps a program that reads to end of input, such
    // as chpasswd, from waiting until the 30 s limit.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Cuts a .pub line such as "ssh-ed25519 AAAA... root@host" down to its first two fields, type and
// base64, and drops the comment. Empty when the file cannot be read or has fewer than two fields.
QString KeyText(const QString& pubFile)
{
    QFile f(pubFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList parts = QString::fromLatin1(f.readAll()).trimmed().split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[0] + QLatin1Char(' ') + parts[1] : QString();
}

} // namespace TestSshServer_detail

int SshServer::FreePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

// The key lives in a temporary folder that is deleted on return, so only the public key text
// survives. It is ecdsa, unlike the ed25519 host key of start(), so its type differs. Empty when
// ssh-keygen fails.
QString SshServer::GenerateKeyText()
{
    using namespace TestSshServer_detail;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("other_key"));
    if (!Run(QString::fromLatin1(kKeygen), {"-q", "-t", "ecdsa", "-N", "", "-f", file}))
        return QString();
    return KeyText(file + QStringLiteral(".pub"));
}

SshServer::SshServer()
{
    ok_ = start();
}

bool SshServer::start()
{
    using namespace TestSshServer_detail;
    // Each check below returns false with why_ set, so ok() and why() always agree.
    if (::geteuid() != 0) {
        why_ = QStringLiteral("the tests do not run as root (the SSH server needs an account of its own)");
        return false;
    }
    if (!QFile::exists(QString::fromLatin1(kSshd))) {
        why_ = QStringLiteral("the OpenSSH server (openssh-server) is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString key = dir_.filePath(QStringLiteral("host_key"));
    if (!Run(QString::fromLatin1(kKeygen), {"-q", "-t", "ed25519", "-N", "", "-f", key})) {
        why_ = QStringLiteral("ssh-keygen failed");
        return false;
    }
    // An unreadable .pub file leaves hostKey_ empty without failing the start.
    hostKey_ = KeyText(key + QStringLiteral(".pub"));
    // the privilege-separation folder the server insists on
    QDir().mkpath(QStringLiteral("/run/sshd"));

    auto* rng = QRandomGenerator::global();
    // bounded(100000, 999999) yields 100000 to 999998, so every suffix has six digits, e.g.
    // bltun483920.
    user_ = QStringLiteral("bltun%1").arg(rng->bounded(100000, 999999));
    // blanks and quotes: nothing may break when the password is no simple word
    password_ = QStringLiteral("Pw d'q\"%1 x").arg(rng->bounded(100000, 999999));
    QString out;
    if (!Run(QStringLiteral("useradd"), {"-M", "-d", "/nonexistent", "-s", "/bin/sh", user_}, {}, &out)) {
        why_ = QStringLiteral("useradd failed: ") + out;
        return false;
    }
    // Set right after useradd succeeds, so the destructor removes the account even when a later
    // step fails.
    userCreated_ = true;
    // chpasswd reads "user:password" lines from stdin; the blanks and quotes of the password pass
    // through unchanged because no shell is involved.
    if (!Run(QStringLiteral("chpasswd"), {}, (user_ + QLatin1Char(':') + password_ + QLatin1Char('\n')).toUtf8(), &out)) {
        why_ = QStringLiteral("chpasswd failed: ") + out;
        return false;
    }

    // sshd binds this port itself, and the connect loop below is what confirms that it listens
    // there.
    port_ = FreePort();
    const QString config = dir_.filePath(QStringLiteral("sshd_config"));
    QFile cf(config);
    if (!cf.open(QIODevice::WriteOnly)) {
        why_ = QStringLiteral("cannot write the server's config");
        return false;
    }
    // Password login only, only for the one account in AllowUsers, only on loopback. MaxStartups
    // and MaxSessions of 100 allow many test connections at once.
    cf.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\nUsePAM no\n"
                            "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                            "PermitRootLogin no\nAllowUsers %4\nAllowTcpForwarding yes\nStrictModes no\n"
                            "PermitTTY no\nX11Forwarding no\nLogLevel ERROR\nMaxStartups 100\nMaxSessions 100\n")
                 .arg(port_)
                 .arg(key, dir_.filePath(QStringLiteral("sshd.pid")), user_)
                 .toUtf8());
    cf.close();

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    RunInOwnProcessGroup(*process_);
    // -D keeps sshd in the foreground, so QProcess tracks the server itself; -e sends its log to
    // stderr, which is forwarded to the test's stderr.
    process_->start(QString::fromLatin1(kSshd), {"-D", "-e", "-f", config});
    if (!process_->waitForStarted(10000)) {
        why_ = QStringLiteral("sshd did not start");
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Polls for up to 10 s with 200 ms connect attempts and 50 ms pauses, and gives up early once
    // sshd has exited.
    while (t.elapsed() < 10000) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
        if (s.waitForConnected(200))
            return true;
        if (process_->state() != QProcess::Running)
            break;
        QThread::msleep(50);
    }
    why_ = QStringLiteral("sshd does not listen on port %1").arg(port_);
    return false;
}

qint64 SshServer::pid() const
{
    // 0 when start() failed before launching sshd.
    return process_ ? process_->processId() : 0;
}

SshServer::~SshServer()
{
    using namespace TestSshServer_detail;
    // Stopping the whole group also ends the children sshd forked for its connections; userdel -f
    // then removes the account.
    if (process_)
        StopProcessGroup(*process_);
    if (userCreated_)
        Run(QStringLiteral("userdel"), {"-f", user_});
}

} // namespace BlTest
