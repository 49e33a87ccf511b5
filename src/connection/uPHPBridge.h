#pragma once
// The program's side of the PHP bridge: a script on the store's web server that dumps the
// store database on request and executes the SQL statements the program posts.
//
//   get_version   GET  <addr>?task=get_version&hash=..&random=..   -> "0", version
//   get_sql       GET  <addr>?task=get_sql&hash=..&dm=..            -> "0", "gzip|fragments|size|charset", name
//   get_sql_file  GET  <addr>?task=get_sql_file&hash=..&dm=..&filename=..&position=n -> bytes of fragment n
//   put_sql       POST <addr>?task=put_sql, multipart "hash", "sql" -> "0", messages
//
// Transfers run on libcurl in worker threads; the calling (GUI) thread waits and keeps the
// user interface alive. TLS certificates are verified unless the configuration says not to.
//
// Posted scripts are framed so that no text inside the data can split a statement: each
// statement goes as "/*LEN:<bytes>*/<statement>/*DELIMITER*/", and the block opens with a
// marker /*BRIDGEBLOCK:<token>:<index>*/ that names a statement sequence and the index of the
// block's first statement in it. The bridge journals every statement it runs under the token
// before it answers, and skips the statements of a sequence that its journal already holds. A
// part of the change batch carries its marker in the batch itself before anything is sent, so
// whatever fails afterwards (the reply lost, the rest not saved, the program ended), the next
// post sends the same sequence and the bridge never runs a statement twice.
#include "uCommonThread.h"

#include <QByteArray>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TCurlHTTPClient;
class TfmProgressDual;

// md5 of the login followed by the password (8-bit code page), 32 lower-case hex digits
QString BridgeHash(const QString& login, const QString& password);
// the marker of a statement sequence, starting at statement `first`
QString BridgeBlockMarker(const QString& token, qint64 first = 0);
bool IsBridgeBlockMarker(const QString& line);
// a new random token of 32 hexadecimal digits
QString NewBridgeToken();
// the token and first index of a marker statement; false when the text is no marker
bool ParseBridgeBlockMarker(const QString& statement, QString* token, qint64* first);

// Scripts are cut into statements by SplitDelimitedScript (uDBUtils).
// True when the text ends with a delimiter that stands outside literals and comments.
bool EndsWithWholeStatement(const QString& script);
// A block as posted: the marker, then each statement (bytes as sent) with its length.
QByteArray FrameBridgeBlock(const QString& token, qint64 first, const QList<QByteArray>& statements);

// The parsed reply of get_sql.
struct TBridgeSqlReply {
    bool Ok = false;
    QString Error;
    bool Gzip = false;
    bool Fragmented = false;
    bool HasCharset = false;
    int Fragments = 0;
    qint64 Size = 0;
    QString Charset;
    QString FileName;
    qsizetype DataOffset = -1;   // undivided dump: where its bytes begin in the reply
};
TBridgeSqlReply ParseBridgeSqlReply(const QByteArray& reply);

// The normalisation of a posted block: "/*DELIMITER*/;/*DELIMITER*/", "/*DELIMITER*/" + line
// break + ";/*DELIMITER*/" and (with allRules) ";/*DELIMITER*/" each become "/*DELIMITER*/".
QString NormalizeBridgeBlock(QString text, bool allRules);

// A PHP single-quoted literal of the text ('...' with \ and ' escaped; line breaks and other
// control characters dropped), for the lines the connection wizard writes into the script.
QString PhpQuotedLiteral(const QString& text);
// The store tables a bridge dumps, one per line, each with the table-prefix marker.
QStringList BridgeTableList();

// Decompresses a gzip file (one or more members) into another; false with the reason.
bool GunzipFile(const QString& gzFile, const QString& outFile, QString* error);

using TBridgeHTTPSetup = std::function<void(TCurlHTTPClient&)>;
// progress on the waiting thread: text, bytes done, total (0 unknown); false cancels
using TBridgeProgress = std::function<bool(const QString& text, qint64 done, qint64 total)>;

// shared state of a transfer: the abort flag and the byte counter read for progress
struct TBridgeTransfer {
    std::atomic<bool> Abort{false};
    std::atomic<qint64> BytesDone{0};
    int ReadTimeoutMs = 600000;
    bool IgnoreContentLength = false;
    TBridgeHTTPSetup Setup;
};

// One GET (into the result) or POST of form fields.
class TGetPostHttpThread : public TAdvThread {
public:
    TGetPostHttpThread(TBridgeTransfer* transfer, const QString& url);
    ~TGetPostHttpThread() override;
    QByteArray Result;
    QString ErrorText;

protected:
    void run() override;

private:
    TBridgeTransfer* transfer_;
    QString url_;
};

// The download of a dump in fragments, appended to a file.
class TGetHttpThread_F : public TAdvThread {
public:
    TGetHttpThread_F(TBridgeTransfer* transfer, const QString& urlTemplate, const QString& dumpName, int count,
                     const QString& targetFile);
    ~TGetHttpThread_F() override;
    QString ErrorText;
    std::atomic<bool> Stop{false};
    int RetryPauseMs = 5000;

protected:
    void run() override;

private:
    TBridgeTransfer* transfer_;
    QString urlTemplate_, dumpName_, targetFile_;
    int count_;
};

// A POST thread used for every block of one script: Post hands it a block, the thread sends it
// and signals Done.
class TPostHttpThread : public TAdvThread {
public:
    TPostHttpThread(TBridgeTransfer* transfer, const QString& url);
    ~TPostHttpThread() override;
    // starts the post of one block (fields "hash" and "sql")
    void Post(const QString& hash, const QByteArray& sql);
    // true when the post ended (waits up to ms)
    bool WaitDone(int ms);
    void Finish();
    QByteArray Result;
    QString ErrorText;

protected:
    void run() override;

private:
    TBridgeTransfer* transfer_;
    QString url_;
    QString hash_;
    QByteArray sql_;
    QSemaphore go_, done_;
    std::atomic<bool> finish_{false};
};

class TGetPostPhp {
public:
    TGetPostPhp();
    ~TGetPostPhp();
    TGetPostPhp(const TGetPostPhp&) = delete;
    TGetPostPhp& operator=(const TGetPostPhp&) = delete;

    void SetOnSetupHTTP(TBridgeHTTPSetup setup) { transfer_.Setup = std::move(setup); }
    // milliseconds without data after which a transfer fails
    void SetReadTimeoutMs(int ms) { transfer_.ReadTimeoutMs = ms; }
    void SetIgnoreContentLength(bool on) { transfer_.IgnoreContentLength = on; }
    TBridgeProgress OnProgress;
    // the store's character set for posted text (see NormalizeBridgePostStr)
    QString PostCharset;
    // pause before a failed fragment is fetched again
    int FragmentRetryPauseMs = 5000;
    // PostScriptToBridge shows the progress window (GetDataFromBridgeToFile has its own flag)
    bool ShowProgress = false;
    // the progress window while a transfer shows one (tests)
    TfmProgressDual* ProgressWindow() const { return dialog_; }

    // Downloads the dump. On success FileName is the local dump file (decompressed); on
    // failure it is the error text (and no such file exists). Charset is set from the header.
    void GetDataFromBridgeToFile(const QString& generateURL, const QString& fragmentURLTemplate, QString& fileName,
                                 bool showProgress, QString& charset);
    // Posts a script in blocks. Posted tells success; ErrorOrMessages is the error or the
    // bridge's messages; RestFile (when set) holds what the bridge did not confirm.
    void PostScriptToBridge(const QString& scriptFile, const QString& url, QString& errorOrMessages,
                            const QString& caption, int blockSizeKB, QString& restFile, const QString& hash);
    // Posts one block as it is; true only for the reply "0".
    bool PostBlock(const QByteArray& block, const QString& url, QString& messages, const QString& hash);

    bool Posted = false;
    QString LastURL;
    qint64 TotalSize = 0;

private:
    bool waitThread(TAdvThread* thread, const QString& text, qint64 total);
    bool progress(const QString& text, qint64 done, qint64 total);
    // the progress window: opened for a transfer, each stage with its hint and total (0: marquee)
    void openDialog(const QString& hint);
    void dialogStage(const QString& hintTemplate, qint64 total, int unit);
    void closeDialog();
    void reportGetError(const QString& error, const QString& logPrefix);
    TBridgeTransfer transfer_;
    bool cancelled_ = false;
    TfmProgressDual* dialog_ = nullptr;
};
