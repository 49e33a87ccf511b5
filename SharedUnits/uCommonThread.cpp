#include "uCommonThread.h"

#include <QDeadlineTimer>

#include <mutex>

#include "uExceptionLog.h"

namespace uCommonThread_detail {

// additions happen on the creating thread, removals on whichever thread destroys the
// object (the thread itself when it frees itself): the list has its own lock
struct ThreadList {
    std::mutex lock;
    QList<TAdvThread*> threads;
};

ThreadList& List()
{
    static auto* list = new ThreadList; // never freed: a late self-freeing thread may still leave it
    return *list;
}

} // namespace uCommonThread_detail

TAdvThread::TAdvThread(QObject* parent) : QThread(parent)
{
    auto& l = uCommonThread_detail::List();
    std::lock_guard<std::mutex> g(l.lock);
    l.threads.append(this);
}

TAdvThread::~TAdvThread()
{
    {
        auto& l = uCommonThread_detail::List();
        std::lock_guard<std::mutex> g(l.lock);
        l.threads.removeOne(this);
    }
    if (isRunning()) {
        requestInterruption();
        wait();
    }
}

void TAdvThread::SetFreeOnTerminate(bool freeOnTerminate)
{
    if (freeOnTerminate == FreeOnTerminate_)
        return;
    FreeOnTerminate_ = freeOnTerminate;
    if (freeOnTerminate)
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TAdvThread::RequestStop()
{
    requestInterruption();
}

QList<TAdvThread*> AdvThreads()
{
    auto& l = uCommonThread_detail::List();
    std::lock_guard<std::mutex> g(l.lock);
    return l.threads;
}

int SuspendRunningThreads(int waitMs)
{
    int leftBehind = 0;
    try {
        // the lock is held for the whole step: a thread object cannot be destroyed (its
        // destructor leaves the list under the lock) while it is asked and waited for
        auto& l = uCommonThread_detail::List();
        std::lock_guard<std::mutex> g(l.lock);
        QList<TAdvThread*> running;
        for (qsizetype i = l.threads.size() - 1; i >= 0; --i) {
            try {
                TAdvThread* t = l.threads[i];
                if (t->isRunning()) {
                    t->RequestStop();
                    running.append(t);
                }
            } catch (const std::exception& e) {
                LogException(e, QStringLiteral("SuspendRunningThreads()"));
            } catch (...) {
            }
        }
        QDeadlineTimer deadline(waitMs);
        for (TAdvThread* t : running) {
            if (!t->wait(deadline))
                ++leftBehind;
        }
        l.threads.clear();
    } catch (...) {
    }
    return leftBehind;
}
