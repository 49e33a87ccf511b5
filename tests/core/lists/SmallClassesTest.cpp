// The string builder, the named mutex and the notifier.
#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

#include "MutexUn.h"
#include "uFastAppendString.h"
#include "uNotification.h"

// The expectations trace the growth rule: capacity 10 holds the first 8 characters; the next 8
// need 16, and 30% growth would give round(13), so the needed 16 wins; one more character needs
// 17, so 16 × 1.3 = 20.8 rounds to 21. Appending an empty string leaves the length at 17.
TEST(FastAppendString, GrowsByThirtyPercentOrToWhatIsNeeded)
{
    TFastAppendString s(10);
    EXPECT_EQ(s.Capacity(), 10);
    s.Append(QStringLiteral("12345678"));
    EXPECT_EQ(s.Capacity(), 10);
    s.Append(QStringLiteral("abcdefgh"));
    EXPECT_EQ(s.Capacity(), 16);   // round(13) is smaller than 16
    s.Append(QStringLiteral("!"));
    EXPECT_EQ(s.Capacity(), 21);   // round(20.8)
    s.Append(QString());
    EXPECT_EQ(s.Length(), 17);
    s.Finish();
    EXPECT_EQ(s.Text(), QStringLiteral("12345678abcdefgh!"));

    // A large capacity that is never filled must still give an empty text after Finish, so Text
    // follows the length and not the capacity.
    TFastAppendString none(2048);
    none.Finish();
    EXPECT_EQ(none.Text(), QString());

    // Starting from capacity zero forces growth on the very first append, and 20000 appends check
    // that repeated growth keeps every character in order.
    TFastAppendString big(0);
    QString expected;
    for (int i = 0; i < 20000; ++i) {
        const QString number = QString::number(i) + QLatin1Char(',');
        big.Append(number);
        expected += number;
    }
    big.Finish();
    EXPECT_EQ(big.Text(), expected);
}

// Two TMutex objects with the same name share one lock across threads. The atomics order the
// steps, so the main thread probes only once the other thread holds the lock.
TEST(Mutex, WaitForZeroFailsAtOnceWhileAnotherThreadHoldsIt)
{
    TMutex mine("bl-test-lock");
    std::atomic<bool> held{false}, release{false};
    std::thread other([&]() {
        TMutex theirs("bl-test-lock");   // the same name: the same lock
        theirs.Acquire();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        theirs.Release();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mine.WaitFor(0));
    EXPECT_FALSE(mine.WaitFor(20));
    // Failing with a timeout of 0 or 20 ms must come back well within two seconds, so a busy lock
    // is not waited on for long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    TMutex unrelated("bl-other-lock");
    EXPECT_TRUE(unrelated.WaitFor(0));
    unrelated.Release();
    release = true;
    // Once the other thread lets go, the lock must be obtained within the 5000 ms allowed.
    EXPECT_TRUE(mine.WaitFor(5000));
    other.join();
    // the holder may take it again, and gives it back as often
    EXPECT_TRUE(mine.WaitFor(0));
    mine.Release();
    mine.Release();
    mine.Release();   // one more than taken: nothing happens
    // A fresh thread can take the lock at once only if both acquisitions by mine were matched by
    // releases.
    std::thread check([]() {
        TMutex again("bl-test-lock");
        EXPECT_TRUE(again.WaitFor(0));
        again.Release();
    });
    check.join();
}

TEST(Mutex, ErrorCarriesItsCode)
{
    EMutexError e(5);
    EXPECT_EQ(e.ErrorCode, 5);
    EXPECT_STREQ(e.ClassName(), "EMutexError");
}

// Notify calls handlers in the order they subscribed. A QObject subscriber is dropped when it is
// destroyed, so the count goes from 3 to 2. A plain pointer key stays until it is unsubscribed.
TEST(Notification, CallsSubscribersInOrderAndForgetsDestroyedOnes)
{
    TNotification n;
    n.Notify(&n);   // nobody subscribed: nothing happens
    QStringList calls;
    auto* first = new QObject;
    QObject second;
    int plain = 0;
    n.Subscribe(first, [&](QObject* sender) { calls << QStringLiteral("first"); EXPECT_EQ(sender, &n); });
    n.Subscribe(&second, [&](QObject*) { calls << QStringLiteral("second"); });
    n.Subscribe(static_cast<const void*>(&plain), [&](QObject*) { calls << QStringLiteral("plain"); });
    n.Notify(&n);
    EXPECT_EQ(calls, QStringList({"first", "second", "plain"}));
    delete first;
    EXPECT_EQ(n.SubscriberCount(), 2);
    calls.clear();
    n.Notify(&n);
    EXPECT_EQ(calls, QStringList({"second", "plain"}));
    // a handler that removes a later subscriber: that one is not called any more
    n.Subscribe(&second, [&](QObject*) { calls << QStringLiteral("second'"); n.Unsubscribe(&plain); });
    calls.clear();
    n.Notify(&n);
    // Only "second'" is logged, so subscribing the same key again replaced its earlier handler
    // instead of adding a second one.
    EXPECT_EQ(calls, QStringList({"second'"}));
    n.Unsubscribe(&second);
    EXPECT_EQ(n.SubscriberCount(), 0);
}
