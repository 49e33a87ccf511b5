#pragma once
// SSH tunnels to store databases, run inside the program with libssh.
//
// A tunnel is a listening port on 127.0.0.1 whose connections are each carried through one
// SSH session (a direct-tcpip channel per connection) to the database port behind the SSH
// server. Tunnels are shared: one tunnel per (local port, database port, database host),
// counted by its users. A tunnel whose last user stopped stays up for a while, so a
// reconnect finds it at once; the idle reaper ends it after SSHTunnelIdleLimitMs.
//
// The password never leaves the process: nothing is started, nothing sees a command line.
// Host keys are kept in the registry store under the program's key + "\SSHHostKeys", one
// value per "host:port". An unknown key is shown to the user once for acceptance (refused
// in silent mode), a changed key is always refused.
#include "uExceptions.h"
#include "uSSHClientSettings.h"

#include <QString>

#include <functional>
#include <vector>

BL_DECLARE_EXCEPTION(ESSHTunnelError, Exception)

class TSSHTunnel;
class TMutex;

// One running tunnel of the shared list.
struct TUseSSHStruct {
    int CountUses = 1;
    quint16 LocalPort = 3307;
    quint16 RemotePort = 3306;   // the database port on the far side
    QString Host;                // the database host, normalised
    TSSHTunnel* Tunnel = nullptr; // owned by the list
    quint64 IdleSince = 0;       // SSHTunnelTicks() when it became idle; 0 while in use
};

// the interval of the idle reaper and the idle time after which a tunnel ends
constexpr int SSHTunnelReapIntervalMs = 30000;
constexpr quint64 SSHTunnelIdleLimitMs = 120000;

// The dotted IPv4 form of a host: an IPv4 address is only trimmed, a name is resolved.
// Raises ESSHTunnelError "Cannot resolve host" when the name cannot be resolved.
QString NormalizeTunnelHost(const QString& host);

// Makes sure the tunnel (local port, database port, database host) runs and counts one more
// use. Raises ESSHTunnelError when the local port is taken by another tunnel of the list, when
// the host cannot be resolved, or when the tunnel cannot be set up (with the reason).
void RunSSHClient(const QString& sshUser, const QString& sshPassword, int localPort, bool sshHostSameAsDBHost,
                  const QString& sshHost, int sshPort, int timeOutMs, const QString& dbHost, int dbPort);
// The same from a settings record.
void RunSSHClient(const TSSHClientSettings& settings, const QString& dbHost, int dbPort);
// Counts one use less; the tunnel stays up (idle) until the reaper ends it.
void StopSSHClient(int localPort, int dbPort, const QString& dbHost);
// The local port for a tunnel to that database host and port: the port of a tunnel that
// already goes there, else the first port from 3307 on above every tunnel of the list that
// nothing on this machine uses.
int GetFreeTunnelPort(int dbPort, const QString& dbHost);
// Ends every tunnel and empties the list (shut-down; also run when the application ends).
void StopAllSSHClients();

// Ends idle tunnels whose idle time lies more than SSHTunnelIdleLimitMs back and removes
// tunnels whose SSH session has ended; the number of tunnels removed. The reaper timer
// (every SSHTunnelReapIntervalMs on the application's thread) runs it.
int ReapIdleSSHTunnels();

// The millisecond clock of the idle times (never 0); tests put their own in place (an empty
// function restores the monotonic clock).
void SetSSHTunnelClock(std::function<quint64()> clock);
quint64 SSHTunnelTicks();

// A copy of the list for display and tests (the Tunnel pointers are not to be used).
std::vector<TUseSSHStruct> SSHTunnelList();
// the lock of the list (may be taken again by the thread that holds it)
TMutex& SSHTunnelsLock();

// ---- host keys ---------------------------------------------------------------------------------

struct TSSHHostKeyInfo {
    QString Host;
    int Port = 22;
    QString KeyType;      // "ssh-ed25519", "ssh-rsa", ...
    QString KeyBase64;    // the public key
    QString Fingerprint;  // "SHA256:..."
};

// Asked when a server shows a key that is not yet stored; true accepts (and stores) it.
// The default asks the user on the application's thread and refuses in silent mode and on
// other threads.
using TSSHHostKeyPrompt = std::function<bool(const TSSHHostKeyInfo&)>;
void SetSSHHostKeyPrompt(TSSHHostKeyPrompt prompt);

// The stored key of "host:port" as "type base64"; empty when none.
QString StoredSSHHostKey(const QString& host, int port);
void StoreSSHHostKey(const QString& host, int port, const QString& keyText);
void ForgetSSHHostKey(const QString& host, int port);
