#pragma once
// The local database server: a private mariadbd that the program starts itself for its local
// databases (the "embedded" connection kind, the bridge-mode copy, the local service database).
// Its data lives in "localmysqldata/data" under the program data folder; it listens only on a
// Unix socket in the user's runtime folder. One server per user: a start takes a lock file, a
// server left by a killed program is found through its pid file and socket and reused (or
// restarted when it does not answer). The program stops it with SHUTDOWN at its end.
#include <QString>

#include <mutex>

class TLocalDatabaseServer {
public:
    // programDataDir: the program data folder; empty = the XDG data folder of the program.
    explicit TLocalDatabaseServer(const QString& programDataDir = QString());
    ~TLocalDatabaseServer();
    TLocalDatabaseServer(const TLocalDatabaseServer&) = delete;
    TLocalDatabaseServer& operator=(const TLocalDatabaseServer&) = delete;

    // The program's server (created on first use, stopped by StopLocalDatabaseServer at exit).
    static TLocalDatabaseServer& Instance();

    // Starts the server unless it already answers; false with the reason in *error.
    bool EnsureStarted(QString* error = nullptr);
    // True when the server answers on its socket.
    bool IsRunning() const;
    // Stops a running server with SHUTDOWN and waits for its process to end.
    bool Stop(QString* error = nullptr);

    QString SocketPath() const { return socketPath_; }
    QString DataDir() const { return dataDir_; }
    QString BaseDir() const { return baseDir_; }
    // The account through which the program connects (socket authentication).
    QString UserName() const { return userName_; }
    // Process id from the pid file (0 when none).
    qint64 ServerPid() const;

    // Path of the server program, empty when it is not installed.
    static QString ServerBinary();

private:
    bool initialiseDataDir(QString* error);
    bool startProcess(QString* error);
    bool waitUntilAnswering(int timeoutMs) const;
    void removeStaleFiles() const;

    QString baseDir_;      // <data>/localmysqldata
    QString dataDir_;      // <data>/localmysqldata/data
    QString socketPath_;
    QString pidFile_;
    QString userName_;
    mutable std::mutex lock_;
};

// Stops the program's server if it was created; run at program end.
void StopLocalDatabaseServer();
