/*
 * Keeps an ordered list of subscriber addresses with their handlers and calls every handler when
 * Notify runs. A QObject subscriber is linked to its destroyed signal, which removes its entry.
 * Notify walks a snapshot of the addresses and looks each one up again before calling it.
 */
#include "uNotification.h"

#include <algorithm>

TNotification::TNotification(QObject* owner) : QObject(owner) {}

TNotification::~TNotification()
{
    // Drops every destroyed-signal link so that a subscriber destroyed later cannot reach this
    // notifier.
    for (const Entry& e : entries_)
        QObject::disconnect(e.destroyedConnection);
}

void TNotification::add(const void* subscriber, TNotifyEvent handler, QMetaObject::Connection connection)
{
    // a subscriber that subscribes again keeps its place in the order
    auto it = std::find_if(entries_.begin(), entries_.end(), [subscriber](const Entry& e) { return e.subscriber == subscriber; });
    // Replacing in place keeps the subscriber's position. The old link is dropped first, so each
    // subscriber has only one destroyed link.
    if (it != entries_.end()) {
        QObject::disconnect(it->destroyedConnection);
        *it = Entry{subscriber, std::move(handler), connection};
        return;
    }
    entries_.push_back(Entry{subscriber, std::move(handler), connection});
}

void TNotification::Subscribe(QObject* subscriber, TNotifyEvent handler)
{
    if (!subscriber || !handler)
        return;
    // Only the address is captured, because when destroyed is emitted the object is already being
    // torn down and is compared, not used.
    const void* key = subscriber;
    auto connection = QObject::connect(subscriber, &QObject::destroyed, this, [this, key]() { Unsubscribe(key); });
    add(subscriber, std::move(handler), connection);
}

void TNotification::Subscribe(const void* subscriber, TNotifyEvent handler)
{
    if (!subscriber || !handler)
        return;
    add(subscriber, std::move(handler), QMetaObject::Connection());
}

void TNotification::Unsubscribe(const void* subscriber)
{
    auto it = std::find_if(entries_.begin(), entries_.end(), [subscriber](const Entry& e) { return e.subscriber == subscriber; });
    if (it == entries_.end())
        return;
    QObject::disconnect(it->destroyedConnection);
    entries_.erase(it);
}

void TNotification::Notify(QObject* sender)
{
    // walk a snapshot of the subscribers, asking before each call whether it is still there
    std::vector<const void*> order;
    order.reserve(entries_.size());
    for (const Entry& e : entries_)
        order.push_back(e.subscriber);
    // A subscriber removed by an earlier handler is skipped. One added during the walk waits for
    // the next Notify. One that subscribed again is called with its new handler.
    for (const void* s : order) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [s](const Entry& e) { return e.subscriber == s; });
        if (it == entries_.end())
            continue;
        const TNotifyEvent handler = it->handler;   // a copy: the handler may unsubscribe itself
        handler(sender);
    }
}
