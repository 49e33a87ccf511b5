// Program-wide state of the store connection, the lost-connection rules and session set-ups.
#include "uConnectionState.h"

#include "uMyConnection.h"

#include <QHash>

#include <mutex>

#include <errmsg.h>
#include <mysql.h>
#include <poll.h>

// Starts as not connected. It is atomic so that any thread can read and set it without a lock.
std::atomic<quint8> StoreConnectionState{scsNotConnected};
std::atomic<int> BatchCaptureSuspendCount{0};

namespace uConnectionState_detail {

// Function-local statics are initialized once and thread-safely in C++11, whichever thread asks
// first.
std::mutex& ErrorLock()
{
    static std::mutex m;
    return m;
}

QString& LastError()
{
    static QString s;
    return s;
}

// Set-ups are keyed by the connection's address, so an entry must be removed before that address
// is freed and reused.
struct SetupRegistry {
    std::mutex lock;
    QHash<TMyConnection*, TSessionSetup> setups;
};

SetupRegistry& Setups()
{
    static SetupRegistry r;
    return r;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

// skips blanks and comments (not executable comments) from i; false when an executable
// comment starts there
bool SkipBlanksAndComments(const QString& s, qsizetype& i)
{
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (IsBlank(c)) {
            ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            if (i + 2 < n && (s[i + 2] == u'!' || s[i + 2] == u'M'))
                return false;
            const qsizetype end = s.indexOf(QStringLiteral("*/"), i + 2);
            // An unterminated comment runs to the end of the text.
            i = end < 0 ? n : end + 2;
        } else if (c == u'#' || (c == u'-' && i + 1 < n && s[i + 1] == u'-' &&
                                 (i + 2 == n || IsBlank(s[i + 2])))) {
            const qsizetype end = s.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
        } else {
            break;
        }
    }
    return true;
}

// true when the text holds a second statement after a ";" outside literals and comments
bool HasSecondStatement(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c == u'\'' || c == u'"' || c == u'`') {
            ++i;
            // Inside quotes, a backslash skips the next character, so 'it\'s' stays one literal;
            // backticks have no escapes. An unterminated quote runs to the end.
            while (i < n && s[i] != c) {
                if (s[i] == u'\\' && c != u'`')
                    ++i;
                ++i;
            }
            ++i;
        } else if (c == u';') {
            ++i;
            qsizetype j = i;
            if (!SkipBlanksAndComments(s, j))
                return true;
            // Only blanks, comments or further semicolons may follow a ";": "SELECT 1; ;" is one
            // statement, while "SELECT 1; DROP t" is two.
            if (j < n && s[j] != u';')
                return true;
            i = j;
        } else if ((c == u'/' && i + 1 < n && s[i + 1] == u'*') || c == u'#' ||
                   (c == u'-' && i + 1 < n && s[i + 1] == u'-')) {
            qsizetype j = i;
            if (!SkipBlanksAndComments(s, j))
                return true;   // an executable comment may hold anything
            // When nothing was skipped, as for "--x", the scan steps one character ahead so that
            // the loop always advances.
            i = (j == i) ? i + 1 : j;
        } else {
            ++i;
        }
    }
    return false;
}

} // namespace uConnectionState_detail

QString LastConnectionError()
{
    std::lock_guard<std::mutex> g(uConnectionState_detail::ErrorLock());
    return uConnectionState_detail::LastError();
}

void SetLastConnectionError(const QString& text)
{
    std::lock_guard<std::mutex> g(uConnectionState_detail::ErrorLock());
    uConnectionState_detail::LastError() = text;
}

bool IsConnectionLostCode(int code)
{
    switch (code) {
    case CR_SOCKET_CREATE_ERROR:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_IPSOCK_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_TCP_CONNECTION:
    case CR_SERVER_HANDSHAKE_ERR:
    case CR_SERVER_LOST:
    case CR_SSL_CONNECTION_ERROR:
    case CR_CONN_UNKNOWN_PROTOCOL:
    case CR_SERVER_LOST_EXTENDED:
    case 1927:   // ER_CONNECTION_KILLED
    case 1053:   // ER_SERVER_SHUTDOWN
        return true;
    default:
        return false;
    }
}

bool IsConnectionLostError(const std::exception& e)
{
    // Any other exception type counts as not lost.
    const auto* my = dynamic_cast<const EMySqlError*>(&e);
    return my && IsConnectionLostCode(my->ErrorCode());
}

bool IsNotSentCode(int code)
{
    // Excludes the codes that may come after the statement reached the server: lost during the
    // query, killed, or shutdown.
    return code != CR_SERVER_LOST && code != CR_SERVER_LOST_EXTENDED && code != 1927 && code != 1053 &&
           IsConnectionLostCode(code);
}

bool IsRepeatableStatement(const QString& sql)
{
    using namespace uConnectionState_detail;
    qsizetype i = 0;
    const qsizetype n = sql.size();
    // Skips leading blanks, comments and opening parentheses: "( (SELECT 1))" yields the word
    // SELECT.
    for (;;) {
        if (!SkipBlanksAndComments(sql, i))
            return false;
        if (i < n && sql[i] == u'(')
            ++i;
        else
            break;
    }
    qsizetype j = i;
    while (j < n && (sql[j].isLetter()))
        ++j;
    // Letters only, so "SELECT*" still gives SELECT.
    const QString word = sql.mid(i, j - i).toUpper();
    static const char* const kReads[] = {"SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "SET", "USE"};
    bool read = false;
    for (const char* k : kReads)
        if (word == QLatin1String(k))
            read = true;
    if (!read)
        return false;
    // SELECT ... INTO OUTFILE writes a file: not sent twice
    if (word == QLatin1String("SELECT") && sql.contains(QLatin1String("OUTFILE"), Qt::CaseInsensitive))
        return false;
    // The scan starts after the first word.
    return !HasSecondStatement(sql, j);
}

bool ConnectionDroppedWhileIdle(TMyConnection& connection)
{
    MYSQL* m = connection.Handle();
    if (!m)
        return false;
    const my_socket fd = mysql_get_socket(m);
    // An invalid socket means the connection is already closed.
    if (fd == my_socket(-1))
        return true;
    pollfd p{};
    p.fd = int(fd);
    p.events = POLLIN;
    // A zero time-out makes the poll return at once without blocking.
    const int r = ::poll(&p, 1, 0);
    if (r <= 0)
        return false;   // nothing waiting: as far as can be told without a round trip, alive
    if (p.revents & (POLLERR | POLLNVAL))
        return true;
    // between statements the server sends nothing unasked but its goodbye (or TLS
    // housekeeping): a ping tells them apart
    return mysql_ping(m) != 0;
}

void SetSessionSetup(TMyConnection* connection, TSessionSetup setup)
{
    if (!connection)
        return;
    auto& r = uConnectionState_detail::Setups();
    std::lock_guard<std::mutex> g(r.lock);
    // An empty function removes the entry, which makes ForgetSessionSetup a plain call with an
    // empty set-up.
    if (setup)
        r.setups.insert(connection, std::move(setup));
    else
        r.setups.remove(connection);
}

void ForgetSessionSetup(TMyConnection* connection)
{
    SetSessionSetup(connection, TSessionSetup());
}

bool HasSessionSetup(TMyConnection* connection)
{
    auto& r = uConnectionState_detail::Setups();
    std::lock_guard<std::mutex> g(r.lock);
    return r.setups.contains(connection);
}

void ConnectWithSession(TMyConnection& connection)
{
    // An open connection returns at once, so its set-up is not run again.
    if (connection.Connected())
        return;
    connection.Connect();
    TSessionSetup setup;
    {
        auto& r = uConnectionState_detail::Setups();
        std::lock_guard<std::mutex> g(r.lock);
        // A copy is taken under the lock and then called outside it. A set-up may therefore call
        // the registry functions itself without deadlocking on the non-recursive mutex.
        setup = r.setups.value(&connection);
    }
    if (!setup)
        return;
    try {
        setup(connection);
    } catch (...) {
        // The connection is disconnected before the exception is passed on, so a failed set-up
        // never leaves a half-prepared session open.
        connection.Disconnect();
        throw;
    }
}

void ReconnectWithSession(TMyConnection& connection)
{
    // Disconnecting first makes the connected check in ConnectWithSession pass, so the set-up
    // always runs again.
    connection.Disconnect();
    ConnectWithSession(connection);
}

