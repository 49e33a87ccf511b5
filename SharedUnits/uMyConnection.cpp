/*
 * Wraps the MariaDB/MySQL C client in a connection that runs text statements and a result that
 * owns stored rows. A process-wide hook list, guarded by a mutex, sees each statement twice:
 * before it runs and after it ends. ExecRaw and OpenRaw call BeginStatement, which connects if
 * needed, fires the Before event and sends the query. They then read every result and call
 * FinishStatement, which fires the After event with the time taken. The low-level pair can also be
 * called directly, but every BeginStatement that returns must be followed by one FinishStatement.
 */
#include "uMyConnection.h"

#include "uAnsiCodePage.h"

#include <QElapsedTimer>

#include <mysql.h>
#include <errmsg.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace uMyConnection_detail {

// Ids come from Monitor::nextId, start at 1 and are never reused, so removing a stale id cannot
// drop a newer hook.
struct HookEntry {
    int id;
    TStatementHook hook;
};

struct Monitor {
    std::mutex lock;
    std::vector<HookEntry> hooks;
    int nextId = 1;
    // Mirrors hooks.size() so Notify can skip the mutex entirely when no hook is registered.
    std::atomic<int> count{0};
};

Monitor& TheMonitor()
{
    // A function-local static, so it is built on first use, thread-safely, by whichever connection
    // or hook call comes first.
    static Monitor m;
    return m;
}

void LibraryInit()
{
    static std::once_flag once;
    // call_once runs library initialisation exactly once per process, before the first mysql_init,
    // even when connections are constructed on several threads at once.
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

qint64 NowMicroseconds()
{
    // The timer starts at the first call, so the values only make sense as differences, as in
    // FinishStatement.
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.nsecsElapsed() / 1000;
}

} // namespace uMyConnection_detail

EMySqlError::EMySqlError(const QString& message, int errorCode, const QString& sqlState)
    : EDatabaseError(message), errorCode_(errorCode), sqlState_(sqlState)
{
}

// ---------------------------------------------------------------------------------------
// TMyResult

TMyResult::TMyResult(st_mysql_res* res, bool unicode)
    : res_(res), fieldCount_(res ? int(mysql_num_fields(res)) : 0), unicode_(unicode)
{
}

// A result built with a null handle owns nothing and frees nothing.
TMyResult::~TMyResult()
{
    if (res_)
        mysql_free_result(res_);
}

qint64 TMyResult::RowCount() const
{
    return res_ ? qint64(mysql_num_rows(res_)) : 0;
}

QString TMyResult::FieldName(int i) const
{
    if (!res_ || i < 0 || i >= fieldCount_)
        return QString();
    const MYSQL_FIELD* f = mysql_fetch_field_direct(res_, unsigned(i));
    // Column names are decoded with the same rule as values, UTF-8 or the 8-bit code page, fixed
    // when the result was built.
    return unicode_ ? QString::fromUtf8(f->name, f->name_length) : AnsiToUnicode(f->name, f->name_length);
}

bool TMyResult::Next()
{
    if (!res_)
        return false;
    row_ = mysql_fetch_row(res_);
    // Lengths are fetched again for each row and cleared after the last row, so Bytes and Text
    // never read the lengths of an earlier row.
    lengths_ = row_ ? mysql_fetch_lengths(res_) : nullptr;
    return row_ != nullptr;
}

bool TMyResult::IsNull(int i) const
{
    // Also true before the first Next, after Next has returned false, and for an index outside
    // 0..FieldCount-1, so the other accessors need no checks of their own.
    return !row_ || i < 0 || i >= fieldCount_ || row_[i] == nullptr;
}

QByteArray TMyResult::Bytes(int i) const
{
    if (IsNull(i))
        return QByteArray();
    // The explicit length keeps embedded zero bytes, as in binary columns.
    return QByteArray(row_[i], qsizetype(lengths_[i]));
}

QString TMyResult::Text(int i) const
{
    if (IsNull(i))
        return QString();
    return unicode_ ? QString::fromUtf8(row_[i], qsizetype(lengths_[i]))
                    : AnsiToUnicode(row_[i], qsizetype(lengths_[i]));
}

QVariant TMyResult::Value(int i) const
{
    if (IsNull(i))
        return QVariant();
    // No type conversion is done: a COUNT(*) of 42 comes back as the string "42", not as an
    // integer.
    return Text(i);
}

// ---------------------------------------------------------------------------------------
// TMyConnection

TMyConnection::TMyConnection()
{
    uMyConnection_detail::LibraryInit();
}

TMyConnection::~TMyConnection()
{
    Disconnect();
}

// Reads the handle's error number, text and SQLSTATE and records them as the last error. For
// example, context "Open" and server text "Table ... doesn't exist" give "Open: Table ... doesn't
// exist".
EMySqlError TMyConnection::MakeError(const QString& context)
{
    int code = 0;
    QString text;
    QString state;
    if (mysql_) {
        code = int(mysql_errno(mysql_));
        text = QString::fromUtf8(mysql_error(mysql_));
        state = QString::fromLatin1(mysql_sqlstate(mysql_));
    }
    // A zero error number, or no handle at all, is reported as CR_UNKNOWN_ERROR, so a thrown error
    // never carries code 0.
    if (code == 0) {
        code = CR_UNKNOWN_ERROR;
        text = QStringLiteral("Unknown MySQL error");
    }
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    lastErrorCode_ = code;
    lastErrorText_ = text;
    return EMySqlError(text, code, state);
}

void TMyConnection::RaiseLastError()
{
    throw MakeError();
}

void TMyConnection::Connect()
{
    // Does nothing when already connected; changed connection values only take effect after
    // Disconnect.
    if (mysql_)
        return;
    MYSQL* m = mysql_init(nullptr);
    if (!m)
        throw EMySqlError(QStringLiteral("Out of memory"), CR_OUT_OF_MEMORY);

    const QByteArray charset = Charset.trimmed().toLatin1();
    if (!charset.isEmpty())
        mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, charset.constData());
    unsigned int t = unsigned(ConnectTimeout);
    // The unsigned copies are only passed when the value is positive, so zero or negative timeouts
    // leave the library's settings alone.
    if (ConnectTimeout > 0)
        mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &t);
    unsigned int rt = unsigned(ReadTimeout);
    if (ReadTimeout > 0)
        mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &rt);
    unsigned int wt = unsigned(WriteTimeout);
    if (WriteTimeout > 0)
        mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &wt);
    my_bool no = 0;
    mysql_optionsv(m, MYSQL_OPT_RECONNECT, &no);   // reconnects are the program's own business
    if (Compress)
        mysql_optionsv(m, MYSQL_OPT_COMPRESS, nullptr);
    // A socket path forces the socket protocol and the host "localhost", so Server is ignored for
    // socket connections.
    unsigned int protocol = UnixSocket.isEmpty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);

    const QByteArray ca = TLSCAFile.toLocal8Bit();
    const QByteArray cert = TLSCertFile.toLocal8Bit();
    const QByteArray key = TLSKeyFile.toLocal8Bit();
    if (UseTLS) {
        my_bool yes = 1;
        mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
        my_bool verify = TLSVerify ? 1 : 0;
        mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
        if (!ca.isEmpty())
            mysql_optionsv(m, MYSQL_OPT_SSL_CA, ca.constData());
        if (!cert.isEmpty())
            mysql_optionsv(m, MYSQL_OPT_SSL_CERT, cert.constData());
        if (!key.isEmpty())
            mysql_optionsv(m, MYSQL_OPT_SSL_KEY, key.constData());
    }

    unsigned long flags = 0;   // rows affected counts changed rows
    if (MultiStatements)
        flags |= CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;

    // Host, user, password and database are sent as UTF-8 whatever Options.UseUnicode says; file
    // paths use the local 8-bit encoding.
    const QByteArray host = Server.trimmed().toUtf8();
    const QByteArray user = Username.toUtf8();
    const QByteArray pass = Password.toUtf8();
    const QByteArray db = Database.trimmed().toUtf8();
    const QByteArray sock = UnixSocket.toLocal8Bit();
    if (!mysql_real_connect(m, UnixSocket.isEmpty() ? host.constData() : "localhost",
                            user.constData(), pass.constData(),
                            db.isEmpty() ? nullptr : db.constData(),
                            unsigned(Port > 0 ? Port : 0),
                            sock.isEmpty() ? nullptr : sock.constData(), flags)) {
        // MakeError reads mysql_, which is still null here, so the error is read from the local
        // handle before it is closed.
        const int code = int(mysql_errno(m));
        const QString text = QString::fromUtf8(mysql_error(m));
        const QString state = QString::fromLatin1(mysql_sqlstate(m));
        mysql_close(m);
        lastErrorCode_ = code;
        lastErrorText_ = text;
        throw EMySqlError(text, code, state);
    }
    mysql_ = m;
    lastErrorCode_ = 0;
    lastErrorText_.clear();
}

void TMyConnection::Disconnect()
{
    if (mysql_) {
        mysql_close(mysql_);
        mysql_ = nullptr;
    }
}

bool TMyConnection::Ping()
{
    // False when never connected. Because MYSQL_OPT_RECONNECT is off, a failed ping does not
    // reconnect.
    return mysql_ && mysql_ping(mysql_) == 0;
}

QByteArray TMyConnection::Encode(const QString& text) const
{
    // Chosen by Options.UseUnicode alone, not by the Charset value sent at connect.
    return Options.UseUnicode ? text.toUtf8() : UnicodeToAnsi(text);
}

QString TMyConnection::Decode(const char* data, qsizetype length) const
{
    return Options.UseUnicode ? QString::fromUtf8(data, length) : AnsiToUnicode(data, length);
}

QByteArray TMyConnection::QuoteBytes(const QByteArray& raw) const
{
    QByteArray out;
    // Escaping at most doubles each byte, plus two quotes. For example, 3 bytes reserve 8; if
    // escaping yields 4, the array is cut to 5 and the closing quote makes 6.
    out.resize(raw.size() * 2 + 2);
    out[0] = '\'';
    unsigned long n;
    // With a live handle, escaping follows the connection's character set; without one, the
    // library's escaping without connection context is used.
    if (mysql_)
        n = mysql_real_escape_string(mysql_, out.data() + 1, raw.constData(), (unsigned long)raw.size());
    else
        n = mysql_escape_string(out.data() + 1, raw.constData(), (unsigned long)raw.size());
    out.resize(qsizetype(n) + 1);
    out.append('\'');
    return out;
}

qint64 TMyConnection::LastInsertId() const
{
    return mysql_ ? qint64(mysql_insert_id(mysql_)) : 0;
}

QString TMyConnection::ServerVersion() const
{
    return mysql_ ? QString::fromLatin1(mysql_get_server_info(mysql_)) : QString();
}

QString TMyConnection::CurrentCharset() const
{
    return mysql_ ? QString::fromLatin1(mysql_character_set_name(mysql_)) : QString();
}

void TMyConnection::Notify(TStatementEvent& ev) const
{
    auto& mon = uMyConnection_detail::TheMonitor();
    if (mon.count.load(std::memory_order_relaxed) == 0)
        return;
    // Hooks are copied under the lock and called outside it, so a hook may add or remove hooks
    // without deadlock. A hook removed meanwhile may still run once from the copy.
    std::vector<TStatementHook> hooks;
    {
        std::lock_guard<std::mutex> g(mon.lock);
        hooks.reserve(mon.hooks.size());
        for (const auto& h : mon.hooks)
            hooks.push_back(h.hook);
    }
    for (const auto& h : hooks)
        h(ev);   // a hook that throws stops the statement: hooks are the program's own code
}

int TMyConnection::AddStatementHook(TStatementHook hook)
{
    auto& mon = uMyConnection_detail::TheMonitor();
    std::lock_guard<std::mutex> g(mon.lock);
    const int id = mon.nextId++;
    mon.hooks.push_back({id, std::move(hook)});
    mon.count.store(int(mon.hooks.size()));
    return id;
}

void TMyConnection::RemoveStatementHook(int id)
{
    auto& mon = uMyConnection_detail::TheMonitor();
    std::lock_guard<std::mutex> g(mon.lock);
    // An unknown id removes nothing.
    std::erase_if(mon.hooks, [id](const uMyConnection_detail::HookEntry& e) { return e.id == id; });
    mon.count.store(int(mon.hooks.size()));
}

void TMyConnection::BeginStatement(const QString& sqlText, const QByteArray& encoded, const void* sender,
                                   bool monitorIgnore, qint64* startTime)
{
    // A failure here throws from Connect before any hook has seen the statement.
    if (!mysql_)
        Connect();
    TStatementEvent ev;
    ev.phase = TStatementEvent::Phase::Before;
    ev.connection = this;
    ev.sender = sender;
    ev.monitorIgnore = monitorIgnore;
    ev.sql = &sqlText;
    Notify(ev);
    *startTime = uMyConnection_detail::NowMicroseconds();
    rowsAffected_ = -1;
    // A failed send still produces an After event carrying the error before the exception leaves.
    if (mysql_real_query(mysql_, encoded.constData(), (unsigned long)encoded.size()) != 0) {
        const EMySqlError err = MakeError();
        FinishStatement(sqlText, sender, monitorIgnore, *startTime, -1, &err);
        throw err;
    }
}

void TMyConnection::FinishStatement(const QString& sqlText, const void* sender, bool monitorIgnore,
                                    qint64 startTime, qint64 rows, const EMySqlError* error)
{
    TStatementEvent ev;
    ev.phase = TStatementEvent::Phase::After;
    ev.connection = this;
    ev.sender = sender;
    ev.monitorIgnore = monitorIgnore;
    ev.sql = &sqlText;
    ev.rowsAffected = rows;
    if (error) {
        ev.errorCode = error->ErrorCode();
        ev.errorText = error->Message();
    }
    // Measured from the start passed in, so for BeginStatement callers it also covers the time
    // spent fetching rows.
    ev.elapsedMicroseconds = uMyConnection_detail::NowMicroseconds() - startTime;
    Notify(ev);
}

qint64 TMyConnection::ExecSQL(const QString& sql, const void* sender)
{
    return ExecRaw(sql, Encode(sql), sender, false);
}

std::unique_ptr<TMyResult> TMyConnection::OpenSQL(const QString& sql, const void* sender)
{
    return OpenRaw(sql, Encode(sql), sender, false);
}

qint64 TMyConnection::ExecRaw(const QString& sql, const QByteArray& encoded, const void* sender, bool monitorIgnore)
{
    qint64 start = 0;
    BeginStatement(sql, encoded, sender, monitorIgnore, &start);
    // every result of every statement is read and dropped; an error in a later statement
    // of a multi-statement text is an error of the whole
    qint64 affected = -1;
    lastInfo_.clear();
    // mysql_next_result returns -1 when no results remain, 0 when another is ready, and a positive
    // value on error.
    for (;;) {
        MYSQL_RES* res = mysql_store_result(mysql_);
        // A statement with a result set counts its fetched rows. For "UPDATE ...; SELECT 1" the
        // final value is 1, from the SELECT.
        if (res) {
            affected = qint64(mysql_num_rows(res));
            mysql_free_result(res);
        } else if (mysql_field_count(mysql_) == 0) {
            affected = qint64(mysql_affected_rows(mysql_));
            const char* info = mysql_info(mysql_);
            // lastInfo_ was cleared before the loop, so it holds the info line of the last
            // statement without a result set, or stays empty.
            lastInfo_ = info ? QString::fromLatin1(info) : QString();
        } else {
            const EMySqlError err = MakeError();
            FinishStatement(sql, sender, monitorIgnore, start, -1, &err);
            throw err;
        }
        const int next = mysql_next_result(mysql_);
        if (next == -1)
            break;
        if (next > 0) {
            const EMySqlError err = MakeError();
            FinishStatement(sql, sender, monitorIgnore, start, -1, &err);
            throw err;
        }
    }
    rowsAffected_ = affected;
    FinishStatement(sql, sender, monitorIgnore, start, affected, nullptr);
    return affected;
}

std::unique_ptr<TMyResult> TMyConnection::OpenRaw(const QString& sql, const QByteArray& encoded, const void* sender,
                                                  bool monitorIgnore)
{
    qint64 start = 0;
    BeginStatement(sql, encoded, sender, monitorIgnore, &start);
    MYSQL_RES* res = mysql_store_result(mysql_);
    // A statement without a result set gives a TMyResult with no handle: FieldCount 0 and Next
    // false.
    if (!res && mysql_field_count(mysql_) != 0) {
        const EMySqlError err = MakeError();
        FinishStatement(sql, sender, monitorIgnore, start, -1, &err);
        throw err;
    }
    std::unique_ptr<TMyResult> result(new TMyResult(res, Options.UseUnicode));
    rowsAffected_ = res ? qint64(mysql_num_rows(res)) : qint64(mysql_affected_rows(mysql_));
    // further results of a multi-statement text are read and dropped
    while (mysql_more_results(mysql_)) {
        if (mysql_next_result(mysql_) > 0) {
            const EMySqlError err = MakeError();
            FinishStatement(sql, sender, monitorIgnore, start, -1, &err);
            // Throwing here frees the first result through the unique_ptr.
            throw err;
        }
        if (MYSQL_RES* more = mysql_store_result(mysql_))
            mysql_free_result(more);
    }
    FinishStatement(sql, sender, monitorIgnore, start, rowsAffected_, nullptr);
    return result;
}

QVariant TMyConnection::GetValue(const QString& sql, const void* sender)
{
    std::unique_ptr<TMyResult> r = OpenSQL(sql, sender);
    // The FieldCount test covers statements that produce no result set.
    if (r->FieldCount() == 0 || !r->Next())
        return QVariant();
    return r->Value(0);
}
