/*
 * Runs a private MariaDB server for the program. The constructor derives the data, pid-file and
 * socket paths. EnsureStarted, under a mutex and a lock file shared across processes, reuses a
 * server that answers, ends an unresponsive one found through its pid file, and clears leftover
 * files. It then creates the data folder with the installer on first use and launches mariadbd
 * detached, polling the socket until it answers. IsRunning judges liveness only by a socket login.
 * Stop sends SHUTDOWN and waits for the pid-file process to vanish.
 */
#include "uLocalDatabaseServer.h"

#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uSharedConstants.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QThread>

#include <mysql.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace uLocalDatabaseServer_detail {

// Used both for polling the new server and, plus 30 s, for waiting on the start lock.
constexpr int kStartTimeoutMs = 60000;
constexpr int kStopTimeoutMs = 30000;
// a socket path must fit sockaddr_un.sun_path (108 bytes with the terminating zero)
constexpr int kMaxSocketPath = 107;

// This account name is the MySQL user for socket authentication; it falls back to "root" when
// getpwuid finds no entry.
QString effectiveUserName()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("root");
}

// A folder only this user can enter: the runtime folder, or one of ours in /tmp.
QString socketFolder()
{
    // The runtime folder is used only when the variable names an existing folder; otherwise a
    // per-uid folder under /tmp is created and set to mode 0700.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return QString::fromLocal8Bit(runtime);
    const QString own = QStringLiteral("/tmp/brisklane-%1").arg(geteuid());
    QDir().mkpath(own);
    ::chmod(QFile::encodeName(own).constData(), 0700);
    return own;
}

bool processAlive(qint64 pid)
{
    // Signal 0 only tests whether the process exists and may be signalled; pids of 0 or below are
    // rejected because kill would address process groups instead.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Connects through the socket; nullptr when the server does not answer.
MYSQL* connectSocket(const QString& socket, const QString& user, QString* error = nullptr)
{
    // A 5 s connect timeout keeps IsRunning and the polling loops from hanging on a dead socket.
    MYSQL* m = mysql_init(nullptr);
    unsigned int timeout = 5;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const QByteArray u = user.toUtf8(), s = QFile::encodeName(socket);
    // A null host with a socket path makes the client use the Unix socket; there is no password
    // because the account uses socket authentication.
    if (!mysql_real_connect(m, nullptr, u.constData(), nullptr, nullptr, 0, s.constData(), 0)) {
        if (error)
            *error = QString::fromUtf8(mysql_error(m));
        mysql_close(m);
        return nullptr;
    }
    return m;
}

// The translated text of key, followed on a new line by the detail when there is one.
QString text(const char* key, const char* english, const QString& detail = QString())
{
    // The English text is the fallback when the key has no translation.
    const QString t = GetSharedStringConstant(QString::fromLatin1(key), QString::fromUtf8(english));
    return detail.isEmpty() ? t : t + '\n' + detail;
}

} // namespace uLocalDatabaseServer_detail

namespace dts = uLocalDatabaseServer_detail;

TLocalDatabaseServer::TLocalDatabaseServer(const QString& programDataDir)
{
    QString root = programDataDir;
    // An empty argument selects the program's writable local data folder.
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    baseDir_ = QDir(root).filePath("localmysqldata");
    dataDir_ = QDir(baseDir_).filePath("data");
    pidFile_ = QDir(baseDir_).filePath("mariadbd.pid");
    userName_ = dts::effectiveUserName();

    // one socket per data folder, short enough for the socket path limit
    const QByteArray tag = QCryptographicHash::hash(QFile::encodeName(QDir(baseDir_).absolutePath()),
                                                    QCryptographicHash::Sha1).toHex().left(10);
    // The tag is the first 10 hex digits of the SHA-1 of the absolute base path, so each data
    // folder gets its own socket name, such as "bl-" plus 10 hex digits plus ".sock".
    socketPath_ = dts::socketFolder() + "/bl-" + QString::fromLatin1(tag) + ".sock";
    // The length is counted in local 8-bit bytes. A runtime path too long for sun_path falls back
    // to the short per-uid /tmp folder.
    if (socketPath_.toLocal8Bit().size() > dts::kMaxSocketPath) {
        const QString own = QStringLiteral("/tmp/brisklane-%1").arg(geteuid());
        QDir().mkpath(own);
        ::chmod(QFile::encodeName(own).constData(), 0700);
        socketPath_ = own + "/bl-" + QString::fromLatin1(tag) + ".sock";
    }
}

TLocalDatabaseServer::~TLocalDatabaseServer() = default;

TLocalDatabaseServer& TLocalDatabaseServer::Instance()
{
    // Allocated once and never deleted, so the object stays reachable for StopLocalDatabaseServer
    // at program end.
    static TLocalDatabaseServer* server = new TLocalDatabaseServer();
    return *server;
}

void StopLocalDatabaseServer()
{
    TLocalDatabaseServer& s = TLocalDatabaseServer::Instance();
    // Nothing is sent when no server answers on the socket.
    if (s.IsRunning())
        s.Stop();
}

QString TLocalDatabaseServer::ServerBinary()
{
    QString bin = QStandardPaths::findExecutable("mariadbd");
    // The sbin folders are searched explicitly because they are often missing from a normal user's
    // PATH.
    if (bin.isEmpty())
        bin = QStandardPaths::findExecutable("mariadbd", {"/usr/sbin", "/usr/local/sbin", "/usr/libexec"});
    return bin;
}

qint64 TLocalDatabaseServer::ServerPid() const
{
    QFile f(pidFile_);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A missing file gives 0, and text that does not parse also gives 0 through toLongLong.
    return f.readAll().trimmed().toLongLong();
}

bool TLocalDatabaseServer::IsRunning() const
{
    // The cheap file test avoids a login attempt with its 5 s timeout when no socket exists.
    if (!QFileInfo::exists(socketPath_))
        return false;
    MYSQL* m = dts::connectSocket(socketPath_, userName_);
    if (!m)
        return false;
    mysql_close(m);
    return true;
}

bool TLocalDatabaseServer::waitUntilAnswering(int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // Polls every 100 ms. It gives up early only when the pid file names a dead process and more
    // than 2 s have passed.
    while (t.elapsed() < timeoutMs) {
        if (IsRunning())
            return true;
        const qint64 pid = ServerPid();
        if (pid > 0 && !dts::processAlive(pid) && t.elapsed() > 2000)
            return false;   // the server ended during its start
        QThread::msleep(100);
    }
    return false;
}

void TLocalDatabaseServer::removeStaleFiles() const
{
    // Called only after no server answered and any old process was ended, so these files belong to
    // nobody.
    QFile::remove(socketPath_);
    QFile::remove(socketPath_ + ".lock");
    QFile::remove(pidFile_);
}

bool TLocalDatabaseServer::initialiseDataDir(QString* error)
{
    // The "mysql" system schema folder marks a data folder that is already initialised.
    if (QFileInfo::exists(QDir(dataDir_).filePath("mysql")))
        return true;
    QDir().mkpath(baseDir_);
    // The newer installer name is tried first, then the older one.
    QString installer = QStandardPaths::findExecutable("mariadb-install-db");
    if (installer.isEmpty())
        installer = QStandardPaths::findExecutable("mysql_install_db");
    if (installer.isEmpty()) {
        if (error)
            *error = dts::text("cvLocalServerMissing", "The local database server is not installed. Install the package \"mariadb-server-core\".");
        return false;
    }
    // the installer script passes the folder unquoted to some of its commands: a program data
    // folder with blanks in its path ("Oruvane Brisklane for Magento") must not reach it, so it
    // gets the folder through a link of a path without blanks
    QTemporaryDir linkDir(QDir::tempPath() + "/bl-install-XXXXXX");
    QString installDir = dataDir_;
    // The link is used only when the data path has blanks and the temporary path has none; if
    // creating the link fails, the real path is passed.
    if (dataDir_.contains(u' ') && linkDir.isValid() && !linkDir.path().contains(u' ')) {
        const QString link = linkDir.filePath("base");
        if (QFile::link(baseDir_, link))
            installDir = link + "/data";
    }
    // The root account authenticates by socket and no test database is made.
    QStringList args{"--no-defaults", "--datadir=" + installDir, "--auth-root-authentication-method=socket",
                     "--skip-test-db"};
    // Under root the server runs as root; otherwise the root account is bound to the current
    // user's socket login.
    if (geteuid() == 0)
        args << "--user=root";
    else
        args << "--auth-root-socket-user=" + userName_;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(installer, args);
    // The installer gets at most 120 s; on failure the error carries the last 2000 characters of
    // its merged output.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = dts::text("cvLocalServerInitFailed", "The local database folder could not be created:",
                               QString::fromLocal8Bit(p.readAll()).trimmed().right(2000));
        QDir(dataDir_).removeRecursively();   // a half-made folder would look initialised next time
        return false;
    }
    return true;
}

bool TLocalDatabaseServer::startProcess(QString* error)
{
    const QString bin = ServerBinary();
    // No TCP port is opened, only the socket. lower-case-table-names=0 keeps table names case
    // sensitive.
    QStringList args{"--no-defaults",
                     "--datadir=" + dataDir_,
                     "--socket=" + socketPath_,
                     "--pid-file=" + pidFile_,
                     "--log-error=" + QDir(baseDir_).filePath("error.log"),
                     "--skip-networking",
                     "--skip-log-bin",
                     "--lower-case-table-names=0",
                     "--innodb-buffer-pool-size=64M",
                     "--max-allowed-packet=256M",
                     "--character-set-server=utf8mb3",
                     "--collation-server=utf8mb3_general_ci"};
    // The first folder that holds an "english" message subfolder becomes the messages folder.
    for (const char* dir : {"/usr/share/mariadb", "/usr/share/mysql"}) {
        if (QFileInfo(QString::fromLatin1(dir) + "/english").isDir()) {
            args << "--lc-messages-dir=" + QString::fromLatin1(dir);
            break;
        }
    }
    // A server started by root must be told to run as root.
    if (geteuid() == 0)
        args << "--user=root";
    // The old pid file is removed so waitUntilAnswering never reads the pid of an earlier server.
    QFile::remove(pidFile_);
    qint64 pid = 0;
    QProcess p;
    p.setProgram(bin);
    p.setArguments(args);
    // All standard streams go to the null device; the server reports into error.log.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // detached: the server outlives a program that is killed, and the next start reuses it
    if (!p.startDetached(&pid)) {
        if (error)
            *error = dts::text("cvLocalServerStartFailed", "The local database server could not be started:", p.errorString());
        return false;
    }
    // On timeout, the error carries the last 2000 characters of error.log, and a process still
    // alive is killed with SIGKILL.
    if (!waitUntilAnswering(dts::kStartTimeoutMs)) {
        QFile log(QDir(baseDir_).filePath("error.log"));
        QString tail;
        if (log.open(QIODevice::ReadOnly))
            tail = QString::fromLocal8Bit(log.readAll()).right(2000);
        if (error)
            *error = dts::text("cvLocalServerStartFailed", "The local database server could not be started:", tail.trimmed());
        if (dts::processAlive(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        return false;
    }
    return true;
}

bool TLocalDatabaseServer::EnsureStarted(QString* error)
{
    // The mutex orders calls within this process; the lock file below orders them across program
    // instances.
    std::lock_guard<std::mutex> guard(lock_);
    try {
        if (IsRunning())
            return true;
        if (ServerBinary().isEmpty()) {
            if (error)
                *error = dts::text("cvLocalServerMissing", "The local database server is not installed. Install the package \"mariadb-server-core\".");
            return false;
        }
        QDir().mkpath(baseDir_);
        // one start at a time for this data folder, also across program instances
        QLockFile startLock(QDir(baseDir_).filePath("start.lock"));
        // A lock older than 5 minutes counts as stale; tryLock waits up to 90 s, 60 s plus 30 s.
        startLock.setStaleLockTime(5 * 60 * 1000);
        if (!startLock.tryLock(dts::kStartTimeoutMs + 30000)) {
            if (error)
                *error = dts::text("cvLocalServerStartFailed", "The local database server could not be started:",
                                   QStringLiteral("start.lock"));
            return false;
        }
        if (IsRunning())   // another instance started it meanwhile
            return true;
        // a server of a killed program that does not answer any more
        const qint64 stale = ServerPid();
        // The pid is signalled only when its command line contains mariadbd, so a pid since reused
        // by another program is left alone.
        if (dts::processAlive(stale)) {
            QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(stale));
            if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("mariadbd")) {
                ::kill(static_cast<pid_t>(stale), SIGTERM);
                ::kill(static_cast<pid_t>(stale), SIGCONT);   // a stopped process must run to end
                // Waits up to 5 s in 100 ms steps before forcing the end with SIGKILL.
                for (int i = 0; i < 50 && dts::processAlive(stale); ++i)
                    QThread::msleep(100);
                if (dts::processAlive(stale))
                    ::kill(static_cast<pid_t>(stale), SIGKILL);
            }
        }
        // The order matters: files are removed only after the old process has ended, and the data
        // folder must exist before the server starts.
        removeStaleFiles();
        if (!initialiseDataDir(error))
            return false;
        return startProcess(error);
    } catch (const std::exception& e) {
        LogException(e, "TLocalDatabaseServer.EnsureStarted()");
        if (error)
            *error = ExceptionMessage(e);
        return false;
    }
}

bool TLocalDatabaseServer::Stop(QString* error)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The pid is read before SHUTDOWN because the wait below needs it after the server has gone.
    const qint64 pid = ServerPid();
    QString err;
    MYSQL* m = dts::connectSocket(socketPath_, userName_, &err);
    if (!m) {
        if (error)
            *error = err;
        // Without a connection, success means no live process holds the pid; a missing pid file
        // gives 0 and so true.
        return !dts::processAlive(pid);
    }
    const bool sent = mysql_query(m, "SHUTDOWN") == 0;
    if (!sent)
        err = QString::fromUtf8(mysql_error(m));
    mysql_close(m);
    if (!sent) {
        if (error)
            *error = err;
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms for up to 30 s.
    while (dts::processAlive(pid) && t.elapsed() < dts::kStopTimeoutMs)
        QThread::msleep(50);
    if (dts::processAlive(pid)) {
        if (error)
            *error = QStringLiteral("mariadbd (%1) did not stop").arg(pid);
        return false;
    }
    return true;
}
