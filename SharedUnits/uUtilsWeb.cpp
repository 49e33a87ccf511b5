/*
 * Wraps a libcurl easy handle in TCurlHTTPClient, which owns the handle and its header list and
 * turns libcurl's progress callback into a read time-out, and builds a file download, a
 * reachability check and URL-text helpers on it. DownloadURLToFile passes each received chunk
 * through writeChunk into a QSaveFile that is opened only when data or a successful empty answer
 * arrives, so a failed transfer leaves the old file as it was. The FTP part maps libcurl results
 * and errno values to the socket error numbers of kSocketTexts. FormatSocketErrorMessage writes
 * the "Socket Error # n" text that ExtractSocketErrorCode and FormatFTPConnectError read back.
 * Shared texts come through GetSharedStringConstant, with the built-in English as the fallback.
 */
#include "uUtilsWeb.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <mutex>

#include "BlVersion.h"
#include "uExceptionLog.h"
#include "uSharedConstants.h"
#include "uUtils.h"

namespace uUtilsWeb_detail {

void globalInit()
{
    // call_once runs curl_global_init once per process, even when clients are built on several
    // threads at the same moment.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

qint64 nowMs()
{
    // The timer starts on the first call; only differences between two results are used, so the
    // starting point does not matter.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// libcurl may not use protocols the program never asked for (file://, dict://, ...)
constexpr const char* kProtocols = "http,https,ftp,ftps";

} // namespace uUtilsWeb_detail

// ---- the HTTP client ----------------------------------------------------------------------------

TCurlHTTPClient::TCurlHTTPClient()
{
    // The global set-up must come before curl_easy_init.
    uUtilsWeb_detail::globalInit();
    curl_ = curl_easy_init();
    if (!curl_)
        throw Exception(QStringLiteral("curl_easy_init"));
    // Keeps libcurl from using signals for its time-outs, which a program with several threads
    // needs.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    // The buffer is a member, so it stays valid for the whole life of the handle; libcurl writes
    // its detailed failure text into it.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Both the request and any redirect target are limited to these protocols.
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, uUtilsWeb_detail::kProtocols);
    curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, uUtilsWeb_detail::kProtocols);
}

TCurlHTTPClient::~TCurlHTTPClient()
{
    // The handle is cleaned up before the header list is freed, because the handle still points at
    // that list until then.
    curl_easy_cleanup(curl_);
    curl_slist_free_all(headers_);
}

// The new list is set on the handle before the old one is freed, so the handle never points at
// freed memory. An empty input gives a null list, which clears the custom headers.
void TCurlHTTPClient::SetRequestHeaders(const QList<QByteArray>& headers)
{
    curl_slist* list = nullptr;
    for (const QByteArray& h : headers)
        list = curl_slist_append(list, h.constData());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_slist_free_all(headers_);
    headers_ = list;
}

// libcurl calls this repeatedly during a transfer, also while no data moves. Activity means any
// change in downloaded plus uploaded bytes. Example with ReadTimeoutMs 30000: if the byte count
// stays at 5000 from t=1000 ms, the call at t=31001 returns 1 and libcurl ends with
// CURLE_ABORTED_BY_CALLBACK.
int TCurlHTTPClient::progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* c = static_cast<TCurlHTTPClient*>(self);
    const qint64 now = uUtilsWeb_detail::nowMs();
    const curl_off_t bytes = dlnow + ulnow;
    if (bytes != c->lastBytes_) {
        c->lastBytes_ = bytes;
        c->lastActivityMs_ = now;
        return 0;
    }
    if (c->ReadTimeoutMs > 0 && now - c->lastActivityMs_ > c->ReadTimeoutMs) {
        c->timedOut_ = true;
        return 1; // stops the transfer
    }
    return 0;
}

CURLcode TCurlHTTPClient::Perform()
{
    // Every call resets the state, so one client can run several requests. lastBytes_ = -1 makes
    // the first callback count as activity.
    errorBuffer_[0] = 0;
    error_.clear();
    timedOut_ = false;
    lastBytes_ = -1;
    lastActivityMs_ = uUtilsWeb_detail::nowMs();
    // A limit of 0, which negative values also become, leaves libcurl's default connect time-out.
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, long(ReadTimeoutMs > 0 ? ReadTimeoutMs : 0));
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &TCurlHTTPClient::progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // Without this libcurl never calls progress, and no read time-out would apply.
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(curl_);
    // Only an abort by this class's own callback is reported as a time-out; other aborts keep
    // their code.
    if (rc == CURLE_ABORTED_BY_CALLBACK && timedOut_)
        rc = CURLE_OPERATION_TIMEDOUT;
    // For a time-out, from the callback or from the connect limit, the code's standard text is
    // used, so the buffer's text about the abort never shows.
    if (rc != CURLE_OK)
        error_ = errorBuffer_[0] && rc != CURLE_OPERATION_TIMEDOUT ? QString::fromUtf8(errorBuffer_)
                                                                  : QString::fromUtf8(curl_easy_strerror(rc));
    return rc;
}

long TCurlHTTPClient::ResponseCode() const
{
    long code = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

long TCurlHTTPClient::OSErrno() const
{
    long err = 0;
    curl_easy_getinfo(curl_, CURLINFO_OS_ERRNO, &err);
    return err;
}

// Options stay on the handle, so a caller may change any of them afterwards, as CheckWebAddress
// does with ReadTimeoutMs.
void SetupHTTPClient(TCurlHTTPClient& client)
{
    CURL* c = client.Handle();
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_USERAGENT,
                     "Mozilla/5.0 (X11; Linux x86_64; U; ru; rv:1.8.1) Gecko/20061208 Firefox/2.0.0");
    // no Content-Type of our own
    client.SetRequestHeaders({QByteArrayLiteral("Accept: text/html, */*"), QByteArrayLiteral("Content-Type:")});
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl check that the certificate's name matches the host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    client.ReadTimeoutMs = HTTPReadTimeoutMs;
}

// ---- URL texts ----------------------------------------------------------------------------------

bool IsHTTPURL(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"));
}

QString NormalizeURL(const QString& url)
{
    QString s = url;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype scheme = s.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        s = s.left(scheme + 3) + ReplaceAllRepeated(s.mid(scheme + 3), QStringLiteral("//"), QStringLiteral("/"));
    else
        s = ReplaceAllRepeated(s, QStringLiteral("//"), QStringLiteral("/"));
    if (!IsHTTPURL(s))
        s = QStringLiteral("http://") + s.trimmed();
    return s;
}

// The text is cut at its first NUL. Then every UTF-8 byte outside kKeep becomes "%" and two
// lower-case hex digits: "a b" gives "a%20b", and "é" (bytes c3 a9) gives "%c3%a9". The reserve
// covers the worst case of three bytes per input byte.
QByteArray URLEncodeUTF8(const QString& text)
{
    static const QByteArray kKeep = QByteArrayLiteral(
        "!$%&'()*-./0123456789:=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    QString t = text;
    const qsizetype nul = t.indexOf(QChar(0));
    if (nul >= 0)
        t.truncate(nul);
    const QByteArray utf8 = t.toUtf8();
    QByteArray r;
    r.reserve(utf8.size() * 3);
    static const char kHex[] = "0123456789abcdef";
    for (char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (kKeep.contains(ch)) {
            r += ch;
        } else {
            r += '%';
            r += kHex[b >> 4];
            r += kHex[b & 15];
        }
    }
    return r;
}

QString ExtractURLFileName(const QString& url)
{
    const QString t = url.trimmed();
    return t.mid(t.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractRemoteDir(const QString& path)
{
    // Example: "host:dir/f.txt" gives "host:dir/", and "f.txt" gives an empty result.
    const qsizetype i = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char(':')));
    return i < 0 ? QString() : path.left(i + 1);
}

// Example: base "/www" with parts {"", "img", "a.png"} gives "/www/img/a.png". The final collapse
// applies to the base as well as to the parts.
QString JoinRemotePath(const QString& base, const QStringList& parts)
{
    QString r = base;
    for (const QString& part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        if (!r.endsWith(QLatin1Char('/')))
            r = IncludeTrailingSlash(r);
        r += part;
    }
    return ReplaceAllRepeated(r, QStringLiteral("//"), QStringLiteral("/"));
}

void OpenURL(const QString& url)
{
    QString t = url.trimmed();
    if (t.isEmpty())
        return;
    // quotes around the text were for a command line; the desktop service takes the link itself
    if (t.startsWith(QLatin1Char('"')))
        t.remove(0, 1);
    if (t.endsWith(QLatin1Char('"')))
        t.chop(1);
    if (t.trimmed().isEmpty())
        return;
    // "www.shop.com" and "shop.com/admin" are web addresses, "/home/x/a.html" a local file
    const QUrl u = QUrl::fromUserInput(t);
    // An invalid link is dropped, and the result of openUrl is not checked.
    if (u.isValid())
        QDesktopServices::openUrl(u);
}

// ---- downloads and checks -----------------------------------------------------------------------

namespace uUtilsWeb_detail {

// Opening waits until the first chunk arrives. QSaveFile writes to a temporary file and replaces
// the target only on commit. The failure flags stand in for exceptions, because writeChunk runs
// inside libcurl's C callback, which an exception must not unwind through.
struct DownloadTarget {
    QString fileName;
    QSaveFile file;
    bool opened = false;
    bool openFailed = false;
    bool writeFailed = false;

    explicit DownloadTarget(const QString& name) : fileName(name), file(name) {}

    bool ensureOpen()
    {
        if (opened)
            return true;
        if (!file.open(QIODevice::WriteOnly)) {
            openFailed = true;
            return false;
        }
        opened = true;
        return true;
    }
};

// Returning anything but n makes libcurl stop with a write error. A zero-length chunk only opens
// the file.
size_t writeChunk(char* data, size_t size, size_t count, void* userdata)
{
    auto* t = static_cast<DownloadTarget*>(userdata);
    const size_t n = size * count;
    if (!t->ensureOpen())
        return 0; // stops the transfer
    if (n && t->file.write(data, qint64(n)) != qint64(n)) {
        t->writeFailed = true;
        return 0;
    }
    return n;
}

[[noreturn]] void raiseCreate(const DownloadTarget& t)
{
    throw EFCreateError(GetSharedStringConstantFmt(QStringLiteral("cvCannotCreateFile"), {t.fileName, t.file.errorString()},
                                                   QStringLiteral("Cannot create file \"%s\". %s")));
}

[[noreturn]] void raiseWrite(const DownloadTarget& t)
{
    throw EInOutError(GetSharedStringConstantFmt(QStringLiteral("cvCannotWriteFile"), {t.fileName, t.file.errorString()},
                                                 QStringLiteral("Cannot write file \"%s\". %s")));
}

} // namespace uUtilsWeb_detail

// Any exit without commit, including the exceptions raised here, leaves the QSaveFile uncommitted,
// so the existing file stays unchanged.
bool DownloadURLToFile(const QString& url, const QString& fileName, int readTimeoutMs)
{
    using namespace uUtilsWeb_detail;
    TCurlHTTPClient client;
    CURL* c = client.Handle();
    const QByteArray u = url.trimmed().toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // This sets only a User-Agent and redirects, with none of SetupHTTPClient's headers.
    curl_easy_setopt(c, CURLOPT_USERAGENT, BL_PRODUCT_NAME);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    // an error status is a failed download, not a file holding the server's error page
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // With 0, there is no read limit and libcurl's default connect time-out applies.
    client.ReadTimeoutMs = readTimeoutMs;
    DownloadTarget target(fileName);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeChunk);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
    const CURLcode rc = client.Perform();
    // The flags are checked before rc, because writeChunk's 0 turns rc into a write error, and the
    // specific exceptions must take precedence over a plain false.
    if (target.openFailed)
        raiseCreate(target);
    if (target.writeFailed)
        raiseWrite(target);
    if (rc != CURLE_OK) {
        target.file.cancelWriting();
        return false;
    }
    if (!target.ensureOpen()) // an empty answer still makes the file
        raiseCreate(target);
    if (!target.file.commit())
        raiseWrite(target);
    return true;
}

QString GetLocalWSDL(const QString& url, const QString& name)
{
    try {
        const QString fileName = QDir(QDir::tempPath()).filePath(name + QStringLiteral(".wsdl"));
        // An existing file is reused without any download. If the download fails or raises, the
        // URL itself is returned, and an exception is logged.
        if (QFileInfo::exists(fileName) || DownloadURLToFile(url, fileName))
            return fileName;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uUtils.GetLocalWSDL()"));
    }
    return url;
}

bool CheckWebAddress(const QString& address, int readTimeoutMs)
{
    try {
        QString host = address;
        host.remove(QStringLiteral("http://"), Qt::CaseInsensitive);
        host.remove(QStringLiteral("https://"), Qt::CaseInsensitive);
        const qsizetype slash = host.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            host.truncate(slash);
        host = host.trimmed();
        if (!host.contains(QLatin1Char('.')))
            return false;
        TCurlHTTPClient client;
        SetupHTTPClient(client);
        client.ReadTimeoutMs = readTimeoutMs;
        const QByteArray u = NormalizeURL(host).toUtf8();
        curl_easy_setopt(client.Handle(), CURLOPT_URL, u.constData());
        curl_easy_setopt(client.Handle(), CURLOPT_NOBODY, 1L);
        // With FAILONERROR, a status of 400 or above counts as unreachable.
        curl_easy_setopt(client.Handle(), CURLOPT_FAILONERROR, 1L);
        return client.Perform() == CURLE_OK;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uUtils.CheckWebAddress()"));
        return false;
    }
}

bool IsValidIPv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

QString ResolveHostToIP(const QString& host)
{
    const QString h = host.trimmed();
    if (IsValidIPv4(h))
        return h;
    if (h.isEmpty())
        return QString();
    // fromName blocks until the lookup ends.
    const QHostInfo info = QHostInfo::fromName(h);
    if (info.error() != QHostInfo::NoError)
        return QString();
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress& a : addresses)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    // An IPv4 address is preferred; otherwise the first address, for example an IPv6 one, is
    // returned.
    return addresses.isEmpty() ? QString() : addresses.first().toString();
}

// ---- FTP failure texts --------------------------------------------------------------------------

namespace uUtilsWeb_detail {

struct SocketText {
    int code;
    const char* text;
    const char* suggestion;
};

// The texts are the English fallbacks for the shared string constants named after each code.
constexpr SocketText kSocketTexts[] = {
    {10022, "Invalid argument.",
     "Some invalid argument was somehow supplied. In some instances, it also refers to the current state of the socket "
     "(e.g. socket is not listening). Also, a firewall running on the host or client machine can be blocking transmission."},
    {10039, "Destination address is required.",
     "A destination address was left out. Try to enter the server's host and domain name instead of an IP address, or "
     "turn off a firewall that may be blocking the connection."},
    {10052, "Network dropped connection on reset.",
     "The host you were connected to crashed and rebooted. Try reconnecting at a later time."},
    {10054, "Connection reset by peer.",
     "Basically, an existing connection was forcibly closed by the remote host. This normally results if the peer "
     "application on the remote host is suddenly stopped, the host is rebooted or the remote network was somehow disabled."},
    {10061, "Connection refused.",
     "The hostname is correct, but the FTP server is not listening on the port, there is no FTP server running, or a "
     "firewall is blocking the connection."},
    {10093, "Connection failed.",
     "This can happen when the network connection goes down, e.g. the FTP server is no longer connected to the network."},
    {11001, "Host was not found.", "Check that the hostname or IP address has been entered correctly."},
    {11004, "Host-name resolution may have failed, you may try to enter your server's ip address instead.",
     "The server name is wrong or missing. Enter a host name or an IP address, not a web address (URL), and turn off "
     "firewalls that may be blocking the connection."},
};

// Searches linearly; returns null for codes without an entry, such as -1.
const SocketText* socketText(int code)
{
    for (const auto& t : kSocketTexts)
        if (t.code == code)
            return &t;
    return nullptr;
}

QString oneLine(const QString& message)
{
    return ReplaceLineBreaks(message.trimmed(), QStringLiteral(" "));
}

} // namespace uUtilsWeb_detail

int GetFTPReplyCode(const std::exception& e)
{
    if (const auto* r = dynamic_cast<const EFTPReplyError*>(&e))
        return r->ReplyCode;
    return -1;
}

// Example: "Socket Error # 10061\nConnection refused." gives "10061\nConnection refused." after
// the "#", and so 10061. At most nine digits are read, so toInt cannot overflow int. "# abc" gives
// -1.
int ExtractSocketErrorCode(const QString& message)
{
    const QString t = message.trimmed();
    const qsizetype hash = t.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return -1;
    const QString rest = t.mid(hash + 1).trimmed();
    qsizetype n = 0;
    while (n < rest.size() && n < 9 && rest.at(n) >= QLatin1Char('0') && rest.at(n) <= QLatin1Char('9'))
        ++n;
    return n == 0 ? -1 : rest.left(n).toInt();
}

QString GetSocketErrorText(int code)
{
    const auto* t = uUtilsWeb_detail::socketText(code);
    // The key is the code appended to "FTPError_", for example "FTPError_10061".
    return t ? GetSharedStringConstant(QStringLiteral("FTPError_%1").arg(code), QString::fromUtf8(t->text)) : QString();
}

QString GetSocketErrorSuggestion(int code)
{
    const auto* t = uUtilsWeb_detail::socketText(code);
    return t ? GetSharedStringConstant(QStringLiteral("FTPSuggestion_%1").arg(code), QString::fromUtf8(t->suggestion))
             : QString();
}

QString GetIndyFTPSuggestion(int replyCode)
{
    QString builtIn;
    if (replyCode == 2 || replyCode == 550)
        builtIn = QStringLiteral("Make sure you have specified valid FTP directory");
    else if (replyCode == 530)
        builtIn = QStringLiteral("Make sure you have specified valid FTP username and password.");
    else
        return QString();
    return GetSharedStringConstant(QStringLiteral("IndyFTPSuggestion_%1").arg(replyCode), builtIn);
}

// The lines are the heading, then the message when withDetails is set, then the error text (or the
// message when the text is absent and withDetails is off), then the socket advice or else the
// reply-code advice. Blank lines are dropped.
QString FormatFTPConnectError(const QString& message, bool withDetails, int replyCode)
{
    using namespace uUtilsWeb_detail;
    const int code = ExtractSocketErrorCode(message);
    QString errorText = GetSocketErrorText(code);
    QString suggestion = GetSocketErrorSuggestion(code);
    // A message made by FormatSocketErrorMessage already holds the text. Example with the built-in
    // texts: "Socket Error # 10061\nConnection refused." without details gives the heading,
    // "Socket Error # 10061 Connection refused." and the 10061 advice.
    if (!errorText.isEmpty() && message.contains(errorText))
        errorText.clear();
    if (!suggestion.isEmpty() && message.contains(suggestion))
        suggestion.clear();
    QStringList lines;
    auto add = [&lines](const QString& line) {
        if (!line.trimmed().isEmpty())
            lines << line;
    };
    add(GetSharedStringConstant(QStringLiteral("cvCannotConnectToFtpServer"), QStringLiteral("Cannot connect to FTP server.")));
    if (withDetails)
        add(oneLine(message));
    if (!errorText.isEmpty())
        add(errorText);
    else if (!withDetails)
        add(oneLine(message));
    add(!suggestion.isEmpty() ? suggestion : GetIndyFTPSuggestion(replyCode));
    return lines.join(QLatin1Char('\n'));
}

int SocketErrorCodeFromErrno(int err)
{
    switch (err) {
    case EINVAL: return 10022;
    case EDESTADDRREQ: return 10039;
    case ENETRESET: return 10052;
    // A broken pipe is reported like a reset by the peer.
    case ECONNRESET: case EPIPE: return 10054;
    case ECONNREFUSED: return 10061;
    case ENETDOWN: case ENETUNREACH: case EHOSTUNREACH: case ECONNABORTED: return 10093;
    default: return -1;
    }
}

// The errno mapping is the first choice only for connect, send and receive failures, with a fixed
// fallback for each. Example: CURLE_COULDNT_CONNECT with ECONNREFUSED gives 10061, and with an
// unmapped errno it gives 10093. Other codes return the errno mapping, which may be -1.
int SocketErrorCodeFromCurl(CURLcode code, long osErrno)
{
    const int byErrno = SocketErrorCodeFromErrno(int(osErrno));
    switch (code) {
    case CURLE_OK: return -1;
    case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_RESOLVE_PROXY: return 11001;
    case CURLE_URL_MALFORMAT: return 10022;
    case CURLE_COULDNT_CONNECT: return byErrno > 0 ? byErrno : 10093;
    case CURLE_SEND_ERROR: case CURLE_RECV_ERROR: case CURLE_GOT_NOTHING: return byErrno > 0 ? byErrno : 10054;
    default: return byErrno;
    }
}

// Example: 10061 gives "Socket Error # 10061\nConnection refused."; -1 with detail "x" gives
// "Socket Error # -1\nx"; an empty detail with no text gives only the first line.
QString FormatSocketErrorMessage(int code, const QString& detail)
{
    const QString text = GetSocketErrorText(code);
    QString r = GetSharedStringConstantFmt(QStringLiteral("cvSocketErrorNumber"), {code}, QStringLiteral("Socket Error # %d"));
    const QString second = text.isEmpty() ? detail.trimmed() : text;
    if (!second.isEmpty())
        r += QLatin1Char('\n') + second;
    return r;
}
