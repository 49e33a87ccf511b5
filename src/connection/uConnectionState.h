#pragma once
// The program-wide state of the store connection and the small rules every statement of the
// program runs by:
//   - StoreConnectionState, BatchCaptureSuspendCount, LastConnectionError;
//   - which errors mean a lost connection (by the client library's error codes, never by the
//     words of a message: "Access denied for user 'u'@'host'" is not a lost connection);
//   - which statements may be sent again after a lost connection (reads; a write that reached
//     the server may already have been applied and is never repeated silently);
//   - the session set-up of a connection (its after-connect statements), run after every
//     connect and every reconnect, so that a reconnected session is like the first one.
#include "uExceptions.h"

#include <QString>

#include <atomic>
#include <exception>
#include <functional>

class TMyConnection;

// values of StoreConnectionState
enum : quint8 {
    scsNotConnected = 0,      // not yet connected
    scsAbandoned = 1,         // reconnecting abandoned for the Preferences
    scsReconnecting = 2,
    scsConnected = 3
};

// The state of the store connection (see the values above).
extern std::atomic<quint8> StoreConnectionState;
// While above 0 no statement is captured into the change batch.
extern std::atomic<int> BatchCaptureSuspendCount;
// The message of the last failed connect of the store connection.
QString LastConnectionError();
void SetLastConnectionError(const QString& text);

// Raises BatchCaptureSuspendCount for its life.
class TBatchCaptureSuspender {
public:
    TBatchCaptureSuspender() { ++BatchCaptureSuspendCount; }
    ~TBatchCaptureSuspender() { --BatchCaptureSuspendCount; }
    TBatchCaptureSuspender(const TBatchCaptureSuspender&) = delete;
    TBatchCaptureSuspender& operator=(const TBatchCaptureSuspender&) = delete;
};

// ---- lost connections ------------------------------------------------------------------------

// True for the error codes of a lost or impossible connection: the client library's connect
// errors (2001..2005, 2011, 2012, 2026, 2047), "server has gone away" (2006), "lost connection
// during query" (2013, 2055), and the server's "connection was killed" (1927) and "server
// shutdown in progress" (1053).
bool IsConnectionLostCode(int errorCode);
// The same for an exception: only an EMySqlError (or an EConnectionLost) can say so.
bool IsConnectionLostError(const std::exception& e);
// True when the error says that the statement never reached the server: a connect error or
// "server has gone away" raised while sending.
bool IsNotSentCode(int errorCode);

// True when the statement may be sent again after its connection was lost while it ran:
// SELECT, SHOW, DESCRIBE/DESC, EXPLAIN, SET and USE, as one statement (a text of several
// statements, an executable comment or anything else counts as a write).
bool IsRepeatableStatement(const QString& sql);

// ---- connection health and session set-up ----------------------------------------------------

// True when the connection, idle between statements, was closed by the server (or has
// something unasked waiting that a ping does not explain): a statement sent now would be lost.
// Costs one poll of the socket; a round trip only when something is waiting.
bool ConnectionDroppedWhileIdle(TMyConnection& connection);

// The after-connect statements of a connection: run after every connect made through
// ConnectWithSession. One set-up per connection; an empty function forgets it. Forget a
// connection's set-up before freeing it.
using TSessionSetup = std::function<void(TMyConnection&)>;
void SetSessionSetup(TMyConnection* connection, TSessionSetup setup);
void ForgetSessionSetup(TMyConnection* connection);
bool HasSessionSetup(TMyConnection* connection);
// Connects (when not connected) and runs the connection's set-up. A failing set-up
// disconnects again and raises: a session without its settings is not used.
void ConnectWithSession(TMyConnection& connection);
// Disconnects and connects again with the set-up.
void ReconnectWithSession(TMyConnection& connection);

