#pragma once
// Usage events ("Exception", "FormShow", "Form Usage Timing", "Connection Types", ...): an
// event name, a text and a number. The outside statistics service is not reachable from
// this program, so the sender in place writes each event as one line of the program log.
#include <QString>

class IStatisticsSender {
public:
    virtual ~IStatisticsSender() = default;
    virtual void SendEvent(const QString& eventName, const QString& text, qint64 value) = 0;
};

// Sends one usage event through the current sender. Raises nothing.
void SendStatisticsEvent(const QString& eventName, const QString& text, qint64 value);
// Puts another sender in place (null: the log sender again); returns the one before
// (null when it was the log sender). The sender must outlive its use.
IStatisticsSender* SetStatisticsSender(IStatisticsSender* sender);
