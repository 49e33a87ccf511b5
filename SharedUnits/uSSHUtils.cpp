#include "uSSHUtils.h"

#include "MutexUn.h"
#include "uAppConstants.h"
#include "uExceptionLog.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uSharedConstants.h"
#include "uUtilsWeb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <libssh/libssh.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace uSSHUtils_detail {

QString Text(const char* key, const QString& def, const QVariantList& args = {})
{
    // Looks the message up under key among the shared string constants, with args filled in and
    // def passed as the default text.
    return GetSharedStringConstantFmt(QString::fromLatin1(key), args, def);
}

QString CannotCreateText()
{
    return Text("SSHTunnelCannotCreate", QStringLiteral("Cannot create SSH tunnel. Check SSH settings"));
}

[[noreturn]] void RaiseCannotCreate(const QString& reason)
{
    // The result is the generic text, plus reason on a line of its own when reason is not blank.
    // For example, reason "  " adds nothing.
    QString message = CannotCreateText();
    if (!reason.trimmed().isEmpty())
        message += QLatin1Char('\n') + reason.trimmed();
    throw ESSHTunnelError(message);
}

void CloseFd(int& fd)
{
    // Always leaves fd at -1, so a second call (run's end, then Stop) does not close a descriptor
    // number that has meanwhile been reused.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void SetNonBlocking(int fd)
{
    // Keeps the other flags. The listener must not block, because acceptLink loops on accept4
    // until it fails.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

sockaddr_in Loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// true when something accepts connections on 127.0.0.1 at the port (waits at most timeoutMs)
bool SomethingListens(quint16 port, int timeoutMs)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = Loopback(port);
    bool ok = false;
    // A non-blocking connect to loopback may finish at once. It may also report EINPROGRESS; then
    // writability within timeoutMs plus a zero SO_ERROR means it was accepted. Any other error or
    // a timeout gives false.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    ::close(fd);
    return ok;
}

// true when a listening socket could be bound to 127.0.0.1 at the port right now
bool CanBind(quint16 port)
{
    // Binds without SO_REUSEADDR, so this test is stricter than the bind in TSSHTunnel::Start.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a = Loopback(port);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

std::function<quint64()>& Clock()
{
    // Empty until SetSSHTunnelClock sets it. While empty, SSHTunnelTicks uses its own elapsed
    // timer.
    static std::function<quint64()> clock;
    return clock;
}

TSSHHostKeyPrompt& Prompt()
{
    // Set by SetSSHHostKeyPrompt. While empty, CheckHostKey falls back to DefaultPrompt.
    static TSSHHostKeyPrompt prompt;
    return prompt;
}

QString HostKeysKey()
{
    return Constants()->GetRegistryKey() + QStringLiteral("\\SSHHostKeys");
}

QString HostKeyValueName(const QString& host, int port)
{
    // Host and port of the value name under HostKeysKey. For example, " DB.Example.com " and 22
    // give "db.example.com:22".
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

bool DefaultPrompt(const TSSHHostKeyInfo& info)
{
    const QString where = info.Host + QLatin1Char(':') + QString::number(info.Port);
    // Asking is impossible in silent mode, or when there is no application or this is not its main
    // thread. Both cases refuse the key and only log the fingerprint.
    if (IsSilentMode()) {
        WriteLogLine(Text("SSHHostKeyUnknownSilent",
                          QStringLiteral("The SSH server %s shows an unknown host key (%s %s); refused in silent mode."),
                          {where, info.KeyType, info.Fingerprint}),
                     QStringLiteral("RunSSHClient()"));
        return false;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        WriteLogLine(Text("SSHHostKeyUnknownThread",
                          QStringLiteral("The SSH server %s shows an unknown host key (%s %s); it can only be accepted "
                                         "from the program's window."),
                          {where, info.KeyType, info.Fingerprint}),
                     QStringLiteral("RunSSHClient()"));
        return false;
    }
    return NeedConfirmation(Text("SSHHostKeyUnknown",
                                 QStringLiteral("The SSH server %s is not known yet. Its host key fingerprint is:\n%s %s\n\n"
                                                "Do you trust this server and want to connect?"),
                                 {where, info.KeyType, info.Fingerprint}),
                            true);
}

// Checks the server's key against the stored one; raises when it is refused.
void CheckHostKey(ssh_session session, const QString& host, int port)
{
    ssh_key key = nullptr;
    // The server's key is available only after ssh_connect. Without it, the libssh error text
    // becomes the reason.
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key)
        RaiseCannotCreate(QString::fromUtf8(ssh_get_error(session)));
    TSSHHostKeyInfo info;
    info.Host = host;
    info.Port = port;
    char* b64 = nullptr;
    unsigned char* hash = nullptr;
    size_t hashLen = 0;
    // Each buffer libssh hands out is freed with its matching libssh call. The fingerprint may
    // stay empty, but an empty base64 text is fatal, because that text is what gets stored and
    // compared.
    if (ssh_pki_export_pubkey_base64(key, &b64) == SSH_OK && b64) {
        info.KeyBase64 = QString::fromLatin1(b64);
        ssh_string_free_char(b64);
    }
    info.KeyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) == 0) {
        char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
        if (fp) {
            info.Fingerprint = QString::fromLatin1(fp);
            ssh_string_free_char(fp);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    if (info.KeyBase64.isEmpty())
        RaiseCannotCreate(QString::fromUtf8(ssh_get_error(session)));

    // The stored form of a key: the type, one space, then the base64 text.
    const QString keyText = info.KeyType + QLatin1Char(' ') + info.KeyBase64;
    const QString stored = StoredSSHHostKey(host, port);
    const QString where = host + QLatin1Char(':') + QString::number(port);
    // There are three cases. The stored key matches: accepted silently. A different key is stored:
    // refused without asking. None is stored: the prompt decides, and only an accepted key is
    // stored; a failure to store it throws and aborts the start.
    if (stored == keyText)
        return;
    if (!stored.isEmpty()) {
        const QString message =
            Text("SSHHostKeyChanged",
                 QStringLiteral("The SSH server %s shows a host key that differs from the one accepted before (now %s "
                                "%s). The connection is refused: another machine may pose as the server. When the "
                                "server's key was changed on purpose, remove its stored key and connect again."),
                 {where, info.KeyType, info.Fingerprint});
        WriteLogLine(message, QStringLiteral("RunSSHClient()"));
        throw ESSHTunnelError(message);
    }
    const TSSHHostKeyPrompt& prompt = Prompt();
    const bool accepted = prompt ? prompt(info) : DefaultPrompt(info);
    if (!accepted)
        throw ESSHTunnelError(Text("SSHHostKeyRefused",
                                   QStringLiteral("The host key of the SSH server %s was not accepted."), {where}));
    StoreSSHHostKey(host, port, keyText);
}

void Authenticate(ssh_session session, const QString& user, const QString& password, const QString& where)
{
    // Tries "none" first. Then, only with a non-empty password, the password method and
    // keyboard-interactive are tried. Public keys are tried last, password or not. The method list
    // is asked for after the "none" attempt.
    int rc = ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    const int methods = ssh_userauth_list(session, nullptr);
    const QByteArray pw = password.toUtf8();
    if (!password.isEmpty()) {
        if (methods & SSH_AUTH_METHOD_PASSWORD) {
            rc = ssh_userauth_password(session, nullptr, pw.constData());
            if (rc == SSH_AUTH_SUCCESS)
                return;
        }
        if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
            // servers that only ask through prompts: every prompt gets the password
            rc = ssh_userauth_kbdint(session, nullptr, nullptr);
            // At most 8 rounds, so a server that keeps asking cannot hold the start forever. Each
            // round answers every prompt of that round with the password.
            for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
                const int n = ssh_userauth_kbdint_getnprompts(session);
                for (int i = 0; i < n; ++i)
                    ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), pw.constData());
                rc = ssh_userauth_kbdint(session, nullptr, nullptr);
            }
            if (rc == SSH_AUTH_SUCCESS)
                return;
        }
    }
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        // the user's own keys (agent, ~/.ssh/id_*)
        rc = ssh_userauth_publickey_auto(session, nullptr, nullptr);
        if (rc == SSH_AUTH_SUCCESS)
            return;
    }
    RaiseCannotCreate(Text("SSHAuthFailed", QStringLiteral("SSH authentication of user \"%s\" on %s failed."),
                           {user, where}));
}

} // namespace uSSHUtils_detail

// ---- one tunnel ---------------------------------------------------------------------------------

class TSSHTunnel {
public:
    // Deleting a tunnel therefore joins its thread and frees its libssh objects. The list relies
    // on this whenever it drops an entry.
    ~TSSHTunnel() { Stop(); }

    // Listens on the local port, connects and authenticates the session, checks the host key,
    // then carries connections on a thread of its own. Raises ESSHTunnelError.
    void Start(const QString& sshHost, int sshPort, const QString& user, const QString& password, int timeOutMs,
               quint16 localPort, const QString& target, int targetPort);
    // Can run more than once. Each step checks whether its resource still exists and resets the
    // handle afterwards.
    void Stop();
    // Turns false when run leaves its loop (the session is lost, or Stop was called). RemoveEnded
    // and the reaper drop such tunnels.
    bool Running() const { return running_.load(); }

private:
    // One accepted local connection paired with its forwarded channel. out holds channel data the
    // socket has not taken yet; outPos counts the bytes of out already sent.
    struct Link {
        int fd = -1;
        ssh_channel channel = nullptr;
        std::string out;        // from the channel, not yet written to the socket
        size_t outPos = 0;
        bool socketEof = false; // the local side sent all it will
        // Set on channel EOF, on a closed channel or on a read error; the channel is not read
        // again after that.
        bool channelEof = false;
        // SHUT_WR has already been sent to the socket, which happens only after all channel data
        // was delivered.
        bool shutDownWrite = false;
    };
    void run();
    void acceptLink();
    bool pump(Link& link);   // false when the link is finished
    void closeLink(Link& link);

    // One session carries the channels of every link. After Start, only run's thread uses it,
    // until Stop has joined that thread.
    ssh_session session_ = nullptr;
    ssh_event event_ = nullptr;
    int listenFd_ = -1;
    // An eventfd that Stop writes to, so the thread's poll returns at once.
    int wakeFd_ = -1;
    QByteArray target_;
    int targetPort_ = 0;
    quint16 localPort_ = 0;
    std::vector<std::unique_ptr<Link>> links_;
    std::thread thread_;
    // Atomic because Running reads it from other threads while run's thread writes it.
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
};

// The order matters. The local port is taken first, so a busy port fails before any network work.
// Every later failure calls Stop to release what was made, then raises. The thread starts last, so
// those Stop calls have no thread to join.
void TSSHTunnel::Start(const QString& sshHost, int sshPort, const QString& user, const QString& password,
                       int timeOutMs, quint16 localPort, const QString& target, int targetPort)
{
    using namespace uSSHUtils_detail;
    static std::once_flag initOnce;
    // libssh is initialised once per process, even when several threads start tunnels.
    std::call_once(initOnce, [] { ssh_init(); });
    localPort_ = localPort;
    target_ = target.toUtf8();
    targetPort_ = targetPort;
    const QString where = sshHost + QLatin1Char(':') + QString::number(sshPort);

    // A failed socket call leaves -1, which the check below catches. SO_REUSEADDR lets a port be
    // bound again while connections of an earlier tunnel on it are still in TIME_WAIT.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(localPort);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listenFd_, 32) != 0) {
        CloseFd(listenFd_);
        RaiseCannotCreate(Text("SSHLocalPortBusy", QStringLiteral("The local port %d is used by another program."),
                               {int(localPort)}));
    }
    SetNonBlocking(listenFd_);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    session_ = ssh_new();
    if (!session_) {
        Stop();
        RaiseCannotCreate(QString());
    }
    const QByteArray hostBytes = sshHost.toUtf8();
    const QByteArray userBytes = user.toUtf8();
    unsigned int port = static_cast<unsigned>(sshPort);
    // Example: 5000 ms gives 5,000,000 µs. Zero or a negative value gives 10 s.
    long timeoutUsec = static_cast<long>(timeOutMs > 0 ? timeOutMs : 10000) * 1000L;
    bool processConfig = false;
    // The user's SSH config files are not read, so only the options set here apply.
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session_, SSH_OPTIONS_HOST, hostBytes.constData());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    if (!userBytes.isEmpty())
        ssh_options_set(session_, SSH_OPTIONS_USER, userBytes.constData());
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &timeoutUsec);
    ssh_options_set(session_, SSH_OPTIONS_COMPRESSION, "no");
    int noDelay = 1;   // small packets of the MySQL protocol must not wait for acknowledgements
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &noDelay);
    if (ssh_connect(session_) != SSH_OK) {
        const QString reason = Text("SSHConnectFailed", QStringLiteral("Cannot connect to the SSH server %s: %s"),
                                    {where, QString::fromUtf8(ssh_get_error(session_))});
        Stop();
        RaiseCannotCreate(reason);
    }
    try {
        // The host key is checked before authentication, so no password is sent to a server whose
        // key was refused.
        CheckHostKey(session_, sshHost, sshPort);
        Authenticate(session_, user, password, where);
    } catch (...) {
        Stop();
        throw;
    }
    event_ = ssh_event_new();
    if (!event_ || ssh_event_add_session(event_, session_) != SSH_OK) {
        Stop();
        RaiseCannotCreate(QString());
    }
    // Set before the thread starts, so a caller sees Running() true right after Start returns.
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void TSSHTunnel::Stop()
{
    // stop_ stays set after this. The list never restarts a tunnel; it deletes the tunnel and
    // makes a new one. The join comes before links_ and the session are touched, because run's
    // thread uses them without a lock.
    stop_ = true;
    if (thread_.joinable()) {
        quint64 v = 1;
        if (::write(wakeFd_, &v, sizeof v) < 0) {
            // the thread also looks at the flag at least every 200 ms
        }
        thread_.join();
    }
    // Channels are freed before the session they belong to. The session is removed from the event
    // before both are freed.
    for (auto& link : links_)
        closeLink(*link);
    links_.clear();
    if (event_) {
        if (session_)
            ssh_event_remove_session(event_, session_);
        ssh_event_free(event_);
        event_ = nullptr;
    }
    if (session_) {
        ssh_disconnect(session_);
        ssh_free(session_);
        session_ = nullptr;
    }
    uSSHUtils_detail::CloseFd(listenFd_);
    uSSHUtils_detail::CloseFd(wakeFd_);
    running_ = false;
}

void TSSHTunnel::closeLink(Link& link)
{
    // Each handle is cleared after it is released, so a second call does nothing.
    if (link.channel) {
        if (ssh_channel_is_open(link.channel))
            ssh_channel_close(link.channel);
        ssh_channel_free(link.channel);
        link.channel = nullptr;
    }
    uSSHUtils_detail::CloseFd(link.fd);
}

void TSSHTunnel::acceptLink()
{
    using namespace uSSHUtils_detail;
    for (;;) {
        // Accepts until accept4 fails (EAGAIN on the non-blocking listener), so several
        // connections waiting at once are all taken in one round.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto link = std::make_unique<Link>();
        link->fd = fd;
        link->channel = ssh_channel_new(session_);
        if (!link->channel ||
            ssh_channel_open_forward(link->channel, target_.constData(), targetPort_, "127.0.0.1", localPort_) != SSH_OK) {
            WriteLogLine(QStringLiteral("SSH tunnel on port %1: the server refused to forward to %2:%3 (%4)")
                             .arg(localPort_)
                             .arg(QString::fromUtf8(target_))
                             .arg(targetPort_)
                             .arg(QString::fromUtf8(ssh_get_error(session_))),
                         QStringLiteral("TSSHTunnel.acceptLink()"));
            closeLink(*link);
            continue;
        }
        links_.push_back(std::move(link));
    }
}

bool TSSHTunnel::pump(Link& link)
{
    // Each call does three passes. It reads the channel into out, sends as much of out as the
    // socket takes, then moves socket data into the channel. It returns false on a send, recv or
    // channel-write error, or once both directions are finished.
    constexpr size_t chunk = 64 * 1024;
    constexpr size_t maxPending = 4 * 1024 * 1024;   // beyond this the channel's window stays shut
    char buf[chunk];
    // channel -> socket
    while (!link.channelEof && link.out.size() - link.outPos < maxPending) {
        // A read of 0 with the channel open just means nothing is buffered yet. A negative result,
        // EOF or a closed channel ends channel reading for good.
        const int n = ssh_channel_read_nonblocking(link.channel, buf, chunk, 0);
        if (n > 0) {
            link.out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 || ssh_channel_is_eof(link.channel) || ssh_channel_is_closed(link.channel))
            link.channelEof = true;
        break;
    }
    while (link.outPos < link.out.size()) {
        // MSG_NOSIGNAL turns a vanished client into an EPIPE error instead of a SIGPIPE that would
        // end the process.
        const ssize_t w = ::send(link.fd, link.out.data() + link.outPos, link.out.size() - link.outPos, MSG_NOSIGNAL);
        if (w > 0) {
            link.outPos += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        return false;   // the local client went away
    }
    // A drained buffer is reset so it does not keep growing. The client is told the server side is
    // finished (SHUT_WR) only after every byte from the channel was delivered.
    if (link.outPos == link.out.size()) {
        link.out.clear();
        link.outPos = 0;
        if (link.channelEof && !link.shutDownWrite) {
            ::shutdown(link.fd, SHUT_WR);
            link.shutDownWrite = true;
        }
    }
    // socket -> channel
    while (!link.socketEof && !link.channelEof) {
        // Reads only while both directions are open. Each chunk is written fully to the channel,
        // across partial writes, before the next recv.
        const ssize_t r = ::recv(link.fd, buf, chunk, 0);
        if (r > 0) {
            size_t done = 0;
            while (done < static_cast<size_t>(r)) {
                const int w = ssh_channel_write(link.channel, buf + done, static_cast<uint32_t>(size_t(r) - done));
                if (w <= 0)
                    return false;
                done += static_cast<size_t>(w);
            }
            continue;
        }
        // The client finished sending, so EOF is passed on to the channel, and the server sees the
        // end of the request stream.
        if (r == 0) {
            link.socketEof = true;
            ssh_channel_send_eof(link.channel);
            break;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            break;
        return false;
    }
    // Example: the server answers and closes. That sets channelEof, the data is flushed and
    // SHUT_WR is sent; once the client closes too (socketEof), the link ends.
    if (link.channelEof && link.shutDownWrite && (link.socketEof || ssh_channel_is_closed(link.channel)))
        return false;
    return true;
}

void TSSHTunnel::run()
{
    // Each round rebuilds the poll set: the wake fd, the listener, the session socket, and each
    // link's socket. A link asks for POLLIN only while both directions are open, and for POLLOUT
    // while out has data.
    std::vector<pollfd> fds;
    while (!stop_.load()) {
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({ssh_get_fd(session_), POLLIN, 0});
        for (auto& link : links_) {
            short ev = 0;
            if (!link->socketEof && !link->channelEof)
                ev |= POLLIN;
            if (link->outPos < link->out.size())
                ev |= POLLOUT;
            fds.push_back({link->fd, ev, 0});
        }
        // The 200 ms timeout makes stop_ checked regularly even without a wake. An EINTR just
        // starts another round.
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        if (stop_.load())
            break;
        // incoming packets go to the channels' buffers
        if (ssh_event_dopoll(event_, 0) == SSH_ERROR && !ssh_is_connected(session_))
            break;
        if (fds[1].revents & POLLIN)
            acceptLink();
        // The index advances only when the link stays, because erase shifts the later links down.
        for (size_t i = 0; i < links_.size();) {
            if (!pump(*links_[i])) {
                closeLink(*links_[i]);
                links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (!ssh_is_connected(session_))
            break;
    }
    // the session ended (or the tunnel is stopped): nobody can use the port any more
    uSSHUtils_detail::CloseFd(listenFd_);
    running_ = false;
}

// ---- the shared list ------------------------------------------------------------------------------

namespace uSSHUtils_detail {

// Owns the Tunnel pointers in items. Every path that erases an entry deletes its tunnel first. The
// destructor stops what is left at static destruction.
struct TunnelList {
    TMutex lock;
    std::vector<TUseSSHStruct> items;
    bool reaperStarted = false;
    ~TunnelList()
    {
        for (auto& item : items)
            delete item.Tunnel;
        items.clear();
    }
};

TunnelList& List()
{
    static TunnelList list;
    return list;
}

// Releases the mutex on every exit, including exceptions thrown by NormalizeTunnelHost or
// TSSHTunnel::Start.
struct Locker {
    TMutex& m;
    explicit Locker(TMutex& mutex) : m(mutex) { m.Acquire(); }
    ~Locker() { m.Release(); }
};

// removes the entries whose session has ended; walks from the last
void RemoveEnded(TunnelList& list)
{
    // Ended tunnels are dropped whatever their CountUses is. Walking from the end keeps erase from
    // shifting entries not yet visited.
    for (size_t i = list.items.size(); i-- > 0;) {
        if (!list.items[i].Tunnel || !list.items[i].Tunnel->Running()) {
            delete list.items[i].Tunnel;
            list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Drops the tunnels that ended, then finds the newest one to dbPort on host (through
// localPort, when given); nullptr when there is none.
TUseSSHStruct* FindRunningTunnel(TunnelList& list, const QString& host, int dbPort,
                                 std::optional<int> localPort = std::nullopt)
{
    RemoveEnded(list);
    // Scanning from the end returns the most recently added match.
    for (size_t i = list.items.size(); i-- > 0;) {
        TUseSSHStruct& item = list.items[i];
        if ((!localPort || item.LocalPort == *localPort) && item.RemotePort == dbPort && item.Host == host)
            return &item;
    }
    return nullptr;
}

void StartReaper(TunnelList& list)
{
    // Runs once per process, and only once an application exists. Without one, reaperStarted stays
    // false, so a later tunnel tries again.
    if (list.reaperStarted)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    list.reaperStarted = true;
    auto* timer = new QTimer;
    timer->setInterval(SSHTunnelReapIntervalMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        try {
            ReapIdleSSHTunnels();
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TdmMainData.TerminateSSHClientTimerTimer()"));
        }
    });
    // The timer moves to the application's thread and is started there by a queued call, since a
    // QTimer must be started in its own thread. It is deleted with the application.
    // StopAllSSHClients is registered to run when the application is torn down.
    timer->moveToThread(app->thread());
    QObject::connect(app, &QObject::destroyed, timer, &QObject::deleteLater);
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    qAddPostRoutine(StopAllSSHClients);
}

} // namespace uSSHUtils_detail

QString NormalizeTunnelHost(const QString& host)
{
    const QString trimmed = host.trimmed();
    if (IsValidIPv4(trimmed))
        return trimmed;
    const QString ip = ResolveHostToIP(trimmed);
    if (ip.isEmpty() || !IsValidIPv4(ip))
        throw ESSHTunnelError(uSSHUtils_detail::Text("ConvertHostNameToAddressL", QStringLiteral("Cannot resolve host \"%s\""),
                                                     {trimmed}));
    return ip;
}

void RunSSHClient(const QString& sshUser, const QString& sshPassword, int localPort, bool sshHostSameAsDBHost,
                  const QString& sshHost, int sshPort, int timeOutMs, const QString& dbHost, int dbPort)
{
    using namespace uSSHUtils_detail;
    TunnelList& list = List();
    // The lock is held through the whole start, including connecting and any host-key prompt, so
    // other callers wait for it.
    Locker lock(list.lock);
    const QString host = NormalizeTunnelHost(dbHost);
    // Reuse: one more user, and IdleSince 0 marks the tunnel as in use, so the reaper leaves it.
    if (TUseSSHStruct* item = FindRunningTunnel(list, host, dbPort, localPort)) {
        ++item->CountUses;
        item->IdleSince = 0;
        return;
    }
    // A local port held by an entry for another host or database port is refused here, before any
    // range check.
    for (const TUseSSHStruct& item : list.items)
        if (item.LocalPort == localPort)
            throw ESSHTunnelError(Text("RunSSHClientL",
                                       QStringLiteral("Port \"%d\" already used. Please select another port number."),
                                       {localPort}));
    if (localPort <= 0 || localPort > 65535 || dbPort <= 0 || dbPort > 65535 || sshPort <= 0 || sshPort > 65535)
        RaiseCannotCreate(QString());

    QString server;
    QString target;
    if (sshHostSameAsDBHost || sshHost.trimmed().isEmpty()) {
        server = dbHost.trimmed();
        target = QStringLiteral("127.0.0.1");
    } else {
        server = sshHost.trimmed();
        target = dbHost.trimmed();
    }
    // Held in a unique_ptr, so a throwing Start deletes the tunnel. It enters the list only after
    // Start succeeded.
    auto tunnel = std::make_unique<TSSHTunnel>();
    tunnel->Start(server, sshPort, sshUser, sshPassword, timeOutMs, static_cast<quint16>(localPort), target, dbPort);

    TUseSSHStruct item;
    item.CountUses = 1;
    item.LocalPort = static_cast<quint16>(localPort);
    item.RemotePort = static_cast<quint16>(dbPort);
    item.Host = host;
    item.Tunnel = tunnel.release();
    item.IdleSince = 0;
    list.items.push_back(item);
    StartReaper(list);
}

void RunSSHClient(const TSSHClientSettings& s, const QString& dbHost, int dbPort)
{
    RunSSHClient(s.SSHUser, s.SSHPassword, s.LocalTunnelPort, s.SSHHostSameAsDBHost, s.SSHHost, s.RemoteTunnelPort,
                 s.SSHTimeOut, dbHost, dbPort);
}

// Does not stop anything. At zero users, IdleSince is stamped, and the reaper ends the tunnel
// after the idle limit. A count below zero is reset to 0 and raises. An unknown tunnel is ignored.
void StopSSHClient(int localPort, int dbPort, const QString& dbHost)
{
    using namespace uSSHUtils_detail;
    TunnelList& list = List();
    Locker lock(list.lock);
    const QString host = NormalizeTunnelHost(dbHost);
    for (TUseSSHStruct& item : list.items) {
        if (item.LocalPort == localPort && item.RemotePort == dbPort && item.Host == host) {
            --item.CountUses;
            if (item.CountUses < 0) {
                item.CountUses = 0;
                WriteLogLine(QStringLiteral("StopSSHClient"));
                throw ESSHTunnelError(QStringLiteral("!!!UseSSHStruct.CountUses < 0)"));
            }
            if (item.CountUses == 0)
                item.IdleSince = SSHTunnelTicks();
            return;
        }
    }
}

int GetFreeTunnelPort(int dbPort, const QString& dbHost)
{
    using namespace uSSHUtils_detail;
    TunnelList& list = List();
    Locker lock(list.lock);
    const QString host = NormalizeTunnelHost(dbHost);
    if (TUseSSHStruct* item = FindRunningTunnel(list, host, dbPort)) {
        // an idle tunnel gets a fresh idle time; one in use is left alone (its idle time
        // must stay 0, or the reaper would end it under its users)
        if (item->CountUses <= 0)
            item->IdleSince = SSHTunnelTicks();
        return item->LocalPort;
    }
    // The search starts at 3307, or one past the highest local port in the list. Example: ports
    // 3307 and 3310 give 3311. Ports that answer within 50 ms or cannot be bound are skipped; 0
    // means none is free up to 65535. The port is not reserved.
    int candidate = 3307;
    for (const TUseSSHStruct& item : list.items)
        if (item.LocalPort >= candidate)
            candidate = item.LocalPort + 1;
    while (candidate <= 65535 && (SomethingListens(static_cast<quint16>(candidate), 50) ||
                                  !CanBind(static_cast<quint16>(candidate))))
        ++candidate;
    return candidate <= 65535 ? candidate : 0;
}

void StopAllSSHClients()
{
    using namespace uSSHUtils_detail;
    TunnelList& list = List();
    Locker lock(list.lock);
    // Each delete runs Stop and joins that tunnel's thread. Errors are logged, and the remaining
    // tunnels are still stopped.
    for (size_t i = list.items.size(); i-- > 0;) {
        try {
            delete list.items[i].Tunnel;
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("StopAllSSHClients()"));
        }
    }
    list.items.clear();
}

int ReapIdleSSHTunnels()
{
    using namespace uSSHUtils_detail;
    TunnelList& list = List();
    Locker lock(list.lock);
    const quint64 now = SSHTunnelTicks();
    int removed = 0;
    for (size_t i = list.items.size(); i-- > 0;) {
        TUseSSHStruct& item = list.items[i];
        const bool ended = !item.Tunnel || !item.Tunnel->Running();
        // IdleSince 0 means in use. now >= IdleSince keeps a clock set back from underflowing the
        // difference. Example: IdleSince 1000 and now 1000 + limit + 1 expire the entry.
        const bool expired = item.IdleSince != 0 && now >= item.IdleSince && now - item.IdleSince > SSHTunnelIdleLimitMs;
        if (ended || expired) {
            delete item.Tunnel;
            list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    return removed;
}

void SetSSHTunnelClock(std::function<quint64()> clock)
{
    using namespace uSSHUtils_detail;
    // Set under the list's lock, which the list functions hold while reading ticks.
    Locker lock(List().lock);
    Clock() = std::move(clock);
}

quint64 SSHTunnelTicks()
{
    const auto& clock = uSSHUtils_detail::Clock();
    // The result is never 0, because IdleSince 0 means "in use". An injected clock is raised to at
    // least 1, and the built-in timer adds 1 to the time elapsed since the first call.
    if (clock)
        return qMax<quint64>(1, clock());
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint64>(timer.elapsed()) + 1;
}

std::vector<TUseSSHStruct> SSHTunnelList()
{
    using namespace uSSHUtils_detail;
    Locker lock(List().lock);
    // A copy taken under the lock. Its Tunnel pointers still belong to the list.
    return List().items;
}

TMutex& SSHTunnelsLock()
{
    return uSSHUtils_detail::List().lock;
}

void SetSSHHostKeyPrompt(TSSHHostKeyPrompt prompt)
{
    // An empty prompt brings DefaultPrompt back.
    uSSHUtils_detail::Prompt() = std::move(prompt);
}

QString StoredSSHHostKey(const QString& host, int port)
{
    using namespace uSSHUtils_detail;
    // A missing key or a read error (logged) gives an empty text, which CheckHostKey treats as a
    // server not known yet.
    try {
        TRegistryStore reg;
        if (!reg.OpenKeyReadOnly(HostKeysKey()))
            return QString();
        return reg.ReadString(HostKeyValueName(host, port));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("StoredSSHHostKey()"));
        return QString();
    }
}

void StoreSSHHostKey(const QString& host, int port, const QString& keyText)
{
    using namespace uSSHUtils_detail;
    TRegistryStore reg;
    // Failing to open or flush raises the generic cannot-create text, and CheckHostKey lets it end
    // the start.
    if (!reg.OpenKey(HostKeysKey(), true))
        throw ESSHTunnelError(CannotCreateText());
    reg.WriteString(HostKeyValueName(host, port), keyText);
    if (!reg.Flush())
        throw ESSHTunnelError(CannotCreateText());
}

void ForgetSSHHostKey(const QString& host, int port)
{
    using namespace uSSHUtils_detail;
    // Errors are only logged. After a removal, the next connection to host:port asks about its key
    // as for an unknown server.
    try {
        TRegistryStore reg;
        if (reg.OpenKey(HostKeysKey(), false)) {
            reg.DeleteValue(HostKeyValueName(host, port));
            reg.Flush();
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ForgetSSHHostKey()"));
    }
}
