#pragma once
// A named lock shared by every TMutex of the same name in the program: the exception log,
// the SSH tunnel list and the shared activity counter serialise their work with it. Like
// the system mutex it stands for, it may be taken again by the thread that holds it (each
// Acquire needs its Release). An empty name gives a lock of its own.
#include <QString>

#include <climits>
#include <memory>

#include "uExceptions.h"

class EMutexError : public Exception {
public:
    explicit EMutexError(int errorCode);
    const char* ClassName() const override { return "EMutexError"; }
    int ErrorCode = 0;
};

namespace MutexUn_detail {
struct NamedLock;
}

class TMutex {
public:
    static constexpr unsigned kInfinite = UINT_MAX;

    explicit TMutex(const QString& name = QString());
    ~TMutex();
    TMutex(const TMutex&) = delete;
    TMutex& operator=(const TMutex&) = delete;

    // true when the lock was obtained within the time; 0 only tries, kInfinite waits forever
    bool WaitFor(unsigned milliseconds);
    void Acquire();
    // gives back one Acquire of the calling thread; a thread that holds nothing changes nothing
    void Release();
    const QString& Name() const { return name_; }

private:
    QString name_;
    std::shared_ptr<MutexUn_detail::NamedLock> lock_;
    int held_ = 0;   // acquisitions of this object not yet released
};
