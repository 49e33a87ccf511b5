#pragma once
// Qt's global thread pool held at a given size for a scope (tests and benchmarks of work
// that spreads over the pool), the size before restored at its end.
#include <QThreadPool>

namespace BlTest {

class TScopedPoolThreads {
public:
    explicit TScopedPoolThreads(int threads) : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~TScopedPoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }
    TScopedPoolThreads(const TScopedPoolThreads&) = delete;
    TScopedPoolThreads& operator=(const TScopedPoolThreads&) = delete;

private:
    int saved;
};

} // namespace BlTest
