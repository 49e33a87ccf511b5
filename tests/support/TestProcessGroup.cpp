#include "TestProcessGroup.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace BlTest {

void RunInOwnProcessGroup(QProcess& process)
{
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);   // a crashed test takes its server along
    });
}

void StopProcessGroup(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid <= 0)
        return;
    ::kill(-static_cast<pid_t>(pid), SIGTERM);
    if (!process.waitForFinished(3000))
        process.kill();
    // the group's other members (workers) may outlive their leader for a moment
    QElapsedTimer t;
    t.start();
    while (::kill(-static_cast<pid_t>(pid), 0) == 0 && t.elapsed() < 2000)
        QThread::msleep(20);
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.waitForFinished(2000);
}

} // namespace BlTest
