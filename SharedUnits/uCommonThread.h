#pragma once
// Base of the program's worker threads (network transfers, the language list, the version
// check). Every such thread is kept in one program-wide list from its creation to its
// destruction, so that the program's end can stop the ones still running.
// A worker never touches a widget: it hands its results to the GUI thread by signals or
// queued calls. A long body checks StopRequested() between steps (and a network transfer
// from its progress callback) and returns early when it is set.
#include <QList>
#include <QThread>

class TAdvThread : public QThread {
public:
    // Created not running; start() runs the body.
    explicit TAdvThread(QObject* parent = nullptr);
    // Leaves the list; a thread still running is asked to stop and waited for. A derived
    // class whose body uses its own members stops and waits in its own destructor.
    ~TAdvThread() override;

    // The object deletes itself once its body has ended (through the event loop of the
    // thread it belongs to).
    void SetFreeOnTerminate(bool freeOnTerminate);
    bool FreeOnTerminate() const { return FreeOnTerminate_; }

    // Asks the body to end soon; derived threads may also abort a blocking call here.
    virtual void RequestStop();
    bool StopRequested() const { return isInterruptionRequested(); }

private:
    bool FreeOnTerminate_ = false;
};

// The threads that exist now, oldest first.
QList<TAdvThread*> AdvThreads();

// The shut-down step of the worker threads: every thread still running, from the newest to
// the oldest, is asked to stop; then the step waits for them, waitMs at most in all. Threads
// that are still running after that are left behind (never freed; the process ends with
// them). The list is emptied. Returns how many threads were left behind. Raises nothing.
int SuspendRunningThreads(int waitMs = 2000);
