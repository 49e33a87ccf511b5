// The relay of the HTTP tunnel (see uHTTPTunnel.h and docs/http-tunnel.md).
#include "uHTTPTunnel.h"

#include "uCustomManagerSettings.h"
#include "uExceptionLog.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"
#include "uUtilsWeb.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QUrl>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace uHTTPTunnel_detail {

// frame types of the script's stream
constexpr char kFrameStart = 'S';
// The payload of a data frame goes straight to the client socket, and keep-alive frames are read
// and dropped.
constexpr char kFrameData = 'D';
constexpr char kFrameKeepAlive = 'K';
constexpr char kFrameEnd = 'E';
// Every stream reply must start with these four bytes before its first frame; anything else marks
// the reply as bad.
constexpr const char* kMagic = "BLT1";

// Looks a message up among the shared string constants by key and uses defaultText when it is
// absent. The args fill the message's placeholders.
QString text(const char* key, const char* defaultText, const QVariantList& args = {})
{
    return GetSharedStringConstantFmt(QString::fromLatin1(key), args, QString::fromUtf8(defaultText));
}

// what a transfer of ours checks while it runs: the stop flag and the time without data
struct TWatch {
    // Null means no stop flag is checked.
    const std::atomic<bool>* stop = nullptr;
    // 0 or less turns the idle limit off.
    qint64 idleLimitMs = 0;
    QElapsedTimer sinceData;
    // Starts at -1 so the first progress call always counts as new data and restarts the clock.
    curl_off_t lastBytes = -1;
    // Set when the idle limit aborted the transfer, so perform can report a timeout instead of a
    // plain abort.
    bool timedOut = false;
};

// libcurl calls this repeatedly during a transfer, and a non-zero return aborts it. Any change in
// bytes received plus bytes sent restarts the idle clock. With a 65000 ms limit and the total
// stuck at 1200 bytes for 66 s, the transfer is aborted as timed out.
int watchProgress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* w = static_cast<TWatch*>(p);
    if (w->stop && w->stop->load())
        return 1;
    if (dlnow + ulnow != w->lastBytes) {
        w->lastBytes = dlnow + ulnow;
        w->sinceData.restart();
    } else if (w->idleLimitMs > 0 && w->sinceData.elapsed() > w->idleLimitMs) {
        w->timedOut = true;
        return 1;
    }
    return 0;
}

// Runs the request set up on the client; the libcurl error text, "" on success.
QString perform(TCurlHTTPClient& client, const std::atomic<bool>* stop, qint64 idleLimitMs)
{
    // The watch and the error buffer live on this stack frame and are installed for this one
    // transfer only. The error buffer pointer is removed again right after curl_easy_perform.
    TWatch w;
    w.stop = stop;
    w.idleLimitMs = idleLimitMs;
    w.sinceData.start();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* c = client.Handle();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &watchProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &w);
    // libcurl leaves progress callbacks off by default; without this the stop flag and the idle
    // limit would never be checked.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return QString();
    // An idle abort shows up as a callback abort, so it is reported with libcurl's timeout text
    // instead.
    if (w.timedOut)
        return QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    return errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
}

// A write callback that stops appending once 64 KiB are held but always reports the whole chunk as
// taken, so libcurl never sees the cap as a write failure.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    auto* out = static_cast<QByteArray*>(target);
    if (out->size() < 65536)
        out->append(data, qsizetype(qMin<size_t>(size * count, 65536)));
    return size * count;
}

// Loops until every byte is sent and retries on EINTR. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
bool sendAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

// "ERR reason" of the script, or the HTTP status when the reply is something else
QString replyReason(long status, const QByteArray& body)
{
    // For example, a body "ERR bad hash\n" gives "bad hash", while an error page with status 404
    // gives "HTTP 404".
    const QByteArray t = body.trimmed();
    if (t.startsWith("ERR "))
        return QString::fromUtf8(t.mid(4));
    return QStringLiteral("HTTP %1").arg(status);
}

} // namespace uHTTPTunnel_detail

// ---- parameters ------------------------------------------------------------------------------

QString THTTPTunnelParams::Key() const
{
    // Joins every field that shapes a relay with NUL separators, so two parameter sets share a
    // relay only when all of them agree. User and password enter as their hash, and the database
    // host is lower-cased.
    return QStringList{URL.trimmed(), HTTPTunnelHash(UserName, Password), DatabaseHost.trimmed().toLower(),
                       QString::number(DatabasePort), Proxy.Enabled ? QStringLiteral("1") : QStringLiteral("0"),
                       Proxy.Host, QString::number(Proxy.Port), Proxy.UserName, Proxy.Password,
                       VerifyCertificate ? QStringLiteral("1") : QStringLiteral("0"), QString::number(KeepAliveSeconds),
                       QString::number(MaxSendBytes)}
        .join(QChar(0));
}

// The MD5 of the user name followed by the password, as 32 lower-case hex digits. This value is
// sent as the hash field.
QString HTTPTunnelHash(const QString& userName, const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((userName + password).toUtf8(), QCryptographicHash::Md5).toHex());
}

// A null config gives default parameters. Certificate checking is on unless
// VerifyServerCertificate exists and is false.
THTTPTunnelParams HTTPTunnelParamsFromConfig(const TConfigItem* config)
{
    THTTPTunnelParams p;
    if (!config)
        return p;
    p.URL = NormalizeURL(config->GetString(QStringLiteral("HTTP_Tunnel_URL")).trimmed());
    p.UserName = config->GetString(QStringLiteral("DatabaseUserName"));
    p.Password = config->GetString(QStringLiteral("DatabasePassword"));
    p.DatabaseHost = config->GetString(QStringLiteral("DatabaseUrl")).trimmed();
    p.DatabasePort = config->GetInteger(QStringLiteral("DatabasePort"));
    p.Proxy = config->GetWWWProxySettings();
    p.VerifyCertificate = !config->ValueExists(QStringLiteral("VerifyServerCertificate")) ||
                          config->GetBool(QStringLiteral("VerifyServerCertificate"));
    return p;
}

// ---- one session: a client connection and its requests -----------------------------------------

class THTTPTunnelRelay::TSession {
public:
    // The session owns fd from here on, and its destructor closes it.
    TSession(THTTPTunnelRelay* relay, int fd) : relay_(relay), fd_(fd) {}
    // The thread is joined before the socket is closed, so its threads never use a descriptor
    // number that could already be reused.
    ~TSession()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    // run executes on a thread of its own; Stop and the destructor end the session and collect
    // that thread.
    void Start() { thread_ = std::thread([this] { run(); }); }
    // ends the session from outside (the client socket is shut so that everything wakes)
    void Stop()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }
    bool Finished() const { return finished_; }

private:
    void run();
    void downstream();
    void upstream();
    size_t onData(const char* data, size_t length);
    static size_t write(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<TSession*>(self)->onData(data, size * count);
    }
    void fail(const QString& reason);

    THTTPTunnelRelay* relay_;
    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};        // the whole session ends
    // Set by run after the grace period, so perform in downstream aborts the stream request.
    std::atomic<bool> abortDown_{false};   // the stream request is given up
    // Set last in run; reap destroys sessions once this is true.
    std::atomic<bool> finished_{false};
    // m_ and cv_ guard sid_ and downDone_, which hand state over between the stream thread and
    // upstream.
    std::mutex m_;
    std::condition_variable cv_;
    QString sid_;
    bool downDone_ = false;
    // the stream's parser
    TCurlHTTPClient* downClient_ = nullptr;
    bool checkedStatus_ = false;
    bool badReply_ = false;
    QByteArray errorBody_;
    // How many magic bytes have matched so far, from 0 to 4.
    qsizetype magicSeen_ = 0;
    QByteArray head_;          // the 5 bytes of a frame head being read
    quint32 remaining_ = 0;    // payload bytes of the current frame still to come
    char frameType_ = 0;
    QByteArray payload_;       // payload of frames other than data
    bool ended_ = false;
    QString endReason_;
};

void THTTPTunnelRelay::TSession::fail(const QString& reason)
{
    relay_->setError(reason);
    WriteLogLine(reason, QStringLiteral("THTTPTunnelRelay.Session()"));
}

void THTTPTunnelRelay::TSession::run()
{
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread down([this] { downstream(); });
    upstream();
    // the client is gone or the session failed: the stream gets a moment to end by itself
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, std::chrono::seconds(3), [this] { return downDone_; });
    }
    abortDown_ = true;
    down.join();
    ::shutdown(fd_, SHUT_RDWR);
    finished_ = true;
}

// A state machine over chunks of any size: first the 4 magic bytes, then frames made of a 5-byte
// head (type, big-endian 32-bit length) and a payload. A head or payload split across chunks
// resumes from head_ and remaining_. A chunk ending after 'D', 00, 00 keeps those three bytes
// until the next chunk adds two more.
size_t THTTPTunnelRelay::TSession::onData(const char* data, size_t length)
{
    using namespace uHTTPTunnel_detail;
    // The HTTP status is known only once body data arrives, so the first chunk checks it. A
    // non-200 reply is kept, up to about 4 KiB, as the error text.
    if (!checkedStatus_) {
        checkedStatus_ = true;
        badReply_ = downClient_->ResponseCode() != 200;
    }
    if (badReply_) {
        if (errorBody_.size() < 4096)
            errorBody_.append(data, qsizetype(qMin<size_t>(length, 4096)));
        return length;
    }
    size_t i = 0;
    while (i < length) {
        if (magicSeen_ < 4) {
            // A mismatch in the magic means the reply is not the script's stream, and the rest of
            // the chunk is kept as the error body.
            if (data[i] != kMagic[magicSeen_]) {
                badReply_ = true;
                errorBody_.append(data + i, qsizetype(qMin<size_t>(length - i, 4096)));
                return length;
            }
            ++magicSeen_;
            ++i;
            continue;
        }
        // remaining_ == 0 with a short head means a new frame head is still being gathered.
        if (remaining_ == 0 && head_.size() < 5) {
            const size_t take = qMin<size_t>(5 - size_t(head_.size()), length - i);
            head_.append(data + i, qsizetype(take));
            i += take;
            if (head_.size() < 5)
                break;
            frameType_ = head_[0];
            remaining_ = qFromBigEndian<quint32>(head_.constData() + 1);
            payload_.clear();
            // A zero-length frame skips the payload step and is handled at once below.
            if (remaining_ > 0)
                continue;
        }
        if (remaining_ > 0) {
            const size_t take = qMin<size_t>(remaining_, length - i);
            if (frameType_ == kFrameData) {
                // Data frames go to the client as they arrive and are never collected in payload_.
                if (!sendAll(fd_, data + i, take))
                    return 0;   // the client is gone: the stream ends
            } else {
                payload_.append(data + i, qsizetype(take));
            }
            remaining_ -= quint32(take);
            i += take;
            // The payload is not complete yet, so the rest comes with the next chunk.
            if (remaining_ > 0)
                break;
        }
        // a whole frame
        head_.clear();
        // The start frame carries the session id, which upstream waits for under m_.
        if (frameType_ == kFrameStart) {
            std::lock_guard<std::mutex> g(m_);
            sid_ = QString::fromLatin1(payload_);
            cv_.notify_all();
        } else if (frameType_ == kFrameEnd) {
            // downstream logs the end frame's reason after the transfer, and no error is reported
            // for the stream ending.
            ended_ = true;
            endReason_ = QString::fromUtf8(payload_);
        } else if (frameType_ != kFrameData && frameType_ != kFrameKeepAlive) {
            // An unknown frame type aborts the transfer, because returning 0 makes libcurl fail
            // the write.
            badReply_ = true;
            return 0;
        }
    }
    return length;
}

// Holds the long-lived ?a=open POST whose reply body is the frame stream. The idle limit is three
// keep-alive intervals plus 5 s, so KeepAliveSeconds 30 allows 95000 ms without bytes.
void THTTPTunnelRelay::TSession::downstream()
{
    using namespace uHTTPTunnel_detail;
    try {
        TCurlHTTPClient client;
        // Published for onData and cleared once perform has returned.
        downClient_ = &client;
        relay_->SetupClient(client);
        const THTTPTunnelParams& p = relay_->params_;
        const QByteArray url = (p.URL + QStringLiteral("?a=open")).toUtf8();
        const QByteArray body = relay_->FieldLine(QStringLiteral("ka=%1").arg(p.KeepAliveSeconds));
        CURL* c = client.Handle();
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &TSession::write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        // A 256 KiB receive buffer lets larger chunks reach onData in each call.
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
        const QString error = perform(client, &abortDown_, qint64(p.KeepAliveSeconds) * 3000 + 5000);
        // A bad reply is reported first. A transfer error counts only when neither the abort flag
        // nor an end frame explains it.
        if (badReply_) {
            fail(text("cvHTTPTunnelRefused", "The HTTP tunnel script refused the connection: %s",
                      {replyReason(client.ResponseCode(), errorBody_)}));
        } else if (!error.isEmpty() && !abortDown_ && !ended_) {
            fail(text("cvHTTPTunnelBroken", "The HTTP tunnel connection broke off: %s", {error}));
        } else if (ended_ && !endReason_.isEmpty()) {
            WriteLogLine(endReason_, QStringLiteral("THTTPTunnelRelay.Session()"));
        }
        downClient_ = nullptr;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("THTTPTunnelRelay.Downstream()"));
    }
    {
        // downDone_ wakes both upstream's wait for the session id and run's grace wait.
        std::lock_guard<std::mutex> g(m_);
        downDone_ = true;
        cv_.notify_all();
    }
    // the server's side is over: the client sees its connection end
    ::shutdown(fd_, SHUT_RDWR);
}

// Without a session id (the stream ended or the session stopped), nothing is sent. Otherwise each
// read from the client socket becomes one ?a=send POST of the field line plus the bytes. Its reply
// must have status 200 and start with OK.
void THTTPTunnelRelay::TSession::upstream()
{
    using namespace uHTTPTunnel_detail;
    QString sid;
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return !sid_.isEmpty() || downDone_ || stop_; });
        sid = sid_;
    }
    if (sid.isEmpty())
        return;
    const THTTPTunnelParams& p = relay_->params_;
    // The buffer is at least 4096 bytes, or MaxSendBytes when that is larger.
    std::vector<char> buffer(size_t(qMax(4096, p.MaxSendBytes)));
    try {
        TCurlHTTPClient client;
        relay_->SetupClient(client);
        const QByteArray line = relay_->FieldLine(QStringLiteral("sid=%1").arg(sid));
        const QByteArray sendUrl = (p.URL + QStringLiteral("?a=send")).toUtf8();
        QByteArray body;
        QByteArray reply;
        CURL* c = client.Handle();
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
        bool clientClosed = false;
        while (!stop_) {
            pollfd pfd{fd_, POLLIN, 0};
            // The 250 ms timeout lets the loop notice stop_ and the end of the stream even while
            // the client is quiet.
            const int r = ::poll(&pfd, 1, 250);
            if (r < 0 && errno != EINTR)
                break;
            {
                std::lock_guard<std::mutex> g(m_);
                // Once the stream is over, nothing more is sent and the close request is skipped.
                if (downDone_)
                    return;
            }
            if (r <= 0)
                continue;
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // A recv of 0 is an orderly close by the client; a real error is treated the same way.
            if (n <= 0) {
                clientClosed = true;
                break;
            }
            body.reserve(line.size() + n);
            body = line;
            body.append(buffer.data(), n);
            reply.clear();
            curl_easy_setopt(c, CURLOPT_URL, sendUrl.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            // Each send may go 60 s without progress and ends early when the session is stopped.
            const QString error = perform(client, &stop_, 60000);
            if (!error.isEmpty() || client.ResponseCode() != 200 || !reply.startsWith("OK")) {
                // A failure caused by stopping is not reported as an error.
                if (!stop_)
                    fail(text("cvHTTPTunnelBroken", "The HTTP tunnel connection broke off: %s",
                              {error.isEmpty() ? replyReason(client.ResponseCode(), reply) : error}));
                return;
            }
        }
        // the client closed (or the relay stops): the script ends the session
        if (clientClosed || stop_) {
            // The close request is capped at 5 s both for connecting and for idle time, and its
            // result is ignored.
            const QByteArray closeUrl = (p.URL + QStringLiteral("?a=close")).toUtf8();
            reply.clear();
            curl_easy_setopt(c, CURLOPT_URL, closeUrl.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, line.constData());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(line.size()));
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
            perform(client, nullptr, 5000);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("THTTPTunnelRelay.Upstream()"));
    }
}

// ---- the relay ----------------------------------------------------------------------------------

THTTPTunnelRelay::THTTPTunnelRelay(const THTTPTunnelParams& params) : params_(params)
{
    // Keep-alive is held to 1..300 s and the send size to 4096 bytes..8 MiB (8 << 20 = 8388608).
    // For example, MaxSendBytes 0 becomes 4096.
    params_.URL = NormalizeURL(params_.URL.trimmed());
    params_.KeepAliveSeconds = qBound(1, params_.KeepAliveSeconds, 300);
    params_.MaxSendBytes = qBound(4096, params_.MaxSendBytes, 8 << 20);
}

THTTPTunnelRelay::~THTTPTunnelRelay()
{
    Stop();
}

// Builds the first line of every request body: hash, percent-encoded host and port, any extra
// fields, then a line feed that separates it from binary data. For example, "sid=ab12" gives
// "hash=<32 hex>&host=db&port=3306&sid=ab12\n".
QByteArray THTTPTunnelRelay::FieldLine(const QString& extraFields) const
{
    QByteArray line = "hash=" + HTTPTunnelHash(params_.UserName, params_.Password).toLatin1();
    line += "&host=" + QUrl::toPercentEncoding(params_.DatabaseHost.trimmed());
    line += "&port=" + QByteArray::number(params_.DatabasePort);
    if (!extraFields.isEmpty())
        line += '&' + extraFields.toUtf8();
    return line + '\n';
}

// Applies the shared HTTP setup and then the tunnel's own: binary POSTs, no Expect: 100-continue
// wait, certificate checks as VerifyCertificate says, a connect timeout of at least 1 s, and the
// proxy.
void THTTPTunnelRelay::SetupClient(TCurlHTTPClient& client) const
{
    CURL* c = client.Handle();
    SetupHTTPClient(client);
    client.SetRequestHeaders({QByteArrayLiteral("Content-Type: application/octet-stream"),
                              QByteArrayLiteral("Accept: */*"), QByteArrayLiteral("Expect:")});
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // a redirect would turn the POST into a GET: the script's address must be the final one
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, params_.VerifyCertificate ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, params_.VerifyCertificate ? 2L : 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1000, params_.ConnectTimeoutMs)));
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const TProxySettings& proxy = params_.Proxy;
    if (proxy.Enabled && !proxy.Host.trimmed().isEmpty()) {
        const QByteArray host = proxy.Host.trimmed().toUtf8();
        curl_easy_setopt(c, CURLOPT_PROXY, host.constData());
        // A proxy without a port uses 8080.
        curl_easy_setopt(c, CURLOPT_PROXYPORT, long(proxy.Port > 0 ? proxy.Port : 8080));
        if (!proxy.UserName.trimmed().isEmpty()) {
            const QByteArray user = proxy.UserName.trimmed().toUtf8();
            const QByteArray pass = proxy.Password.toUtf8();
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, pass.constData());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        // no proxy at all, the environment's neither
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
}

// Sends one short POST to ?a=<action>. A transfer failure raises the "cannot be reached" error,
// and a non-200 or non-OK reply the "refused" one. The idle limit is ConnectTimeoutMs, at least 1
// s. The text after OK is returned trimmed, so "OK 5.7.1\n" gives "5.7.1".
QString THTTPTunnelRelay::Request(const QString& action, const QString& extraFields, const QByteArray& data)
{
    using namespace uHTTPTunnel_detail;
    TCurlHTTPClient client;
    SetupClient(client);
    const QByteArray url = (params_.URL + QStringLiteral("?a=") + action).toUtf8();
    const QByteArray body = FieldLine(extraFields) + data;
    QByteArray reply;
    CURL* c = client.Handle();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    const QString error = perform(client, nullptr, qMax(1000, params_.ConnectTimeoutMs));
    if (!error.isEmpty())
        throw EHTTPTunnelError(
            text("cvHTTPTunnelUnreachable", "The HTTP tunnel script %s cannot be reached: %s", {params_.URL, error}));
    if (client.ResponseCode() != 200 || !reply.startsWith("OK"))
        throw EHTTPTunnelError(text("cvHTTPTunnelRefused", "The HTTP tunnel script refused the connection: %s",
                                    {replyReason(client.ResponseCode(), reply)}));
    return QString::fromUtf8(reply.mid(2).trimmed());
}

// Does nothing when already listening. The script is checked with ?a=check before the socket
// opens, so a wrong address fails here and not at the client's connect.
void THTTPTunnelRelay::Start()
{
    using namespace uHTTPTunnel_detail;
    if (Listening())
        return;
    if (params_.URL.trimmed().isEmpty() || !IsHTTPURL(params_.URL))
        throw EHTTPTunnelError(text("cvHTTPTunnelNoAddress", "No address of the HTTP tunnel script is set."));
    Request(QStringLiteral("check"));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw EHTTPTunnelError(QString::fromLocal8Bit(std::strerror(errno)));
    sockaddr_in a{};
    // Bound to the loopback address on port 0, so the system picks a free port, which getsockname
    // reads back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        throw EHTTPTunnelError(error);
    }
    listenFd_ = fd;
    port_ = ntohs(a.sin_port);
    // stop_ is reset before the accept thread starts, so a relay can start again after Stop.
    stop_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Polls every 200 ms so Stop is noticed, reaps finished sessions on each round, and gives every
// accepted client a session of its own.
void THTTPTunnelRelay::acceptLoop()
{
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        const int r = ::poll(&pfd, 1, 200);
        reap();
        if (r <= 0)
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto session = std::make_shared<TSession>(this, fd);
        {
            std::lock_guard<std::mutex> g(lock_);
            sessions_.push_back(session);
        }
        session->Start();
    }
}

// Destroying a session joins its thread and closes its socket. done keeps the finished sessions
// alive until lock_ is released, so no join happens while the lock is held.
void THTTPTunnelRelay::reap()
{
    std::vector<std::shared_ptr<TSession>> done;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->Finished()) {
                done.push_back(*it);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // joined outside the lock
}

// The accept thread is stopped and joined first so no new session appears. Then all sessions are
// taken out under the lock, each one is stopped, and they are destroyed.
void THTTPTunnelRelay::Stop()
{
    stop_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::shared_ptr<TSession>> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        all.swap(sessions_);
    }
    for (auto& s : all)
        s->Stop();
    all.clear();   // each joins its thread
    // The listening socket is closed last, and Port() gives 0 afterwards.
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    port_ = 0;
}

// Counts listed sessions that have not finished; finished ones may stay listed until the next
// reap.
int THTTPTunnelRelay::ActiveSessions() const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& s : sessions_)
        if (!s->Finished())
            ++n;
    return n;
}

QString THTTPTunnelRelay::LastError() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lastError_;
}

void THTTPTunnelRelay::setError(const QString& text)
{
    std::lock_guard<std::mutex> g(lock_);
    lastError_ = text;
}

// ---- the shared relays ------------------------------------------------------------------------

namespace uHTTPTunnel_detail {

// Holds one relay per parameter key. Destroying the list at program exit stops every relay still
// in it.
struct TRelayList {
    std::mutex lock;
    QHash<QString, std::shared_ptr<THTTPTunnelRelay>> relays;
    ~TRelayList()
    {
        for (auto& r : relays)
            r->Stop();
    }
};

TRelayList& relayList()
{
    static TRelayList list;
    return list;
}

} // namespace uHTTPTunnel_detail

// Returns the listening relay for the same key. Otherwise it starts a new relay and stores it
// under the key, replacing the old entry. A failing Start throws and stores nothing.
THTTPTunnelRelay* AcquireHTTPTunnel(const THTTPTunnelParams& params)
{
    using namespace uHTTPTunnel_detail;
    TRelayList& list = relayList();
    // held for the whole start, so that one relay is started per key
    std::lock_guard<std::mutex> g(list.lock);
    const QString key = params.Key();
    if (auto r = list.relays.value(key); r && r->Listening())
        return r.get();
    auto relay = std::make_shared<THTTPTunnelRelay>(params);
    relay->Start();
    list.relays.insert(key, relay);
    return relay.get();
}

// Points the connection at the relay's loopback port instead of the database host; the real host
// and port travel in the relay's field line.
THTTPTunnelRelay* ApplyHTTPTunnel(TMyConnection& connection, const THTTPTunnelParams& params)
{
    THTTPTunnelRelay* relay = AcquireHTTPTunnel(params);
    connection.UnixSocket.clear();
    connection.Server = QStringLiteral("127.0.0.1");
    connection.Port = relay->Port();
    return relay;
}

// Takes the relays out under the lock and stops them outside it, so stopping never blocks
// AcquireHTTPTunnel. The relays are destroyed when the local hash goes out of scope.
void StopAllHTTPTunnels()
{
    using namespace uHTTPTunnel_detail;
    TRelayList& list = relayList();
    QHash<QString, std::shared_ptr<THTTPTunnelRelay>> relays;
    {
        std::lock_guard<std::mutex> g(list.lock);
        relays.swap(list.relays);
    }
    for (auto& r : relays)
        r->Stop();
}
