#pragma once
// Web and network routines every networked part of the program shares: the standard set-up
// of an HTTP client (libcurl), URL normalisation and percent-encoding, opening a link in the
// desktop's web browser, a plain download of a URL to a file, a reachability test of a store
// address, IPv4 checks, and the texts that explain a failed FTP connection.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <exception>

#include "uExceptions.h"

// read time-out of the program's HTTP requests: a request fails when no data moves this long
constexpr int HTTPReadTimeoutMs = 30000;

// An easy handle of libcurl with the request headers it uses and the read time-out.
class TCurlHTTPClient {
public:
    TCurlHTTPClient();
    ~TCurlHTTPClient();
    TCurlHTTPClient(const TCurlHTTPClient&) = delete;
    TCurlHTTPClient& operator=(const TCurlHTTPClient&) = delete;

    CURL* Handle() const { return curl_; }
    // replaces the request headers ("Name: value"); they live as long as the client
    void SetRequestHeaders(const QList<QByteArray>& headers);
    // milliseconds without any data moving after which the request fails (0: no limit);
    // also the time allowed for connecting
    int ReadTimeoutMs = HTTPReadTimeoutMs;

    // runs the request set up on the handle
    CURLcode Perform();
    // the HTTP status of the last response (0 when there was none)
    long ResponseCode() const;
    // the error of the last Perform ("" after success)
    QString ErrorText() const { return error_; }
    // the system error number behind the last failure (0 when none)
    long OSErrno() const;

private:
    static int progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    QString error_;
    qint64 lastActivityMs_ = 0;
    curl_off_t lastBytes_ = -1;
    bool timedOut_ = false;
};

// The program's standard client: redirects followed, Accept "text/html, */*", the program's
// User-Agent, no content type, read time-out HTTPReadTimeoutMs; TLS certificates verified.
void SetupHTTPClient(TCurlHTTPClient& client);

// true when the trimmed, lower-cased text starts with "http://" or "https://"
bool IsHTTPURL(const QString& text);
// "\" -> "/", doubled "/" collapsed (but the scheme's "://"), "http://" added when the text
// names no http or https scheme
QString NormalizeURL(const QString& url);
// UTF-8 bytes; characters outside !$%&'()*-./0-9:=?@A-Z_a-z become "%" + two lower-case hex
// digits ("%" itself stays, so an encoded text is not encoded twice)
QByteArray URLEncodeUTF8(const QString& text);
// the trimmed part after the last "/"
QString ExtractURLFileName(const QString& url);
// the part up to and including the last ":" or "/"; empty when there is none
QString ExtractRemoteDir(const QString& path);
// a remote path from a base and parts (empty parts left out), doubled "/" collapsed
QString JoinRemotePath(const QString& base, const QStringList& parts);

// Opens a link in the desktop's web browser; an empty text is ignored; failures are silent.
void OpenURL(const QString& url);

// Downloads a URL (http, https, ftp, ftps) to a file. False when the URL cannot be reached or
// the server answers with an error status (404 and the like): the file is then left as it
// was. The file is replaced only by a complete download. Raises EFCreateError when the file
// cannot be created, EInOutError when it cannot be written.
bool DownloadURLToFile(const QString& url, const QString& fileName, int readTimeoutMs = HTTPReadTimeoutMs);
// The temporary-folder file name + ".wsdl" when it exists or can be downloaded from the URL;
// else the URL itself. Never raises.
QString GetLocalWSDL(const QString& url, const QString& name);
// Reachability of a store address: the host part of the text gets an HTTP HEAD request;
// true when it is answered with a success status. Never raises.
bool CheckWebAddress(const QString& address, int readTimeoutMs = HTTPReadTimeoutMs);

// four "."-separated whole numbers from 0 to 255
bool IsValidIPv4(const QString& text);
// the dotted address itself, else the first IPv4 address of the name (any address when the
// name has none); empty when the name cannot be resolved
QString ResolveHostToIP(const QString& host);

// ---- FTP failure texts ------------------------------------------------------------------------

// An FTP or SFTP server's negative reply, raised by the file-transfer clients.
class EFTPReplyError : public Exception {
public:
    EFTPReplyError(int replyCode, const QString& message) : Exception(message), ReplyCode(replyCode) {}
    const char* ClassName() const override { return "EFTPReplyError"; }
    int ReplyCode;
};

// the reply code of an EFTPReplyError; -1 for any other exception
int GetFTPReplyCode(const std::exception& e);
// the number after the first "#" of the message ("Socket Error # 10061"); -1 when none
int ExtractSocketErrorCode(const QString& message);
// the text and the advice for a socket error number; empty for numbers without one
QString GetSocketErrorText(int code);
QString GetSocketErrorSuggestion(int code);
// the advice for an FTP reply code (2, 530, 550); empty for other codes
QString GetIndyFTPSuggestion(int replyCode);
// "Cannot connect to FTP server." with the message (when asked), the error text and the advice
QString FormatFTPConnectError(const QString& message, bool withDetails, int replyCode);

// The socket error numbers of the texts above for a system error number or a libcurl result
// (with the system error number behind it); -1 when there is none.
int SocketErrorCodeFromErrno(int err);
int SocketErrorCodeFromCurl(CURLcode code, long osErrno = 0);
// "Socket Error # <code>", a line break and the error's text (or the detail when the number
// has no text): the message form that ExtractSocketErrorCode and FormatFTPConnectError read
QString FormatSocketErrorMessage(int code, const QString& detail = QString());
