// The worker-thread base: the program-wide list and the shut-down step that stops running
// threads without hanging on one that does not listen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>

#include "uCommonThread.h"

namespace {

// a body that ends as soon as it is asked to
class ObedientThread : public TAdvThread {
protected:
    void run() override
    {
        while (!StopRequested())
            msleep(5);
    }
};

// a body blocked in something that does not look at the stop request (a hung network call)
class DeafThread : public TAdvThread {
public:
    std::atomic<bool> release{false};
    ~DeafThread() override
    {
        release = true;
        wait();
    }

protected:
    void run() override
    {
        while (!release)
            msleep(5);
    }
};

class QuickThread : public TAdvThread {
protected:
    void run() override {}
};

} // namespace

TEST(WorkerThreads, ThreadsAreListedFromCreationToDestruction)
{
    auto* a = new QuickThread;
    auto* b = new QuickThread;
    EXPECT_TRUE(AdvThreads().contains(a));
    EXPECT_TRUE(AdvThreads().contains(b));
    delete a;
    EXPECT_FALSE(AdvThreads().contains(a));
    EXPECT_TRUE(AdvThreads().contains(b));
    delete b;
}

TEST(WorkerThreads, ASelfFreeingThreadLeavesTheListWhenItEnds)
{
    auto* t = new QuickThread;
    t->SetFreeOnTerminate(true);
    t->start();
    QElapsedTimer timer;
    timer.start();
    while (AdvThreads().contains(t) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(AdvThreads().contains(t));
}

TEST(WorkerThreads, ShutDownStopsListeningThreadsAndLeavesADeafOneBehind)
{
    ObedientThread obedient;
    QuickThread ended;
    DeafThread deaf;
    obedient.start();
    ended.start();
    ended.wait();
    deaf.start();

    QElapsedTimer timer;
    timer.start();
    const int leftBehind = SuspendRunningThreads(300);
    const qint64 took = timer.elapsed();

    EXPECT_EQ(leftBehind, 1);
    EXPECT_LT(took, 10000); // bounded: the deaf thread is not waited for
    EXPECT_TRUE(obedient.isFinished());
    EXPECT_TRUE(deaf.isRunning());
    EXPECT_TRUE(deaf.StopRequested());
    EXPECT_TRUE(AdvThreads().isEmpty());
    // the objects end normally afterwards (DeafThread lets its body go in its destructor)
}

TEST(WorkerThreads, ShutDownWithNothingRunningReturnsAtOnce)
{
    QuickThread idle; // created, never started
    EXPECT_EQ(SuspendRunningThreads(5000), 0);
    EXPECT_FALSE(idle.StopRequested());
}
