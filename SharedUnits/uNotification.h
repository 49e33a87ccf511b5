#pragma once
// A notifier that calls every subscribed handler when its owner announces a change (the
// settings object and the file-task manager each own one). Subscribers stay owned by their
// owners; a subscribed QObject that is destroyed drops out by itself.
#include <QObject>

#include <functional>
#include <vector>

using TNotifyEvent = std::function<void(QObject* sender)>;

class TNotification : public QObject {
public:
    explicit TNotification(QObject* owner = nullptr);
    ~TNotification() override;

    // Registers the subscriber's handler; subscribing again replaces it and keeps the place.
    void Subscribe(QObject* subscriber, TNotifyEvent handler);
    // Any other object: it must unsubscribe itself before it goes.
    void Subscribe(const void* subscriber, TNotifyEvent handler);
    void Unsubscribe(const void* subscriber);
    int SubscriberCount() const { return int(entries_.size()); }

    // Calls every handler with the sender, in the order of subscription. A handler may
    // subscribe or unsubscribe others; one removed meanwhile is not called any more.
    void Notify(QObject* sender);

private:
    struct Entry {
        const void* subscriber;
        TNotifyEvent handler;
        QMetaObject::Connection destroyedConnection;
    };
    void add(const void* subscriber, TNotifyEvent handler, QMetaObject::Connection connection);

    std::vector<Entry> entries_;
};
