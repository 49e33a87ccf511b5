/*
 * Gives every TMutex of the same name one shared recursive timed mutex, found through a registry
 * of weak pointers keyed by name, so the lock lives as long as any object of that name does. The
 * lock records its owning thread and depth so that Release can ignore calls from threads that do
 * not hold it. Each TMutex counts its own acquisitions so that its destructor can give them back.
 */
#include "MutexUn.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "uSharedConstants.h"

namespace MutexUn_detail {

struct NamedLock {
    std::recursive_timed_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;   // changed only by the owner
};

std::mutex& registryGuard()
{
    static std::mutex guard;
    return guard;
}

std::map<QString, std::weak_ptr<NamedLock>>& registry()
{
    static std::map<QString, std::weak_ptr<NamedLock>> locks;
    return locks;
}

std::shared_ptr<NamedLock> lockNamed(const QString& name)
{
    // An empty name is never registered, so each such TMutex gets a lock of its own.
    if (name.isEmpty())
        return std::make_shared<NamedLock>();
    std::lock_guard<std::mutex> guard(registryGuard());
    auto& locks = registry();
    for (auto it = locks.begin(); it != locks.end();) {   // forget the locks nobody holds
        if (it->second.expired())
            it = locks.erase(it);
        else
            ++it;
    }
    // operator[] adds an empty slot for a new name, and an expired slot is refilled with a fresh
    // lock.
    std::weak_ptr<NamedLock>& slot = locks[name];
    std::shared_ptr<NamedLock> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<NamedLock>();
        slot = lock;
    }
    return lock;
}

void taken(NamedLock& lock)
{
    lock.owner.store(std::this_thread::get_id());
    ++lock.depth;
}

} // namespace MutexUn_detail

EMutexError::EMutexError(int errorCode)
    : Exception(GetSharedStringConstantFmt(QStringLiteral("cvMutexError"), {errorCode},
                                           QStringLiteral("Win32 mutex error: %d"))),
      ErrorCode(errorCode)
{
}

TMutex::TMutex(const QString& name) : name_(name)
{
    // System errors and allocation failure both surface as EMutexError.
    try {
        lock_ = MutexUn_detail::lockNamed(name);
    } catch (const std::system_error& e) {
        throw EMutexError(e.code().value());
    } catch (const std::bad_alloc&) {
        throw EMutexError(ENOMEM);
    }
}

TMutex::~TMutex()
{
    // what this object still holds on this thread is given back, so that the lock is
    // never left taken by an object that no longer exists
    while (held_ > 0 && lock_->owner.load() == std::this_thread::get_id())
        Release();
}

bool TMutex::WaitFor(unsigned milliseconds)
{
    if (milliseconds == kInfinite) {
        Acquire();
        return true;
    }
    const bool ok = milliseconds == 0 ? lock_->mutex.try_lock()
                                      : lock_->mutex.try_lock_for(std::chrono::milliseconds(milliseconds));
    if (ok) {
        MutexUn_detail::taken(*lock_);
        ++held_;
    }
    return ok;
}

void TMutex::Acquire()
{
    lock_->mutex.lock();
    MutexUn_detail::taken(*lock_);
    ++held_;
}

void TMutex::Release()
{
    if (lock_->owner.load() != std::this_thread::get_id() || lock_->depth <= 0)
        return;
    if (--lock_->depth == 0)
        lock_->owner.store(std::thread::id());
    if (held_ > 0)
        --held_;
    lock_->mutex.unlock();
}
