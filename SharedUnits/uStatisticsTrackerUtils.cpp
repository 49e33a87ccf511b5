/*
 * Routes each usage event to one sender: the one put in place through SetStatisticsSender, or,
 * while there is none, a log sender created on first need. The current sender lives in an atomic
 * pointer, so swapping it and sending need no lock. Any exception a sender raises is swallowed.
 */
#include "uStatisticsTrackerUtils.h"

#include <atomic>

#include "uExceptionLog.h"

namespace uStatisticsTrackerUtils_detail {

class TLogStatisticsSender : public IStatisticsSender {
public:
    void SendEvent(const QString& eventName, const QString& text, qint64 value) override
    {
        WriteLogLine(QStringLiteral("Usage event \"%1\": %2 = %3").arg(eventName, text).arg(value));
    }
};

std::atomic<IStatisticsSender*> installed{nullptr};

IStatisticsSender& LogSender()
{
    // Created once and never deleted, so the fallback stays usable however late an event arrives.
    static auto* sender = new TLogStatisticsSender;
    return *sender;
}

} // namespace uStatisticsTrackerUtils_detail

void SendStatisticsEvent(const QString& eventName, const QString& text, qint64 value)
{
    try {
        // Loaded once per event: a sender swapped in at the same moment affects only later events.
        IStatisticsSender* sender = uStatisticsTrackerUtils_detail::installed.load();
        (sender ? *sender : uStatisticsTrackerUtils_detail::LogSender()).SendEvent(eventName, text, value);
    } catch (...) {
        // a usage event never disturbs the program
    }
}

IStatisticsSender* SetStatisticsSender(IStatisticsSender* sender)
{
    return uStatisticsTrackerUtils_detail::installed.exchange(sender);
}
