// Web and network routines: URL texts, FTP failure texts, and downloads and address checks
// against a real HTTP peer on loopback that can answer, answer 404, or stall.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "uUtilsWeb.h"

namespace {

// A small HTTP server on a thread of its own.
class HttpPeer : public QThread {
public:
    // Answer replies 200 with kBody, NotFound replies 404 with a small HTML body, and Stall reads
    // the request but never replies, so only the client's own time limit can end the exchange.
    enum class Mode { Answer, NotFound, Stall };
    // Fifteen bytes, "id,name\n" plus "1,Shoe\n", which is the Content-Length announced in Answer
    // mode.
    static constexpr const char* kBody = "id,name\n1,Shoe\n";

    // start() runs run() on the new thread, and acquiring ready_ blocks until run() has bound the
    // server and stored port_, so Port() and Url() never return 0 once construction ends.
    explicit HttpPeer(Mode mode) : mode_(mode)
    {
        start();
        ready_.acquire();
    }
    // quit() ends the exec() loop in run(). wait() then lets run() return, and the server on its
    // stack goes away together with the sockets it handed out, which Qt makes its children.
    ~HttpPeer() override
    {
        quit();
        wait();
    }
    quint16 Port() const { return port_; }
    QString Url(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    // Counts requests whose header block was complete. The peer thread writes it while the test
    // thread reads it, hence the atomic.
    int Requests() const { return requests_; }
    // last_ is written on the peer thread, so the copy is taken under mutex_.
    QByteArray LastRequest() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

protected:
    void run() override
    {
        // Created inside run() so it lives on the peer thread and its signals are handled by the
        // exec() loop below; port 0 lets the system choose a free port.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        // The server is the context object, so the lambda runs on the peer thread. The loop drains
        // every pending connection because one newConnection signal can stand for several.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                // readyRead can fire several times for one request, so onData gathers the pieces
                // per socket.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
            }
        });
        // Released only after port_ is set, which is what the constructor waits for.
        ready_.release();
        exec();
    }

private:
    void onData(QTcpSocket* s)
    {
        // operator[] creates an empty buffer for a socket seen for the first time.
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        // A request counts as complete once the blank line closing its headers has arrived;
        // nothing after the headers is awaited.
        if (!buf.contains("\r\n\r\n"))
            return;
        ++requests_;
        {
            std::lock_guard lock(mutex_);
            last_ = buf;
        }
        // A HEAD request gets the same headers, including the body's Content-Length, but no body.
        const bool head = buf.startsWith("HEAD ");
        // The buffer is dropped now, so further bytes on the same socket would start a new
        // request.
        buffers_.remove(s);
        if (mode_ == Mode::Stall)
            return; // the request is never answered
        const QByteArray body = mode_ == Mode::Answer ? QByteArray(kBody) : QByteArray("<html>Not Found</html>");
        const QByteArray status = mode_ == Mode::Answer ? "200 OK" : "404 Not Found";
        // "Connection: close" together with disconnectFromHost lets the client see where the reply
        // ends, as well as its length.
        s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        if (!head)
            s->write(body);
        s->disconnectFromHost();
    }

    Mode mode_;
    QSemaphore ready_;
    // Written on the peer thread and read on the test thread.
    std::atomic<quint16> port_{0};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    QByteArray last_;
    // Touched only on the peer thread, so it needs no lock.
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// a port on loopback where nothing listens
quint16 refusedPort()
{
    // Binding to port 0 and closing at once yields a loopback port that was just free and now has
    // no listener, so a connection to it is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// "<missing>" stands for a file that could not be opened, so it differs from any expected content,
// the empty one included.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class WebRoutines : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // the loopback peer is reached directly, whatever proxy the machine has
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        // The last argument 1 replaces any no_proxy value already set.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
    }
    // gtest builds a new fixture for each test, so every test gets its own empty folder, removed
    // when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(WebRoutines, NormalizesAndEncodesUrls)
{
    EXPECT_EQ(NormalizeURL(QStringLiteral("myhost\\\\shop//index.php")), QStringLiteral("http://myhost/shop/index.php"));
    EXPECT_EQ(NormalizeURL(QStringLiteral("https://host//a//b")), QStringLiteral("https://host/a/b"));
    EXPECT_EQ(NormalizeURL(QStringLiteral("HTTP://Host/")), QStringLiteral("HTTP://Host/"));
    EXPECT_EQ(NormalizeURL(QStringLiteral("  shop.example.com/")), QStringLiteral("http://shop.example.com/"));
    // Bytes come from UTF-8 and are escaped in lowercase hex: a space gives %20, "+" gives %2b,
    // and "é" gives its two bytes %c3%a9.
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("a b+é")), QByteArray("a%20b%2b%c3%a9"));
    // "%" stays as it is, and so do "?", "=" and "&", while "~" and "#" are escaped.
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("50%")), QByteArray("50%"));
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("x?a=1&b=~#")), QByteArray("x?a=1&b=%7e%23"));
    // The text ends at the embedded NUL character, so "cd" is not encoded.
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), QByteArray("ab"));
    // The check trims blanks and ignores the case of the scheme; other schemes give false.
    EXPECT_TRUE(IsHTTPURL(QStringLiteral(" HTTPS://x")));
    EXPECT_FALSE(IsHTTPURL(QStringLiteral("ftp://x")));
}

TEST_F(WebRoutines, RemotePathsAndAddresses)
{
    // Empty parts are skipped and slashes at the joins are not doubled, while the last part keeps
    // its trailing slash.
    EXPECT_EQ(JoinRemotePath(QStringLiteral("/public_html"), {QStringLiteral("media"), QString(), QStringLiteral("/catalog/")}),
              QStringLiteral("/public_html/media/catalog/"));
    // Trailing blanks are trimmed and the name after the last slash is returned; text without a
    // slash comes back whole.
    EXPECT_EQ(ExtractURLFileName(QStringLiteral("http://host/dir/file.csv ")), QStringLiteral("file.csv"));
    EXPECT_EQ(ExtractURLFileName(QStringLiteral("file.csv")), QStringLiteral("file.csv"));
    // Everything up to and including the last slash is kept; with no slash the result is empty.
    EXPECT_EQ(ExtractRemoteDir(QStringLiteral("host:/dir/file")), QStringLiteral("host:/dir/"));
    EXPECT_EQ(ExtractRemoteDir(QStringLiteral("file")), QString());
    // Rejected in turn: an octet above 255, three octets, five octets, an empty octet, letters,
    // and a sign.
    for (const char* bad : {"192.168.0.256", "1.2.3", "1.2.3.4.5", "1..2.3", "a.b.c.d", "-1.2.3.4"})
        EXPECT_FALSE(IsValidIPv4(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(IsValidIPv4(QStringLiteral("10.0.0.255")));
    // A literal address comes back unchanged, "localhost" resolves to loopback, and a name under
    // the reserved ".invalid" domain yields an empty string.
    EXPECT_EQ(ResolveHostToIP(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ResolveHostToIP(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ResolveHostToIP(QStringLiteral("no-such-host.invalid")), QString());
}

TEST_F(WebRoutines, FtpFailureTexts)
{
    const QString refused = QStringLiteral("Socket Error # 10061\r\nConnection refused.");
    // With details the result has three lines: the fixed heading, the error text folded onto one
    // line, and the advice for the socket code read from that text.
    const QStringList lines = FormatFTPConnectError(refused, true, -1).split(QLatin1Char('\n'));
    // ASSERT stops the test before lines[0] to lines[2] are read from a shorter list.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Cannot connect to FTP server."));
    EXPECT_EQ(lines[1], QStringLiteral("Socket Error # 10061 Connection refused."));
    EXPECT_EQ(lines[2], GetSocketErrorSuggestion(10061));
    // without details the error text stands in for the message; a reply code brings its advice
    EXPECT_EQ(FormatFTPConnectError(QStringLiteral("550 No such directory"), false, 550),
              QStringLiteral("Cannot connect to FTP server.\n550 No such directory\nMake sure you have specified valid FTP directory"));
    // Blanks around the text and a missing blank after "#" are accepted; no digits after "#" gives
    // -1.
    EXPECT_EQ(ExtractSocketErrorCode(QStringLiteral(" Socket Error #11004 ")), 11004);
    EXPECT_EQ(ExtractSocketErrorCode(QStringLiteral("no number #")), -1);
    EXPECT_EQ(GetSocketErrorText(11001), QStringLiteral("Host was not found."));
    // An unknown code yields an empty text.
    EXPECT_EQ(GetSocketErrorText(12345), QString());
    EXPECT_EQ(GetIndyFTPSuggestion(530), QStringLiteral("Make sure you have specified valid FTP username and password."));
    // The reply code is taken from an EFTPReplyError; any other exception gives -1.
    EXPECT_EQ(GetFTPReplyCode(EFTPReplyError(530, QStringLiteral("530 Login incorrect."))), 530);
    EXPECT_EQ(GetFTPReplyCode(Exception(QStringLiteral("x"))), -1);
    // A failed connect is told apart by the errno passed with it. ECONNREFUSED maps to the code
    // whose message above reads "Connection refused".
    EXPECT_EQ(SocketErrorCodeFromCurl(CURLE_COULDNT_CONNECT, ECONNREFUSED), 10061);
    EXPECT_EQ(SocketErrorCodeFromCurl(CURLE_COULDNT_RESOLVE_HOST), 11001);
    EXPECT_EQ(SocketErrorCodeFromErrno(ECONNRESET), 10054);
    // The formatted message carries its code in a form that ExtractSocketErrorCode reads back.
    EXPECT_EQ(ExtractSocketErrorCode(FormatSocketErrorMessage(10054)), 10054);
}

TEST_F(WebRoutines, DownloadUrlToFile)
{
    // Kept for the whole test so each failure below can be checked against the first download.
    const QString target = dir.filePath(QStringLiteral("prices.csv"));
    {
        HttpPeer peer(HttpPeer::Mode::Answer);
        EXPECT_TRUE(DownloadURLToFile(peer.Url(QStringLiteral("/files/prices.csv")), target));
        EXPECT_EQ(readFile(target), QByteArray(HttpPeer::kBody));
        // The path goes out unchanged in an HTTP/1.1 GET request line.
        EXPECT_TRUE(peer.LastRequest().startsWith("GET /files/prices.csv HTTP/1.1\r\n"));
        // a file that cannot be created is an error, not a failed download
        EXPECT_THROW(DownloadURLToFile(peer.Url(), dir.filePath(QStringLiteral("no/such/folder/x.csv"))), EFCreateError);
    }
    // 404 gives false and leaves the earlier file as it was
    {
        HttpPeer peer(HttpPeer::Mode::NotFound);
        EXPECT_FALSE(DownloadURLToFile(peer.Url(QStringLiteral("/gone.csv")), target));
        // One request shows the 404 is not retried.
        EXPECT_EQ(peer.Requests(), 1);
        EXPECT_EQ(readFile(target), QByteArray(HttpPeer::kBody));
    }
    // A refused connection gives false, not an exception.
    EXPECT_FALSE(DownloadURLToFile(QStringLiteral("http://127.0.0.1:%1/x.csv").arg(refusedPort()), target));
    EXPECT_FALSE(DownloadURLToFile(QStringLiteral("file:///etc/hostname"), target)); // not a web address
    {
        HttpPeer peer(HttpPeer::Mode::Stall);
        QElapsedTimer t;
        t.start();
        // Stall never replies, so only the limit of 300 passed here ends the call; the 10000 ms
        // bound only rules out a wait far beyond it.
        EXPECT_FALSE(DownloadURLToFile(peer.Url(QStringLiteral("/slow.csv")), target, 300));
        EXPECT_LT(t.elapsed(), 10000);
        // The timed-out request is not sent a second time.
        EXPECT_EQ(peer.Requests(), 1);
    }
    // After the refused, non-web and stalled attempts, the first download is still intact.
    EXPECT_EQ(readFile(target), QByteArray(HttpPeer::kBody));
    // Only prices.csv is in the folder, so no partial or extra file remains from any attempt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("prices.csv")}); // no leftovers
}

TEST_F(WebRoutines, CheckWebAddress)
{
    {
        HttpPeer peer(HttpPeer::Mode::Answer);
        // No scheme is needed. The request line shows that only "/" is asked for, with HEAD,
        // whatever path the address names.
        EXPECT_TRUE(CheckWebAddress(QStringLiteral("127.0.0.1:%1/index.php").arg(peer.Port())));
        EXPECT_TRUE(peer.LastRequest().startsWith("HEAD / HTTP/1.1\r\n"));
        EXPECT_TRUE(peer.LastRequest().contains("Accept: text/html, */*\r\n"));
        // Both scheme prefixes are stripped, and the plain HTTP peer still answers true.
        EXPECT_TRUE(CheckWebAddress(QStringLiteral("https://http://127.0.0.1:%1").arg(peer.Port()))); // schemes removed
    }
    {
        HttpPeer peer(HttpPeer::Mode::NotFound);
        // A 404 counts as a failed check, and the address is asked only once.
        EXPECT_FALSE(CheckWebAddress(peer.Url()));
        EXPECT_EQ(peer.Requests(), 1);
    }
    EXPECT_FALSE(CheckWebAddress(QStringLiteral("127.0.0.1:%1").arg(refusedPort())));
    EXPECT_FALSE(CheckWebAddress(QStringLiteral("http://localhost/"))); // a host without "."
    {
        HttpPeer peer(HttpPeer::Mode::Stall);
        QElapsedTimer t;
        t.start();
        // The limit of 300 ends the wait on the stalled peer.
        EXPECT_FALSE(CheckWebAddress(peer.Url(), 300));
        EXPECT_LT(t.elapsed(), 10000);
    }
}
