#pragma once
// Local servers that tests start (php -S with its workers, sshd) fork children of their own.
// Started as the leader of a process group of their own, they are stopped with every child,
// so no test leaves servers behind.
class QProcess;

namespace BlTest {

// Call before QProcess::start: the process leads a new process group and ends with the test.
void RunInOwnProcessGroup(QProcess& process);
// Ends the process and everything it forked: SIGTERM to the group, a short wait, then SIGKILL.
void StopProcessGroup(QProcess& process);

} // namespace BlTest
