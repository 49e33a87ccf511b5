/*
 * Holds the registered main data module in one atomic pointer, so any thread can read or swap it
 * without a lock.
 */
#include "uMainDataServices.h"

#include <atomic>

namespace uMainDataServices_detail {
std::atomic<IMainDataServices*> current{nullptr};
} // namespace uMainDataServices_detail

IMainDataServices* MainDataServices()
{
    return uMainDataServices_detail::current.load();
}

IMainDataServices* SetMainDataServices(IMainDataServices* services)
{
    return uMainDataServices_detail::current.exchange(services);
}
