#pragma once
// The program's MySQL/MariaDB client connection, on MariaDB Connector/C (libmariadb).
// Statements are plain text; values are put into them as literals by the program.
//
//   TMyConnection c;
//   c.Server = "127.0.0.1"; c.Port = 3306; c.Username = "u"; c.Password = "p";
//   c.Database = "magento";
//   c.Connect();                         // throws EMySqlError
//   c.ExecSQL("UPDATE ...");            // rows affected
//   QVariant v = c.GetValue("SELECT COUNT(*) FROM core_store");
//
// Every statement passes the program-wide statement monitor (AddStatementHook) before and
// after it runs: the SQL log and the change capture of bridge mode hang on it.
#include "uExceptions.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

struct st_mysql;
struct st_mysql_res;

BL_DECLARE_EXCEPTION(EDatabaseError, Exception)

// An error reported by the client library or the server: the error number (client errors
// are 2000 and above, server errors below), the SQLSTATE and the text as the library gave it.
class EMySqlError : public EDatabaseError {
public:
    EMySqlError(const QString& message, int errorCode, const QString& sqlState = QString());
    const char* ClassName() const override { return "EMySqlError"; }
    int ErrorCode() const { return errorCode_; }
    const QString& SqlState() const { return sqlState_; }
    // true for errors of the client library (CR_* codes, 2000..2999): connect failures,
    // a lost connection, a server gone away
    bool IsClientError() const { return errorCode_ >= 2000 && errorCode_ < 3000; }

private:
    int errorCode_;
    QString sqlState_;
};

class TMyConnection;

// What the statement monitor sees. Phase Before: the statement is about to run; phase
// After: it ran (ErrorCode 0) or failed (ErrorCode/ErrorText set).
struct TStatementEvent {
    enum class Phase { Before, After };
    Phase phase = Phase::Before;
    TMyConnection* connection = nullptr;
    const void* sender = nullptr;     // the dataset or other component that runs it, or null
    bool monitorIgnore = false;       // the sender asked not to be monitored
    const QString* sql = nullptr;     // the statement text (valid during the call only)
    qint64 rowsAffected = -1;         // After: rows affected or rows fetched, -1 unknown
    int errorCode = 0;                // After: 0 on success
    QString errorText;
    qint64 elapsedMicroseconds = 0;   // After
};

using TStatementHook = std::function<void(const TStatementEvent&)>;

// A stored result of a statement (mysql_store_result). Owns the result; text values are
// decoded as the connection decodes them.
class TMyResult {
public:
    ~TMyResult();
    TMyResult(const TMyResult&) = delete;
    TMyResult& operator=(const TMyResult&) = delete;

    int FieldCount() const { return fieldCount_; }
    qint64 RowCount() const;
    QString FieldName(int i) const;
    // moves to the next row; false after the last
    bool Next();
    bool IsNull(int i) const;
    QByteArray Bytes(int i) const;
    QString Text(int i) const;
    QVariant Value(int i) const;   // null, or the text
    st_mysql_res* Handle() const { return res_; }

private:
    friend class TMyConnection;
    TMyResult(st_mysql_res* res, bool unicode);
    st_mysql_res* res_;
    char** row_ = nullptr;
    unsigned long* lengths_ = nullptr;
    int fieldCount_ = 0;
    bool unicode_;
};

class TMyConnection {
public:
    TMyConnection();
    ~TMyConnection();
    TMyConnection(const TMyConnection&) = delete;
    TMyConnection& operator=(const TMyConnection&) = delete;

    // --- connection values (set before Connect) ---
    QString Name;                    // component name, for logs and monitor checks
    QString Server = QStringLiteral("127.0.0.1");
    int Port = 3306;
    QString UnixSocket;              // when set, the connection goes through it (Server ignored)
    QString Username;
    QString Password;
    QString Database;
    QString Charset = QStringLiteral("utf8");  // the client character set, SET NAMES at connect
    int ConnectTimeout = 15;         // seconds; 0 leaves the library's default
    int ReadTimeout = 0;             // seconds; 0 none
    int WriteTimeout = 0;            // seconds; 0 none
    bool MultiStatements = false;    // allow several statements in one ExecSQL
    bool Compress = false;
    // TLS: with UseTLS the connection fails unless TLS is established; the server's
    // certificate and host name are verified unless TLSVerify is switched off
    bool UseTLS = false;
    bool TLSVerify = true;
    QString TLSCAFile, TLSCertFile, TLSKeyFile;
    // the options the program compares connections by
    struct Options {
        bool UseUnicode = true;      // text is UTF-8 on the wire (else the 8-bit code page)
        bool OptimizedBigInt = false;
        bool KeepDesignConnected = true;
        bool DisconnectedMode = false;
    } Options;
    bool Pooling = false;
    int Tag = 0;

    // --- life ---
    void Connect();                  // EMySqlError on failure
    void Disconnect();
    bool Connected() const { return mysql_ != nullptr; }
    bool Ping();                     // false when the server is gone

    // --- statements; each throws EMySqlError on failure ---
    // Runs one statement (several with MultiStatements), drops any result; rows affected
    // (of the last statement).
    qint64 ExecSQL(const QString& sql, const void* sender = nullptr);
    // Runs a query and stores its whole result.
    std::unique_ptr<TMyResult> OpenSQL(const QString& sql, const void* sender = nullptr);
    // The first column of the first row; a null QVariant for no row or NULL.
    QVariant GetValue(const QString& sql, const void* sender = nullptr);

    // The same for statement bytes already encoded (and expanded) by the caller; sqlText is
    // what the monitor sees.
    qint64 ExecRaw(const QString& sqlText, const QByteArray& encoded, const void* sender, bool monitorIgnore);
    std::unique_ptr<TMyResult> OpenRaw(const QString& sqlText, const QByteArray& encoded, const void* sender,
                                       bool monitorIgnore);
    // the server's information line of the last statement ("Rows matched: 1  Changed: 1 ...")
    const QString& LastInfo() const { return lastInfo_; }

    // Low level for the dataset: runs raw statement bytes (already encoded) and leaves the
    // result unfetched for mysql_use_result. The monitor's Before call is made here; the
    // caller ends the statement with FinishStatement.
    void BeginStatement(const QString& sqlText, const QByteArray& encoded, const void* sender,
                        bool monitorIgnore, qint64* startTime);
    void FinishStatement(const QString& sqlText, const void* sender, bool monitorIgnore,
                         qint64 startTime, qint64 rows, const EMySqlError* error);

    qint64 LastInsertId() const;
    qint64 RowsAffected() const { return rowsAffected_; }
    int LastErrorCode() const { return lastErrorCode_; }
    const QString& LastErrorText() const { return lastErrorText_; }
    QString ServerVersion() const;
    QString CurrentCharset() const;

    // text <-> bytes as the connection sends and receives them
    QByteArray Encode(const QString& text) const;
    QString Decode(const char* data, qsizetype length) const;
    // a string literal with quotes for the connection's character set ('...'); NULL for a null
    // QVariant
    QByteArray QuoteBytes(const QByteArray& raw) const;

    st_mysql* Handle() const { return mysql_; }
    // raises EMySqlError for the connection's last error (and remembers it)
    [[noreturn]] void RaiseLastError();

    // --- the program-wide statement monitor ---
    // Adds a hook that sees every statement of every connection, before and after; the
    // result is the id for RemoveStatementHook. Hooks run on the thread of the statement.
    static int AddStatementHook(TStatementHook hook);
    static void RemoveStatementHook(int id);

private:
    void Notify(TStatementEvent& ev) const;
    EMySqlError MakeError(const QString& context = QString());
    void RunRaw(const QByteArray& encoded);
    st_mysql* mysql_ = nullptr;
    qint64 rowsAffected_ = -1;
    QString lastInfo_;
    int lastErrorCode_ = 0;
    QString lastErrorText_;
};
