/*
 * Holds a shared flock on the marker file for as long as the program runs, and lets any process
 * test for it by trying an exclusive lock. Acquire and Release share one descriptor, guarded by a
 * mutex. IsProgramRunning opens its own descriptor, so its brief exclusive attempt is what the
 * retry loop in Acquire waits out.
 */
#include "uRunningProgramMarker.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "uAppConstants.h"

namespace uRunningProgramMarker_detail {

std::mutex lock;
// The descriptor that holds the shared lock; -1 while the marker is not held.
int fd = -1;

int OpenMarker()
{
    const QByteArray name = QFile::encodeName(RunningProgramMarkerFileName());
    // Creates the file if needed, readable and writable only by the user.
    return ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace uRunningProgramMarker_detail

QString RunningProgramMarkerFileName()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + Constants()->GetApplicationMutexName() + QStringLiteral(".running");
}

bool AcquireRunningProgramMarker()
{
    using namespace uRunningProgramMarker_detail;
    std::lock_guard<std::mutex> g(lock);
    // A second call while the marker is held does nothing more and reports success.
    if (fd >= 0)
        return true;
    const int f = OpenMarker();
    if (f < 0)
        return false;
    // another process may be looking (it holds the exclusive lock for a moment): try again
    int rc = -1;
    // Up to 100 tries 10 ms apart, about one second in all; any error other than an interrupt or a
    // busy lock ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = ::flock(f, LOCK_SH | LOCK_NB);
        if (rc == 0 || (errno != EINTR && errno != EWOULDBLOCK))
            break;
        ::usleep(10000);
    }
    if (rc != 0) {
        ::close(f);
        return false;
    }
    fd = f;
    return true;
}

void ReleaseRunningProgramMarker()
{
    using namespace uRunningProgramMarker_detail;
    std::lock_guard<std::mutex> g(lock);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

bool IsProgramRunning()
{
    const QByteArray name = QFile::encodeName(RunningProgramMarkerFileName());
    const int f = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (f < 0)
        return false; // no file: nobody ever took it
    // an exclusive lock is refused while any process holds the shared one
    const bool held = ::flock(f, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(f);
    // An exclusive lock that was granted is dropped by the close above, so the test never leaves
    // the file locked.
    return held;
}
